// What the folder sheets, the move sheets and the two Trash confirmations do when confirmed.

#include "LibraryBrowser.h"

#include "Futures.h"
#include "VaultViewModel.h"

QFuture<std::optional<VaultFolder>> LibraryBrowser::createFolder(const QString& name) {
    if (!state_.creatingFolderIn) {
        return Futures::ready(std::optional<VaultFolder>());
    }
    // Copied now because the continuation below runs later, when the request in the state may
    // already be closed or replaced.
    const std::optional<QString> parent = state_.creatingFolderIn->parent;
    QFuture<std::optional<VaultFolder>> created = model_.createFolder(name, parent);
    continueOnMainThread(created, this, [this, parent](const QFuture<std::optional<VaultFolder>>& done) {
        // A cancelled future holds no result to read, so the count is checked first. An empty
        // result means no folder was made, and the filter then stays as it is.
        if (done.resultCount() > 0 && done.result())
            setFilter(LibraryFilter::folder(parent));
    });
    return created;
}

QFuture<bool> LibraryBrowser::renameFolder(const VaultFolder& folder, const QString& name) {
    return model_.renameFolder(folder, name);
}

// The folder's present parent stays in the list, since only the folder and its subtree are left
// out.
QList<VaultFolder> LibraryBrowser::moveFolderCandidates(const VaultFolder& folder) const {
    QList<VaultFolder> candidates;
    const std::shared_ptr<const LibrarySnapshot> library = shownLibrary();
    for (const VaultFolder& candidate : library->folders) {
        if (candidate.id == folder.id)
            continue;
        // With Work / Reports / Old and Reports being moved, the path of Old contains Reports, so
        // Old is dropped, while Work stays. Moving a folder below itself would make a cycle.
        const QList<VaultFolder> path = library->folderPath(candidate.id);
        if (std::none_of(path.cbegin(), path.cend(),
                         [&](const VaultFolder& step) { return step.id == folder.id; }))
            candidates.append(candidate);
    }
    return candidates;
}

QString LibraryBrowser::folderPath(const std::optional<QString>& folderId) const {
    QStringList names;
    for (const VaultFolder& step : shownLibrary()->folderPath(folderId))
        names.append(step.name);
    return names.join(QStringLiteral(" / "));
}

QFuture<bool> LibraryBrowser::moveFolder(const VaultFolder& folder,
                                         const std::optional<QString>& destinationId) {
    return model_.moveFolder(folder, destinationId);
}

QFuture<bool> LibraryBrowser::moveItems(const std::optional<QString>& destinationId) {
    // Copied first, because the edit below empties the list in the state.
    const QList<VaultItem> items = state_.movingItems;
    change([](BrowserState& state) {
        state.movingItems.clear();
        state.selectionMode = false;
    });
    return model_.moveItems(items, destinationId);
}

QString LibraryBrowser::trashFolderTitle() const {
    if (!state_.trashingFolder)
        return {};
    const qint64 count = model_.itemCount(state_.trashingFolder->id);
    // tr() fills in %n before arg() inserts the name, so a folder name that itself contains "%n"
    // is shown unchanged.
    return tr("Move “%1” and %n file(s) inside it to the Trash?", nullptr, int(count))
        .arg(state_.trashingFolder->name);
}

QFuture<bool> LibraryBrowser::trashFolder() {
    // A copy, since closing the confirmation clears the field while the folder is still needed for
    // the move.
    const std::optional<VaultFolder> folder = state_.trashingFolder;
    if (!folder)
        return Futures::ready(false);
    // The folders dropped with it are asked about once the library shows what went with this one: a
    // subfolder of it is in the Trash by then, and is not asked about.
    ++trashingFolders_;
    // The count is raised before this, so whatever reacts to the closed confirmation already finds
    // the move counted as pending.
    setTrashingFolder(std::nullopt);
    const QFuture<bool> trashed = model_.trashFolder(*folder);
    // The outcome is ignored on purpose: a failed move must lower the count too, or it would stay
    // above zero for good.
    Futures::whenDone(trashed, this, [this](bool) {
        --trashingFolders_;
        askNextTrashFolder();
    });
    return trashed;
}

void LibraryBrowser::cancelTrashFolder() {
    setTrashingFolder(std::nullopt);
}

void LibraryBrowser::setConfirmingEmptyTrash(bool confirming) {
    change([&](BrowserState& state) { state.confirmingEmptyTrash = confirming; });
}

QString LibraryBrowser::emptyTrashQuestion() {
    return tr("Permanently erase everything in the Trash? This cannot be undone.");
}

QFuture<bool> LibraryBrowser::emptyTrash() {
    setConfirmingEmptyTrash(false);
    return model_.emptyTrash();
}
