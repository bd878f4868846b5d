#include "VaultViewModel.h"

QFuture<bool> VaultViewModel::moveItems(const QList<VaultItem>& items,
                                        const std::optional<QString>& destinationId) {
    return runLibraryEdit([vault = vault_, items, destinationId] { vault->moveItems(items, destinationId); });
}

QFuture<bool> VaultViewModel::putBackItems(const QList<VaultItem>& items) {
    return runLibraryEdit([vault = vault_, items] { vault->restoreItems(items); });
}

QFuture<bool> VaultViewModel::deleteItemPermanently(const VaultItem& item) {
    thumbnailCache_.removeObject(item.id);
    return runLibraryEdit([vault = vault_, item] { vault->deleteItemPermanently(item); });
}

QFuture<bool> VaultViewModel::emptyTrash() {
    for (const VaultItem& item : library_->trashedItems)
        thumbnailCache_.removeObject(item.id);
    return runLibraryEdit([vault = vault_] { vault->emptyTrash(); });
}

QFuture<bool> VaultViewModel::renameItemStandIn(const QString& itemId, const QString& name) {
    std::optional<VaultItem> current = library_->item(itemId);
    if (!current) {
        for (const VaultItem& trashed : library_->trashedItems)
            if (trashed.id == itemId)
                current = trashed;
    }
    if (!current)
        return runLibraryEdit([itemId]() -> void { throw VaultError::itemNotFound(itemId); });
    VaultItem renamed = *current;
    renamed.originalName = name;
    // The engine looks the record up by id and takes only the name and tags from this copy.
    return runLibraryEdit([vault = vault_, renamed] { vault->updateItem(renamed); });
}
