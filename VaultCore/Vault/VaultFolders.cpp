#include "Vault/Vault.h"

#include "Platform/UnicodeText.h"
#include "Platform/Uuid.h"
#include "VaultError.h"

#include <algorithm>

namespace {

// A destination must name a folder the index holds; one in the trash is still a place to put things.
void requireFolder(const VaultIndex& index, const std::optional<QString>& folderId) {
    if (folderId && !index.folderWithID(*folderId))
        throw VaultError::folderNotFound(*folderId);
}

} // namespace

VaultFolder Vault::createFolder(const QString& name, const std::optional<QString>& parentId) {
    const CallGuard guard(*this);
    VaultIndex& index = requireIndex();
    const auto normalized = VaultFolder::normalizedName(name);
    if (!normalized)
        throw VaultError(VaultError::Case::invalidFolderName);
    requireFolder(index, parentId);

    VaultFolder folder;
    folder.id = Uuid::make();
    // Trashed siblings leave their names free, so a folder brought back from the trash may share one.
    folder.name = index.uniqueFolderName(*normalized, parentId);
    folder.parentID = parentId;
    folder.createdAt = now();
    folder.modifiedAt = now();
    index.upsertFolder(folder);
    persistIndexChange();
    return folder;
}

void Vault::renameFolder(const VaultFolder& folder, const QString& newName) {
    const CallGuard guard(*this);
    VaultIndex& index = requireIndex();
    const auto normalized = VaultFolder::normalizedName(newName);
    if (!normalized)
        throw VaultError(VaultError::Case::invalidFolderName);
    auto stored = index.folderWithID(folder.id);
    if (!stored)
        throw VaultError::folderNotFound(folder.id);
    // The folder itself is left out, so a change of letter case alone is a valid rename.
    if (index.hasLiveSibling(*normalized, stored->parentID, stored->id))
        throw VaultError::duplicateFolderName(*normalized);

    stored->name = *normalized;
    stored->modifiedAt = now();
    index.upsertFolder(*stored);
    persistIndexChange();
}

void Vault::moveFolder(const VaultFolder& folder, const std::optional<QString>& destinationId) {
    const CallGuard guard(*this);
    VaultIndex& index = requireIndex();
    auto stored = index.folderWithID(folder.id);
    if (!stored)
        throw VaultError::folderNotFound(folder.id);
    if (destinationId) {
        requireFolder(index, destinationId);
        // Trashed descendants count too: restoring them later would otherwise close a cycle.
        const QSet<QString> subtree = index.folderIDsInSubtree(stored->id);
        if (std::any_of(subtree.begin(), subtree.end(),
                        [&](const QString& id) { return UnicodeText::canonicallyEqual(id, *destinationId); }))
            throw VaultError(VaultError::Case::invalidFolderMove);
    }
    // The name is never changed to make room: the user asked to move this folder, not to rename it.
    if (index.hasLiveSibling(stored->name, destinationId, stored->id))
        throw VaultError::duplicateFolderName(stored->name);

    stored->parentID = destinationId;
    stored->modifiedAt = now();
    index.upsertFolder(*stored);
    persistIndexChange();
}

void Vault::moveItems(const QList<VaultItem>& items, const std::optional<QString>& destinationId) {
    const CallGuard guard(*this);
    VaultIndex& index = requireIndex();
    requireFolder(index, destinationId);
    const QHash<QString, qsizetype> positions = index.firstItemPositions();
    for (const VaultItem& given : items) {
        const auto at = positions.constFind(UnicodeText::canonicalKey(given.id));
        if (at == positions.cend())
            continue;
        index.items[*at].folderID = destinationId;
        index.items[*at].modifiedAt = now();
    }
    persistIndexChange();
}

void Vault::updateItem(const VaultItem& item) {
    const CallGuard guard(*this);
    VaultIndex& index = requireIndex();
    auto stored = index.itemWithID(item.id);
    if (!stored)
        throw VaultError::itemNotFound(item.id);
    // Callers edit only the name and the tags, starting from a record they read earlier. Everything else is
    // taken from the index: a stale copy's file salt or version list would leave the blob undecryptable, and
    // its folder or trash state would undo a move or a trashing made since.
    stored->originalName = item.originalName;
    stored->tags = item.tags;
    stored->modifiedAt = now();
    index.upsertItem(*stored);
    persistIndexChange();
}

QList<VaultFolder> Vault::folders() const {
    QList<VaultFolder> live;
    if (index_) {
        for (const VaultFolder& folder : index_->folders)
            if (!folder.isDeleted())
                live.append(folder);
    }
    return live;
}

QList<VaultFolder> Vault::subfolders(const std::optional<QString>& parentId) const {
    return index_ ? index_->childFolders(parentId) : QList<VaultFolder>();
}

QList<VaultFolder> Vault::folderPath(const std::optional<QString>& folderId) const {
    return index_ ? index_->folderPath(folderId) : QList<VaultFolder>();
}

QHash<QString, std::int64_t> Vault::folderItemCounts() const {
    return index_ ? index_->itemCountsByFolder() : QHash<QString, std::int64_t>();
}

std::int64_t Vault::itemCountInSubtree(const QString& folderId) const {
    return index_ ? index_->itemCountInSubtree(folderId) : 0;
}
