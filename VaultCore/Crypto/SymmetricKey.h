#pragma once

#include "Platform/SecureBytes.h"

#include <QByteArray>

// A symmetric key: its bytes live in wiped storage and are never shown in a diagnostic.
class SymmetricKey {
public:
    SymmetricKey() = default;
    explicit SymmetricKey(SecureBytes bytes) : bytes_(std::move(bytes)) {}
    // Copies the bytes; the caller still wipes its array.
    static SymmetricKey fromByteArray(const QByteArray& bytes) {
        return SymmetricKey(SecureBytes::fromByteArray(bytes));
    }

    const SecureBytes& bytes() const { return bytes_; }
    std::size_t byteCount() const { return bytes_.size(); }
    bool isNull() const { return bytes_.isEmpty(); }
    // Zeroes the key now rather than at destruction.
    void wipe() { bytes_.clear(); }

    bool operator==(const SymmetricKey& other) const { return bytes_ == other.bytes_; }

private:
    SecureBytes bytes_;
};
