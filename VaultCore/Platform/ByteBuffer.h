#pragma once

#include <cstddef>
#include <cstdint>

// A growable byte buffer for data of tens of megabytes that is written or read again and again (the library
// index). Its pages stay with it between uses: filling fresh memory page by page can cost more than the work
// done on it, so a second use of the same buffer touches nothing new. Large buffers get a mapping of their
// own, advised to use huge pages, and grow in place where the kernel can.
//
// When it is destroyed, the bytes up to the largest size ever reserved are wiped; callers that keep it across
// uses wipe what they wrote themselves.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }

    // Room for at least `size` bytes; the first `keep` bytes survive a move to a larger buffer.
    void reserve(std::size_t size, std::size_t keep = 0);
    // Zeroes the first `used` bytes.
    void wipe(std::size_t used);

private:
    void release();

    std::uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t touched_ = 0; // the largest size reserved: what any use may have written
    bool mapped_ = false;
};
