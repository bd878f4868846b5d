#include "ByteBuffer.h"

#include "LargePages.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace {

// Below this, the heap serves the buffer; above it, a mapping of its own that can grow without a copy.
constexpr std::size_t mappingThreshold = std::size_t(4) << 20;
constexpr std::size_t hugePage = std::size_t(2) << 20;

std::size_t roundUp(std::size_t size, std::size_t unit) {
    return (size + unit - 1) / unit * unit;
}

} // namespace

ByteBuffer::~ByteBuffer() {
    release();
}

void ByteBuffer::release() {
    if (!data_)
        return;
    OPENSSL_cleanse(data_, touched_);
    if (mapped_)
        ::munmap(data_, capacity_);
    else
        std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    touched_ = 0;
    mapped_ = false;
}

void ByteBuffer::reserve(std::size_t size, std::size_t keep) {
    if (size <= capacity_) {
        touched_ = std::max(touched_, size);
        return;
    }
    keep = std::min(keep, capacity_);
    // Growth by at least half again, so that a writer that grows step by step copies its bytes few times.
    const std::size_t wanted = std::max(size, capacity_ + capacity_ / 2);
    if (wanted < mappingThreshold) {
        auto* grown = static_cast<std::uint8_t*>(std::malloc(wanted));
        if (!grown)
            throw std::bad_alloc();
        if (keep)
            std::memcpy(grown, data_, keep);
        release();
        data_ = grown;
        capacity_ = wanted;
        touched_ = size;
        return;
    }
    const std::size_t length = roundUp(wanted, hugePage);
    void* grown = MAP_FAILED;
    if (mapped_)
        grown = ::mremap(data_, capacity_, length, MREMAP_MAYMOVE);
    if (grown != MAP_FAILED) {
        // The kernel moved the pages themselves: nothing was copied and nothing is left behind.
        data_ = static_cast<std::uint8_t*>(grown);
        capacity_ = length;
        touched_ = size;
        LargePages::advise(data_, capacity_);
        LargePages::populate(data_, size);
        return;
    }
    grown = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED)
        throw std::bad_alloc();
    LargePages::advise(grown, length);
    LargePages::populate(grown, size);
    if (keep)
        std::memcpy(grown, data_, keep);
    release();
    data_ = static_cast<std::uint8_t*>(grown);
    capacity_ = length;
    touched_ = size;
    mapped_ = true;
}

void ByteBuffer::wipe(std::size_t used) {
    OPENSSL_cleanse(data_, std::min(used, capacity_));
}
