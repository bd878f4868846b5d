/*
 * Moves, restores and deletes items by handing runLibraryEdit a job that holds the vault and its
 * own copy of the arguments.
 */
#include "VaultViewModel.h"

QFuture<bool> VaultViewModel::moveItems(const QList<VaultItem>& items,
                                        const std::optional<QString>& destinationId) {
    return runLibraryEdit([vault = vault_, items, destinationId] { vault->moveItems(items, destinationId); });
}

QFuture<bool> VaultViewModel::putBackItems(const QList<VaultItem>& items) {
    return runLibraryEdit([vault = vault_, items] { vault->restoreItems(items); });
}

QFuture<bool> VaultViewModel::deleteItemPermanently(const VaultItem& item) {
    // The thumbnail goes before the edit is started, whatever its result.
    thumbnailCache_.removeObject(item.id);
    return runLibraryEdit([vault = vault_, item] { vault->deleteItemPermanently(item); });
}

QFuture<bool> VaultViewModel::emptyTrash() {
    // The ids are taken from the library now, while it still lists the trashed items.
    for (const VaultItem& item : library_->trashedItems)
        thumbnailCache_.removeObject(item.id);
    return runLibraryEdit([vault = vault_] { vault->emptyTrash(); });
}
