#pragma once

#include <cstddef>

// Memory for key material: pages that are locked in RAM (mlock, so never written to swap) and left out of
// core dumps (MADV_DONTDUMP), zeroed when handed out and wiped when given back. Small blocks share pages;
// a block larger than a page gets pages of its own, which are unmapped on release.
//
// Locking is best effort: RLIMIT_MEMLOCK may be small, and pages that cannot be locked are still used (and
// still left out of dumps), so a tight limit never fails an allocation. Safe to call from any thread.
namespace SecureMemory {

// `size` zeroed bytes; throws std::bad_alloc when no memory can be had. Never called with 0.
void* allocate(std::size_t size);
// Wipes the block and gives it back; `size` is the one it was allocated with. Null is ignored.
void release(void* data, std::size_t size);

} // namespace SecureMemory
