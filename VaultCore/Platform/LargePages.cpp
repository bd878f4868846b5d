#include "LargePages.h"

#include <cstdint>
#include <sys/mman.h>

namespace LargePages {

void advise(void* data, std::size_t size) {
    constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
    if (size < 2 * hugePage)
        return;
    // Only whole huge pages inside the buffer: the advice must not reach memory the buffer does not own.
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + hugePage - 1) & ~(hugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(hugePage - 1);
    if (end > start)
        (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

} // namespace LargePages
