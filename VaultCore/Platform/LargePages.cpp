#include "LargePages.h"

#include <cstdint>
#include <sys/mman.h>

namespace LargePages {

namespace {

constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
constexpr std::uintptr_t page = 4096;

} // namespace

void advise(void* data, std::size_t size) {
    if (size < 2 * hugePage)
        return;
    // Only whole huge pages inside the buffer: the advice must not reach memory the buffer does not own.
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + hugePage - 1) & ~(hugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(hugePage - 1);
    if (end > start)
        (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void populate(void* data, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    if (size < 2 * hugePage)
        return;
    // Whole pages inside the buffer only, for the same reason.
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    if (end > start)
        (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)size;
#endif
}

} // namespace LargePages
