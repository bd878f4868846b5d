/*
 * Builds item, version, folder and index records from a parsed simdjson document. Each record
 * decoder first sorts its object's members into a Members table, then takes typed values out by
 * key number; a required member that is missing or null throws, while an optional one comes back
 * as none. index() decodes the items in parallel ranges, straight into storage that makeItems()
 * has prepared, and then the folders one after another. Repeated texts pass through a TextPool,
 * whose keys are views of the parsed text, so the document must outlive every pool.
 */
#include "RecordDecoding.h"

#include "Platform/JsonReader.h"
#include "Platform/LargePages.h"
#include "Platform/ParallelParts.h"
#include "Platform/SimdJsonReader.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <vector>

namespace RecordDecoding {

namespace {

using L = QLatin1StringView;

// The members of one record object with the known keys, found in one pass over the object: each key at its
// first occurrence, as a look-up by key finds it, and a null value as absent. A record read key by key
// would scan its object once per key.
template <std::size_t N>
class Members {
public:
    // N is deduced from `keys`, which is held by reference and must outlive this object; the
    // callers pass the constant tables below. A member whose key is not in the table matches
    // nothing and is passed over without an error.
    Members(simdjson::dom::element element, const char* what, const std::array<L, N>& keys) : keys_(keys) {
        // The records are written with their keys in the order of `keys`: the search for a member's key
        // begins after the key found last, so that it mostly compares one key.
        std::size_t next = 0;
        for (const simdjson::dom::key_value_pair member : SimdJsonReader::objectOf(element, what)) {
            for (std::size_t step = 0; step < N; ++step) {
                // The search wraps round, so members in another order are still found. With N = 5
                // and key 1 found last, `next` is 2 and the keys are tried as 2, 3, 4, 0, 1. After
                // the last key `next` equals N, which the remainder turns back into 0.
                const std::size_t k = (next + step) % N;
                // A key already seen is skipped, so a repeated member matches nothing and the
                // first value stands.
                if (seen_[k] || member.key.size() != static_cast<std::size_t>(keys[k].size()) ||
                    std::memcmp(member.key.data(), keys[k].data(), member.key.size()) != 0)
                    continue;
                // Set before the null test: for a key given first as null and then with a value,
                // the later one is ignored and the member stays absent.
                seen_[k] = true;
                if (!member.value.is_null()) {
                    values_[k] = member.value;
                    present_[k] = true;
                }
                next = k + 1;
                break;
            }
        }
    }

    // The value of key number `k`, or none when it is absent or null.
    const simdjson::dom::element* find(std::size_t k) const { return present_[k] ? &values_[k] : nullptr; }
    // The same for a member that must be there.
    simdjson::dom::element need(std::size_t k) const {
        if (!present_[k])
            throw JsonReader::missing(keys_[k]);
        return values_[k];
    }
    L key(std::size_t k) const { return keys_[k]; }

    QString text(std::size_t k, TextPool* pool = nullptr) const {
        const std::string_view utf8 = SimdJsonReader::utf8Value(need(k), keys_[k]);
        return pool ? pool->text(utf8) : SimdJsonReader::toQString(utf8);
    }
    std::optional<QString> optionalText(std::size_t k, TextPool* pool = nullptr) const {
        const simdjson::dom::element* value = find(k);
        if (!value)
            return std::nullopt;
        const std::string_view utf8 = SimdJsonReader::utf8Value(*value, keys_[k]);
        return pool ? pool->text(utf8) : SimdJsonReader::toQString(utf8);
    }
    std::int64_t integer(std::size_t k) const { return SimdJsonReader::integerValue(need(k), keys_[k]); }
    Timestamp date(std::size_t k) const { return SimdJsonReader::dateValue(need(k), keys_[k]); }
    std::optional<Timestamp> optionalDate(std::size_t k) const {
        const simdjson::dom::element* value = find(k);
        return value ? std::optional(SimdJsonReader::dateValue(*value, keys_[k])) : std::nullopt;
    }
    QByteArray bytes(std::size_t k) const { return SimdJsonReader::bytesValue(need(k), keys_[k]); }
    std::optional<simdjson::dom::array> array(std::size_t k) const {
        const simdjson::dom::element* value = find(k);
        return value ? std::optional(SimdJsonReader::arrayValue(*value, keys_[k])) : std::nullopt;
    }

private:
    const std::array<L, N>& keys_;
    std::array<simdjson::dom::element, N> values_{};
    // `seen_` marks keys that occurred at all, `present_` those whose first occurrence was not
    // null. Only `present_` says that an entry of `values_` may be read.
    std::bitset<N> seen_;
    std::bitset<N> present_;
};

// An absent or null list gives no tags, but a single element that is not a string rejects the
// whole record.
QStringList readTags(std::optional<simdjson::dom::array> array, TextPool* pool) {
    QStringList tags;
    if (!array)
        return tags;
    tags.reserve(static_cast<qsizetype>(array->size()));
    for (const simdjson::dom::element tag : *array) {
        std::string_view text;
        if (tag.get_string().get(text))
            throw JsonReader::wrongType(L("tags"), "a list of strings");
        tags.append(pool ? pool->text(text) : SimdJsonReader::toQString(text));
    }
    return tags;
}

const std::array<L, 5> versionKeys{L("id"), L("fileSalt"), L("byteSize"), L("contentHash"),
                                   L("supersededAt")};
// These number the entries of `versionKeys` by position, so a key added, removed or moved there
// needs the same change here; a mismatch would compile and read the wrong member.
enum VersionKey : std::size_t { vId, vFileSalt, vByteSize, vContentHash, vSupersededAt };

const std::array<L, 13> itemKeys{L("id"),          L("originalName"), L("typeIdentifier"), L("byteSize"),
                                 L("fileSalt"),    L("createdAt"),    L("modifiedAt"),     L("tags"),
                                 L("contentHash"), L("hasThumbnail"), L("versions"),       L("folderID"),
                                 L("deletedAt")};
// Position for position the same as `itemKeys`, as with the version keys above.
enum ItemKey : std::size_t {
    iId,
    iOriginalName,
    iTypeIdentifier,
    iByteSize,
    iFileSalt,
    iCreatedAt,
    iModifiedAt,
    iTags,
    iContentHash,
    iHasThumbnail,
    iVersions,
    iFolderID,
    iDeletedAt
};

const std::array<L, 6> folderKeys{L("id"),        L("name"),       L("parentID"),
                                  L("createdAt"), L("modifiedAt"), L("deletedAt")};
enum FolderKey : std::size_t { fId, fName, fParentID, fCreatedAt, fModifiedAt, fDeletedAt };

} // namespace

VaultItem* makeItems(QList<VaultItem>& items, qsizetype count) {
    items.reserve(count);
    // The order matters: the memory is reserved first so that its address is known, then prepared
    // before any record is constructed in it.
    LargePages::advise(items.data(), static_cast<std::size_t>(items.capacity()) * sizeof(VaultItem));
    LargePages::populate(items.data(), static_cast<std::size_t>(count) * sizeof(VaultItem));
    // Stays within the reserved capacity, so the block prepared above is not moved. The records
    // are default-constructed here and assigned over later; the returned pointer holds only until
    // the list reallocates or detaches.
    items.resize(count);
    return items.data();
}

QString TextPool::text(std::string_view utf8) {
    // The key is a view, not a copy, so a text already in the pool is found without decoding or
    // allocating. The stored key keeps pointing at the bytes of the first occurrence.
    const QByteArrayView key(utf8.data(), static_cast<qsizetype>(utf8.size()));
    const auto found = texts_.constFind(key);
    if (found != texts_.cend())
        return *found;
    return *texts_.insert(key, SimdJsonReader::toQString(utf8));
}

VaultItemVersion version(simdjson::dom::element element) {
    const Members members(element, "an item version", versionKeys);
    VaultItemVersion v;
    v.id = members.text(vId);
    v.fileSalt = members.bytes(vFileSalt);
    v.byteSize = members.integer(vByteSize);
    v.contentHash = members.optionalText(vContentHash);
    v.supersededAt = members.date(vSupersededAt);
    return v;
}

VaultItem item(simdjson::dom::element element, TextPool* pool) {
    const Members members(element, "an item", itemKeys);
    VaultItem item;
    item.id = members.text(iId);
    item.originalName = members.text(iOriginalName);
    // Type, tags and folder id tend to repeat between items and go through the pool; the id, name
    // and content hash are decoded afresh.
    item.typeIdentifier = members.text(iTypeIdentifier, pool);
    item.byteSize = members.integer(iByteSize);
    item.fileSalt = members.bytes(iFileSalt);
    item.createdAt = members.date(iCreatedAt);
    item.modifiedAt = members.date(iModifiedAt);
    item.tags = readTags(members.array(iTags), pool);
    item.contentHash = members.optionalText(iContentHash);
    if (const simdjson::dom::element* flag = members.find(iHasThumbnail))
        item.hasThumbnail = SimdJsonReader::booleanValue(*flag, members.key(iHasThumbnail));
    if (const auto versions = members.array(iVersions)) {
        item.versions.reserve(static_cast<qsizetype>(versions->size()));
        for (const simdjson::dom::element v : *versions)
            item.versions.append(version(v));
    }
    item.folderID = members.optionalText(iFolderID, pool);
    item.deletedAt = members.optionalDate(iDeletedAt);
    return item;
}

VaultFolder folder(simdjson::dom::element element, const VaultFolder::Clock& clock, TextPool* pool) {
    const Members members(element, "a folder", folderKeys);
    VaultFolder folder;
    folder.id = members.text(fId);
    folder.name = members.text(fName);
    folder.parentID = members.optionalText(fParentID, pool);
    const auto created = members.optionalDate(fCreatedAt);
    // The clock is asked only for a date that is absent or null, and separately for each, so a
    // folder lacking both may get two slightly different times.
    folder.createdAt = created ? *created : clock();
    const auto modified = members.optionalDate(fModifiedAt);
    folder.modifiedAt = modified ? *modified : clock();
    folder.deletedAt = members.optionalDate(fDeletedAt);
    return folder;
}

VaultIndex index(simdjson::dom::element element, const VaultFolder::Clock& clock) {
    const SimdJsonReader reader(element, "the index");
    // Serves the folders only; the item ranges have pools of their own.
    TextPool pool;
    VaultIndex index;
    index.schemaVersion = JsonReader::required(reader.integer(L("schemaVersion")), L("schemaVersion"));
    if (const auto array = reader.array(L("items"))) {
        // The records, found in one walk of the array, are built in parallel ranges, each in its own place
        // and with its own pool: at 100,000 items building them is most of an unlock.
        std::vector<simdjson::dom::element> records;
        records.reserve(array->size());
        for (const simdjson::dom::element record : *array)
            records.push_back(record);
        // Counted from the records collected rather than from array->size(), which simdjson caps
        // at 0xFFFFFF for very long arrays.
        const auto count = static_cast<qsizetype>(records.size());
        VaultItem* built = makeItems(index.items, count);
        const int parts = ParallelParts::partsForRecords(count);
        ParallelParts::rethrowFirst(ParallelParts::run(parts, [&](int part) {
            // TextPool::text() inserts without a lock, so a pool must not be shared between parts.
            // The price is one copy of a repeated text per part.
            TextPool partPool;
            // One part's end is the next one's start, so the ranges neither overlap nor leave
            // gaps: 10 records in 4 parts give 0-2, 2-5, 5-7 and 7-10, ends excluded.
            for (qsizetype i = count * part / parts; i < count * (part + 1) / parts; ++i)
                built[i] = item(records[static_cast<std::size_t>(i)], &partPool);
        }));
    }
    if (const auto array = reader.array(L("folders"))) {
        index.folders.reserve(static_cast<qsizetype>(array->size()));
        for (const simdjson::dom::element record : *array)
            index.folders.append(folder(record, clock, &pool));
    }
    return index;
}

} // namespace RecordDecoding
