#include "SecureMemory.h"

#include <openssl/crypto.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define SECURE_MEMORY_POISON(data, size) ASAN_POISON_MEMORY_REGION(data, size)
#define SECURE_MEMORY_UNPOISON(data, size) ASAN_UNPOISON_MEMORY_REGION(data, size)
#else
#define SECURE_MEMORY_POISON(data, size) ((void)(data), (void)(size))
#define SECURE_MEMORY_UNPOISON(data, size) ((void)(data), (void)(size))
#endif

namespace SecureMemory {

namespace {

// Block sizes that share pages; anything larger is mapped on its own.
constexpr std::array<std::size_t, 8> blockSizes{16, 32, 64, 128, 256, 512, 1024, 2048};
// Pages are mapped (and locked) this many at a time, so that the locked areas stay few.
constexpr std::size_t pagesPerMapping = 16;

std::size_t pageSize() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Pages of our own, kept out of core dumps, and locked in RAM when the limit allows. The system call itself:
// the address sanitizer's mlock() does nothing, and these few pages must be locked in its builds too.
std::uint8_t* mapPages(std::size_t bytes) {
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    ::madvise(pages, bytes, MADV_DONTDUMP);
    ::syscall(SYS_mlock, pages, bytes);
    return static_cast<std::uint8_t*>(pages);
}

struct Pool {
    std::mutex mutex;
    // Free blocks of each size, all zeroed.
    std::array<std::vector<std::uint8_t*>, blockSizes.size()> free;
    std::uint8_t* nextPage = nullptr;
    std::size_t pagesLeft = 0;

    std::uint8_t* takePage() {
        if (pagesLeft == 0) {
            nextPage = mapPages(pagesPerMapping * pageSize());
            pagesLeft = pagesPerMapping;
        }
        std::uint8_t* page = nextPage;
        nextPage += pageSize();
        --pagesLeft;
        return page;
    }
};

// Never destroyed: a block may be given back while the process's statics are torn down.
Pool& pool() {
    static Pool* shared = new Pool;
    return *shared;
}

// The index of the smallest block size that holds `size`; blockSizes.size() when none does.
std::size_t sizeClass(std::size_t size) {
    std::size_t index = 0;
    while (index < blockSizes.size() && blockSizes[index] < size)
        ++index;
    return index;
}

std::size_t roundedToPages(std::size_t size) {
    return (size + pageSize() - 1) / pageSize() * pageSize();
}

} // namespace

void* allocate(std::size_t size) {
    const std::size_t index = sizeClass(size);
    if (index == blockSizes.size())
        return mapPages(roundedToPages(size));
    const std::size_t blockSize = blockSizes[index];
    Pool& shared = pool();
    const std::lock_guard<std::mutex> lock(shared.mutex);
    std::vector<std::uint8_t*>& free = shared.free[index];
    if (free.empty()) {
        std::uint8_t* page = shared.takePage();
        for (std::size_t offset = pageSize(); offset >= blockSize; offset -= blockSize) {
            free.push_back(page + offset - blockSize);
            SECURE_MEMORY_POISON(page + offset - blockSize, blockSize);
        }
    }
    std::uint8_t* block = free.back();
    free.pop_back();
    // Only the bytes asked for: a write past them is caught under the address sanitizer.
    SECURE_MEMORY_UNPOISON(block, size);
    return block;
}

void release(void* data, std::size_t size) {
    if (!data)
        return;
    OPENSSL_cleanse(data, size);
    const std::size_t index = sizeClass(size);
    if (index == blockSizes.size()) {
        const std::size_t bytes = roundedToPages(size);
        ::syscall(SYS_munlock, data, bytes);
        ::munmap(data, bytes);
        return;
    }
    auto* block = static_cast<std::uint8_t*>(data);
    const std::size_t blockSize = blockSizes[index];
    // The whole block is zero again, the bytes past `size` never having been written.
    Pool& shared = pool();
    const std::lock_guard<std::mutex> lock(shared.mutex);
    SECURE_MEMORY_POISON(block, blockSize);
    shared.free[index].push_back(block);
}

} // namespace SecureMemory
