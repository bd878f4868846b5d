#pragma once

#include "Crypto/SymmetricKey.h"
#include "Platform/CancellationFlag.h"
#include "Records/VaultIndex.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace LargePages {
class HeapReserve;
}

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

// Readies what opening a sealed index of `length` bytes writes into memory that a process meets fresh the
// first time (the work memory, the parsers, and the heaps that building the records draws on) on threads of
// its own, while the calling thread goes on: made before the key is derived, it takes those pages off the
// path of a first unlock. The calling thread's share of the heap is taken when it is made; everything is
// handed back, ready, when it is finished, which waits for its threads. Advice only: an open that comes
// without one, or a length that was a guess, works as before. Nothing for a small index, nor for one larger
// than any library this is meant for: the length is not trusted before the key opens the file. A raised
// `stop` ends it at its next step.
class OpenPreparation {
public:
    explicit OpenPreparation(std::size_t length, std::shared_ptr<const CancellationFlag> stop = {});
    ~OpenPreparation();
    OpenPreparation(const OpenPreparation&) = delete;
    OpenPreparation& operator=(const OpenPreparation&) = delete;

    void finish();

private:
    std::unique_ptr<LargePages::HeapReserve> callerHeap_;
    std::shared_ptr<const CancellationFlag> stop_;
    std::thread thread_;
};

} // namespace IndexCodec
