/*
 * Adds folders to the vault's index and lists the ones not deleted. Creation checks the name and
 * parent before it changes anything, then appends to the index and persists it, while listing only
 * reads.
 */
#include "Vault.h"

#include "Platform/Uuid.h"
#include "VaultError.h"

// Stand-in until the folder operations land: only what the folder import needs.
VaultFolder Vault::createFolder(const QString& name, const std::optional<QString>& parentId) {
    const CallGuard guard(*this);
    VaultIndex& index = requireIndex();
    const std::optional<QString> normalized = VaultFolder::normalizedName(name);
    if (!normalized)
        throw VaultError(VaultError::Case::invalidFolderName);
    // A missing parent id skips this lookup, and the new folder then simply has no parent.
    if (parentId && !index.folderWithID(*parentId))
        throw VaultError::folderNotFound(*parentId);
    VaultFolder folder;
    folder.id = Uuid::make();
    // The stored name can differ from the one requested, so callers should use the returned folder
    // rather than their own text.
    folder.name = index.uniqueFolderName(*normalized, parentId);
    folder.parentID = parentId;
    folder.createdAt = now();
    folder.modifiedAt = now();
    index.folders.append(folder);
    persistIndexChange();
    return folder;
}

QList<VaultFolder> Vault::folders() const {
    QList<VaultFolder> live;
    // With no index the result is an empty list, not an exception.
    if (index_) {
        for (const VaultFolder& folder : index_->folders)
            if (!folder.isDeleted())
                live.append(folder);
    }
    return live;
}
