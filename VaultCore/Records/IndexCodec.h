#pragma once

#include "Crypto/SymmetricKey.h"
#include "Records/VaultIndex.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// The library index in its sealed form (the AES-GCM combined form of its compact JSON), made and read in
// work memory that stays with the process. A seal writes the JSON straight behind the room for the nonce and
// encrypts it there; an open decrypts the box where it was read and parses it with a parser that keeps its
// buffers. So the tens of megabytes that every save and every unlock of a large library pass through are
// fresh memory only once per process, and no copy of the whole index is made on the way.
//
// Every vault of the process shares the work memory, one call at a time; the plaintext it held is wiped
// before the next call may begin.
namespace IndexCodec {

// Hands the sealed form to `consume`; the bytes are valid only during that call.
using BoxConsumer = std::function<void(const std::uint8_t* box, std::size_t length)>;
// Throws what the sealing throws.
void seal(const VaultIndex& index, const SymmetricKey& key, const BoxConsumer& consume);
// The same, handed on in consecutive pieces, each as soon as it is sealed, so that writing it can go on
// beside the sealing; `consume` is called for every piece, and what it throws passes through.
void sealInPieces(const VaultIndex& index, const SymmetricKey& key, const BoxConsumer& consume);

// `fill` writes the `length` bytes of a sealed form into the buffer it is given, or throws.
using BoxSource = std::function<void(std::uint8_t* box, std::size_t length)>;
// Throws integrityCheckFailed for a box that does not open or a plaintext that is not an index, and
// unsupportedVaultVersion for a schema version of 2 or more; what `fill` throws passes through.
VaultIndex open(std::size_t length, const BoxSource& fill, const SymmetricKey& key,
                const VaultFolder::Clock& clock = Timestamp::now);

} // namespace IndexCodec
