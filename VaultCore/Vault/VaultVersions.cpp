#include "Vault/Vault.h"

#include "Crypto/ContentDigest.h"
#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "Platform/AtomicFile.h"
#include "Platform/ByteEncoding.h"
#include "Platform/FileHandle.h"
#include "Platform/FileOps.h"
#include "Platform/Uuid.h"
#include "Records/StoredFileLimits.h"
#include "VaultError.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <sys/stat.h>

namespace {

constexpr std::size_t fileSaltLength = 16;
const QString thumbnailPrefix = QStringLiteral("thumb-");

// Which file a path names: a rename over it gives another identity, a failed write leaves the same one.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return std::pair(st.st_dev, st.st_ino);
}

// A replacement puts the new contents under the item's own blob name with a new salt, and the stored index
// learns that salt only with the save that follows: a crash in between would leave a record whose salt no
// longer opens its blob. So the new salt and the version record go to this file (sealed with the index key,
// synced) before the blob changes, and the file goes once the index that describes the new contents is
// stored; unlock finishes or undoes a replacement that it finds cut short.
const QString pendingReplacementName = QStringLiteral("replacement.pending");

struct PendingReplacement {
    QString itemId;
    QByteArray fileSalt;
    VaultItemVersion version;
    std::int64_t versionLimit = -1;

    QByteArray toJson() const {
        QJsonObject object;
        object.insert(QStringLiteral("item"), itemId);
        object.insert(QStringLiteral("fileSalt"), QString::fromLatin1(fileSalt.toBase64()));
        object.insert(QStringLiteral("version"), QString::fromUtf8(version.toJson()));
        object.insert(QStringLiteral("versionLimit"), static_cast<qint64>(versionLimit));
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    }

    static std::optional<PendingReplacement> fromJson(const QByteArray& json) {
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        const auto salt = ByteEncoding::fromBase64(object.value(QStringLiteral("fileSalt")).toString());
        if (!salt || !object.value(QStringLiteral("item")).isString() ||
            !object.value(QStringLiteral("version")).isString())
            return std::nullopt;
        try {
            return PendingReplacement{
                object.value(QStringLiteral("item")).toString(), *salt,
                VaultItemVersion::fromJson(object.value(QStringLiteral("version")).toString().toUtf8()),
                object.value(QStringLiteral("versionLimit")).toInteger(-1)};
        } catch (...) {
            return std::nullopt;
        }
    }
};

} // namespace

VaultItem Vault::replaceContents(const VaultItem& item, const QString& filePath) {
    const CallGuard guard(*this);
    const QString name = QFileInfo(filePath).fileName();
    auto unreadable = [&](const QString& description) {
        return VaultError::storageFailure(QStringLiteral("Could not read ") + name + QStringLiteral(": ") +
                                          description);
    };
    FileOps::Status status;
    FileHandle source = FileHandle::openForReading(filePath, &status);
    if (!source.isOpen())
        throw unreadable(status.description());

    return replaceContentsWith(
        item,
        [&](const QString& blobName, const SymmetricKey& key, const EncryptedFileStore::ChunkSink& observe) {
            fileStore_.writeBlobFromSource(blobName, key, [&](std::uint8_t* buffer, std::size_t capacity) {
                FileOps::Status readStatus;
                const std::ptrdiff_t n = source.read(buffer, capacity, &readStatus);
                if (n < 0)
                    throw unreadable(readStatus.description());
                observe(buffer, static_cast<std::size_t>(n));
                return static_cast<std::size_t>(n);
            });
        },
        std::nullopt);
}

VaultItem Vault::replaceContents(const VaultItem& item, const QByteArray& contents,
                                 std::optional<std::int64_t> versionLimit) {
    return replaceContentsWith(
        item,
        [&](const QString& blobName, const SymmetricKey& key, const EncryptedFileStore::ChunkSink& observe) {
            observe(reinterpret_cast<const std::uint8_t*>(contents.constData()),
                    static_cast<std::size_t>(contents.size()));
            fileStore_.writeBlob(contents, blobName, key);
        },
        versionLimit);
}

// The old contents move into a version blob and the new ones into the item's blob without either passing
// through memory whole. Record and blobs stay consistent at every failure: until the item's blob is replaced
// nothing the index names has changed (the version blob is removed again); once it is, the updated record is
// saved at once, batch or not, and only then do the old thumbnail and the pruned versions go, so that a
// failure there leaves orphans rather than a record whose salt no longer opens its blob.
VaultItem Vault::replaceContentsWith(const VaultItem& item, const ContentsWriter& writeContents,
                                     std::optional<std::int64_t> versionLimit) {
    const CallGuard guard(*this);
    const std::int64_t limit = versionLimit.value_or(configuration_.versionLimit);
    VaultIndex& index = requireIndex();
    if (FileOps::exists(containerFile(pendingReplacementName))) {
        // An earlier replacement whose save failed (the index in memory describes it) goes out before its
        // journal may be overwritten; one that unlock could not settle must be settled first. An unknown
        // item changes nothing, as ever.
        if (!index.itemWithID(item.id))
            throw VaultError::itemNotFound(item.id);
        saveIndex();
        if (!finishPendingReplacement())
            throw VaultError::storageFailure(QStringLiteral("Could not finish an earlier replacement: ") +
                                             pendingReplacementName +
                                             QStringLiteral(" cannot be settled yet"));
    }
    const std::optional<VaultItem> stored = index.itemWithID(item.id);
    if (!stored || !isSafeStoredId(stored->id))
        throw VaultError::itemNotFound(item.id);
    const VaultItem& original = *stored;
    const QString& id = original.id;
    const QString versionId = Uuid::make();

    fileStore_.reencryptBlob(id, keyManager_->fileKey(id, original.fileSalt), versionId,
                             keyManager_->fileKey(versionId, original.fileSalt));
    VaultItemVersion version;
    version.id = versionId;
    version.fileSalt = original.fileSalt;
    version.byteSize = original.byteSize;
    version.contentHash = original.contentHash;
    version.supersededAt = now();

    const QByteArray newSalt = RandomBytes::generate(fileSaltLength);
    const QString pendingPath = containerFile(pendingReplacementName);
    const auto dropVersionBlob = [&] {
        try {
            fileStore_.deleteBlob(versionId);
        } catch (...) {
            // An unrecorded version blob is an orphan the integrity check reports.
        }
    };
    {
        const QByteArray sealed = SymmetricCrypto::seal(
            PendingReplacement{id, newSalt, version, limit}.toJson(), keyManager_->indexKey());
        const FileOps::Status status = AtomicFile::write(pendingPath, sealed);
        if (!status.ok()) {
            dropVersionBlob();
            throw VaultError::storageFailure(QStringLiteral("Could not write ") + pendingReplacementName +
                                             QStringLiteral(": ") + status.description());
        }
    }
    const QString blobPath = fileStore_.blobPath(id);
    const auto before = fileIdentity(blobPath);
    // The stored index names the old salt until its save succeeds: until then the old blob stays reachable,
    // so that a failed save can put it back and leave the item readable as stored.
    const QString keptBlob = FileOps::keepAside(blobPath);
    ContentDigest::Hasher hasher;
    std::int64_t byteSize = 0;
    std::optional<VaultError> afterRename;
    try {
        writeContents(id, keyManager_->fileKey(id, newSalt), [&](const std::uint8_t* data, std::size_t size) {
            hasher.update(data, size);
            byteSize += static_cast<std::int64_t>(size);
        });
    } catch (const VaultError& error) {
        // The writer reports a failed fsync of the folder after its rename: then the new contents are
        // already in place under the new salt and must be described as such.
        if (fileIdentity(blobPath) == before) {
            if (!keptBlob.isEmpty())
                FileOps::remove(keptBlob);
            dropVersionBlob();
            FileOps::remove(pendingPath);
            throw;
        }
        afterRename = error;
    }

    const VaultItem updated =
        adoptReplacement(original, version, newSalt, byteSize, hasher.finish(), now(), limit, keptBlob);
    if (afterRename)
        throw *afterRename;
    return updated;
}

VaultItem Vault::adoptReplacement(const VaultItem& original, const VaultItemVersion& version,
                                  const QByteArray& newSalt, std::int64_t byteSize,
                                  const QString& contentHash, Timestamp modifiedAt, std::int64_t limit,
                                  const QString& keptBlob) {
    VaultIndex& index = *index_;
    const QString& id = original.id;
    VaultItem updated = original;
    updated.versions.append(version);
    updated.fileSalt = newSalt;
    updated.byteSize = byteSize;
    updated.contentHash = contentHash;
    updated.modifiedAt = modifiedAt;
    const bool dropThumbnail = updated.hasThumbnail;
    updated.hasThumbnail = false;
    QList<VaultItemVersion> pruned;
    if (limit >= 0 && updated.versions.size() > limit) {
        const qsizetype excess = updated.versions.size() - static_cast<qsizetype>(limit);
        pruned = updated.versions.mid(0, excess);
        updated.versions.remove(0, excess);
    }
    index.upsertItem(updated);
    contentHashes_.reset();

    const QString pendingPath = containerFile(pendingReplacementName);
    try {
        saveIndex();
    } catch (...) {
        if (!keptBlob.isEmpty() && FileOps::restoreKept(keptBlob, fileStore_.blobPath(id)).ok()) {
            // The old blob is back under the record the stored index holds: the replacement never happened.
            index.upsertItem(original);
            contentHashes_.reset();
            try {
                fileStore_.deleteBlob(version.id);
            } catch (...) {
                // An unrecorded version blob is an orphan the integrity check reports.
            }
            FileOps::remove(pendingPath);
            throw;
        }
        if (!keptBlob.isEmpty())
            FileOps::remove(keptBlob);
        // The record in memory matches the blob; lock() and the end of a batch save it again, and until then
        // the pending file lets unlock finish the replacement after a crash.
        pendingWrites_ = std::max<std::int64_t>(pendingWrites_, 1);
        throw;
    }
    if (!keptBlob.isEmpty())
        FileOps::remove(keptBlob);
    // Only now: a replacement undone by a failed save keeps its text searchable.
    if (searchIndexInUse()) {
        try {
            removeSearchEntry(id);
        } catch (...) {
            // The item then counts as indexed with its old text until the next indexing pass.
        }
    }
    if (batchDepth_ > 0)
        pendingWrites_ = 0;       // everything the batch held back went out with this save
    FileOps::remove(pendingPath); // a stale one is recognised and removed at unlock

    auto discard = [&](const QString& blobName) {
        try {
            fileStore_.deleteBlob(blobName);
        } catch (...) {
            // No stored record names it any more: an orphan for the integrity check, not a broken item.
        }
    };
    if (dropThumbnail)
        discard(thumbnailPrefix + id);
    for (const VaultItemVersion& old : pruned)
        if (isSafeStoredId(old.id))
            discard(old.id);
    return updated;
}

bool Vault::finishPendingReplacement() {
    const QString path = containerFile(pendingReplacementName);
    if (!FileOps::exists(path))
        return true;
    FileOps::Status status;
    const std::optional<QByteArray> sealed =
        FileHandle::readWhole(path, StoredFileLimits::smallRecord, &status, FileOps::Links::refuse);
    if (!sealed && status.error != FileOps::notRegularFile && status.error != ELOOP && status.error != EFBIG)
        return false; // a read error: the journal may be all that knows the item's new salt
    std::optional<PendingReplacement> pending;
    if (sealed) {
        try {
            pending = PendingReplacement::fromJson(SymmetricCrypto::open(*sealed, keyManager_->indexKey()));
        } catch (...) {
        }
    }
    const std::optional<VaultItem> stored =
        pending ? index_->itemWithID(pending->itemId) : std::optional<VaultItem>();
    if (!pending || !stored || !isSafeStoredId(stored->id) || stored->fileSalt == pending->fileSalt) {
        // No journal this vault wrote, about an item that is gone, or already described by the stored index.
        FileOps::remove(path);
        return true;
    }
    // The blob holds either the old contents (the crash came before its rename) or the new ones whole: a
    // rename never leaves anything in between.
    const auto readsUnder = [&](const QByteArray& salt, ContentDigest::Hasher* hasher,
                                std::int64_t* byteSize) {
        try {
            fileStore_.readChunks(stored->id, keyManager_->fileKey(stored->id, salt),
                                  [&](const std::uint8_t* data, std::size_t size) {
                                      if (hasher)
                                          hasher->update(data, size);
                                      if (byteSize)
                                          *byteSize += static_cast<std::int64_t>(size);
                                  });
            return true;
        } catch (const VaultError&) {
            return false;
        }
    };
    ContentDigest::Hasher hasher;
    std::int64_t byteSize = 0;
    if (readsUnder(pending->fileSalt, &hasher, &byteSize)) {
        adoptReplacement(*stored, pending->version, pending->fileSalt, byteSize, hasher.finish(),
                         pending->version.supersededAt, pending->versionLimit);
        return true;
    }
    // Undone only on proof that the crash came before the rename: the blob opens under the stored salt. Any
    // other failure (a read error, a blob that cannot be opened) may hide the new contents, whose salt only
    // the journal knows, and whose old contents only the version blob holds: both stay for the next unlock.
    if (!readsUnder(stored->fileSalt, nullptr, nullptr))
        return false;
    if (isSafeStoredId(pending->version.id)) {
        try {
            fileStore_.deleteBlob(pending->version.id);
        } catch (...) {
            // An unrecorded version blob is an orphan the integrity check reports.
        }
    }
    FileOps::remove(path);
    return true;
}

QByteArray Vault::contents(const VaultItemVersion& version) const {
    const CallGuard guard(*this);
    requireUnlocked();
    if (!isSafeStoredId(version.id))
        throw VaultError::itemNotFound(version.id);
    return fileStore_.readBlob(version.id, keyManager_->fileKey(version.id, version.fileSalt));
}

VaultItem Vault::restoreVersion(const VaultItemVersion& version, const VaultItem& item) {
    const CallGuard guard(*this);
    VaultIndex& index = requireIndex();
    if (!index.itemWithID(item.id))
        throw VaultError::itemNotFound(item.id);
    if (!isSafeStoredId(version.id) || !fileStore_.blobExists(version.id))
        throw VaultError::itemNotFound(version.id);
    const SymmetricKey versionKey = keyManager_->fileKey(version.id, version.fileSalt);

    // The version's contents go straight from its blob into the item's; a damaged version blob fails that
    // write before it replaces anything.
    VaultItem result = replaceContentsWith(
        item,
        [&](const QString& blobName, const SymmetricKey& key, const EncryptedFileStore::ChunkSink& observe) {
            fileStore_.reencryptBlob(version.id, versionKey, blobName, key, observe);
        },
        std::nullopt);

    qsizetype listed = -1;
    for (qsizetype i = 0; i < result.versions.size() && listed < 0; ++i)
        if (result.versions[i].id == version.id)
            listed = i;
    if (listed < 0)
        return result; // pruned meanwhile, or another item's version, which stays where it is
    VaultIndex before = index;
    result.versions.removeAt(listed);
    index.upsertItem(result);
    commitRemoval({}, {version.id}, std::move(before));
    return result;
}

void Vault::discardVersions(const VaultItem& item) {
    const CallGuard guard(*this);
    VaultIndex& index = requireIndex();
    std::optional<VaultItem> stored = index.itemWithID(item.id);
    if (!stored)
        throw VaultError::itemNotFound(item.id);
    QStringList blobs;
    for (const VaultItemVersion& version : stored->versions)
        if (isSafeStoredId(version.id)) // any other id never named a blob this vault wrote
            blobs.append(version.id);
    VaultIndex before = index;
    stored->versions.clear();
    index.upsertItem(*stored);
    commitRemoval({}, blobs, std::move(before));
}
