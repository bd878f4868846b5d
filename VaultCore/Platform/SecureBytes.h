#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <span>

// A byte buffer for secrets: its storage is locked in RAM and left out of core dumps (SecureMemory), and
// zeroed whenever it is released (destruction, assignment, clear, resize). It never shares storage, so
// wiping one copy cannot leave another unwiped or wipe a stranger's.
class SecureBytes {
public:
    SecureBytes() = default;
    explicit SecureBytes(std::size_t size); // zero-filled
    SecureBytes(const std::uint8_t* data, std::size_t size);
    explicit SecureBytes(std::span<const std::uint8_t> bytes) : SecureBytes(bytes.data(), bytes.size()) {}
    // Copies the bytes; the caller stays responsible for wiping its own array.
    static SecureBytes fromByteArray(const QByteArray& bytes);
    // Takes the bytes and wipes the source array.
    static SecureBytes takeByteArray(QByteArray& bytes);

    SecureBytes(const SecureBytes& other);
    SecureBytes(SecureBytes&& other) noexcept;
    SecureBytes& operator=(const SecureBytes& other);
    SecureBytes& operator=(SecureBytes&& other) noexcept;
    ~SecureBytes();

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    std::uint8_t& operator[](std::size_t i) { return data_[i]; }
    std::uint8_t operator[](std::size_t i) const { return data_[i]; }
    std::span<const std::uint8_t> span() const { return {data_, size_}; }

    void append(const std::uint8_t* data, std::size_t size);
    void append(const SecureBytes& other) { append(other.data_, other.size_); }
    // Zeroes and releases the storage.
    void clear();

    // A plain copy for APIs that need one; the caller must wipe it (SymmetricCrypto::wipe) when done.
    QByteArray toByteArray() const;

    // Constant-time comparison of contents (lengths are not secret).
    bool operator==(const SecureBytes& other) const;

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};
