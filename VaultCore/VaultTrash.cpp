#include "Vault.h"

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
    for (const VaultItem& given : items) {
        auto stored = index.itemWithID(given.id);
        if (!stored || stored->isDeleted())
            continue;
        stored->deletedAt = when;
        index.upsertItem(*stored);
    }
    persistIndexChange();
}
