/*
 * Gives every non-empty buffer a SecureMemory block of its own and returns it through one helper.
 * An empty buffer is a null pointer with size 0, and clearing, assigning to or moving from a
 * buffer puts it in that state again. Copies allocate and duplicate the bytes, while moves only
 * hand over the pointer.
 */
#include "SecureBytes.h"

#include "SecureMemory.h"

#include <openssl/crypto.h>

#include <cstring>
#include <utility>

namespace {
std::uint8_t* allocate(std::size_t size) {
    return size == 0 ? nullptr : static_cast<std::uint8_t*>(SecureMemory::allocate(size));
}
// Takes both fields by reference so that they are reset together: a second release then finds null
// and does nothing. The size must still be the allocated one, since SecureMemory picks the block's
// size class from it.
void release(std::uint8_t*& data, std::size_t& size) {
    SecureMemory::release(data, size);
    data = nullptr;
    size = 0;
}
} // namespace

SecureBytes::SecureBytes(std::size_t size) : data_(allocate(size)), size_(size) {}

SecureBytes::SecureBytes(const std::uint8_t* data, std::size_t size) : data_(allocate(size)), size_(size) {
    if (size)
        std::memcpy(data_, data, size);
}

SecureBytes SecureBytes::fromByteArray(const QByteArray& bytes) {
    return SecureBytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                       static_cast<std::size_t>(bytes.size()));
}

SecureBytes SecureBytes::takeByteArray(QByteArray& bytes) {
    SecureBytes result = fromByteArray(bytes);
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
    return result;
}

SecureBytes::SecureBytes(const SecureBytes& other) : SecureBytes(other.data_, other.size_) {}

SecureBytes::SecureBytes(SecureBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecureBytes& SecureBytes::operator=(const SecureBytes& other) {
    if (this != &other) {
        // The copy is made first, so if its allocation throws, this buffer keeps its old contents.
        SecureBytes copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept {
    if (this != &other) {
        release(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SecureBytes::~SecureBytes() {
    release(data_, size_);
}

void SecureBytes::append(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return;
    // The old block is released only after both copies, so `data` may point into this very buffer,
    // as when a buffer is appended to itself.
    std::uint8_t* grown = allocate(size_ + size);
    if (size_)
        std::memcpy(grown, data_, size_);
    std::memcpy(grown + size_, data, size);
    const std::size_t newSize = size_ + size;
    release(data_, size_);
    data_ = grown;
    size_ = newSize;
}

void SecureBytes::clear() {
    release(data_, size_);
}

QByteArray SecureBytes::toByteArray() const {
    return QByteArray(reinterpret_cast<const char*>(data_), static_cast<qsizetype>(size_));
}

bool SecureBytes::operator==(const SecureBytes& other) const {
    if (size_ != other.size_)
        return false;
    // Two empty buffers are equal without their null pointers being compared.
    return size_ == 0 || CRYPTO_memcmp(data_, other.data_, size_) == 0;
}
