#include "LargePages.h"

#include <cstdint>
#include <mutex>

#include <malloc.h>
#include <sys/mman.h>

namespace LargePages {

namespace {

constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
constexpr std::uintptr_t page = 4096;

// Gives the advice for the whole units of `unit` bytes inside the buffer only: it must not reach memory that
// the buffer does not own. Buffers below two huge pages are left alone.
void adviseWithin(void* data, std::size_t size, std::uintptr_t unit, int advice) {
    if (size < 2 * hugePage)
        return;
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + unit - 1) & ~(unit - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(unit - 1);
    if (end > start)
        (void)madvise(reinterpret_cast<void*>(start), end - start, advice);
}

} // namespace

void advise(void* data, std::size_t size) {
    adviseWithin(data, size, hugePage, MADV_HUGEPAGE);
}

void populate(void* data, std::size_t size) {
    adviseWithin(data, size, page, MADV_POPULATE_WRITE);
}

void keepFreedMemory() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Each refresh of a large library frees tens of megabytes and allocates as much again. Handed back to
        // the system at every free, that memory returns through page faults, which cost more than all the
        // copying: blocks below 32 MiB come from the heap instead, and the heap keeps up to 256 MiB free.
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    });
}

} // namespace LargePages
