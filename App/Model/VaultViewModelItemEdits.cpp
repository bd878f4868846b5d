/*
 * Item edits run off the main thread and report through futures. Most hand a job to runLibraryEdit
 * that first looks up the stored record by id with storedItem, then passes it to the vault, so the
 * id matters and not the record a view may be holding. Reading a version and writing exported
 * bytes bypass that route: each fills a promise by hand when its job ends. Removing a preview copy
 * runs directly in the caller's thread.
 */
#include "VaultViewModel.h"

#include "Platform/AtomicFile.h"

#include "Platform/FileOps.h"

#include <QDir>
#include <QFileInfo>

// Live items are searched before the trash, so an edit also reaches a trashed item. The result is
// a copy: changes to it count only once they are passed to updateItem. An unknown id throws inside
// the job.
VaultItem VaultViewModel::storedItem(const Vault& vault, const QString& id) {
    for (const QList<VaultItem>& list : {vault.items(), vault.trashedItems()})
        for (const VaultItem& item : list)
            if (item.id == id)
                return item;
    throw VaultError::itemNotFound(id);
}

QFuture<bool> VaultViewModel::renameItem(const QString& id, const QString& newName) {
    // The job holds its own reference to the vault, because a lock may empty vault_ before the job
    // gets its turn.
    return runLibraryEdit([vault = vault_, id, newName] {
        VaultItem item = storedItem(*vault, id);
        item.originalName = newName;
        vault->updateItem(item);
    });
}

QFuture<bool> VaultViewModel::saveTags(const QString& id, const QStringList& tags) {
    return runLibraryEdit([vault = vault_, id, tags] {
        VaultItem item = storedItem(*vault, id);
        // Tags equal to the stored ones leave the record, and its modification date, as they are.
        if (item.tags == tags)
            return;
        item.tags = tags;
        vault->updateItem(item);
    });
}

QFuture<std::optional<VaultItem>> VaultViewModel::replaceContents(const QString& id,
                                                                  const QString& filePath) {
    QFuture<std::optional<VaultItem>> edit = runLibraryEdit(
        [vault = vault_, id, filePath] { return vault->replaceContents(storedItem(*vault, id), filePath); });
    // Dropped once the new contents are in: a thumbnail loaded meanwhile would show the old picture.
    continueOnMainThread(edit, this, [this, id](const QFuture<std::optional<VaultItem>>&) {
        thumbnailCache_.removeObject(id);
    });
    return edit;
}

QFuture<std::optional<VaultItem>> VaultViewModel::restoreVersion(const QString& id,
                                                                 const VaultItemVersion& version) {
    QFuture<std::optional<VaultItem>> edit = runLibraryEdit(
        [vault = vault_, id, version] { return vault->restoreVersion(version, storedItem(*vault, id)); });
    // The item keeps its id across a restore, so the picture cached under that id would otherwise
    // outlive the contents it was made from.
    continueOnMainThread(edit, this, [this, id](const QFuture<std::optional<VaultItem>>&) {
        thumbnailCache_.removeObject(id);
    });
    return edit;
}

QFuture<bool> VaultViewModel::discardVersions(const QString& id) {
    return runLibraryEdit([vault = vault_, id] { vault->discardVersions(storedItem(*vault, id)); });
}

QFuture<bool> VaultViewModel::exportItem(const QString& id, const QString& destinationPath) {
    // The stored record carries the current file salt: a record from before a replacement would not decrypt
    // the contents that are there now.
    return runLibraryEdit(
        [vault = vault_, id, destinationPath] { vault->exportItem(storedItem(*vault, id), destinationPath); },
        false);
}

QFuture<std::optional<QByteArray>> VaultViewModel::versionContents(const VaultItemVersion& version) {
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    promise->start();
    // Shared by the exits below, since a caller waiting on the future would hang if one of them
    // left the promise unfinished.
    const auto finish = [promise](std::optional<QByteArray> contents) {
        promise->addResult(std::move(contents));
        promise->finish();
    };
    if (!vault_) {
        finish(std::nullopt);
        return promise->future();
    }
    runVaultWork([vault = vault_, version] { return vault->contents(version); },
                 [finish](QByteArray contents) { finish(std::move(contents)); },
                 [this, finish](const std::exception_ptr& error) {
                     present(error);
                     finish(std::nullopt);
                 },
                 [finish](QByteArray&) { finish(std::nullopt); });
    return promise->future();
}

QFuture<bool> VaultViewModel::writeExportedFile(const QByteArray& contents, const QString& destinationPath) {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    runOnQueue(
        [contents, destinationPath] {
            // A failed write comes back as a status, not an exception. It is turned into one here
            // so that it travels through the job's future to the completion handler.
            const FileOps::Status written = AtomicFile::write(destinationPath, contents);
            if (!written.ok())
                throw VaultError::storageFailure(QStringLiteral("Could not write ") +
                                                 QFileInfo(destinationPath).fileName() +
                                                 QStringLiteral(": ") + written.description());
        },
        [this, promise](QFuture<void> finished) {
            bool succeeded = true;
            try {
                // The job is over by now; this call is made to rethrow what it threw.
                finished.waitForFinished();
            } catch (...) {
                present(std::current_exception());
                succeeded = false;
            }
            promise->addResult(succeeded);
            promise->finish();
        });
    return promise->future();
}

void VaultViewModel::removePreviewCopy(const QString& path) {
    QString folder;
    try {
        folder = locations_.previewFolder();
    } catch (const std::exception&) {
        return;
    }
    // Cleaning comes before the comparison. With the folder /p/preview, the path
    // /p/preview/a/../b.txt becomes /p/preview/b.txt and is removed, while /p/preview/a/b.txt has
    // the parent /p/preview/a and is left alone.
    const QFileInfo copy(QDir::cleanPath(path));
    // A relative path can still end in ".." after cleaning, which names a directory and not a
    // copy.
    if (copy.fileName() == u".." || QDir::cleanPath(copy.path()) != QDir::cleanPath(folder))
        return;
    FileOps::remove(copy.filePath());
}
