#include "Vault/Vault.h"

#include "Platform/AtomicFile.h"
#include "Platform/FileHandle.h"
#include "Platform/FileOps.h"
#include "Records/IndexCodec.h"
#include "Records/StoredFileLimits.h"
#include "VaultError.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace {

const QString indexFileName = QStringLiteral("index.vef");
const QString indexBackupFileName = QStringLiteral("index.bak.vef");

std::optional<QByteArray> readWhole(const QString& path, FileOps::Status* status = nullptr) {
    return FileHandle::readWhole(path, StoredFileLimits::sealedIndex, status, FileOps::Links::refuse);
}

// Opens the sealed index in a file, read straight into the codec's work memory, on the terms of a whole-file
// read: a regular file, not a link, of at most StoredFileLimits::sealedIndex bytes. Throws
// integrityCheckFailed; `status` tells why a file could not be read at all.
VaultIndex readSealedIndex(const QString& path, const SymmetricKey& key, const VaultFolder::Clock& clock,
                           FileOps::Status& status) {
    FileHandle handle = FileHandle::openForReading(path, &status, FileOps::Links::refuse);
    const std::optional<qint64> size = handle.isOpen() ? handle.size(&status) : std::nullopt;
    if (!size)
        throw VaultError(VaultError::Case::integrityCheckFailed);
    if (*size > StoredFileLimits::sealedIndex) {
        status = {EFBIG, FileOps::Step::Read};
        throw VaultError(VaultError::Case::integrityCheckFailed);
    }
    return IndexCodec::open(
        static_cast<std::size_t>(*size),
        [&](std::uint8_t* box, std::size_t length) {
            if (handle.read(box, length, &status) != static_cast<std::ptrdiff_t>(length))
                throw VaultError(VaultError::Case::integrityCheckFailed);
        },
        key, clock);
}

// "index.bak.vef" becomes a second name of the current file: the previous generation is kept without a byte
// read or written. Only a file system without hard links gets a copy. Failures are ignored: the save goes on.
void keepPreviousGeneration(const QString& current, const QString& previous) {
    const FileOps::Status linked = FileOps::linkOver(current, previous);
    if (linked.ok() || linked.step != FileOps::Step::Link)
        return;
    switch (linked.error) {
    case EPERM:
    case EOPNOTSUPP:
    case EMLINK:
        // Copied through its own atomic write, so that a crash cannot leave a half-written backup beside a
        // good index.
        if (const auto bytes = readWhole(current))
            AtomicFile::write(previous, *bytes);
        break;
    default:
        break;
    }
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
        try {
            return readSealedIndex(path, key, environment_.clock, status);
        } catch (...) {
            // Missing, damaged, undecryptable or too new: the previous generation may still open.
            if (!special && (status.error == FileOps::notRegularFile || status.error == ELOOP))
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
    prepareIndexWrite();
    // Written while it is sealed: the disk starts on the first pieces of a large index while the rest is
    // still being encrypted.
    const QString temporary = AtomicFile::temporaryPathFor(containerFile(indexFileName));
    AtomicFile::TemporaryWriter file(temporary);
    IndexCodec::sealInPieces(
        *index_, keyManager_->indexKey(),
        [&](const std::uint8_t* piece, std::size_t length) { file.append(piece, length); });
    putIndexInPlace(temporary, file.finish());
}

QByteArray Vault::sealedIndex() const {
    QByteArray sealed;
    IndexCodec::seal(*index_, keyManager_->indexKey(), [&](const std::uint8_t* box, std::size_t length) {
        sealed = QByteArray(reinterpret_cast<const char*>(box), static_cast<qsizetype>(length));
    });
    return sealed;
}

void Vault::prepareIndexWrite() {
    fileStore_.ensureContainer();
    if (unflushedBlobs_) {
        // The index must not name a blob that a crash could still take away.
        fileStore_.flushContainer();
        unflushedBlobs_ = false;
    }
}

void Vault::writeSealedIndex(const std::uint8_t* box, std::size_t length) {
    const QString temporary = AtomicFile::temporaryPathFor(containerFile(indexFileName));
    putIndexInPlace(temporary, AtomicFile::writeTemporary(temporary, box, length));
}

void Vault::putIndexInPlace(const QString& temporary, FileOps::Status status) {
    // The new generation is written and flushed under a temporary name before anything stored changes, so
    // that a full disk leaves both generations as they were.
    const QString current = containerFile(indexFileName);
    if (status.ok()) {
        if (FileOps::exists(current))
            keepPreviousGeneration(current, containerFile(indexBackupFileName));
        status = FileOps::replace(temporary, current);
        if (!status.ok())
            FileOps::remove(temporary);
    }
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

void Vault::endBatch(SearchIndexSave searchIndexSave) {
    const CallGuard guard(*this);
    if (batchDepth_ <= 0)
        return;
    if (--batchDepth_ == 0)
        endOutermostBatch(searchIndexSave);
}

void Vault::endOutermostBatch(SearchIndexSave searchIndexSave) {
    // Only what the batch changed is written. Every change of a record inside a batch is counted until a save
    // stores it, so nothing counted means the stored index already says everything the one in memory does
    // (content indexing, say, changes only the search index): rewriting a large index would then only
    // replace its previous generation by a copy of itself.
    if (pendingWrites_ > 0) {
        try {
            saveIndex();
            pendingWrites_ = 0;
        } catch (...) {
            // Kept in memory and counted as held back: the next change or the lock saves it.
            pendingWrites_ = std::max<std::int64_t>(pendingWrites_, 1);
        }
    }
    // At 100,000 items the search index takes some megabytes: written at the end of every batch of a long
    // indexing run, it would cost more than the indexing.
    constexpr double searchIndexSaveSpacing = 1.0; // seconds
    if (searchIndexSave == SearchIndexSave::spaced && searchIndexDirty_ && searchIndexSavedAt_) {
        const double sinceSaved = now().referenceSeconds() - searchIndexSavedAt_->referenceSeconds();
        // A clock set back holds nothing back.
        if (sinceSaved >= 0 && sinceSaved < searchIndexSaveSpacing) {
            searchIndexHeldBack_ = true;
            return;
        }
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

namespace {

// The moment `retentionDays` days of 86,400 seconds before `now`: what was trashed earlier has expired.
Timestamp expiryCutoff(std::int64_t retentionDays, Timestamp now) {
    return now.addingSeconds(static_cast<double>(retentionDays) * -86400.0);
}

} // namespace

bool Vault::hasExpiredTrash(std::int64_t retentionDays, Timestamp now) const {
    if (!index_ || retentionDays <= 0)
        return false;
    const Timestamp cutoff = expiryCutoff(retentionDays, now);
    const auto expired = [&](const auto& record) { return record.deletedAt && *record.deletedAt < cutoff; };
    return std::any_of(index_->items.cbegin(), index_->items.cend(), expired) ||
           std::any_of(index_->folders.cbegin(), index_->folders.cend(), expired);
}

void Vault::purgeExpiredTrash(std::int64_t retentionDays, Timestamp now) {
    const CallGuard guard(*this);
    VaultIndex& index = requireIndex();
    if (retentionDays <= 0)
        return;
    const Timestamp cutoff = expiryCutoff(retentionDays, now);
    // The expired records themselves, by position: a record elsewhere that repeats an expired one's id (a
    // damaged index) stays. They are taken out in place and put back if the save fails, so that a large
    // library is not copied for the sake of a failure.
    std::vector<qsizetype> expiredAt;
    for (qsizetype i = 0; i < index.items.size(); ++i) {
        const VaultItem& item = std::as_const(index.items)[i];
        if (item.deletedAt && *item.deletedAt < cutoff)
            expiredAt.push_back(i);
    }
    const QList<VaultFolder> foldersBefore = index.folders;
    const QList<VaultItem> removed = index.takeItemsAt(expiredAt);
    for (const VaultFolder& folder : index.trashedFolders()) {
        if (*folder.deletedAt < cutoff)
            index.removeFolderWithID(folder.id);
    }
    if (removed.isEmpty()) {
        persistIndexChange();
        return;
    }
    commitRemoval(removed, {}, [&] {
        index.putItemsBack(removed, expiredAt);
        index.folders = foldersBefore;
    });
}
