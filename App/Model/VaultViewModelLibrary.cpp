#include "VaultViewModel.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <numeric>
#include <vector>

struct VaultViewModel::LibrarySnapshot {
    QList<VaultFolder> folders;
    ItemCounts folderCounts;
    QList<VaultItem> trashedItems;
    QList<VaultFolder> trashedFolders;
    QList<VaultItem> items; // sorted
    CategoryCounts categoryCounts;
    ItemCounts tagCounts;
    QStringList allTags;
};

namespace {

QCollator nameCollator() {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// A key under the user's locale that ignores letter case. The text is case-folded first: not every collator
// backend (nor the C locale) leaves case out of its sort keys.
QCollatorSortKey nameKey(const QCollator& collator, const QString& name) {
    return collator.sortKey(name.toCaseFolded());
}

// Stable: names that compare equal keep their order.
void sortNames(QStringList& names) {
    const QCollator collator = nameCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(std::size_t(names.size()));
    for (const QString& name : names)
        keys.push_back(nameKey(collator, name));
    std::vector<qsizetype> positions(keys.size());
    std::iota(positions.begin(), positions.end(), 0);
    std::stable_sort(positions.begin(), positions.end(),
                     [&](qsizetype a, qsizetype b) { return keys[a].compare(keys[b]) < 0; });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const qsizetype position : positions)
        sorted.append(names[position]);
    names = sorted;
}

// Stable, so that equal keys keep the vault's order; the collation keys are made once per name.
QList<VaultItem> sortedItems(const QList<VaultItem>& items, VaultViewModel::SortOrder order) {
    std::vector<qsizetype> positions(static_cast<std::size_t>(items.size()));
    std::iota(positions.begin(), positions.end(), 0);
    switch (order) {
    case VaultViewModel::SortOrder::dateNewest:
        std::stable_sort(positions.begin(), positions.end(),
                         [&](qsizetype a, qsizetype b) { return items[a].modifiedAt > items[b].modifiedAt; });
        break;
    case VaultViewModel::SortOrder::sizeLargest:
        std::stable_sort(positions.begin(), positions.end(),
                         [&](qsizetype a, qsizetype b) { return items[a].byteSize > items[b].byteSize; });
        break;
    case VaultViewModel::SortOrder::nameAZ: {
        const QCollator collator = nameCollator();
        std::vector<QCollatorSortKey> keys;
        keys.reserve(positions.size());
        for (const VaultItem& item : items)
            keys.push_back(nameKey(collator, item.originalName));
        std::stable_sort(positions.begin(), positions.end(),
                         [&](qsizetype a, qsizetype b) { return keys[a].compare(keys[b]) < 0; });
        break;
    }
    }
    QList<VaultItem> sorted;
    sorted.reserve(items.size());
    for (const qsizetype position : positions)
        sorted.append(items[position]);
    return sorted;
}

} // namespace

VaultViewModel::LibrarySnapshot VaultViewModel::takeSnapshot(const Vault& vault, SortOrder order) {
    LibrarySnapshot snapshot;
    snapshot.folders = vault.folders();
    snapshot.folderCounts = vault.folderItemCounts();
    snapshot.trashedItems = vault.trashedItems();
    snapshot.trashedFolders = vault.trashedFolders();
    const QList<VaultItem> live = vault.items();
    for (const VaultItem& item : live) {
        ++snapshot.categoryCounts[MediaCategory::category(item.typeIdentifier)];
        for (const QString& tag : item.tags)
            ++snapshot.tagCounts[tag];
    }
    snapshot.allTags = snapshot.tagCounts.keys();
    sortNames(snapshot.allTags);
    snapshot.items = sortedItems(live, order);
    return snapshot;
}

void VaultViewModel::publish(const LibrarySnapshot& snapshot) {
    folders_ = snapshot.folders;
    Q_EMIT foldersChanged();
    folderCounts_ = snapshot.folderCounts;
    Q_EMIT folderCountsChanged();
    trashedItems_ = snapshot.trashedItems;
    Q_EMIT trashedItemsChanged();
    trashedFolders_ = snapshot.trashedFolders;
    Q_EMIT trashedFoldersChanged();
    categoryCounts_ = snapshot.categoryCounts;
    Q_EMIT categoryCountsChanged();
    tagCounts_ = snapshot.tagCounts;
    Q_EMIT tagCountsChanged();
    allTags_ = snapshot.allTags;
    Q_EMIT allTagsChanged();
    setItems(snapshot.items);
}

QFuture<void> VaultViewModel::refresh() {
    if (!vault_) {
        publish({});
        return finishedFuture();
    }
    auto published = std::make_shared<QPromise<void>>();
    published->start();
    const auto finish = [published] { published->finish(); };
    runVaultWork([vault = vault_, order = sortOrder_] { return takeSnapshot(*vault, order); },
                 [this, finish](const LibrarySnapshot& snapshot) {
                     publish(snapshot);
                     finish();
                 },
                 [finish](const std::exception_ptr&) { finish(); }, [finish](LibrarySnapshot&) { finish(); });
    return published->future();
}

std::int64_t VaultViewModel::itemCount(const QString& folderId) const {
    return folderCounts_.value(folderId, 0);
}

void VaultViewModel::setSortOrder(SortOrder order) {
    if (order == sortOrder_)
        return;
    const SortOrder old = sortOrder_;
    sortOrder_ = order;
    Q_EMIT sortOrderChanged();
    onSortOrderChanged(old);
}

void VaultViewModel::onSortOrderChanged(SortOrder) {
    refresh();
    if (!vault_)
        return;
    VaultConfiguration changed = configuration_;
    const QString raw = rawValue(sortOrder_);
    if (changed.listSortOrder == raw)
        return;
    changed.listSortOrder = raw;
    persistConfiguration(changed);
}

void VaultViewModel::setLayout(BrowseLayout layout) {
    if (layout == layout_)
        return;
    const BrowseLayout old = layout_;
    layout_ = layout;
    Q_EMIT layoutChanged();
    onLayoutChanged(old);
}

void VaultViewModel::onLayoutChanged(BrowseLayout) {
    if (!vault_)
        return;
    VaultConfiguration changed = configuration_;
    changed.browseLayout = layout_.rawValue();
    setConfiguration(changed);
    // A failed write is dropped: the layout is a preference, and the next change writes it again.
    runOnQueue<std::function<void()>>([vault = vault_, changed] { vault->updateConfiguration(changed); },
                                      [](const QFuture<void>&) {});
}
