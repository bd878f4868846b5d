#include "ContentDigest.h"

#include "Platform/ByteEncoding.h"
#include "Platform/FileHandle.h"
#include "VaultError.h"

#include <QFileInfo>

#include <openssl/evp.h>

#include <cstdlib>
#include <vector>

namespace ContentDigest {

struct Hasher::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(ctx); }
};

Hasher::Hasher() : state_(std::make_unique<State>()) {
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1)
        std::abort(); // SHA-256 is always available; only a failed allocation gets here
}

Hasher::~Hasher() = default;

void Hasher::update(const void* bytes, std::size_t size) {
    if (size)
        EVP_DigestUpdate(state_->ctx, bytes, size);
}

QString Hasher::finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->ctx, digest, &length);
    return ByteEncoding::hex(digest, length);
}

QString hex(const QByteArray& digest) {
    return ByteEncoding::hex(digest);
}

QString data(const QByteArray& bytes) {
    Hasher hasher;
    hasher.update(bytes);
    return hasher.finish();
}

QString file(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    FileOps::Status status;
    FileHandle handle = FileHandle::openForReading(path, &status);
    if (!handle.isOpen())
        throw VaultError::storageFailure(QStringLiteral("Could not open ") + name +
                                         QStringLiteral(" to fingerprint it"));
    Hasher hasher;
    // Uninitialised: fingerprinting a small file then touches one page, not a zeroed megabyte.
    const auto piece = std::make_unique_for_overwrite<char[]>(pieceSize);
    for (;;) {
        const std::ptrdiff_t n = handle.read(piece.get(), pieceSize, &status);
        if (n < 0) {
            // A fingerprint of the bytes read so far would be a wrong answer reported as a right one.
            throw VaultError::storageFailure(QStringLiteral("Could not read ") + name +
                                             QStringLiteral(" to fingerprint it: ") + status.description());
        }
        if (n == 0)
            break;
        hasher.update(piece.get(), static_cast<std::size_t>(n));
    }
    return hasher.finish();
}

} // namespace ContentDigest
