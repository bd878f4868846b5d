#pragma once

#include "Crypto/SymmetricKey.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

// The inverted index behind content search: the words of each item's extracted text, mapped to the items
// that contain them. Items appear in the postings as small slot numbers rather than ids, so each id is stored
// once; slots of removed items are reused, the most recently freed first.
//
// Kept at all times: `slots` and the non-empty entries of `ids` hold the same pairs; `freeSlots` lists
// exactly the empty entries of `ids`; every slot in a posting set belongs to an item; no posting set is
// empty. An item with a slot counts as indexed even when it has no words.
//
// A posting set is a list of slots in ascending order, which a query reads in place and combines with the
// others as bits, copying none; the words are also kept in a sorted table, where the words that a prefix
// begins are one run found by binary search rather than a test of every word.
class JsonWriter;

class SearchIndex {
public:
    using Slot = std::int32_t;
    using PostingList = QList<Slot>; // ascending, each slot once
    using Postings = QHash<QString, PostingList>;

    SearchIndex() = default;

    static QStringList tokens(const QString& text);

    // Replaces the item's words by those of the text; the item keeps or gets a slot.
    void index(const QString& id, const QString& text);
    // The item keeps or gets a slot and loses its words.
    Slot markIndexed(const QString& id);
    // The item leaves the index and its slot becomes free; an unknown id changes nothing.
    void remove(const QString& id);
    // Removes every indexed item whose id is not in `only`.
    void retain(const QSet<QString>& only);

    // The items that hold every word of the query, the last word matched as the beginning of a word: each
    // id once, in no particular order.
    QStringList query(const QString& text) const;
    bool contains(const QString& id) const { return slots_.contains(id); }
    std::int64_t indexedCount() const { return slots_.size(); }
    std::int64_t tokenCount() const { return postings_.size(); }

    // The stored form: JSON {"p": {token: [slots]}, "i": [id or null]}. Writing throws storageFailure;
    // reading throws integrityCheckFailed for anything that is not that form.
    QByteArray toJson() const;
    static SearchIndex fromJson(const QByteArray& json);
    // The stored form sealed with AES-GCM (combined form, no associated data).
    QByteArray sealed(const SymmetricKey& key) const;
    // The same, sealed in work memory that stays with the process and handed to `consume`, valid only during
    // that call: the index is saved after every batch of content indexing, and a copy of several megabytes
    // per save would cost more than the batch. Throws what sealed() throws.
    using BoxConsumer = std::function<void(const std::uint8_t* box, std::size_t length)>;
    void seal(const SymmetricKey& key, const BoxConsumer& consume) const;
    // Throws integrityCheckFailed when the box does not open or its contents do not decode.
    static SearchIndex open(const QByteArray& box, const SymmetricKey& key);

    const Postings& postings() const { return postings_; }
    const QList<std::optional<QString>>& ids() const { return ids_; }
    const QHash<QString, Slot>& slots() const { return slots_; }
    const QList<Slot>& freeSlots() const { return freeSlots_; }

    bool operator==(const SearchIndex& other) const;

private:
    // The stored form's JSON; throws storageFailure for an id without a UTF-8 form.
    void writeJson(JsonWriter& writer) const;
    Slot slot(const QString& id);
    void removePostings(const QString& id);
    // Sorts the words added since the last query into the table.
    void refreshWordTable() const;
    // Brings the written form of `ids_` up to date: the slots changed since it was last written, and those
    // after them, are written again.
    void refreshIdsText() const;
    // A slot's entry in `ids_` changed (not one appended).
    void idChanged(Slot s) { idsTextSlots_ = std::min(idsTextSlots_, qsizetype(s)); }

    Postings postings_;
    QList<std::optional<QString>> ids_;
    QHash<QString, Slot> slots_;
    QList<Slot> freeSlots_;

    // Every word with a posting set, sorted; it may still hold words removed since, which a look-up skips.
    mutable std::vector<QString> sortedWords_;
    // Words given a posting set since the table was last sorted.
    mutable std::vector<QString> newWords_;
    mutable std::size_t removedWords_ = 0;

    // The list of ids as the stored form writes it, kept between saves: the index is saved after every batch
    // of content indexing, which mostly appends ids, and at 100,000 items writing every id afresh would cost
    // more than the batch. `idsText_` holds the compact JSON elements of the first `idsTextSlots_` slots,
    // each ending at its entry of `idsTextEnds_`; `invalidIdSlots_` the slots among them whose id has no
    // UTF-8 form.
    mutable QByteArray idsText_;
    mutable std::vector<qsizetype> idsTextEnds_;
    mutable qsizetype idsTextSlots_ = 0;
    mutable std::set<Slot> invalidIdSlots_;
};
