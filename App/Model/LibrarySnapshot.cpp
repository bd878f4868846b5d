#include "LibrarySnapshot.h"

#include "Platform/UnicodeText.h"
#include "Vault/Vault.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <numeric>

namespace {

// Ids are matched as the engine matches them: canonically equivalent texts name one record. The top level
// has the empty key.
QString idKey(const std::optional<QString>& id) {
    return id ? UnicodeText::canonicalKey(*id) : QString();
}

// The user's locale, ignoring letter case. Keys are made from folded text: not every collator backend (nor
// the C locale) leaves case out of its keys.
QCollator nameCollator() {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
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

LibraryItemText textOf(const VaultItem& item) {
    LibraryItemText text;
    text.name = LibrarySnapshot::folded(item.originalName);
    text.tags.reserve(item.tags.size());
    for (const QString& tag : item.tags)
        text.tags.append(LibrarySnapshot::folded(tag));
    text.category = MediaCategory::category(item.typeIdentifier);
    return text;
}

QList<LibraryItemText> textsOf(const QList<VaultItem>& items) {
    QList<LibraryItemText> texts;
    texts.reserve(items.size());
    for (const VaultItem& item : items)
        texts.append(textOf(item));
    return texts;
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

} // namespace

QString LibrarySnapshot::folded(const QString& text) {
    return text.normalized(QString::NormalizationForm_C).toCaseFolded();
}

LibrarySnapshot LibrarySnapshot::build(const Vault& vault, LibraryOrder order) {
    LibrarySnapshot snapshot;
    const QCollator collator = nameCollator();

    snapshot.folders = vault.folders();
    snapshot.folderNames = foldedNames(snapshot.folders);
    snapshot.folderCounts = vault.folderItemCounts();
    snapshot.trashedItems = vault.trashedItems();
    snapshot.trashedItemTexts = textsOf(snapshot.trashedItems);
    snapshot.trashedFolders = vault.trashedFolders();
    snapshot.trashedFolderNames = foldedNames(snapshot.trashedFolders);

    auto unsorted = std::make_shared<Unsorted>();
    unsorted->items = vault.items();
    unsorted->texts.reserve(unsorted->items.size());
    unsorted->nameKeys.reserve(std::size_t(unsorted->items.size()));
    for (const VaultItem& item : unsorted->items) {
        LibraryItemText text = textOf(item);
        unsorted->nameKeys.push_back(collator.sortKey(text.name));
        ++snapshot.categoryCounts[text.category];
        for (const QString& tag : item.tags)
            ++snapshot.tagCounts[tag];
        snapshot.liveBytes += item.byteSize;
        for (const VaultItemVersion& version : item.versions)
            snapshot.versionBytes += version.byteSize;
        unsorted->texts.append(std::move(text));
    }
    for (const VaultItem& item : snapshot.trashedItems) {
        snapshot.trashedBytes += item.byteSize;
        for (const VaultItemVersion& version : item.versions)
            snapshot.versionBytes += version.byteSize;
    }
    const QStringList tags = snapshot.tagCounts.keys();
    QStringList foldedTags;
    foldedTags.reserve(tags.size());
    for (const QString& tag : tags)
        foldedTags.append(folded(tag));
    snapshot.allTags = permuted(tags, orderByName(collator, foldedTags));

    for (qsizetype i = 0; i < snapshot.folders.size(); ++i)
        snapshot.folderPositions_.insert(idKey(snapshot.folders[i].id), i);
    for (const qsizetype position : orderByName(collator, snapshot.folderNames))
        snapshot.childFolders_[idKey(snapshot.folders[position].parentID)].append(position);

    snapshot.unsorted_ = std::move(unsorted);
    snapshot.arrange(order);
    return snapshot;
}

LibrarySnapshot LibrarySnapshot::resorted(LibraryOrder newOrder) const {
    LibrarySnapshot copy = *this;
    copy.arrange(newOrder);
    return copy;
}

LibrarySnapshot LibrarySnapshot::withoutLiveItems() const {
    LibrarySnapshot copy = *this;
    copy.unsorted_.reset();
    copy.arrange(order);
    return copy;
}

void LibrarySnapshot::arrange(LibraryOrder newOrder) {
    order = newOrder;
    if (!unsorted_) {
        items.clear();
        itemTexts.clear();
        indexItems();
        return;
    }
    const QList<VaultItem>& live = unsorted_->items;
    QList<qsizetype> positions;
    switch (newOrder) {
    case LibraryOrder::dateNewest:
        positions = stableOrder(
            live.size(), [&](qsizetype a, qsizetype b) { return live[a].modifiedAt > live[b].modifiedAt; });
        break;
    case LibraryOrder::sizeLargest:
        positions = stableOrder(
            live.size(), [&](qsizetype a, qsizetype b) { return live[a].byteSize > live[b].byteSize; });
        break;
    case LibraryOrder::nameAZ: {
        const std::vector<QCollatorSortKey>& keys = unsorted_->nameKeys;
        positions = stableOrder(live.size(), [&](qsizetype a, qsizetype b) {
            return keys[std::size_t(a)].compare(keys[std::size_t(b)]) < 0;
        });
        break;
    }
    }
    items = permuted(live, positions);
    itemTexts = permuted(unsorted_->texts, positions);
    indexItems();
}

void LibrarySnapshot::indexItems() {
    itemPositions_.clear();
    itemsInFolder_.clear();
    itemPositions_.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        itemPositions_.insert(idKey(items[i].id), i);
        itemsInFolder_[idKey(items[i].folderID)].append(i);
    }
}

qsizetype LibrarySnapshot::itemPosition(const QString& id) const {
    return itemPositions_.value(idKey(id), -1);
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
    const auto found = itemsInFolder_.constFind(idKey(folderId));
    return found == itemsInFolder_.cend() ? noPositions : *found;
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
