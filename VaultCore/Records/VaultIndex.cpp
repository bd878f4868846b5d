/*
 * Holds a vault's items and folders as two flat lists and answers questions about them. The folder
 * tree exists only through parentID and folderID, so each tree query rebuilds the links it needs.
 * Single look-ups scan a list with sameID, while bulk work hashes canonical keys; both settle on
 * the first record when an id occurs twice. Trashed records stay in the lists, and each query
 * decides whether to skip them. The last part turns the index into JSON or a sealed box and back.
 */
#include "VaultIndex.h"

#include "Platform/LargePages.h"
#include "Platform/SimdJsonReader.h"
#include "Platform/UnicodeText.h"
#include "Records/IndexCodec.h"
#include "Records/RecordDecoding.h"
#include "VaultError.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

using L = QLatin1StringView;

// Scans compare ids this way while hashed look-ups use UnicodeText::canonicalKey. The two must
// agree on which ids are equal, or a scan and a hash would pick different records.
bool sameID(const QString& a, const QString& b) {
    return UnicodeText::canonicallyEqual(a, b);
}

// None equals only none. As a parent or folder id, none stands for the top level, so an empty
// string is not the same place.
bool sameID(const std::optional<QString>& a, const std::optional<QString>& b) {
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameID(*a, *b);
}

// Folder names: the current locale's collation, ignoring case but not accents.
QCollator folderNameCollator() {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

template <typename Record>
qsizetype firstIndexOf(const QList<Record>& records, const QString& id) {
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (sameID(records[i].id, id))
            return i;
    }
    return -1;
}

// The position of the first record of each id, by canonical key, for work that looks up many ids.
template <typename Record>
QHash<QString, qsizetype> firstByKey(const QList<Record>& records) {
    QHash<QString, qsizetype> first;
    first.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString key = UnicodeText::canonicalKey(records[i].id);
        if (!first.contains(key))
            first.insert(key, i);
    }
    return first;
}

// Indexes of the folders under each parent key, in index order; trashed folders included.
QHash<QString, QList<qsizetype>> childrenByParentKey(const QList<VaultFolder>& folders) {
    QHash<QString, QList<qsizetype>> children;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (folders[i].parentID)
            children[UnicodeText::canonicalKey(*folders[i].parentID)].append(i);
    }
    return children;
}

} // namespace

// The result is a copy: changing it leaves the index as it was until it is handed to upsertItem.
std::optional<VaultItem> VaultIndex::itemWithID(const QString& id) const {
    const qsizetype i = firstIndexOf(items, id);
    return i < 0 ? std::nullopt : std::optional(items[i]);
}

std::optional<VaultFolder> VaultIndex::folderWithID(const QString& id) const {
    const qsizetype i = firstIndexOf(folders, id);
    return i < 0 ? std::nullopt : std::optional(folders[i]);
}

// Removes the first match only, so a second record with the same id then becomes the one that
// look-ups find.
std::optional<VaultItem> VaultIndex::removeItemWithID(const QString& id) {
    const qsizetype i = firstIndexOf(items, id);
    if (i < 0)
        return std::nullopt;
    return items.takeAt(i);
}

void VaultIndex::removeItemsWithIDs(const QList<QString>& ids) {
    // How many records of each id go: an id named twice takes its first two records, as two calls would.
    QHash<QString, qsizetype> pending;
    for (const QString& id : ids)
        ++pending[UnicodeText::canonicalKey(id)];
    if (pending.isEmpty())
        return;
    // A list shared with a copy (the state to go back to when the save fails) is read, not detached: a
    // detached copy of a large library would be made only to be moved from.
    const bool shared = !items.isDetached();
    // One pass builds the list of survivors in their old order, instead of closing a gap in the
    // list for each removed id.
    QList<VaultItem> kept;
    kept.reserve(items.size());
    LargePages::populate(kept.data(), static_cast<std::size_t>(items.size()) * sizeof(VaultItem));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const VaultItem& item = std::as_const(items)[i];
        // Once every requested removal is done, the remaining items are carried over without
        // computing their keys.
        if (!pending.isEmpty()) {
            const auto it = pending.find(UnicodeText::canonicalKey(item.id));
            if (it != pending.end()) {
                // With an id named twice and three records of it, the count goes from 2 to 1 to 0,
                // the entry disappears, and the third record is kept.
                if (--*it == 0)
                    pending.erase(it);
                continue;
            }
        }
        if (shared)
            kept.append(item);
        else
            kept.append(std::move(items[i]));
    }
    items = std::move(kept);
}

// Positions must be ascending, distinct and within the list, because only the next one is compared
// at each step: given 3 before 1, position 1 would be passed over. With items A, B, C, D and
// positions 1 and 3, it returns B, D and leaves A, C.
QList<VaultItem> VaultIndex::takeItemsAt(const std::vector<qsizetype>& positions) {
    QList<VaultItem> taken;
    taken.reserve(static_cast<qsizetype>(positions.size()));
    std::size_t next = 0;
    qsizetype kept = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (next < positions.size() && positions[next] == i) {
            taken.append(std::move(items[i]));
            ++next;
        } else {
            // Until the first item is taken both positions are equal, and the test avoids moving
            // an item onto itself.
            if (kept != i)
                items[kept] = std::move(items[i]);
            ++kept;
        }
    }
    // The tail holds only moved-from items by now, and the resize drops them.
    items.resize(kept);
    return taken;
}

// Undoes takeItemsAt, given its result and the same positions, provided the remaining items were
// not added to, removed or reordered in between.
void VaultIndex::putItemsBack(QList<VaultItem> taken, const std::vector<qsizetype>& positions) {
    QList<VaultItem> whole;
    whole.reserve(items.size() + taken.size());
    std::size_t next = 0;
    qsizetype kept = 0;
    while (kept < items.size() || next < positions.size()) {
        // The size of the new list is the original position of the next record. For A, C with B, D
        // taken from 1 and 3: A goes in at 0, B matches 1, C goes in at 2 and D matches 3.
        if (next < positions.size() && positions[next] == whole.size())
            whole.append(std::move(taken[static_cast<qsizetype>(next++)]));
        else
            whole.append(std::move(items[kept++]));
    }
    items = std::move(whole);
}

// The positions hold only until an item is inserted, removed or moved; takeItemsAt, for example,
// shifts those after the first one taken.
QHash<QString, qsizetype> VaultIndex::firstItemPositions() const {
    return firstByKey(items);
}

// Only the folder record goes. Subfolders and items that name it keep their ids, so moving or
// removing them is up to the caller.
std::optional<VaultFolder> VaultIndex::removeFolderWithID(const QString& id) {
    const qsizetype i = firstIndexOf(folders, id);
    if (i < 0)
        return std::nullopt;
    return folders.takeAt(i);
}

// A known id is replaced where it stands, which keeps the list order and the positions of other
// items; a new one goes to the end.
void VaultIndex::upsertItem(const VaultItem& item) {
    const qsizetype i = firstIndexOf(items, item.id);
    if (i < 0)
        items.append(item);
    else
        items[i] = item;
}

void VaultIndex::upsertFolder(const VaultFolder& folder) {
    const qsizetype i = firstIndexOf(folders, folder.id);
    if (i < 0)
        folders.append(folder);
    else
        folders[i] = folder;
}

// Trashed items and items without a hash do not match, so content that is only in the trash counts
// as not present.
std::optional<VaultItem> VaultIndex::liveItemWithContentHash(const QString& contentHash) const {
    for (const VaultItem& item : items) {
        if (!item.isDeleted() && item.contentHash && sameID(*item.contentHash, contentHash))
            return item;
    }
    return std::nullopt;
}

// Lists direct members only; none as the folder selects the items that lie in no folder.
QList<VaultItem> VaultIndex::itemsInFolder(const std::optional<QString>& folderID) const {
    QList<VaultItem> out;
    for (const VaultItem& item : items) {
        if (!item.isDeleted() && sameID(item.folderID, folderID))
            out.append(item);
    }
    return out;
}

QList<VaultFolder> VaultIndex::childFolders(const std::optional<QString>& parentID) const {
    QList<VaultFolder> out;
    for (const VaultFolder& folder : folders) {
        if (!folder.isDeleted() && sameID(folder.parentID, parentID))
            out.append(folder);
    }
    const QCollator collator = folderNameCollator();
    // Names that differ only in case, such as "Work" and "work", compare equal here, and the
    // stable sort keeps them in index order.
    std::stable_sort(out.begin(), out.end(), [&](const VaultFolder& a, const VaultFolder& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return out;
}

// The result holds ids as the records spell them, while the walk runs on canonical keys. The given
// id is included even if no folder has it, and trashed folders are followed like live ones.
QSet<QString> VaultIndex::folderIDsInSubtree(const QString& folderID) const {
    const auto children = childrenByParentKey(folders);
    QSet<QString> result{folderID};
    QSet<QString> seenKeys{UnicodeText::canonicalKey(folderID)};
    QList<QString> stack{seenKeys.values()};
    while (!stack.isEmpty()) {
        const QString key = stack.takeLast();
        for (const qsizetype child : children.value(key)) {
            const QString& id = folders[child].id;
            result.insert(id);
            const QString childKey = UnicodeText::canonicalKey(id);
            // An id already seen is not walked again, which also ends the walk around a cycle.
            if (!seenKeys.contains(childKey)) {
                seenKeys.insert(childKey);
                stack.append(childKey);
            }
        }
    }
    return result;
}

std::int64_t VaultIndex::itemCountInSubtree(const QString& folderID) const {
    QSet<QString> keys;
    // Different spellings of one id fold into a single key here, so an item matches whichever
    // spelling its folderID uses.
    for (const QString& id : folderIDsInSubtree(folderID))
        keys.insert(UnicodeText::canonicalKey(id));
    std::int64_t count = 0;
    for (const VaultItem& item : items) {
        if (!item.isDeleted() && item.folderID && keys.contains(UnicodeText::canonicalKey(*item.folderID)))
            ++count;
    }
    return count;
}

QList<VaultItem> VaultIndex::trashedItems() const {
    QList<VaultItem> out;
    for (const VaultItem& item : items) {
        if (item.isDeleted())
            out.append(item);
    }
    return out;
}

QList<VaultFolder> VaultIndex::trashedFolders() const {
    QList<VaultFolder> out;
    for (const VaultFolder& folder : folders) {
        if (folder.isDeleted())
            out.append(folder);
    }
    return out;
}

// Gives each folder, trashed ones included, the number of live items in it and below it, keyed by
// the id as written. Items are counted once per folder, then the sums are carried up the tree, so
// no subtree is scanned again for each folder above it.
QHash<QString, std::int64_t> VaultIndex::itemCountsByFolder() const {
    QHash<QString, std::int64_t> own;
    for (const VaultItem& item : items) {
        if (!item.isDeleted() && item.folderID)
            ++own[UnicodeText::canonicalKey(*item.folderID)];
    }

    const auto first = firstByKey(folders);
    QList<QString> keys;
    keys.reserve(folders.size());
    QList<QString> roots;
    QHash<QString, QList<QString>> children;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const VaultFolder& folder = folders[i];
        // Runs before the duplicate check can skip the record, so keys stays parallel to folders
        // and keys[i] is valid in the last loop.
        keys.append(UnicodeText::canonicalKey(folder.id));
        // Only the first record of an id links it to a parent, as every look-up takes the first record: a
        // second copy under the same parent, or under another folder of the same branch, would add the
        // folder's items twice to the folders above it.
        if (first.value(keys.last()) != i)
            continue;
        const QString parentKey = folder.parentID ? UnicodeText::canonicalKey(*folder.parentID) : QString();
        // A folder whose parent is not in the index is treated as a root, so its branch still gets
        // totals.
        if (!folder.parentID || !first.contains(parentKey))
            roots.append(keys.last());
        else
            children[parentKey].append(keys.last());
    }

    QHash<QString, std::int64_t> totals;
    // Ids whose children were already pushed: with duplicate ids a chain can lead back to a root, and
    // such an id is not expanded twice.
    QSet<QString> expandedKeys;
    for (const QString& root : roots) {
        // An explicit stack in place of recursion, so a deep folder chain cannot exhaust the call
        // stack. A key is popped twice: first to push its children, then, with the flag set, to
        // add up their finished totals.
        QList<std::pair<QString, bool>> stack{{root, false}};
        while (!stack.isEmpty()) {
            auto [key, expanded] = stack.takeLast();
            if (!expanded) {
                stack.append({key, true});
                if (expandedKeys.contains(key))
                    continue;
                expandedKeys.insert(key);
                for (const QString& child : children.value(key))
                    stack.append({child, false});
            } else {
                // If A has 1 item of its own and children B with 2 and C with 3, both are finished
                // first and A gets 1 + 2 + 3 = 6.
                std::int64_t total = own.value(key);
                for (const QString& child : children.value(key))
                    total += totals.value(child);
                totals.insert(key, total);
            }
        }
    }

    QHash<QString, std::int64_t> result;
    result.reserve(folders.size());
    for (qsizetype i = 0; i < folders.size(); ++i) {
        // Folders in a parent cycle hang from no root and have no total, so they report their own
        // items. If X and Y are each other's parent with 2 and 3 items, the answers are 2 and 3.
        const auto total = totals.constFind(keys[i]);
        result.insert(folders[i].id, total != totals.constEnd() ? *total : own.value(keys[i]));
    }
    return result;
}

// Climbs the parent links and succeeds only at a folder without a parent. A missing folder or
// parent, or an id met twice on the way, gives false; whether a folder is trashed plays no part.
bool VaultIndex::isReachableFromRoot(const QString& folderID) const {
    const auto first = firstByKey(folders);
    QSet<QString> visited;
    QString key = UnicodeText::canonicalKey(folderID);
    for (;;) {
        if (visited.contains(key))
            return false;
        visited.insert(key);
        const auto found = first.constFind(key);
        if (found == first.constEnd())
            return false;
        const VaultFolder& folder = folders[*found];
        if (!folder.parentID)
            return true;
        key = UnicodeText::canonicalKey(*folder.parentID);
    }
}

QList<VaultFolder> VaultIndex::folderPath(const std::optional<QString>& folderID) const {
    constexpr qsizetype maximumDepth = 512;
    const auto first = firstByKey(folders);
    QList<VaultFolder> path;
    std::optional<QString> id = folderID;
    // The limit also ends the climb around a parent cycle, which then yields 512 entries with
    // repeats. A missing parent ends the path at the highest folder found, and none gives an empty
    // path.
    while (id && path.size() < maximumDepth) {
        const auto found = first.constFind(UnicodeText::canonicalKey(*id));
        if (found == first.constEnd())
            break;
        path.append(folders[*found]);
        id = path.last().parentID;
    }
    // The climb collects the folder first and its ancestors after it; callers get the topmost
    // folder first.
    std::reverse(path.begin(), path.end());
    return path;
}

QString VaultIndex::uniqueFolderName(const QString& name, const std::optional<QString>& parentID) const {
    const QCollator collator = folderNameCollator();
    QStringList siblings;
    for (const VaultFolder& folder : folders) {
        if (!folder.isDeleted() && sameID(folder.parentID, parentID))
            siblings.append(folder.name);
    }
    auto taken = [&](const QString& candidate) {
        return std::any_of(siblings.begin(), siblings.end(),
                           [&](const QString& sibling) { return collator.compare(sibling, candidate) == 0; });
    };
    // The comparison ignores case, so "notes" is taken when "Notes" exists. With "Notes" and
    // "Notes 2" present, a request for "Notes" yields "Notes 3".
    if (!taken(name))
        return name;
    // At most one candidate per sibling can be taken, so this ends by siblings.size() + 2.
    for (qint64 n = 2;; ++n) {
        const QString candidate = name + QLatin1Char(' ') + QString::number(n);
        if (!taken(candidate))
            return candidate;
    }
}

bool VaultIndex::hasLiveSibling(const QString& name, const std::optional<QString>& parentID,
                                const std::optional<QString>& excluding) const {
    const QCollator collator = folderNameCollator();
    for (const VaultFolder& folder : folders) {
        if (folder.isDeleted() || !sameID(folder.parentID, parentID))
            continue;
        // Lets a folder be checked against the others without colliding with its own current name.
        if (excluding && sameID(folder.id, *excluding))
            continue;
        if (collator.compare(folder.name, name) == 0)
            return true;
    }
    return false;
}

void VaultIndex::writeJson(JsonWriter& w, std::span<const std::string_view> writtenItems) const {
    w.beginObject();
    w.key(L("schemaVersion")).value(schemaVersion);
    w.key(L("items"));
    // An empty span means that the items are written here, which also covers a library without
    // items; otherwise the pieces given stand for the whole array and items is not read.
    if (writtenItems.empty()) {
        w.beginArray();
        writeItemsJson(w, 0, items.size());
        w.endArray();
    } else {
        w.arrayOfWritten(writtenItems);
    }
    w.key(L("folders")).beginArray();
    for (const VaultFolder& folder : folders)
        folder.writeJson(w);
    w.endArray();
    w.endObject();
}

// Covers begin up to but not including end and writes no brackets, so the caller must have an
// array open.
void VaultIndex::writeItemsJson(JsonWriter& w, qsizetype begin, qsizetype end) const {
    for (qsizetype i = begin; i < end; ++i)
        items[i].writeJson(w);
}

QByteArray VaultIndex::toJson() const {
    return JsonWriter::compact([&](JsonWriter& writer) { writeJson(writer); });
}

VaultIndex VaultIndex::fromJson(const QByteArray& json, const VaultFolder::Clock& clock) {
    // simdjson keeps the parsed document in memory owned by the parser, so the parser has to
    // outlive the decoding in the next statement.
    simdjson::dom::parser parser;
    return RecordDecoding::index(SimdJsonReader::parseObject(parser, json), clock);
}

QByteArray VaultIndex::sealed(const SymmetricKey& key) const {
    QByteArray box;
    IndexCodec::seal(*this, key, [&](const std::uint8_t* data, std::size_t length) {
        // Makes a deep copy, so the result does not depend on how long the buffer passed to the
        // callback lives.
        box = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
    });
    return box;
}

VaultIndex VaultIndex::open(const QByteArray& sealed, const SymmetricKey& key,
                            const VaultFolder::Clock& clock) {
    // The codec is told the size first and then asks for the bytes through the callback, which
    // copies them from the array into the buffer it is given.
    return IndexCodec::open(
        static_cast<std::size_t>(sealed.size()),
        [&](std::uint8_t* box, std::size_t length) { std::memcpy(box, sealed.constData(), length); }, key,
        clock);
}

// Order counts: the same records in a different sequence make two indexes unequal.
bool VaultIndex::operator==(const VaultIndex& other) const {
    return schemaVersion == other.schemaVersion && items == other.items && folders == other.folders;
}
