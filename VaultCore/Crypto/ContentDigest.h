#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>

// SHA-256 fingerprints as 64 lower-case hexadecimal digits: duplicate detection and items' content hashes.
namespace ContentDigest {

constexpr std::size_t pieceSize = 1 << 20; // files are read in 1 MiB pieces

// Incremental SHA-256, for content that arrives in pieces (a file, a decrypted stream).
class Hasher {
public:
    Hasher();
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    void update(const void* data, std::size_t size);
    void update(const QByteArray& bytes) {
        update(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    // The fingerprint of everything fed so far; the hasher is spent afterwards.
    QString finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The fingerprint text of a 32-byte digest.
QString hex(const QByteArray& digest);
QString data(const QByteArray& bytes);
// Throws VaultError::storageFailure when the file cannot be opened or a read fails part-way.
QString file(const QString& path);

} // namespace ContentDigest
