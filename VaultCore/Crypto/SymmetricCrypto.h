#pragma once

#include "Crypto/SymmetricKey.h"
#include "Platform/SecureBytes.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

// HKDF-SHA256 key derivation, AES-GCM sealing in the combined form (12-byte nonce, ciphertext, 16-byte tag)
// and wiping of key material held in byte arrays.
namespace SymmetricCrypto {

constexpr std::size_t nonceLength = 12;
constexpr std::size_t tagLength = 16;
constexpr std::size_t overhead = nonceLength + tagLength;

SymmetricKey deriveKey(const SymmetricKey& inputKey, const QByteArray& salt, const QByteArray& info,
                       std::size_t outputByteCount = 32);
SymmetricKey deriveKey(const SecureBytes& inputKeyMaterial, const QByteArray& salt, const QByteArray& info,
                       std::size_t outputByteCount = 32);

// Seals under a fresh random nonce; throws VaultError::cryptographicFailure.
QByteArray seal(std::span<const std::uint8_t> plaintext, const SymmetricKey& key,
                const std::optional<QByteArray>& authenticating = std::nullopt);
QByteArray seal(const QByteArray& plaintext, const SymmetricKey& key,
                const std::optional<QByteArray>& authenticating = std::nullopt);
// Opens a combined box; every failure throws VaultError::integrityCheckFailed.
QByteArray open(const QByteArray& box, const SymmetricKey& key,
                const std::optional<QByteArray>& authenticating = std::nullopt);
// The same, for plaintext that is itself key material.
SecureBytes openSecret(const QByteArray& box, const SymmetricKey& key,
                       const std::optional<QByteArray>& authenticating = std::nullopt);

// Allocation-free forms for streaming: `out` holds plaintext + overhead bytes (seal) or box - overhead
// (open).
void sealInto(const std::uint8_t* plaintext, std::size_t length, const SymmetricKey& key,
              std::span<const std::uint8_t> authenticating, std::uint8_t* out);
bool openInto(const std::uint8_t* box, std::size_t boxLength, const SymmetricKey& key,
              std::span<const std::uint8_t> authenticating, std::uint8_t* out);
// sealInto in place, handed on as it goes, for a box that is written while it is sealed. `box` holds the
// nonce's room, then `length` bytes of plaintext, then the tag's room. `sealed` gets consecutive pieces of
// the combined form, each as soon as it is final: the nonce, then the ciphertext about `piece` bytes at a
// time, then the tag. What `sealed` throws ends the sealing and passes through; the bytes not yet sealed
// are then still plaintext.
void sealInPlaceInPieces(std::uint8_t* box, std::size_t length, const SymmetricKey& key, std::size_t piece,
                         const std::function<void(const std::uint8_t* bytes, std::size_t count)>& sealed);

// Overwrites the array's own storage with zeros (detaching it first if shared); its length stays.
void wipe(QByteArray& bytes);

// Wipes an array of decrypted bytes when the scope that holds it ends, however it ends.
class WipeAtExit {
public:
    explicit WipeAtExit(QByteArray& bytes) : bytes_(bytes) {}
    WipeAtExit(const WipeAtExit&) = delete;
    WipeAtExit& operator=(const WipeAtExit&) = delete;
    ~WipeAtExit() { wipe(bytes_); }

private:
    QByteArray& bytes_;
};

} // namespace SymmetricCrypto
