#pragma once

#include <cstddef>
#include <vector>

// Where page faults are costly (virtual machines), filling a fresh buffer of tens of megabytes 4 KiB page by
// 4 KiB page can take longer than the work done on it. For such buffers the kernel is asked to use huge pages
// before they are first touched, and to supply the pages about to be written in one call rather than one
// fault at a time.
namespace LargePages {
// Advice only: buffers below a few megabytes are left alone, and a refusal changes nothing.
void advise(void* data, std::size_t size);
// Makes the first `size` bytes of a buffer present and writable, as writing them would; their contents stay
// as they are, and no other thread may be writing them meanwhile. Advice as well: small sizes are left
// alone, and a kernel that cannot leaves the pages to their faults.
void populate(void* data, std::size_t size);
// For the whole process, once: keeps the memory that large libraries free with the process for the next
// ones (see the definition). The application calls it at start, before any vault is opened.
void keepFreedMemory();

// Memory taken from the heap of the thread that makes it, made present by populate() on any thread, and given
// back to that heap when destroyed: the allocations that thread makes next find pages that are already there.
// Advice as well: it helps only while the heap keeps what is freed (keepFreedMemory()), and sizes below a few
// megabytes are left alone.
class HeapReserve {
public:
    explicit HeapReserve(std::size_t size);
    ~HeapReserve();
    HeapReserve(const HeapReserve&) = delete;
    HeapReserve& operator=(const HeapReserve&) = delete;

    void populate();

private:
    std::vector<void*> blocks_;
    std::size_t blockSize_ = 0;
};

} // namespace LargePages
