/*
 * Wraps OpenSSL's EVP calls for P-256: making key pairs, converting keys to and from bytes, and
 * computing the ECDH secret. Keys travel as owning pointers, and failures come back as a null key
 * or empty bytes, so callers must test each result. For an agreement, the peer's raw bytes go
 * through publicKeyFromRaw, whose key is then passed to sharedSecret with one's own private key.
 */
#include "P256.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/x509.h>

#include <cstring>

namespace P256 {

namespace {
struct ContextDeleter {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Context = std::unique_ptr<EVP_PKEY_CTX, ContextDeleter>;
// A mutable array because OSSL_PARAM_construct_utf8_string takes a non-const char pointer.
char groupName[] = "prime256v1";
} // namespace

void KeyDeleter::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

Key generate() {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", groupName));
    // Errors left in OpenSSL's per-thread queue would otherwise surface later as the reason for an
    // unrelated failure.
    ERR_clear_error();
    return key;
}

QByteArray rawPublicKey(const Key& key) {
    unsigned char* encoded = nullptr;
    const std::size_t length = EVP_PKEY_get1_encoded_public_key(key.get(), &encoded);
    QByteArray raw;
    // The uncompressed point is 65 bytes: the marker 0x04, then X and Y at 32 bytes each. Dropping
    // the marker leaves the 64-byte raw form; any other encoding yields an empty array.
    if (encoded && length == rawPublicKeyLength + 1 && encoded[0] == 0x04)
        raw = QByteArray(reinterpret_cast<const char*>(encoded + 1), rawPublicKeyLength);
    OPENSSL_free(encoded);
    ERR_clear_error();
    return raw;
}

Key publicKeyFromRaw(const QByteArray& raw) {
    if (static_cast<std::size_t>(raw.size()) != rawPublicKeyLength)
        return nullptr;
    unsigned char point[rawPublicKeyLength + 1];
    point[0] = 0x04;
    std::memcpy(point + 1, raw.constData(), rawPublicKeyLength);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, groupName, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point),
        OSSL_PARAM_construct_end(),
    };
    Context ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* made = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &made, EVP_PKEY_PUBLIC_KEY, params) <= 0) {
        ERR_clear_error();
        return nullptr;
    }
    Key key(made);
    // Decoding already refuses points off the curve; the check also refuses the point at infinity.
    Context check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    const bool valid = check && EVP_PKEY_public_check(check.get()) == 1;
    ERR_clear_error();
    return valid ? std::move(key) : nullptr;
}

SecureBytes privateKeyDer(const Key& key) {
    unsigned char* der = nullptr;
    const int length = i2d_PrivateKey(key.get(), &der);
    SecureBytes out;
    if (length > 0 && der)
        out = SecureBytes(der, static_cast<std::size_t>(length));
    // The DER buffer holds the private key, so it is zeroed before being freed.
    if (der)
        OPENSSL_clear_free(der, length > 0 ? static_cast<std::size_t>(length) : 0);
    ERR_clear_error();
    return out;
}

Key privateKeyFromDer(const SecureBytes& der) {
    const unsigned char* cursor = der.data();
    Key key(d2i_PrivateKey(EVP_PKEY_EC, nullptr, &cursor, static_cast<long>(der.size())));
    ERR_clear_error();
    return key;
}

SecureBytes sharedSecret(const Key& privateKey, const Key& publicKey) {
    Context ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, privateKey.get(), nullptr));
    std::size_t length = 0;
    // With a null output, EVP_PKEY_derive reports the room needed, which sizes the buffer for the
    // second call.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 ||
        EVP_PKEY_derive_set_peer(ctx.get(), publicKey.get()) <= 0 ||
        EVP_PKEY_derive(ctx.get(), nullptr, &length) <= 0) {
        ERR_clear_error();
        return {};
    }
    SecureBytes secret(length);
    if (EVP_PKEY_derive(ctx.get(), secret.data(), &length) <= 0) {
        ERR_clear_error();
        return {};
    }
    // The second call may report fewer bytes than the first; the copy drops the unused tail.
    if (length != secret.size()) {
        SecureBytes exact(secret.data(), length);
        return exact;
    }
    return secret;
}

} // namespace P256
