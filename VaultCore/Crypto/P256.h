#pragma once

#include "Platform/SecureBytes.h"

#include <QByteArray>

#include <memory>
#include <optional>

typedef struct evp_pkey_st EVP_PKEY;

// P-256 key agreement on OpenSSL: key pairs, the raw 64-byte public form (X then Y, big-endian, no prefix)
// and ECDH, whose shared secret is the 32-byte X coordinate.
namespace P256 {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const;
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

constexpr std::size_t rawPublicKeyLength = 64;

// Null only when OpenSSL cannot make a key (an allocation failure).
Key generate();
QByteArray rawPublicKey(const Key& key);
// Null unless the bytes are the 64 bytes of a point on the curve.
Key publicKeyFromRaw(const QByteArray& raw);
// The private key in its SEC1 DER form, and back; the form is wiped memory because it is the key itself.
SecureBytes privateKeyDer(const Key& key);
Key privateKeyFromDer(const SecureBytes& der);
// Empty on failure.
SecureBytes sharedSecret(const Key& privateKey, const Key& publicKey);

} // namespace P256
