// Arbitrary bytes as the decrypted search index: the reader throws only integrityCheckFailed; what it
// accepts keeps the index's invariants, writes out and reads back equal, and keeps them through the changes
// and queries the vault makes on it.
#include "Crypto/SymmetricCrypto.h"
#include "FuzzSupport.h"
#include "Records/SearchIndex.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace FuzzSupport;

namespace {

void checkInvariants(const SearchIndex& index) {
    qsizetype held = 0;
    for (qsizetype s = 0; s < index.ids().size(); ++s) {
        const auto& id = index.ids().at(s);
        if (id) {
            ++held;
            require(index.slots().value(*id, -1) == s, "an id's slot does not point back at it");
        } else {
            require(index.freeSlots().contains(static_cast<SearchIndex::Slot>(s)),
                    "an empty slot is not free");
        }
    }
    require(held == index.slots().size(), "slots and ids hold different pairs");
    require(index.freeSlots().size() == index.ids().size() - held, "free slots that are not empty");
    for (auto it = index.postings().cbegin(); it != index.postings().cend(); ++it) {
        require(!it.value().isEmpty(), "an empty posting set");
        for (const SearchIndex::Slot s : it.value())
            require(s >= 0 && s < index.ids().size() && index.ids().at(s), "a posting names no item");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first bytes steer the changes made afterwards; the rest is the stored form.
    FuzzedDataProvider provider(data, size);
    const std::string text = provider.ConsumeRandomLengthString(64);
    const auto steps = provider.ConsumeIntegral<std::uint8_t>();
    const std::vector<std::uint8_t> rest = provider.ConsumeRemainingBytes<std::uint8_t>();
    const QByteArray input = bytes(rest.data(), rest.size());

    SearchIndex index;
    const auto damage = {VaultError::Case::integrityCheckFailed};
    const bool read = refusedWith(damage, [&] { index = SearchIndex::fromJson(input); });
    SearchIndex opened;
    const bool open = refusedWith(
        damage, [&] { opened = SearchIndex::open(SymmetricCrypto::seal(input, fixedKey()), fixedKey()); });
    require(open == read && (!open || opened == index),
            "opening the sealed search index and reading it disagree");
    if (!read)
        return 0;
    checkInvariants(index);
    const QByteArray written = index.toJson();
    SearchIndex again;
    require(refusedWith({}, [&] { again = SearchIndex::fromJson(written); }) && again == index,
            "a search index read back from its own JSON differs");

    // The vault's own changes on a decoded index: they must keep every invariant and answer queries only
    // with indexed items.
    const QString words = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QStringList ids;
    for (const auto& id : index.ids())
        if (id)
            ids.append(*id);
    ids.append(QStringLiteral("NEW-ITEM"));
    for (int step = 0; step < (steps & 7); ++step) {
        const QString& id = ids.at((steps + step) % ids.size());
        switch (((steps >> 3) + step) % 3) {
        case 0:
            index.index(id, words);
            break;
        case 1:
            index.remove(id);
            break;
        default:
            index.markIndexed(id);
            break;
        }
        checkInvariants(index);
    }
    for (const QString& found : index.query(words))
        require(index.contains(found), "a query answered an item that is not indexed");
    const auto reread = SearchIndex::fromJson(index.toJson());
    require(reread.postings() == index.postings() && reread.slots() == index.slots(),
            "a changed search index does not read back with the same words and slots");
    return 0;
}
