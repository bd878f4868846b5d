#include "IndexCodec.h"

#include "Crypto/SymmetricCrypto.h"
#include "Platform/ByteBuffer.h"
#include "Platform/JsonDecodeError.h"
#include "Platform/JsonWriter.h"
#include "Platform/LargePages.h"
#include "Platform/ParallelParts.h"
#include "Records/IndexRangeDecoder.h"
#include "VaultError.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

namespace IndexCodec {

namespace {

using SymmetricCrypto::nonceLength;
using SymmetricCrypto::tagLength;

// A large library's items are written in parts side by side (ParallelParts::partsForRecords), each into a
// buffer of its own, and then gathered into the box; a small one is written straight into the box.
constexpr int mostParts = ParallelParts::mostThreads;
// A box sealed while it is written is handed on in pieces of this size.
constexpr std::size_t sealedPiece = std::size_t(4) << 20;

struct WorkMemory {
    std::mutex mutex;
    // The box: the nonce, then the JSON that is sealed (or was opened) in place, then the tag.
    ByteBuffer box;
    // The items' JSON, part by part, until it is gathered into the box; wiped once it is.
    std::array<ByteBuffer, mostParts> itemParts;
    IndexRangeDecoder decoder;
};

// Writes the items in `parts` consecutive ranges at once; each part's elements are handed back without their
// brackets. `ends` says how far each part's buffer was written, so that it can be wiped.
std::vector<std::string_view> writeItemsInParts(const VaultIndex& index, int parts, WorkMemory& memory,
                                                std::array<std::size_t, mostParts>& ends) {
    std::vector<std::string_view> written(static_cast<std::size_t>(parts));
    const qsizetype count = index.items.size();
    ParallelParts::rethrowFirst(ParallelParts::run(parts, [&](int part) {
        const auto at = static_cast<std::size_t>(part);
        ByteBuffer& buffer = memory.itemParts[at];
        // All of it counts as written until the part ends: a part that fails midway is wiped whole.
        ends[at] = buffer.capacity();
        JsonWriter writer(buffer);
        writer.beginArray();
        index.writeItemsJson(writer, count * part / parts, count * (part + 1) / parts);
        writer.endArray();
        ends[at] = writer.end();
        written[at] = std::string_view(reinterpret_cast<const char*>(buffer.data()) + 1, writer.end() - 2);
    }));
    return written;
}

void wipeItemParts(WorkMemory& memory, int parts, const std::array<std::size_t, mostParts>& ends) {
    (void)ParallelParts::run(parts, [&](int part) {
        const auto at = static_cast<std::size_t>(part);
        memory.itemParts[at].wipe(std::min(ends[at], memory.itemParts[at].capacity()));
    });
}

WorkMemory& workMemory() {
    static WorkMemory memory;
    return memory;
}

// Writes the index's JSON into the box after the nonce's room, with room for the tag after it, and says
// where the JSON ends. On failure nothing of it is left in memory.
std::size_t writePlaintext(const VaultIndex& index, WorkMemory& memory) {
    JsonWriter writer(memory.box, nonceLength);
    const int parts = ParallelParts::partsForRecords(index.items.size());
    std::array<std::size_t, mostParts> partEnds{};
    try {
        const std::vector<std::string_view> writtenItems =
            parts > 1 ? writeItemsInParts(index, parts, memory, partEnds) : std::vector<std::string_view>();
        index.writeJson(writer, writtenItems);
        wipeItemParts(memory, parts, partEnds);
        // Taken before the room for the tag is made: a buffer that grows for it may move, and the writer's
        // own pointers with it no longer say where the JSON ends.
        const std::size_t end = writer.end();
        memory.box.reserve(end + tagLength, end);
        return end;
    } catch (...) {
        memory.box.wipe(memory.box.capacity());
        wipeItemParts(memory, parts, partEnds);
        throw;
    }
}

} // namespace

void seal(const VaultIndex& index, const SymmetricKey& key, const BoxConsumer& consume) {
    WorkMemory& memory = workMemory();
    const std::lock_guard lock(memory.mutex);
    const std::size_t end = writePlaintext(index, memory);
    try {
        std::uint8_t* box = memory.box.data();
        SymmetricCrypto::sealInto(box + nonceLength, end - nonceLength, key, {}, box);
    } catch (...) {
        memory.box.wipe(memory.box.capacity());
        throw;
    }
    // Sealed in place: the buffer holds no plaintext any more.
    consume(memory.box.data(), end + tagLength);
}

void sealInPieces(const VaultIndex& index, const SymmetricKey& key, const BoxConsumer& consume) {
    WorkMemory& memory = workMemory();
    const std::lock_guard lock(memory.mutex);
    const std::size_t end = writePlaintext(index, memory);
    try {
        SymmetricCrypto::sealInPlaceInPieces(memory.box.data(), end - nonceLength, key, sealedPiece, consume);
    } catch (...) {
        // What was not sealed yet is still plaintext.
        memory.box.wipe(memory.box.capacity());
        throw;
    }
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

OpenPreparation::OpenPreparation(std::size_t length, std::shared_ptr<const CancellationFlag> stop)
    : stop_(std::move(stop)) {
    // 100,000 items take some 46 MB.
    constexpr std::size_t largestPrepared = std::size_t(128) << 20;
    if (length < SymmetricCrypto::overhead || length > largestPrepared)
        return;
    const std::size_t plainLength = length - SymmetricCrypto::overhead;
    const int ranges = IndexRangeDecoder::rangesFor(plainLength);
    if (ranges <= 1)
        return;
    // Advice only: whatever fails here (a thread or memory refused) leaves the work to the open.
    try {
        // The calling thread builds the first range's records and holds the list of them all.
        callerHeap_ =
            std::make_unique<LargePages::HeapReserve>(IndexRangeDecoder::callerHeapFor(plainLength, ranges));
        thread_ = std::thread([this, plainLength, ranges] {
            const auto stopped = [this] { return stop_ && stop_->isCancelled(); };
            try {
                callerHeap_->populate();
                WorkMemory& memory = workMemory();
                const std::lock_guard lock(memory.mutex);
                if (stopped())
                    return;
                memory.box.reserve(nonceLength + plainLength + simdjson::SIMDJSON_PADDING);
                memory.decoder.prepare(plainLength, ranges, stopped);
            } catch (...) {
            }
        });
    } catch (...) {
        callerHeap_.reset();
    }
}

OpenPreparation::~OpenPreparation() {
    finish();
}

void OpenPreparation::finish() {
    if (thread_.joinable())
        thread_.join();
    callerHeap_.reset();
}

} // namespace IndexCodec
