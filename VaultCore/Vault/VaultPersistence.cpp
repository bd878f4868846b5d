#include "Vault/Vault.h"

#include "Platform/AtomicFile.h"
#include "Platform/FileHandle.h"
#include "Platform/FileOps.h"
#include "Records/StoredFileLimits.h"
#include "VaultError.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace {

const QString indexFileName = QStringLiteral("index.vef");
const QString indexBackupFileName = QStringLiteral("index.bak.vef");
const QString searchFileName = QStringLiteral("search.vef");

std::optional<QByteArray> readWhole(const QString& path, FileOps::Status* status = nullptr) {
    return FileHandle::readWhole(path, StoredFileLimits::sealedIndex, status, FileOps::Links::refuse);
}

} // namespace

VaultIndex Vault::loadIndex() const {
    const SymmetricKey key = keyManager_->indexKey();
    const QString current = containerFile(indexFileName);
    const QString previous = containerFile(indexBackupFileName);
    if (!FileOps::exists(current) && !FileOps::exists(previous))
        return VaultIndex();
    std::optional<QString> special; // a FIFO, device or link where a generation should be
    for (const QString& path : {current, previous}) {
        FileOps::Status status;
        if (const auto sealed = readWhole(path, &status)) {
            try {
                return VaultIndex::open(*sealed, key, environment_.clock);
            } catch (...) {
                // Damaged, undecryptable or too new: the previous generation may still open.
            }
        } else if (!special && (status.error == FileOps::notRegularFile || status.error == ELOOP)) {
            special = QFileInfo(path).fileName() + QStringLiteral(": ") + status.description();
        }
    }
    // Neither opens. Something that is no file at all is the folder's trouble, not the data's.
    if (special)
        throw VaultError::storageFailure(QStringLiteral("Could not read ") + *special);
    throw VaultError(VaultError::Case::integrityCheckFailed);
}

void Vault::saveIndex() {
    const CallGuard guard(*this);
    if (!index_)
        throw VaultError(VaultError::Case::vaultLocked);
    fileStore_.ensureContainer();
    if (unflushedBlobs_) {
        // The index must not name a blob that a crash could still take away.
        fileStore_.flushContainer();
        unflushedBlobs_ = false;
    }
    const QByteArray sealed = index_->sealed(keyManager_->indexKey());
    const QString current = containerFile(indexFileName);
    if (FileOps::exists(current)) {
        // The previous generation is kept as a fall-back for a damaged current file. Copied through its own
        // atomic write so that a crash cannot leave a half-written backup beside a good index.
        if (const auto previous = readWhole(current))
            AtomicFile::write(containerFile(indexBackupFileName), *previous);
    }
    const FileOps::Status status = AtomicFile::write(current, sealed);
    if (!status.ok())
        throw VaultError::storageFailure(QStringLiteral("Could not write ") + indexFileName +
                                         QStringLiteral(": ") + status.description());
}

void Vault::persistIndexChange() {
    if (batchDepth_ >= 1 && ++pendingWrites_ < savesPerBatch)
        return;
    try {
        saveIndex();
        pendingWrites_ = 0;
    } catch (...) {
        // The change waits in memory, and counts as held back, so that the lock still tries to store it.
        pendingWrites_ = std::max<std::int64_t>(pendingWrites_, 1);
        throw;
    }
}

void Vault::beginBatch() {
    const CallGuard guard(*this);
    ++batchDepth_;
}

void Vault::endBatch() {
    const CallGuard guard(*this);
    if (batchDepth_ <= 0)
        return;
    if (--batchDepth_ == 0)
        endOutermostBatch();
}

void Vault::endOutermostBatch() {
    try {
        saveIndex();
        pendingWrites_ = 0;
    } catch (...) {
        // Kept in memory and counted as held back: the next change or the lock saves it.
        pendingWrites_ = std::max<std::int64_t>(pendingWrites_, 1);
    }
    try {
        saveSearchIndex();
    } catch (...) {
    }
}

void Vault::performBatch(const std::function<void()>& body) {
    const CallGuard guard(*this);
    beginBatch();
    try {
        body();
    } catch (...) {
        endBatch();
        throw;
    }
    endBatch();
}

void Vault::purgeExpiredTrash(std::int64_t retentionDays, Timestamp now) {
    const CallGuard guard(*this);
    VaultIndex& index = requireIndex();
    if (retentionDays <= 0)
        return;
    const Timestamp cutoff = now.addingSeconds(static_cast<double>(retentionDays) * -86400.0);
    VaultIndex before = index;
    QList<VaultItem> removed;
    QList<QString> removedIds;
    for (const VaultItem& item : index.trashedItems()) {
        if (!(*item.deletedAt < cutoff))
            continue;
        removed.append(item);
        removedIds.append(item.id);
    }
    index.removeItemsWithIDs(removedIds);
    for (const VaultFolder& folder : index.trashedFolders()) {
        if (*folder.deletedAt < cutoff)
            index.removeFolderWithID(folder.id);
    }
    if (removed.isEmpty()) {
        persistIndexChange();
        return;
    }
    commitRemoval(removed, {}, std::move(before));
}
