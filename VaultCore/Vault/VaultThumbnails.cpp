#include "Vault/Vault.h"

#include "VaultError.h"

namespace {

const QString thumbnailPrefix = QStringLiteral("thumb-");
// Part of every vault's thumbnail keys: changing it would orphan every stored thumbnail.
constexpr char thumbnailSaltPrefix[] = "Pilgrimly.miniature.q4:";

} // namespace

QByteArray Vault::thumbnailSalt(const QString& itemId) {
    return QByteArray(thumbnailSaltPrefix) + itemId.toUtf8();
}

void Vault::storeThumbnail(const QByteArray& bytes, const VaultItem& item) {
    const CallGuard guard(*this);
    VaultIndex& index = requireIndex();
    std::optional<VaultItem> stored = index.itemWithID(item.id);
    if (!stored || !isSafeStoredId(stored->id))
        throw VaultError::itemNotFound(item.id);
    // The stored record's id names the blob: the argument's may differ from it in form only.
    const QString blobName = thumbnailPrefix + stored->id;
    fileStore_.writeBlob(bytes, blobName, keyManager_->fileKey(blobName, thumbnailSalt(stored->id)));
    stored->hasThumbnail = true;
    index.upsertItem(*stored);
    persistIndexChange();
}

std::optional<QByteArray> Vault::thumbnail(const VaultItem& item) const {
    const CallGuard guard(*this);
    requireUnlocked();
    if (!item.hasThumbnail || !isSafeStoredId(item.id))
        return std::nullopt;
    const QString blobName = thumbnailPrefix + item.id;
    if (!fileStore_.blobExists(blobName))
        return std::nullopt;
    const SymmetricKey key = keyManager_->fileKey(blobName, thumbnailSalt(item.id));
    try {
        return fileStore_.readBlob(blobName, key);
    } catch (const VaultError&) {
        return std::nullopt; // the library then simply shows no preview
    }
}
