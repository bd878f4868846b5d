/*
 * Brings file data into the vault as an encrypted blob plus an index entry. The content hash first
 * looks for an existing item, whose blob is decrypted and hashed again before the import is
 * refused. A new item gets its id and salt, then its blob, and only then its place in the index.
 */
#include "Vault.h"

#include "ContentDigest.h"
#include "Platform/Uuid.h"
#include "RandomBytes.h"
#include "VaultError.h"

namespace {
constexpr std::size_t fileSaltLength = 16;
}

bool Vault::confirmDuplicate(const VaultItem& existing, const QString& contentHash) const {
    // The candidate is decrypted as a stream and hashed in memory: the same answer as fingerprinting a
    // decrypted copy, without ever putting its plaintext on disk.
    if (!isSafeStoredId(existing.id))
        return false;
    try {
        const SymmetricKey key = keyManager_->fileKey(existing.id, existing.fileSalt);
        if (!fileStore_.blobExists(existing.id))
            return false;
        ContentDigest::Hasher hasher;
        fileStore_.readChunks(existing.id, key,
                              [&](const std::uint8_t* data, std::size_t size) { hasher.update(data, size); });
        return hasher.finish() == contentHash;
    } catch (...) {
        return false; // a missing or damaged candidate does not block the import
    }
}

VaultItem Vault::importData(const QByteArray& data, const QString& name, const QString& typeIdentifier,
                            const std::optional<QString>& folderId, bool rejectDuplicates) {
    const CallGuard guard(*this);
    VaultIndex& index = requireIndex();
    const QString contentHash = ContentDigest::data(data);
    if (rejectDuplicates) {
        // A matching hash in the index is not enough to refuse the import; the stored blob must
        // still decrypt to the same content.
        if (const auto candidate = index.liveItemWithContentHash(contentHash);
            candidate && confirmDuplicate(*candidate, contentHash))
            throw VaultError::duplicateItem(candidate->originalName);
    }
    VaultItem item;
    item.id = Uuid::make();
    item.originalName = name;
    item.typeIdentifier = typeIdentifier;
    item.byteSize = data.size();
    // The salt is kept in the item because confirmDuplicate needs it, with the id, to derive the
    // same file key again.
    item.fileSalt = RandomBytes::generate(fileSaltLength);
    item.createdAt = now();
    item.modifiedAt = now();
    item.contentHash = contentHash;
    item.folderID = folderId;
    // Writing the blob before the index entry means that a failed write throws while the index
    // still has no item pointing at it.
    fileStore_.writeBlob(data, item.id, keyManager_->fileKey(item.id, item.fileSalt));
    return addImportedItem(std::move(item));
}

// Uses index_ without a check, so the caller must already have obtained the index, as importData
// does through requireIndex.
VaultItem Vault::addImportedItem(VaultItem item) {
    index_->items.append(item);
    persistIndexChange();
    return item;
}
