#include "VaultViewModel.h"

#include "OperationResult.h"

LibraryOrder VaultViewModel::libraryOrder(SortOrder order) {
    switch (order) {
    case SortOrder::dateNewest:
        return LibraryOrder::dateNewest;
    case SortOrder::nameAZ:
        return LibraryOrder::nameAZ;
    case SortOrder::sizeLargest:
        return LibraryOrder::sizeLargest;
    }
    return LibraryOrder::dateNewest;
}

void VaultViewModel::publish(LibrarySnapshot snapshot) {
    snapshot.generation = ++libraryGeneration_;
    library_ = std::make_shared<const LibrarySnapshot>(std::move(snapshot));
    Q_EMIT foldersChanged();
    Q_EMIT folderCountsChanged();
    Q_EMIT trashedItemsChanged();
    Q_EMIT trashedFoldersChanged();
    Q_EMIT categoryCountsChanged();
    Q_EMIT tagCountsChanged();
    Q_EMIT allTagsChanged();
    Q_EMIT itemsChanged();
    Q_EMIT libraryChanged();
}

QFuture<void> VaultViewModel::refresh() {
    return refreshLibrary(true);
}

QFuture<void> VaultViewModel::refreshLibrary(bool changed) {
    if (changed)
        setIntegrityReport(std::nullopt);
    if (!vault_) {
        LibrarySnapshot empty;
        empty.order = libraryOrder(sortOrder_);
        publish(std::move(empty));
        return finishedFuture();
    }
    const OperationResult<void> published;
    runVaultWork(
        [vault = vault_, built = builtLibrary_, order = libraryOrder(sortOrder_)] {
            auto snapshot =
                std::make_shared<const LibrarySnapshot>(LibrarySnapshot::build(*vault, order, built->get()));
            *built = snapshot;
            return snapshot;
        },
        [this, published](const std::shared_ptr<const LibrarySnapshot>& snapshot) {
            publish(*snapshot);
            published.finish();
        },
        [published](const std::exception_ptr&) { published.finish(); },
        [published](std::shared_ptr<const LibrarySnapshot>&) { published.finish(); });
    // The name order is the one costly to sort: once per unlock every collation key is compared, and
    // refreshes carry the order over after that. Sorted here, behind the refresh, a later change to it finds
    // it ready.
    if (sortOrder_ != SortOrder::nameAZ)
        environment_.workQueue->run([built = builtLibrary_] {
            if (*built)
                (void)(*built)->resorted(LibraryOrder::nameAZ);
        });
    return published.future();
}

std::int64_t VaultViewModel::itemCount(const QString& folderId) const {
    return library_->folderCounts.value(folderId, 0);
}

std::int64_t VaultViewModel::trashedItemCount(const QString& folderId) const {
    return library_->trashedFolderCounts.value(folderId, 0);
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
    // Nothing in the library changed: the last snapshot built is sorted again from its collation keys, on
    // the work queue, behind any refresh already asked for.
    if (!vault_) {
        refreshLibrary(false);
        return;
    }
    runVaultWork(
        [vault = vault_, built = builtLibrary_, order = libraryOrder(sortOrder_)] {
            auto snapshot = std::make_shared<const LibrarySnapshot>(
                *built ? (*built)->resorted(order) : LibrarySnapshot::build(*vault, order));
            *built = snapshot;
            return snapshot;
        },
        [this](const std::shared_ptr<const LibrarySnapshot>& snapshot) { publish(*snapshot); }, [](auto) {});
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
    // A failed write is dropped: the layout is a preference, and the next save writes it again.
    writeConfiguration();
}
