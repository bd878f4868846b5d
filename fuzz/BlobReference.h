#pragma once

// A second reading of the VEF1 layout, written from the format's description and kept apart from the
// store's reader, so the blob fuzzers can say what the store's answer for a file must be.

#include "Crypto/SymmetricCrypto.h"
#include "Storage/EncryptedFileStore.h"
#include "VaultError.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace BlobReference {

struct Reading {
    bool ok = false;
    QByteArray content; // on failure, what the records before the damage held
};

inline std::uint64_t bigEndian(const QByteArray& bytes, qsizetype at, int length) {
    std::uint64_t value = 0;
    for (int i = 0; i < length; ++i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
    return value;
}

inline Reading read(const QByteArray& file, const QString& name, const SymmetricKey& key) {
    Reading reading;
    if (file.size() < EncryptedFileStore::headerLength || !file.startsWith(QByteArrayLiteral("VEF1")))
        return reading;
    qsizetype at = EncryptedFileStore::headerLength;
    for (std::uint64_t index = 0;; ++index) {
        if (file.size() - at < 5)
            return reading;
        const auto type = static_cast<std::uint8_t>(file.at(at));
        const std::uint64_t length = bigEndian(file, at + 1, 4);
        at += 5;
        if (type > 1 || length < SymmetricCrypto::overhead || length > EncryptedFileStore::maximumBoxLength ||
            static_cast<std::uint64_t>(file.size() - at) < length)
            return reading;
        const QByteArray box = file.mid(at, static_cast<qsizetype>(length));
        at += static_cast<qsizetype>(length);
        QByteArray plain;
        try {
            plain =
                SymmetricCrypto::open(box, key, EncryptedFileStore::recordAssociatedData(name, type, index));
        } catch (const VaultError&) {
            return reading;
        }
        if (type == 1) {
            reading.ok = plain.size() == 8 && bigEndian(plain, 0, 8) == index;
            return reading;
        }
        reading.content += plain;
    }
}

} // namespace BlobReference
