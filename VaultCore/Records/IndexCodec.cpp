#include "IndexCodec.h"

#include "Crypto/SymmetricCrypto.h"
#include "Platform/ByteBuffer.h"
#include "Platform/JsonDecodeError.h"
#include "Platform/JsonWriter.h"
#include "Records/IndexRangeDecoder.h"
#include "VaultError.h"

#include <simdjson.h>

#include <cstring>
#include <mutex>

namespace IndexCodec {

namespace {

using SymmetricCrypto::nonceLength;
using SymmetricCrypto::tagLength;

struct WorkMemory {
    std::mutex mutex;
    // The box: the nonce, then the JSON that is sealed (or was opened) in place, then the tag.
    ByteBuffer box;
    IndexRangeDecoder decoder;
};

WorkMemory& workMemory() {
    static WorkMemory memory;
    return memory;
}

} // namespace

void seal(const VaultIndex& index, const SymmetricKey& key, const BoxConsumer& consume) {
    WorkMemory& memory = workMemory();
    const std::lock_guard lock(memory.mutex);
    JsonWriter writer(memory.box, nonceLength);
    std::size_t end = nonceLength;
    try {
        index.writeJson(writer);
        // Taken before the room for the tag is made: a buffer that grows for it may move, and the writer's
        // own pointers with it no longer say where the JSON ends.
        end = writer.end();
        memory.box.reserve(end + tagLength, end);
        std::uint8_t* box = memory.box.data();
        SymmetricCrypto::sealInto(box + nonceLength, end - nonceLength, key, {}, box);
    } catch (...) {
        memory.box.wipe(memory.box.capacity());
        throw;
    }
    // Sealed in place: the buffer holds no plaintext any more.
    consume(memory.box.data(), end + tagLength);
}

VaultIndex open(std::size_t length, const BoxSource& fill, const SymmetricKey& key,
                const VaultFolder::Clock& clock) {
    if (length < SymmetricCrypto::overhead)
        throw VaultError(VaultError::Case::integrityCheckFailed);
    WorkMemory& memory = workMemory();
    const std::lock_guard lock(memory.mutex);
    // The parser reads up to its padding beyond the plaintext, which lies where the tag was.
    const std::size_t plainLength = length - SymmetricCrypto::overhead;
    memory.box.reserve(nonceLength + plainLength + simdjson::SIMDJSON_PADDING);
    std::uint8_t* box = memory.box.data();
    fill(box, length);
    std::uint8_t* plaintext = box + nonceLength;
    if (!SymmetricCrypto::openInto(box, length, key, {}, plaintext))
        throw VaultError(VaultError::Case::integrityCheckFailed);
    std::memset(plaintext + plainLength, 0, simdjson::SIMDJSON_PADDING);

    VaultIndex index;
    try {
        index = memory.decoder.decode(reinterpret_cast<const char*>(plaintext), plainLength,
                                      IndexRangeDecoder::rangesFor(plainLength), clock);
    } catch (const JsonDecodeError&) {
        memory.box.wipe(nonceLength + plainLength);
        throw VaultError(VaultError::Case::integrityCheckFailed);
    } catch (...) {
        memory.box.wipe(nonceLength + plainLength);
        throw;
    }
    memory.box.wipe(nonceLength + plainLength);
    if (index.schemaVersion > VaultIndex::currentSchemaVersion)
        throw VaultError::unsupportedVaultVersion(index.schemaVersion, VaultIndex::currentSchemaVersion);
    return index;
}

} // namespace IndexCodec
