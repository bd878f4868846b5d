#include "LibrarySnapshot.h"

#include "SortingInParts.h"

#include "Platform/ParallelParts.h"
#include "Platform/UnicodeText.h"
#include "Vault/Vault.h"

#include <QCollator>
#include <QCoreApplication>
#include <QLocale>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <exception>
#include <mutex>
#include <numeric>
#include <thread>

namespace {

// Ids are matched as the engine matches them: canonically equivalent texts name one record. The top level
// has the empty key.
QString idKey(const std::optional<QString>& id) {
    return id ? UnicodeText::canonicalKey(*id) : QString();
}

// The user's locale, ignoring letter case. Keys are made from folded text: not every collator backend (nor
// the C locale) leaves case out of its keys. Each thread makes its own: a collator is not shared across
// threads.
QCollator nameCollator() {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// Sorts stably, on several threads for a large library.
template <class Before>
void stableSortInParts(std::vector<qsizetype>& positions, const Before& before) {
    SortingInParts::stableSort(positions, ParallelParts::partsForRecords(qsizetype(positions.size())),
                               before);
}

// Positions 0..n-1, stably sorted by `before`.
template <class Before>
QList<qsizetype> stableOrder(qsizetype count, Before before) {
    QList<qsizetype> positions(count);
    std::iota(positions.begin(), positions.end(), qsizetype(0));
    std::stable_sort(positions.begin(), positions.end(), before);
    return positions;
}

template <class T>
QList<T> permuted(const QList<T>& list, const QList<qsizetype>& positions) {
    QList<T> out;
    out.reserve(positions.size());
    for (const qsizetype position : positions)
        out.append(list[position]);
    return out;
}

// The category of each type once: the shared cache behind MediaCategory takes a lock, which threads working
// side by side would contend for at every item.
class Categories {
public:
    MediaCategory::Value of(const QString& typeIdentifier) {
        auto found = known_.constFind(typeIdentifier);
        if (found == known_.cend())
            found = known_.insert(typeIdentifier, MediaCategory::category(typeIdentifier));
        return *found;
    }

private:
    QHash<QString, MediaCategory::Value> known_;
};

LibraryItemText textOf(const VaultItem& item, Categories& categories) {
    LibraryItemText text;
    text.name = LibrarySnapshot::folded(item.originalName);
    text.tags.reserve(item.tags.size());
    for (const QString& tag : item.tags)
        text.tags.append(LibrarySnapshot::folded(tag));
    text.category = categories.of(item.typeIdentifier);
    return text;
}

QList<LibraryItemText> textsOf(const QList<VaultItem>& items) {
    Categories categories;
    QList<LibraryItemText> texts;
    texts.reserve(items.size());
    for (const VaultItem& item : items)
        texts.append(textOf(item, categories));
    return texts;
}

// Items in the trash per trashed folder, its trashed subfolders included: what a trashed folder holds.
LibrarySnapshot::ItemCounts trashedFolderItemCounts(const QList<VaultItem>& items,
                                                    const QList<VaultFolder>& folders) {
    QHash<QString, std::optional<QString>> parents;
    for (const VaultFolder& folder : folders)
        parents.insert(folder.id, folder.parentID);
    LibrarySnapshot::ItemCounts counts;
    for (const VaultItem& item : items) {
        std::optional<QString> at = item.folderID;
        // A damaged tree may loop: no walk is longer than the tree is deep.
        for (qsizetype steps = 0; at && parents.contains(*at) && steps <= folders.size(); ++steps) {
            ++counts[*at];
            at = parents.value(*at);
        }
    }
    return counts;
}

QStringList foldedNames(const QList<VaultFolder>& folders) {
    QStringList names;
    names.reserve(folders.size());
    for (const VaultFolder& folder : folders)
        names.append(LibrarySnapshot::folded(folder.name));
    return names;
}

// Stable: names that compare equal keep their order.
QList<qsizetype> orderByName(const QCollator& collator, const QStringList& foldedTexts) {
    std::vector<QCollatorSortKey> keys;
    keys.reserve(std::size_t(foldedTexts.size()));
    for (const QString& text : foldedTexts)
        keys.push_back(collator.sortKey(text));
    return stableOrder(foldedTexts.size(), [&](qsizetype a, qsizetype b) {
        return keys[std::size_t(a)].compare(keys[std::size_t(b)]) < 0;
    });
}

const QList<qsizetype> noPositions;

using NameKeys = std::vector<std::optional<QCollatorSortKey>>;

// The name order of a library from the one before it: the items whose names did not change keep their order,
// and the others are put in their places, which takes a few comparisons per changed item where a sort takes
// many per item. `keptFrom` gives each item's position before, or -1 for an item new or renamed. None when
// the items kept changed their order in the vault, which would leave equal names out of the vault's order.
std::optional<std::vector<qsizetype>> carriedNameOrder(const std::vector<qsizetype>& orderBefore,
                                                       std::size_t countBefore,
                                                       const std::vector<qsizetype>& keptFrom,
                                                       const NameKeys& keys) {
    std::vector<qsizetype> nowAt(countBefore, -1);
    for (std::size_t i = 0; i < keptFrom.size(); ++i)
        if (keptFrom[i] >= 0)
            nowAt[std::size_t(keptFrom[i])] = qsizetype(i);
    qsizetype last = -1;
    for (const qsizetype position : nowAt) {
        if (position < 0)
            continue;
        if (position <= last)
            return std::nullopt;
        last = position;
    }
    // By name, then by position in the vault: the order a stable sort by name gives.
    const auto before = [&](qsizetype a, qsizetype b) {
        const int byName = keys[std::size_t(a)]->compare(*keys[std::size_t(b)]);
        return byName != 0 ? byName < 0 : a < b;
    };
    std::vector<qsizetype> kept;
    kept.reserve(keptFrom.size());
    for (const qsizetype position : orderBefore)
        if (nowAt[std::size_t(position)] >= 0)
            kept.push_back(nowAt[std::size_t(position)]);
    std::vector<qsizetype> added;
    for (std::size_t i = 0; i < keptFrom.size(); ++i)
        if (keptFrom[i] < 0)
            added.push_back(qsizetype(i));
    std::sort(added.begin(), added.end(), before);
    std::vector<qsizetype> order;
    order.reserve(keptFrom.size());
    auto from = kept.cbegin();
    for (const qsizetype item : added) {
        const auto at = std::upper_bound(from, kept.cend(), item, before);
        order.insert(order.end(), from, at);
        order.push_back(item);
        from = at;
    }
    order.insert(order.end(), from, kept.cend());
    return order;
}

// Frees what it owns on another thread when the last owner lets go of it on the main thread: a library of
// 100,000 items takes a good part of a frame to free.
struct OffMainThreadDelete {
    template <class T>
    void operator()(const T* value) const {
        QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread())
            QThreadPool::globalInstance()->start([value] { delete value; });
        else
            delete value;
    }
};

template <class T>
std::shared_ptr<const T> sharedOffMainThread(T value) {
    return std::shared_ptr<const T>(new T(std::move(value)), OffMainThreadDelete{});
}

} // namespace

struct LibrarySnapshot::Arrangement {
    // Position in the order to position in the vault's, and back; then per folder group the positions in
    // the order of its items.
    std::shared_ptr<const std::vector<qsizetype>> order;
    std::vector<qsizetype> rank;
    std::vector<QList<qsizetype>> inFolder;
};

// Canonical id keys to positions, made in parallel: each key's hash beside its position, sorted by hash, with
// a directory by the hash's top bits, so that a look-up reads one short run and compares the keys it leads
// to. With ids that repeat (a damaged index may hold them) the last position wins, as in a map filled in
// order.
struct LibrarySnapshot::IdPositions {
    using Entry = std::pair<std::size_t, qsizetype>;
    static constexpr int directoryBits = 16;

    QStringList keys;
    std::vector<Entry> byHash;
    // Where the entries whose hash begins with each value of the top bits begin, and one past the last.
    std::vector<std::uint32_t> directory;

    static std::size_t top(std::size_t hash) { return hash >> (sizeof(std::size_t) * 8 - directoryBits); }

    void makeDirectory() {
        directory.assign((std::size_t(1) << directoryBits) + 1, 0);
        for (const Entry& entry : byHash)
            ++directory[top(entry.first) + 1];
        std::partial_sum(directory.begin(), directory.end(), directory.begin());
    }

    template <class Visit>
    void forEachPosition(const QString& key, const Visit& visit) const {
        const std::size_t hash = qHash(key);
        const std::size_t slot = top(hash);
        for (std::uint32_t at = directory[slot]; at < directory[slot + 1]; ++at)
            if (byHash[at].first == hash && keys[byHash[at].second] == key)
                visit(byHash[at].second);
    }

    qsizetype find(const QString& key) const {
        qsizetype found = -1;
        forEachPosition(key, [&](qsizetype position) { found = std::max(found, position); });
        return found;
    }
};

struct LibrarySnapshot::Live {
    std::shared_ptr<const QList<VaultItem>> items;
    std::shared_ptr<const QList<LibraryItemText>> texts;
    // What the orders compare, position for position. The collation keys are made with the snapshot, on
    // the threads that fold the names, so that the first sort by name only sorts.
    NameKeys nameKeys;
    std::vector<Timestamp> modified;
    std::vector<std::int64_t> sizes;
    // Canonical id key to the position in `items`; each item's folder as a small number, and the numbers of
    // the folder keys (the top level's included). Shared with the snapshot before when nothing moved.
    std::shared_ptr<const IdPositions> positions;
    std::shared_ptr<const std::vector<qsizetype>> folderGroups;
    std::shared_ptr<const QHash<QString, qsizetype>> groupOfFolder;
    // The arrangements worked out so far, by order: a library sorted again, or refreshed without a change to
    // an order's keys, is not sorted twice.
    mutable std::mutex arrangedMutex;
    mutable std::array<std::shared_ptr<const Arrangement>, 3> arranged;
};

QString LibrarySnapshot::folded(const QString& text) {
    return text.normalized(QString::NormalizationForm_C).toCaseFolded();
}

LibrarySnapshot LibrarySnapshot::build(const Vault& vault, LibraryOrder order,
                                       const LibrarySnapshot* previous) {
    LibrarySnapshot snapshot;

    // The folders and the trash on a thread of their own, beside the live items: nothing of one reads the
    // other. The vault's queries only read its index, which no one changes while the queue runs this.
    std::int64_t trashedVersionBytes = 0;
    std::exception_ptr sideFailure;
    std::thread side([&] {
        try {
            const QCollator collator = nameCollator();
            snapshot.folders = vault.folders();
            snapshot.folderNames = foldedNames(snapshot.folders);
            snapshot.folderCounts = vault.folderItemCounts();
            snapshot.trashedItems = vault.trashedItems();
            snapshot.trashedItemTexts = textsOf(snapshot.trashedItems);
            snapshot.trashedFolders = vault.trashedFolders();
            snapshot.trashedFolderNames = foldedNames(snapshot.trashedFolders);
            snapshot.trashedFolderCounts =
                trashedFolderItemCounts(snapshot.trashedItems, snapshot.trashedFolders);
            for (const VaultItem& item : snapshot.trashedItems) {
                snapshot.trashedBytes += item.byteSize;
                for (const VaultItemVersion& version : item.versions)
                    trashedVersionBytes += version.byteSize;
            }
            for (qsizetype i = 0; i < snapshot.folders.size(); ++i)
                snapshot.folderPositions_.insert(idKey(snapshot.folders[i].id), i);
            for (const qsizetype position : orderByName(collator, snapshot.folderNames))
                snapshot.childFolders_[idKey(snapshot.folders[position].parentID)].append(position);
        } catch (...) {
            sideFailure = std::current_exception();
        }
    });
    struct JoinSide {
        std::thread& thread;
        ~JoinSide() {
            if (thread.joinable())
                thread.join();
        }
    } joinSide{side};

    // Per item, in parallel ranges: its id key and its hash, its texts (taken over from the previous snapshot
    // when the item's name, tags and type are unchanged: folding is the costly part), its collation key
    // (taken over when the name is unchanged), and its share of the counts and byte sums.
    QList<VaultItem> items = vault.items();
    const auto count = std::size_t(items.size());
    const Live* before = previous ? previous->live_.get() : nullptr;
    auto made = std::make_unique<Live>();
    Live& live = *made;
    QList<LibraryItemText> texts(items.size());
    auto positions = std::make_unique<IdPositions>();
    positions->keys.resize(items.size());
    positions->byHash.resize(count);
    QStringList folderKeys(items.size());
    live.nameKeys.resize(count);
    std::vector<qsizetype> keptName(count, -1);
    live.modified.resize(count);
    live.sizes.resize(count);
    struct Share {
        CategoryCounts categories;
        ItemCounts tags;
        std::int64_t liveBytes = 0;
        std::int64_t versionBytes = 0;
        // Every item of the range is where it was, in the folder it was in; and with the same name, date
        // and size.
        bool unmoved = true;
        std::array<bool, 3> sameKeys{true, true, true};
    };
    const int parts = ParallelParts::partsForRecords(items.size());
    std::vector<Share> shares(static_cast<std::size_t>(parts));
    // Each range writes its own elements only, through plain pointers (no list is detached in between).
    const VaultItem* source = items.constData();
    LibraryItemText* textAt = texts.data();
    QString* idAt = positions->keys.data();
    QString* folderAt = folderKeys.data();
    IdPositions::Entry* hashAt = positions->byHash.data();
    const auto byHash = [](const IdPositions::Entry& a, const IdPositions::Entry& b) { return a < b; };
    SortingInParts::inParts(items.size(), parts, [&](int part, qsizetype begin, qsizetype end) {
        const QCollator ownCollator = nameCollator();
        Categories categories;
        Share& share = shares[std::size_t(part)];
        for (qsizetype i = begin; i < end; ++i) {
            const VaultItem& item = source[i];
            const auto at = std::size_t(i);
            idAt[i] = idKey(item.id);
            hashAt[i] = {qHash(idAt[i]), i};
            folderAt[i] = idKey(item.folderID);
            live.modified[at] = item.modifiedAt;
            live.sizes[at] = item.byteSize;
            share.liveBytes += item.byteSize;
            for (const VaultItemVersion& version : item.versions)
                share.versionBytes += version.byteSize;
            for (const QString& tag : item.tags)
                ++share.tags[tag];
            // Mostly the item is where it was; else its id is looked up.
            const qsizetype was = !before ? -1
                                  : i < before->items->size() && before->positions->keys[i] == idAt[i]
                                      ? i
                                      : before->positions->find(idAt[i]);
            const VaultItem* old = was >= 0 ? &before->items->at(was) : nullptr;
            const bool sameName = old && old->originalName == item.originalName;
            if (sameName)
                keptName[at] = was;
            share.unmoved = share.unmoved && was == i && old->folderID == item.folderID;
            if (share.unmoved) {
                share.sameKeys[std::size_t(LibraryOrder::nameAZ)] &= sameName;
                share.sameKeys[std::size_t(LibraryOrder::dateNewest)] &= old->modifiedAt == item.modifiedAt;
                share.sameKeys[std::size_t(LibraryOrder::sizeLargest)] &= old->byteSize == item.byteSize;
            }
            if (sameName && old->tags == item.tags && old->typeIdentifier == item.typeIdentifier) {
                textAt[i] = before->texts->at(was);
            } else {
                textAt[i] = textOf(item, categories);
            }
            live.nameKeys[at] =
                sameName ? before->nameKeys[std::size_t(was)] : ownCollator.sortKey(textAt[i].name);
            ++share.categories[textAt[i].category];
        }
        std::sort(hashAt + begin, hashAt + end, byHash);
    });
    bool unmoved = before && before->items->size() == items.size();
    std::array<bool, 3> sameKeys{true, true, true};
    for (const Share& share : shares) {
        for (auto entry = share.categories.cbegin(); entry != share.categories.cend(); ++entry)
            snapshot.categoryCounts[entry.key()] += entry.value();
        for (auto entry = share.tags.cbegin(); entry != share.tags.cend(); ++entry)
            snapshot.tagCounts[entry.key()] += entry.value();
        snapshot.liveBytes += share.liveBytes;
        snapshot.versionBytes += share.versionBytes;
        unmoved = unmoved && share.unmoved;
        for (std::size_t key = 0; key < sameKeys.size(); ++key)
            sameKeys[key] = sameKeys[key] && share.sameKeys[key];
    }

    if (unmoved) {
        live.positions = before->positions;
        live.folderGroups = before->folderGroups;
        live.groupOfFolder = before->groupOfFolder;
        // An order whose keys did not change either is the one worked out before.
        const std::lock_guard<std::mutex> guard(before->arrangedMutex);
        for (std::size_t key = 0; key < sameKeys.size(); ++key)
            if (sameKeys[key])
                live.arranged[key] = before->arranged[key];
    } else {
        SortingInParts::mergeParts(positions->byHash, parts, byHash);
        positions->makeDirectory();
        live.positions = sharedOffMainThread(std::move(*positions));
        std::vector<qsizetype> folderGroups;
        QHash<QString, qsizetype> groupOfFolder;
        folderGroups.reserve(count);
        for (const QString& folder : std::as_const(folderKeys)) {
            auto group = groupOfFolder.constFind(folder);
            if (group == groupOfFolder.cend())
                group = groupOfFolder.insert(folder, groupOfFolder.size());
            folderGroups.push_back(*group);
        }
        live.folderGroups = sharedOffMainThread(std::move(folderGroups));
        live.groupOfFolder = sharedOffMainThread(std::move(groupOfFolder));
        // The name order is the costly one to sort; after a change it mostly carries over.
        std::shared_ptr<const Arrangement> byNameBefore;
        if (before) {
            const std::lock_guard<std::mutex> guard(before->arrangedMutex);
            byNameBefore = before->arranged[std::size_t(LibraryOrder::nameAZ)];
        }
        if (byNameBefore) {
            std::optional<std::vector<qsizetype>> byName =
                carriedNameOrder(*byNameBefore->order, before->sizes.size(), keptName, live.nameKeys);
            if (byName)
                live.arranged[std::size_t(LibraryOrder::nameAZ)] = arrangementOf(live, std::move(*byName));
        }
    }
    live.items = sharedOffMainThread(std::move(items));
    live.texts = sharedOffMainThread(std::move(texts));
    const QStringList tags = snapshot.tagCounts.keys();
    QStringList foldedTags;
    foldedTags.reserve(tags.size());
    for (const QString& tag : tags)
        foldedTags.append(folded(tag));
    snapshot.allTags = permuted(tags, orderByName(nameCollator(), foldedTags));

    snapshot.live_ = std::shared_ptr<const Live>(made.release(), OffMainThreadDelete{});
    snapshot.arrange(order);
    side.join();
    if (sideFailure)
        std::rethrow_exception(sideFailure);
    snapshot.versionBytes += trashedVersionBytes;
    return snapshot;
}

LibrarySnapshot LibrarySnapshot::resorted(LibraryOrder newOrder) const {
    LibrarySnapshot copy = *this;
    copy.arrange(newOrder);
    return copy;
}

LibrarySnapshot LibrarySnapshot::withoutLiveItems() const {
    LibrarySnapshot copy = *this;
    copy.live_.reset();
    copy.arrange(order);
    return copy;
}

void LibrarySnapshot::arrange(LibraryOrder newOrder) {
    order = newOrder;
    if (!live_) {
        arrangement_.reset();
        items = {};
        itemTexts = {};
        return;
    }
    const Live& live = *live_;
    const std::lock_guard<std::mutex> guard(live.arrangedMutex);
    std::shared_ptr<const Arrangement>& cached = live.arranged[std::size_t(newOrder)];
    if (!cached) {
        std::vector<qsizetype> positions(live.sizes.size());
        std::iota(positions.begin(), positions.end(), qsizetype(0));
        switch (newOrder) {
        case LibraryOrder::dateNewest:
            stableSortInParts(positions, [&](qsizetype a, qsizetype b) {
                return live.modified[std::size_t(a)] > live.modified[std::size_t(b)];
            });
            break;
        case LibraryOrder::sizeLargest:
            stableSortInParts(positions, [&](qsizetype a, qsizetype b) {
                return live.sizes[std::size_t(a)] > live.sizes[std::size_t(b)];
            });
            break;
        case LibraryOrder::nameAZ: {
            stableSortInParts(positions, [&](qsizetype a, qsizetype b) {
                return live.nameKeys[std::size_t(a)]->compare(*live.nameKeys[std::size_t(b)]) < 0;
            });
            break;
        }
        }
        cached = arrangementOf(live, std::move(positions));
    }
    items = LibraryItemList(live.items, cached->order);
    itemTexts = LibraryOrderedList<LibraryItemText>(live.texts, cached->order);
    arrangement_ = cached;
}

std::shared_ptr<const LibrarySnapshot::Arrangement>
LibrarySnapshot::arrangementOf(const Live& live, std::vector<qsizetype> order) {
    auto arrangement = std::make_shared<Arrangement>();
    arrangement->rank.resize(order.size());
    arrangement->inFolder.resize(std::size_t(live.groupOfFolder->size()));
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto position = std::size_t(order[i]);
        arrangement->rank[position] = qsizetype(i);
        arrangement->inFolder[std::size_t((*live.folderGroups)[position])].append(qsizetype(i));
    }
    arrangement->order = std::make_shared<const std::vector<qsizetype>>(std::move(order));
    return arrangement;
}

qsizetype LibrarySnapshot::itemPosition(const QString& id) const {
    if (!live_)
        return -1;
    const qsizetype position = live_->positions->find(idKey(id));
    return position < 0 ? -1 : arrangement_->rank[std::size_t(position)];
}

std::vector<bool> LibrarySnapshot::itemsAmong(const QStringList& ids) const {
    std::vector<bool> among(std::size_t(items.size()), false);
    if (!live_)
        return among;
    for (const QString& id : ids) {
        live_->positions->forEachPosition(idKey(id), [&](qsizetype position) {
            if ((*live_->items)[position].id == id)
                among[std::size_t(arrangement_->rank[std::size_t(position)])] = true;
        });
    }
    return among;
}

qsizetype LibrarySnapshot::folderPosition(const QString& id) const {
    return folderPositions_.value(idKey(id), -1);
}

std::optional<VaultItem> LibrarySnapshot::item(const QString& id) const {
    const qsizetype position = itemPosition(id);
    if (position < 0)
        return std::nullopt;
    return items[position];
}

const QList<qsizetype>& LibrarySnapshot::childFolderPositions(const std::optional<QString>& parentId) const {
    const auto found = childFolders_.constFind(idKey(parentId));
    return found == childFolders_.cend() ? noPositions : *found;
}

QList<VaultFolder> LibrarySnapshot::subfolders(const std::optional<QString>& parentId) const {
    return permuted(folders, childFolderPositions(parentId));
}

const QList<qsizetype>& LibrarySnapshot::itemPositionsInFolder(const std::optional<QString>& folderId) const {
    if (!live_)
        return noPositions;
    const qsizetype group = live_->groupOfFolder->value(idKey(folderId), -1);
    return group < 0 ? noPositions : arrangement_->inFolder[std::size_t(group)];
}

QList<VaultFolder> LibrarySnapshot::folderPath(const std::optional<QString>& folderId) const {
    QList<VaultFolder> path;
    std::optional<QString> current = folderId;
    // A damaged index may hold a cycle: no folder is visited twice.
    QSet<qsizetype> seen;
    while (current) {
        const qsizetype position = folderPosition(*current);
        if (position < 0 || seen.contains(position))
            break;
        seen.insert(position);
        path.prepend(folders[position]);
        current = folders[position].parentID;
    }
    return path;
}
