#include "Vault/Vault.h"

#include "Platform/UnicodeText.h"
#include "VaultError.h"

void Vault::removeStoredData(const VaultItem& item) {
    if (searchIndexInUse()) {
        try {
            removeSearchEntry(item.id);
        } catch (...) {
            // A stale search entry only costs a search hit that no longer resolves; the blobs must still go.
        }
    }
    if (!isSafeStoredId(item.id))
        return; // such an id never named a blob this vault wrote
    fileStore_.deleteBlob(item.id);
    fileStore_.deleteBlob(QStringLiteral("thumb-") + item.id);
    for (const VaultItemVersion& version : item.versions)
        if (isSafeStoredId(version.id))
            fileStore_.deleteBlob(version.id);
}

void Vault::trashItems(const QList<VaultItem>& items) {
    const CallGuard guard(*this);
    VaultIndex& index = requireIndex();
    const Timestamp when = now();
    const QHash<QString, qsizetype> positions = index.firstItemPositions();
    for (const VaultItem& given : items) {
        const auto at = positions.constFind(UnicodeText::canonicalKey(given.id));
        if (at == positions.cend() || index.items[*at].isDeleted())
            continue;
        index.items[*at].deletedAt = when;
    }
    persistIndexChange();
}

namespace {

// Ids compare by canonical equivalence in the index; the subtree's keys let membership follow the same rule.
QSet<QString> subtreeKeys(const VaultIndex& index, const QString& folderId) {
    QSet<QString> keys;
    for (const QString& id : index.folderIDsInSubtree(folderId))
        keys.insert(UnicodeText::canonicalKey(id));
    return keys;
}

bool liesIn(const std::optional<QString>& folderId, const QSet<QString>& keys) {
    return folderId && keys.contains(UnicodeText::canonicalKey(*folderId));
}

// Calls `change` with the first folder of each id in `keys`, the record that every look-up by id finds.
template <typename Change>
void forFirstFoldersIn(QList<VaultFolder>& folders, const QSet<QString>& keys, Change change) {
    QSet<QString> seen;
    for (VaultFolder& folder : folders) {
        const QString key = UnicodeText::canonicalKey(folder.id);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        if (keys.contains(key))
            change(folder);
    }
}

// A place to come back to: a folder the index holds that is not itself in the trash.
bool isLiveFolder(const VaultIndex& index, const std::optional<QString>& folderId) {
    if (!folderId)
        return false;
    const auto folder = index.folderWithID(*folderId);
    return folder && !folder->isDeleted();
}

} // namespace

void Vault::trashFolder(const VaultFolder& folder) {
    const CallGuard guard(*this);
    VaultIndex& index = requireIndex();
    const Timestamp when = now();
    const QSet<QString> keys = subtreeKeys(index, folder.id);
    // Whatever is already in the trash keeps its own date, so its retention still counts from then.
    forFirstFoldersIn(index.folders, keys, [&](VaultFolder& stored) {
        if (!stored.isDeleted())
            stored.deletedAt = when;
    });
    for (VaultItem& item : index.items) {
        if (!item.isDeleted() && liesIn(item.folderID, keys))
            item.deletedAt = when;
    }
    persistIndexChange();
}

void Vault::restoreItems(const QList<VaultItem>& items) {
    const CallGuard guard(*this);
    VaultIndex& index = requireIndex();
    const QHash<QString, qsizetype> positions = index.firstItemPositions();
    for (const VaultItem& given : items) {
        const auto at = positions.constFind(UnicodeText::canonicalKey(given.id));
        if (at == positions.cend() || !index.items[*at].isDeleted())
            continue;
        VaultItem& stored = index.items[*at];
        // Put back into a folder that is gone or still in the trash, the item would be out of sight.
        if (stored.folderID && !isLiveFolder(index, stored.folderID))
            stored.folderID.reset();
        stored.deletedAt.reset();
    }
    persistIndexChange();
}

void Vault::restoreFolder(const VaultFolder& folder) {
    const CallGuard guard(*this);
    VaultIndex& index = requireIndex();
    const QSet<QString> keys = subtreeKeys(index, folder.id);
    const QString givenKey = UnicodeText::canonicalKey(folder.id);
    // Decided before anything changes: restoring the subtree never brings back the given folder's parent.
    bool rehomeGiven = false;
    if (const auto given = index.folderWithID(folder.id); given && given->isDeleted() && given->parentID)
        rehomeGiven = !isLiveFolder(index, given->parentID);
    forFirstFoldersIn(index.folders, keys, [&](VaultFolder& stored) {
        if (!stored.isDeleted())
            return;
        if (rehomeGiven && UnicodeText::canonicalKey(stored.id) == givenKey)
            stored.parentID.reset();
        stored.deletedAt.reset();
    });
    for (VaultItem& item : index.items) {
        if (item.isDeleted() && liesIn(item.folderID, keys))
            item.deletedAt.reset();
    }
    persistIndexChange();
}

void Vault::emptyTrash() {
    const CallGuard guard(*this);
    VaultIndex& index = requireIndex();
    const QList<VaultItem> removed = index.trashedItems();
    if (removed.isEmpty() && index.trashedFolders().isEmpty()) {
        persistIndexChange();
        return;
    }
    VaultIndex before = index;
    QList<QString> ids;
    for (const VaultItem& item : removed)
        ids.append(item.id);
    index.removeItemsWithIDs(ids);
    // Live folders and items below a removed folder stay, with a parent that names nothing; the integrity
    // repair brings them back to the top level.
    for (const VaultFolder& folder : index.trashedFolders())
        index.removeFolderWithID(folder.id);
    commitRemoval(removed, {}, std::move(before));
}

void Vault::deleteItemPermanently(const VaultItem& item) {
    const CallGuard guard(*this);
    VaultIndex& index = requireIndex();
    // The stored record knows the current versions; a record the index no longer holds can still name
    // blobs left behind.
    const VaultItem target = index.itemWithID(item.id).value_or(item);
    VaultIndex before = index;
    index.removeItemWithID(item.id);
    commitRemoval({target}, {}, std::move(before));
}

// Deleting the blobs first, as the save rule would have it, leaves a window (a crash, a failed save, a blob
// that will not go) in which the stored index names contents that are gone: items that can never be opened
// again. The other way round the worst is a blob that no record names, which the integrity check finds and
// its repair removes.
void Vault::commitRemoval(const QList<VaultItem>& removedItems, const QStringList& removedBlobs,
                          VaultIndex before) {
    commitRemoval(removedItems, removedBlobs, [&] { *index_ = std::move(before); });
}

void Vault::commitRemoval(const QList<VaultItem>& removedItems, const QStringList& removedBlobs,
                          const std::function<void()>& restore) {
    try {
        saveIndex();
    } catch (...) {
        restore(); // nothing was deleted, so nothing is lost
        contentHashes_.reset();
        throw;
    }
    pendingWrites_ = 0;
    std::optional<VaultError> firstFailure;
    const auto attempt = [&](const auto& remove) {
        try {
            remove();
        } catch (const VaultError& error) {
            if (!firstFailure)
                firstFailure = error;
        }
    };
    for (const VaultItem& item : removedItems)
        attempt([&] { removeStoredData(item); });
    for (const QString& blob : removedBlobs)
        attempt([&] { fileStore_.deleteBlob(blob); });
    if (firstFailure)
        throw *firstFailure;
}

QList<VaultFolder> Vault::trashedFolders() const {
    return index_ ? index_->trashedFolders() : QList<VaultFolder>();
}
