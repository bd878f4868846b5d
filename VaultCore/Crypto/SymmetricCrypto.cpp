/*
 * Derives keys with HKDF-SHA256 and encrypts with AES-GCM into a box of nonce, ciphertext and tag.
 * The seal and open functions that return arrays allocate the result and delegate to sealInto and
 * openInto, which work on caller-supplied memory; sealInPlaceInPieces runs the same steps over one
 * buffer and reports each finished part. Sealing reports trouble by throwing, openInto by
 * returning false, which open and openSecret turn into integrityCheckFailed. Each operation makes
 * its own OpenSSL context, so no cipher state carries over between calls.
 */
#include "SymmetricCrypto.h"

#include "Crypto/RandomBytes.h"
#include "VaultError.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace SymmetricCrypto {

namespace {

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

struct KdfContextDeleter {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

// Picks the AES variant from the key's length in bytes; a null result means the key fits none, and
// callers must check it before starting a cipher.
const EVP_CIPHER* gcmFor(std::size_t keyLength) {
    switch (keyLength) {
    case 16:
        return EVP_aes_128_gcm();
    case 24:
        return EVP_aes_192_gcm();
    case 32:
        return EVP_aes_256_gcm();
    default:
        return nullptr;
    }
}

// OpenSSL counts bytes in an int: larger inputs go through in pieces so that no length is ever truncated.
constexpr std::size_t updatePiece = std::size_t(1) << 30;

// Feeds a whole input through one cipher context. A null out marks associated data, which is
// authenticated but produces no output. Since GCM output is as long as its input, the same offset
// serves both sides: 2.5 GiB goes through as 1, 1 and 0.5 GiB. An empty input makes no call and
// succeeds.
template <typename Update>
bool updateInPieces(Update update, const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    for (std::size_t done = 0; done < length;) {
        const std::size_t n = std::min(updatePiece, length - done);
        int produced = 0;
        if (update(out ? out + done : nullptr, &produced, in + done, static_cast<int>(n)) <= 0)
            return false;
        done += n;
    }
    return true;
}

std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// An absent value and an empty array both give an empty span, so they authenticate identically.
std::span<const std::uint8_t> bytesOf(const std::optional<QByteArray>& bytes) {
    return bytes ? bytesOf(*bytes) : std::span<const std::uint8_t>{};
}

// Takes the oldest queued error, then empties the queue so that leftovers are not blamed for a
// later failure.
QString openSslReason(const char* fallback) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QString::fromLatin1(fallback);
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return QString::fromLatin1(buffer);
}

SymmetricKey hkdf(const std::uint8_t* ikm, std::size_t ikmLength, const QByteArray& salt,
                  const QByteArray& info, std::size_t outputByteCount) {
    std::unique_ptr<EVP_PKEY_CTX, KdfContextDeleter> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    SecureBytes out(outputByteCount);
    std::size_t length = outputByteCount;
    // An empty input key is valid HKDF input; OpenSSL wants a non-null pointer for it.
    static const std::uint8_t empty = 0;
    const bool ok =
        ctx && EVP_PKEY_derive_init(ctx.get()) > 0 && EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) > 0 &&
        EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), reinterpret_cast<const unsigned char*>(salt.constData()),
                                    static_cast<int>(salt.size())) > 0 &&
        EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), ikmLength ? ikm : &empty, static_cast<int>(ikmLength)) > 0 &&
        EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(info.constData()),
                                    static_cast<int>(info.size())) > 0 &&
        EVP_PKEY_derive(ctx.get(), out.data(), &length) > 0 && length == outputByteCount;
    if (!ok) {
        // HKDF with SHA-256 fails only for impossible requests (more than 8160 bytes of output); the engine
        // always asks for 32.
        throw VaultError::cryptographicFailure(openSslReason("HKDF derivation failed"));
    }
    return SymmetricKey(std::move(out));
}

} // namespace

SymmetricKey deriveKey(const SymmetricKey& inputKey, const QByteArray& salt, const QByteArray& info,
                       std::size_t outputByteCount) {
    return hkdf(inputKey.bytes().data(), inputKey.byteCount(), salt, info, outputByteCount);
}

SymmetricKey deriveKey(const SecureBytes& inputKeyMaterial, const QByteArray& salt, const QByteArray& info,
                       std::size_t outputByteCount) {
    return hkdf(inputKeyMaterial.data(), inputKeyMaterial.size(), salt, info, outputByteCount);
}

// Writes length + 28 bytes to out. For 100 bytes of plaintext, the nonce takes offsets 0 to 11,
// the ciphertext 12 to 111 and the tag 112 to 127. GCM must not use the same nonce twice with one
// key, hence a fresh one per call.
void sealInto(const std::uint8_t* plaintext, std::size_t length, const SymmetricKey& key,
              std::span<const std::uint8_t> authenticating, std::uint8_t* out) {
    const EVP_CIPHER* cipher = gcmFor(key.byteCount());
    if (!cipher)
        throw VaultError::cryptographicFailure(QStringLiteral("Invalid key size"));
    // The nonce is generated straight into the box, where EVP_EncryptInit_ex then reads it; 12
    // bytes is GCM's default IV length in OpenSSL, so no length is set.
    RandomBytes::fill(out, nonceLength);
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int finished = 0;
    auto update = [&](std::uint8_t* o, int* produced, const std::uint8_t* i, int n) {
        return EVP_EncryptUpdate(ctx.get(), o, produced, i, n);
    };
    // Associated data has to go in before the plaintext, and the tag can be fetched only after the
    // final step. That step outputs no bytes in GCM, so its pointer may aim at the tag's room.
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.bytes().data(), out) > 0 &&
        updateInPieces(update, authenticating.data(), authenticating.size(), nullptr) &&
        updateInPieces(update, plaintext, length, out + nonceLength) &&
        EVP_EncryptFinal_ex(ctx.get(), out + nonceLength + length, &finished) > 0 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagLength, out + nonceLength + length) > 0;
    if (!ok)
        throw VaultError::cryptographicFailure(openSslReason("GCM produced no combined representation"));
}

// Takes no associated data, so the finished box opens with an empty authenticating span.
void sealInPlaceInPieces(std::uint8_t* box, std::size_t length, const SymmetricKey& key, std::size_t piece,
                         const std::function<void(const std::uint8_t* bytes, std::size_t count)>& sealed) {
    const EVP_CIPHER* cipher = gcmFor(key.byteCount());
    if (!cipher)
        throw VaultError::cryptographicFailure(QStringLiteral("Invalid key size"));
    const auto fail = [] {
        throw VaultError::cryptographicFailure(openSslReason("GCM produced no combined representation"));
    };
    RandomBytes::fill(box, nonceLength);
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.bytes().data(), box) <= 0)
        fail();
    sealed(box, nonceLength);
    std::uint8_t* data = box + nonceLength;
    // A piece of 0 would never advance the loop, and one above updatePiece might not fit OpenSSL's
    // int. With length 10 and piece 4, the callback gets 4, 4 and 2 bytes between nonce and tag.
    const std::size_t step = std::clamp<std::size_t>(piece, 1, updatePiece);
    for (std::size_t done = 0; done < length;) {
        const std::size_t n = std::min(step, length - done);
        int produced = 0;
        // Input and output are the same address, which OpenSSL allows; the plaintext is replaced
        // by ciphertext before the callback sees it.
        if (EVP_EncryptUpdate(ctx.get(), data + done, &produced, data + done, static_cast<int>(n)) <= 0)
            fail();
        sealed(data + done, n);
        done += n;
    }
    int finished = 0;
    std::uint8_t* tag = data + length;
    if (EVP_EncryptFinal_ex(ctx.get(), tag, &finished) <= 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagLength, tag) <= 0)
        fail();
    sealed(tag, tagLength);
}

// Returns false for a bad key length, a short box or a tag mismatch, without saying which. A box
// of exactly 28 bytes has a valid length and holds empty plaintext.
bool openInto(const std::uint8_t* box, std::size_t boxLength, const SymmetricKey& key,
              std::span<const std::uint8_t> authenticating, std::uint8_t* out) {
    const EVP_CIPHER* cipher = gcmFor(key.byteCount());
    if (!cipher || boxLength < overhead)
        return false;
    const std::size_t length = boxLength - overhead;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int finished = 0;
    // The tag is handed over as a copy: OpenSSL takes a non-const pointer.
    std::uint8_t tag[tagLength];
    std::memcpy(tag, box + nonceLength + length, tagLength);
    auto update = [&](std::uint8_t* o, int* produced, const std::uint8_t* i, int n) {
        return EVP_DecryptUpdate(ctx.get(), o, produced, i, n);
    };
    // Decrypted bytes reach out before EVP_DecryptFinal_ex compares the tag, so the tag must be
    // set before that call and the output counts for nothing until this whole chain succeeds.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key.bytes().data(), box) > 0 &&
                    updateInPieces(update, authenticating.data(), authenticating.size(), nullptr) &&
                    updateInPieces(update, box + nonceLength, length, out) &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagLength, tag) > 0 &&
                    EVP_DecryptFinal_ex(ctx.get(), out + length, &finished) > 0;
    ERR_clear_error();
    // Wipes what was decrypted without passing authentication, so a caller that ignores the result
    // finds zeros.
    if (!ok && length)
        OPENSSL_cleanse(out, length);
    return ok;
}

QByteArray seal(std::span<const std::uint8_t> plaintext, const SymmetricKey& key,
                const std::optional<QByteArray>& authenticating) {
    // Left uninitialised because sealInto fills every byte of it or throws.
    QByteArray box(static_cast<qsizetype>(plaintext.size() + overhead), Qt::Uninitialized);
    sealInto(plaintext.data(), plaintext.size(), key, bytesOf(authenticating),
             reinterpret_cast<std::uint8_t*>(box.data()));
    return box;
}

QByteArray seal(const QByteArray& plaintext, const SymmetricKey& key,
                const std::optional<QByteArray>& authenticating) {
    return seal(bytesOf(plaintext), key, authenticating);
}

QByteArray open(const QByteArray& box, const SymmetricKey& key,
                const std::optional<QByteArray>& authenticating) {
    // Checked before the subtraction below, which would otherwise give a negative size.
    if (static_cast<std::size_t>(box.size()) < overhead)
        throw VaultError(VaultError::Case::integrityCheckFailed);
    QByteArray plaintext(box.size() - static_cast<qsizetype>(overhead), Qt::Uninitialized);
    if (!openInto(reinterpret_cast<const std::uint8_t*>(box.constData()),
                  static_cast<std::size_t>(box.size()), key, bytesOf(authenticating),
                  reinterpret_cast<std::uint8_t*>(plaintext.data())))
        throw VaultError(VaultError::Case::integrityCheckFailed);
    return plaintext;
}

SecureBytes openSecret(const QByteArray& box, const SymmetricKey& key,
                       const std::optional<QByteArray>& authenticating) {
    if (static_cast<std::size_t>(box.size()) < overhead)
        throw VaultError(VaultError::Case::integrityCheckFailed);
    // The same steps as open, but decrypting directly into SecureBytes leaves no copy of the key
    // material in an ordinary array.
    SecureBytes plaintext(static_cast<std::size_t>(box.size()) - overhead);
    if (!openInto(reinterpret_cast<const std::uint8_t*>(box.constData()),
                  static_cast<std::size_t>(box.size()), key, bytesOf(authenticating), plaintext.data()))
        throw VaultError(VaultError::Case::integrityCheckFailed);
    return plaintext;
}

void wipe(QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    // data() detaches a shared array, so only this array's own storage is zeroed.
    OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

} // namespace SymmetricCrypto
