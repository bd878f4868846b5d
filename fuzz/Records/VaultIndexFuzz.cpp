// Arbitrary bytes as the decrypted index: the reader throws only JsonDecodeError; an index it accepts
// writes out and reads back equal; the sealed form opens to the same index through the in-place reader, and
// the items cut into ranges read as the whole document does; and
// the library queries stay defined on whatever ids, parents and cycles the bytes describe.
#include "Crypto/SymmetricCrypto.h"
#include "FuzzSupport.h"
#include "Records/IndexRangeDecoder.h"
#include "Records/VaultIndex.h"

#include <algorithm>
#include <cstdint>

using namespace FuzzSupport;

namespace {

const Timestamp clockTime = Timestamp::fromReferenceSeconds(760000000);
Timestamp fixedClock() {
    return clockTime;
}

void query(const VaultIndex& index) {
    const auto counts = index.itemCountsByFolder();
    std::int64_t live = 0;
    for (const VaultItem& item : index.items)
        live += item.isDeleted() ? 0 : 1;
    const qsizetype folders = std::min<qsizetype>(index.folders.size(), 64);
    for (qsizetype f = 0; f < folders; ++f) {
        const VaultFolder& folder = index.folders.at(f);
        const auto path = index.folderPath(folder.id);
        require(path.size() <= 512, "a folder path longer than its bound");
        require(!path.isEmpty(), "a listed folder has no path");
        require(index.folderIDsInSubtree(folder.id).contains(folder.id), "a subtree without its own folder");
        const std::int64_t inSubtree = index.itemCountInSubtree(folder.id);
        require(inSubtree >= 0 && inSubtree <= live, "a subtree holds more live items than the index");
        require(counts.value(folder.id) >= 0 && counts.value(folder.id) <= live,
                "a folder count beyond the live items");
        if (index.isReachableFromRoot(folder.id))
            require(!path.first().parentID || path.size() == 512,
                    "a reachable folder's path starts below the top");
        index.itemsInFolder(folder.id);
        index.childFolders(folder.id);
    }
    require(index.itemsInFolder(std::nullopt).size() <= live, "more top-level items than live items");
    index.childFolders(std::nullopt);
    index.trashedItems();
    index.trashedFolders();
    if (!index.items.isEmpty()) {
        const VaultItem& first = index.items.first();
        require(index.itemWithID(first.id).has_value(), "the first item is not found by its id");
        if (first.contentHash && !first.isDeleted())
            require(index.liveItemWithContentHash(*first.contentHash).has_value(),
                    "a live item is not found by its hash");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = bytes(data, size);
    VaultIndex index;
    const bool read = decoded([&] { index = VaultIndex::fromJson(input, fixedClock); });

    // The vault opens the sealed file with its own in-place reader: it must agree with the plain one.
    VaultIndex opened;
    const bool open =
        refusedWith({VaultError::Case::integrityCheckFailed, VaultError::Case::unsupportedVaultVersion}, [&] {
            opened = VaultIndex::open(SymmetricCrypto::seal(input, fixedKey()), fixedKey(), fixedClock);
        });
    require(open == (read && index.schemaVersion <= VaultIndex::currentSchemaVersion),
            "opening the sealed index and reading it disagree");
    require(!open || opened == index, "the sealed index opened to another index");
    // Cut into ranges, the items read as the whole document does, however the cuts fall.
    IndexRangeDecoder decoder;
    const QByteArray padded = input + QByteArray(64, '\0');
    VaultIndex ranged;
    const bool inRanges = decoded([&] {
        ranged = decoder.decode(padded.constData(), size, 2 + static_cast<int>(size % 5), fixedClock);
    });
    require(inRanges == read, "reading in ranges and reading the whole document disagree");
    require(!inRanges || ranged == index, "reading in ranges gave another index");
    if (!read)
        return 0;

    const QByteArray written = index.toJson();
    VaultIndex again;
    require(decoded([&] { again = VaultIndex::fromJson(written, fixedClock); }) && again == index,
            "an index read back from its own JSON differs");
    require(again.toJson() == written, "writing an index twice gives different bytes");
    query(index);
    return 0;
}
