#include "LargePages.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include <malloc.h>
#include <sys/mman.h>

namespace LargePages {

namespace {

constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
constexpr std::uintptr_t page = 4096;
// Below the size from which the heap hands out mappings of their own (keepFreedMemory()), which go back to
// the system when freed.
constexpr std::size_t heapBlock = std::size_t(16) << 20;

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
    if (size < 2 * hugePage)
        return;
    adviseWithin(data, size, page, MADV_POPULATE_WRITE);
    // Under some virtual machines the first touch of a page through the process's own mapping is costly even
    // after the kernel has supplied the page: one write per page pays that here too. Each byte is written
    // back as it was read.
    auto* bytes = static_cast<volatile std::uint8_t*>(data);
    for (std::size_t at = 0; at < size; at += page)
        bytes[at] = bytes[at];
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

HeapReserve::HeapReserve(std::size_t size) {
    if (size < 2 * hugePage)
        return;
    const std::size_t count = (size + heapBlock - 1) / heapBlock;
    blockSize_ = size / count;
    blocks_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (void* block = std::malloc(blockSize_))
            blocks_.push_back(block);
    }
}

HeapReserve::~HeapReserve() {
    // Last first, so that each joins the free top of the heap at once.
    for (auto block = blocks_.rbegin(); block != blocks_.rend(); ++block)
        std::free(*block);
}

void HeapReserve::populate() {
    for (void* block : blocks_) {
        advise(block, blockSize_);
        LargePages::populate(block, blockSize_);
    }
}

} // namespace LargePages
