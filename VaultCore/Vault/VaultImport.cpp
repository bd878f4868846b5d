#include "Vault/Vault.h"

#include "Crypto/ContentDigest.h"
#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "Platform/FileHandle.h"
#include "Platform/FileOps.h"
#include "Platform/NativePath.h"
#include "Platform/TypeIdentifiers.h"
#include "Platform/Uuid.h"
#include "Vault/ImportTally.h"
#include "VaultError.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>

namespace {

constexpr std::size_t fileSaltLength = 16;
// From this size on, a file is fingerprinted on a second thread while it is sealed.
constexpr std::int64_t overlapThreshold = std::int64_t(4) << 20;

enum class EntryKind { file, directory, symbolicLink, special };

// What an entry is, without following a link; an entry that cannot be examined counts as a file.
EntryKind entryKind(const QString& path) {
    struct stat st;
    if (::lstat(NativePath::encode(path).constData(), &st) != 0)
        return EntryKind::file;
    if (S_ISLNK(st.st_mode))
        return EntryKind::symbolicLink;
    if (S_ISDIR(st.st_mode))
        return EntryKind::directory;
    return S_ISREG(st.st_mode) ? EntryKind::file : EntryKind::special;
}

// A pipe, socket or device: reading one could block for ever or never end.
bool isSpecialFile(const QString& path) {
    struct stat st;
    if (::stat(NativePath::encode(path).constData(), &st) != 0)
        return false;
    return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// Entry names in plain code-point order of their readable forms after canonical composition: neither
// locale-aware nor case-insensitive, so "B.txt" precedes "a.txt" and "10.jpg" precedes "9.jpg".
QStringList sortedByName(const QStringList& names) {
    QList<std::pair<QList<uint>, qsizetype>> keys;
    keys.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        keys.append({NativePath::readable(names[i]).normalized(QString::NormalizationForm_C).toUcs4(), i});
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const auto& key : keys)
        sorted.append(names[key.second]);
    return sorted;
}

} // namespace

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
        if (stopRequested())
            throw;
        return false; // a missing or damaged candidate does not block the import
    }
}

std::optional<VaultItem> Vault::liveItemWithContentHash(const QString& contentHash) {
    const auto position = contentHashes_.firstLive(index_->items, contentHash);
    if (!position)
        return std::nullopt;
    return index_->items[*position];
}

void Vault::rejectDuplicate(const QString& contentHash) {
    if (const auto candidate = liveItemWithContentHash(contentHash);
        candidate && confirmDuplicate(*candidate, contentHash))
        throw VaultError::duplicateItem(candidate->originalName);
}

VaultItem Vault::importFile(const QString& path, const std::optional<QString>& folderId,
                            bool rejectDuplicates, WorkProgress* progress, ImportCapture* capture) {
    const CallGuard guard(*this);
    const OperationScope operation(*this, progress);
    requireIndex();
    // A name that is not UTF-8 is stored in its readable form; the bytes still open the file.
    const QString name = NativePath::readable(QFileInfo(path).fileName());
    const auto cannotOpen = [&] {
        return VaultError::storageFailure(QStringLiteral("Could not open ") + name +
                                          QStringLiteral(" to fingerprint it"));
    };
    if (isSpecialFile(path))
        throw cannotOpen();
    FileHandle input = FileHandle::openForReading(path);
    if (!input.isOpen())
        throw cannotOpen();

    VaultItem item;
    item.id = Uuid::make();
    item.originalName = name;
    item.typeIdentifier = TypeIdentifiers::forPath(path);
    item.byteSize = input.size(nullptr).value_or(0);
    item.fileSalt = RandomBytes::generate(fileSaltLength);
    item.folderID = folderId;
    const SymmetricKey key = keyManager_->fileKey(item.id, item.fileSalt);

    // One reading of the file: each chunk is fingerprinted as it is sealed (on a second thread when the
    // file is large enough for the overlap to pay), and once the fingerprint is known, a duplicate discards
    // the blob before it is flushed or put in place.
    ContentDigest::Hasher hasher;
    EncryptedFileStore::Observation observation;
    QByteArray captured;
    const bool capturing =
        capture && item.byteSize <= capture->limit && capture->wanted && capture->wanted(item.typeIdentifier);
    if (capturing)
        captured.reserve(qsizetype(item.byteSize));
    observation.observe = [&](const std::uint8_t* data, std::size_t size) {
        hasher.update(data, size);
        // A file that grew while it was read is more than was asked for.
        if (capturing && captured.size() + qint64(size) <= capture->limit)
            captured.append(reinterpret_cast<const char*>(data), qsizetype(size));
    };
    observation.concurrently = item.byteSize >= overlapThreshold;
    if (operation_)
        observation.read = [this](std::size_t size) { chunkDone(size); };
    observation.beforeCommit = [&] {
        item.contentHash = hasher.finish();
        if (rejectDuplicates)
            rejectDuplicate(*item.contentHash);
    };
    // Inside a batch the index is saved only every 50 changes: one flush of the container then covers the
    // blobs of them all, where two flushes per file would bound an import of small files by the disk.
    const bool flushed = batchDepth_ <= 0 || fileStore_.blobExists(item.id);
    VaultItem added;
    try {
        fileStore_.writeBlobFromHandle(input, item.id, key, observation, flushed);
        if (!flushed)
            unflushedBlobs_ = true;
        item.createdAt = now();
        item.modifiedAt = now();
        added = addImportedItem(std::move(item));
    } catch (...) {
        SymmetricCrypto::wipe(captured);
        throw;
    }
    if (capturing && captured.size() == added.byteSize)
        capture->contents = std::move(captured);
    else
        SymmetricCrypto::wipe(captured);
    return added;
}

VaultItem Vault::importData(const QByteArray& data, const QString& name, const QString& typeIdentifier,
                            const std::optional<QString>& folderId, bool rejectDuplicates) {
    const CallGuard guard(*this);
    requireIndex();
    const QString contentHash = ContentDigest::data(data);
    if (rejectDuplicates)
        rejectDuplicate(contentHash);
    VaultItem item;
    item.id = Uuid::make();
    item.originalName = name;
    item.typeIdentifier = typeIdentifier;
    item.byteSize = data.size();
    item.fileSalt = RandomBytes::generate(fileSaltLength);
    item.createdAt = now();
    item.modifiedAt = now();
    item.contentHash = contentHash;
    item.folderID = folderId;
    fileStore_.writeBlob(data, item.id, keyManager_->fileKey(item.id, item.fileSalt));
    return addImportedItem(std::move(item));
}

VaultItem Vault::addImportedItem(VaultItem item) {
    index_->items.append(item);
    persistIndexChange();
    return item;
}

std::optional<VaultItem> Vault::duplicate(const QString& path) {
    const CallGuard guard(*this);
    requireIndex();
    if (isSpecialFile(path))
        throw VaultError::storageFailure(QStringLiteral("Could not open ") + QFileInfo(path).fileName() +
                                         QStringLiteral(" to fingerprint it"));
    return liveItemWithContentHash(ContentDigest::file(path));
}

Vault::TransferSummary Vault::importFolder(const QString& path, const std::optional<QString>& folderId,
                                           bool rejectDuplicates, WorkProgress* progress) {
    const CallGuard guard(*this);
    const OperationScope operation(*this, progress);
    requireIndex();
    // "Trip/" names the folder Trip, as "Trip" does.
    const QString directory = QDir::cleanPath(path);
    const QString name = NativePath::readable(QFileInfo(directory).fileName());
    if (!FileOps::isFolder(directory))
        throw VaultError::storageFailure(name + QStringLiteral(" is not a folder"));

    if (progress) {
        const ImportTally::Count count = ImportTally::count(directory);
        progress->addToTotals(count.entries, count.bytes);
    }
    TransferSummary summary;
    beginBatch();
    try {
        const VaultFolder top = createFolder(name, folderId);
        summary.folders = 1;
        importTree(directory, QString(), top.id, rejectDuplicates, summary);
    } catch (const WorkCancelled&) {
        // The batch's end saves what came in before the stop.
        summary.stopped = true;
    } catch (...) {
        endBatch();
        throw;
    }
    endBatch();
    return summary;
}

void Vault::importTree(const QString& directory, const QString& shownPath, const QString& folderId,
                       bool rejectDuplicates, TransferSummary& summary) {
    // Hidden entries are left out; pipes, sockets and devices stay in the listing so that they count as
    // failures instead of vanishing, and so do names that are not UTF-8, which are imported under their
    // readable form. A listing that fails is empty.
    QStringList names = FileOps::entryNames(directory);
    names.removeIf([](const QString& name) { return name.startsWith(QLatin1Char('.')); });
    for (const QString& entry : sortedByName(names)) {
        // A stop leaves the files imported so far in the index (the batch's end saves them) and the rest out.
        stopIfAsked(CancellationFlag::Checkpoint::file);
        const QString path = directory + QLatin1Char('/') + entry;
        const QString name = NativePath::readable(entry);
        const auto failed = [&] {
            ++summary.failures;
            summary.failedPaths.append(shownPath + name);
        };
        switch (entryKind(path)) {
        case EntryKind::symbolicLink:
            break; // whatever it points to: a link could lead out of the tree or around in a circle
        case EntryKind::special:
            failed();
            reportDone(1, 0);
            break;
        case EntryKind::directory: {
            std::optional<VaultFolder> folder;
            try {
                folder = createFolder(name, folderId);
            } catch (const VaultError&) {
                failed();
                reportDone(operation_ ? ImportTally::count(path).entries : 0, 0); // passed over whole
                break;
            }
            ++summary.folders;
            importTree(path, shownPath + name + QLatin1Char('/'), folder->id, rejectDuplicates, summary);
            break;
        }
        case EntryKind::file:
            try {
                importFile(path, folderId, rejectDuplicates);
                ++summary.files;
            } catch (const VaultError& error) {
                if (stopRequested())
                    throw;
                if (error.kind() == VaultError::Case::duplicateItem)
                    ++summary.duplicates;
                else
                    failed();
            } catch (const std::exception&) {
                if (stopRequested())
                    throw;
                failed();
            }
            reportDone(1, 0);
            break;
        }
    }
}
