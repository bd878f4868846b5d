// The actions on one item or folder that the item and folder menus and Ctrl+E offer.

#include "LibraryBrowser.h"

#include "ItemPanels.h"
#include "VaultViewModel.h"

#include "Records/SafeFileName.h"

#include <QDir>
#include <QWidget>

void LibraryBrowser::setDialogParent(QWidget* parent) {
    dialogParent_ = parent;
}

void LibraryBrowser::openItem(const VaultItem& item) {
    setSelection(item);
}

void LibraryBrowser::requestRenameItem(const VaultItem& item) {
    setRenaming(item);
}

void LibraryBrowser::setRenaming(const std::optional<VaultItem>& item) {
    change([&](BrowserState& state) { state.renaming = item; });
}

void LibraryBrowser::requestMoveItem(const VaultItem& item) {
    setMovingItems({item});
}

void LibraryBrowser::setMovingItems(const QList<VaultItem>& items) {
    change([&](BrowserState& state) { state.movingItems = items; });
}

void LibraryBrowser::trashItem(const VaultItem& item) {
    model_.moveToTrash({item});
}

void LibraryBrowser::requestDeleteImmediately(const VaultItem& item) {
    setConfirmingDelete(item);
}

QFuture<bool> LibraryBrowser::putBackItem(const VaultItem& item) {
    return model_.putBackItems({item});
}

void LibraryBrowser::replaceContents(const VaultItem& item) {
    const std::optional<QString> path = ItemPanels::chooseReplacement(dialogParent_, item.originalName);
    if (path)
        model_.replaceContents(item.id, *path);
}

void LibraryBrowser::exportItem(const VaultItem& item) {
    const std::optional<QString> path = ItemPanels::chooseExportFile(dialogParent_, item.originalName);
    if (path)
        model_.exportItem(item.id, *path);
}

void LibraryBrowser::exportFolder(const VaultFolder& folder) {
    const std::optional<QString> chosen = ItemPanels::chooseFolderExportLocation(dialogParent_, folder.name);
    if (chosen)
        exportFolderInto(folder, *chosen);
}

QFuture<void> LibraryBrowser::exportFolderInto(const VaultFolder& folder, const QString& chosenDirectory) {
    // The model ignores the export while another operation runs, and reports the outcome itself.
    return model_.exportFolder(folder.id, folderExportPath(chosenDirectory, folder.name));
}

QString LibraryBrowser::folderExportPath(const QString& chosenDirectory, const QString& folderName) {
    // A name read back from an old index or a restored backup is not checked again when the library is
    // opened: "..", a slash or a control character must not steer the export out of the chosen folder.
    return QDir(chosenDirectory).filePath(SafeFileName::make(folderName, QStringLiteral("Folder")));
}

void LibraryBrowser::renameCursorTarget() {
    // What is in the Trash is put back or deleted, not renamed (its menus offer no Rename).
    if (state_.filter.isTrash())
        return;
    if (const std::optional<VaultFolder> folder = cursorFolder())
        setRenamingFolder(*folder);
    else if (const std::optional<VaultItem> item = cursorItem())
        requestRenameItem(*item);
}

void LibraryBrowser::exportCursorTarget() {
    if (const std::optional<VaultFolder> folder = cursorFolder())
        exportFolder(*folder);
    else if (const std::optional<VaultItem> item = cursorItem())
        exportItem(*item);
}
