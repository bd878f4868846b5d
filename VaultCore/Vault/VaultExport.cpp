#include "Vault/Vault.h"

#include "Crypto/RandomBytes.h"
#include "Platform/FileOps.h"
#include "Records/SafeFileName.h"
#include "VaultError.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString exportFallbackName = QStringLiteral("file");

// Exported directories hold plaintext: only the user may enter them, like the 0600 files written into them.
constexpr mode_t exportFolderMode = 0700;

// An id that fails the stored-id rule came from a damaged or crafted index and never named a blob this vault
// wrote; to the caller it is simply not there.
void requireSafeBlobName(const QString& id) {
    if (!Vault::isSafeStoredId(id))
        throw VaultError::itemNotFound(id);
}

} // namespace

QByteArray Vault::contents(const VaultItem& item) const {
    const CallGuard guard(*this);
    requireUnlocked();
    requireSafeBlobName(item.id);
    return fileStore_.readBlob(item.id, keyManager_->fileKey(item.id, item.fileSalt));
}

std::unique_ptr<EncryptedFileStore::RangeReader> Vault::contentReader(const VaultItem& item) const {
    const CallGuard guard(*this);
    requireUnlocked();
    requireSafeBlobName(item.id);
    if (!fileStore_.blobExists(item.id))
        throw VaultError::itemNotFound(item.id);
    return std::make_unique<EncryptedFileStore::RangeReader>(fileStore_, item.id,
                                                             keyManager_->fileKey(item.id, item.fileSalt));
}

void Vault::exportItem(const VaultItem& item, const QString& destinationPath) const {
    const CallGuard guard(*this);
    requireUnlocked();
    requireSafeBlobName(item.id);
    EncryptedFileStore::ChunkSink written;
    if (operation_)
        written = [this](const std::uint8_t*, std::size_t size) { chunkDone(size); };
    fileStore_.decryptBlob(item.id, keyManager_->fileKey(item.id, item.fileSalt), destinationPath, written);
}

QString Vault::decryptToTemporaryFile(const VaultItem& item, const std::optional<QString>& directory) const {
    const CallGuard guard(*this);
    requireUnlocked();
    requireSafeBlobName(item.id);
    // Without a directory the copy goes to the private temporary folder: a preview is plaintext, and the
    // shared temporary folder is readable by anyone who can guess the name.
    const QString folder = directory ? *directory : temporaryFolder();
    const QString name = SafeFileName::make(item.originalName, item.id);
    const SymmetricKey key = keyManager_->fileKey(item.id, item.fileSalt);
    // Every copy is a new file of its own, so that whoever made it may delete it without taking another's
    // (two items of one name, a viewer and a thumbnail of one item). A random prefix keeps the name's end,
    // its extension with it, for the program that shows it.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString target = QDir(folder).filePath(QString::fromLatin1(RandomBytes::generate(8).toHex()) +
                                                     QLatin1Char('-') + name);
        if (fileStore_.decryptBlobToNewFile(item.id, key, target))
            return target;
    }
    throw VaultError::storageFailure(QStringLiteral("Could not write ") + name +
                                     QStringLiteral(": no free name for the copy"));
}

Vault::TransferSummary Vault::exportFolder(const std::optional<QString>& folderId,
                                           const QString& destinationPath, WorkProgress* progress) const {
    const CallGuard guard(*this);
    const OperationScope operation(*this, progress);
    requireIndex();
    const FileOps::Status made = FileOps::makeFolders(destinationPath, exportFolderMode);
    if (!made.ok())
        throw VaultError::storageFailure(QStringLiteral("Could not create ") +
                                         QFileInfo(QDir::cleanPath(destinationPath)).fileName() +
                                         QStringLiteral(": ") + made.description());
    if (progress) {
        std::int64_t items = 0;
        std::int64_t bytes = 0;
        QSet<QString> visited;
        tallyTree(folderId, items, bytes, visited);
        progress->addToTotals(items, bytes);
    }
    TransferSummary summary;
    QSet<QString> visited;
    try {
        exportTree(folderId, destinationPath, summary, visited);
    } catch (const WorkCancelled&) {
        summary.stopped = true; // what was written stays
    }
    return summary;
}

void Vault::tallyTree(const std::optional<QString>& folderId, std::int64_t& items, std::int64_t& bytes,
                      QSet<QString>& visited) const {
    if (folderId)
        visited.insert(*folderId);
    for (const VaultItem& item : index_->itemsInFolder(folderId)) {
        ++items;
        bytes += std::max<std::int64_t>(item.byteSize, 0);
    }
    for (const VaultFolder& child : index_->childFolders(folderId))
        if (!visited.contains(child.id))
            tallyTree(child.id, items, bytes, visited);
}

void Vault::exportTree(const std::optional<QString>& folderId, const QString& directory,
                       TransferSummary& summary, QSet<QString>& visited) const {
    // Parent links come from the stored index and may loop; each folder is written once.
    if (folderId)
        visited.insert(*folderId);
    if (!index_)
        return;
    const QList<VaultItem> items = index_->itemsInFolder(folderId);
    const QList<VaultFolder> children = index_->childFolders(folderId);

    for (const VaultItem& item : items) {
        // A stop keeps the files written so far; the one under way leaves no partial file.
        stopIfAsked(CancellationFlag::Checkpoint::file);
        try {
            exportItem(item, uniqueDestination(item.originalName, directory));
            ++summary.files;
        } catch (...) {
            if (stopRequested())
                throw;
            ++summary.failures;
        }
        reportDone(1, 0);
    }

    for (const VaultFolder& child : children) {
        if (visited.contains(child.id))
            continue;
        const QString target = uniqueDestination(child.name, directory);
        if (!FileOps::makeFolders(target, exportFolderMode).ok()) {
            ++summary.failures;
            continue;
        }
        ++summary.folders;
        try {
            exportTree(child.id, target, summary, visited);
        } catch (...) {
            if (stopRequested())
                throw;
            ++summary.failures;
        }
    }
}

QString Vault::uniqueDestination(const QString& name, const QString& directory) {
    const QDir folder(directory);
    const QString safeName = SafeFileName::make(name, exportFallbackName);
    // Anything there takes the name, a dangling symbolic link included: the export never replaces an entry.
    // The name's ".partial" must be free too, since the file is written there first: an item called
    // "a.txt.partial" exported before one called "a.txt" is another file, not a leftover.
    const auto isFree = [](const QString& candidate) {
        return !FileOps::exists(candidate) && !FileOps::exists(candidate + QStringLiteral(".partial"));
    };
    QString candidate = folder.filePath(safeName);
    if (isFree(candidate))
        return candidate;

    const qsizetype dot = safeName.lastIndexOf(QLatin1Char('.'));
    const bool hasExtension = dot > 0 && dot + 1 < safeName.size();
    const QString base = hasExtension ? safeName.left(dot) : safeName;
    const QString extension = hasExtension ? safeName.mid(dot + 1) : QString();
    for (std::int64_t n = 2;; ++n) {
        QString numbered = base + QLatin1Char(' ') + QString::number(n);
        if (hasExtension)
            numbered += QLatin1Char('.') + extension;
        candidate = folder.filePath(numbered);
        if (isFree(candidate))
            return candidate;
    }
}

QList<VaultItem> Vault::itemsInFolder(const std::optional<QString>& folderId) const {
    const CallGuard guard(*this);
    return index_ ? index_->itemsInFolder(folderId) : QList<VaultItem>();
}
