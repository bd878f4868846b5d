/*
 * Keeps six dialogs and two confirmations in step with the browser's presentation fields. On a
 * change, sync() reduces each dialog's field to a string id and hands it to present(), which
 * leaves the open dialog alone, closes it or makes a new one. Control also runs the other way: a
 * dialog that finishes empties its slot and then clears its field. The confirmations block until
 * answered, so they are asked from the event loop after sync() has returned, with a flag that
 * keeps a second one from being queued.
 */
#include "BrowserSheets.h"

#include "FolderNameSheet.h"
#include "ItemDetailView.h"
#include "LibraryBrowser.h"
#include "MessageBoxes.h"
#include "ModalSession.h"
#include "MoveToFolderSheet.h"
#include "RenameSheet.h"
#include "VaultViewModel.h"

#include <QTimer>
#include <QWidget>

namespace {

template <class Sheet>
Sheet* shown(const QPointer<QDialog>& dialog) {
    return qobject_cast<Sheet*>(dialog.data());
}

// Gives present() one key for a whole list: items a and b become "a,b", and an empty list gives
// the empty string that means no sheet. The same items in another order make a different key.
QString idsOf(const QList<VaultItem>& items) {
    QStringList ids;
    for (const VaultItem& item : items)
        ids.append(item.id);
    return ids.join(QLatin1Char(','));
}

} // namespace

BrowserSheets::BrowserSheets(LibraryBrowser& browser, QWidget* window)
    : QObject(window), browser_(browser), window_(window) {}

ItemDetailView* BrowserSheets::detailView() const {
    return shown<ItemDetailView>(detail_.dialog);
}
RenameSheet* BrowserSheets::renameSheet() const {
    return shown<RenameSheet>(rename_.dialog);
}
FolderNameSheet* BrowserSheets::newFolderSheet() const {
    return shown<FolderNameSheet>(newFolder_.dialog);
}
FolderNameSheet* BrowserSheets::folderRenameSheet() const {
    return shown<FolderNameSheet>(folderRename_.dialog);
}
MoveToFolderSheet* BrowserSheets::moveFolderSheet() const {
    return shown<MoveToFolderSheet>(moveFolder_.dialog);
}
MoveToFolderSheet* BrowserSheets::moveItemsSheet() const {
    return shown<MoveToFolderSheet>(moveItems_.dialog);
}

// `slot` must be a member of this object, because the finished handler keeps a reference to it.
// `make` runs before this returns, while `clearField` is copied and may run much later. An empty
// `wanted` closes the dialog and opens none.
void BrowserSheets::present(Slot& slot, const QString& wanted, const std::function<QDialog*()>& make,
                            const std::function<void()>& clearField) {
    if (slot.dialog && slot.shows == wanted)
        return;
    if (QDialog* stale = slot.dialog) {
        // Its field was cleared or now holds something else: it closes without clearing anything.
        slot.dialog = nullptr;
        // done() emits finished, and slot.shows still holds the old id here, so the handler would
        // pass its check. Moving from item a to item b, it would clear the field that now holds b.
        stale->disconnect(this);
        stale->done(QDialog::Rejected);
    }
    slot.shows = wanted;
    if (wanted.isEmpty())
        return;
    QDialog* dialog = make();
    slot.dialog = dialog;
    connect(dialog, &QDialog::finished, this, [this, &slot, wanted, clearField] {
        if (slot.shows != wanted)
            return;
        // The slot is emptied first, so if clearing the field leads back to sync(), present()
        // finds no dialog left to close.
        slot.dialog = nullptr;
        slot.shows.clear();
        clearField();
    });
    ModalSession::open(dialog);
}

void BrowserSheets::sync() {
    const BrowserState& state = browser_.state();
    // Callbacks that outlive this call copy this pointer; the factories capture by reference,
    // since present() runs them at once, and only when the id is non-empty, so the optional they
    // dereference is set.
    LibraryBrowser* browser = &browser_;

    present(
        detail_, state.selection ? state.selection->id : QString(),
        [&] { return new ItemDetailView(browser_.model(), *state.selection, window_); },
        [browser] { browser->setSelection(std::nullopt); });
    present(
        rename_, state.renaming ? state.renaming->id : QString(),
        [&] {
            return new RenameSheet(
                *state.renaming,
                [browser, item = *state.renaming](const QString& name) { browser->renameItem(item, name); },
                window_);
        },
        [browser] { browser->setRenaming(std::nullopt); });
    present(
        newFolder_, state.creatingFolderIn ? state.creatingFolderIn->id.toString() : QString(),
        [&] {
            return new FolderNameSheet(
                tr("New Folder"), tr("Create"), tr("New Folder"),
                [browser](const QString& name) { browser->createFolder(name); }, window_);
        },
        [browser] { browser->setCreatingFolderIn(std::nullopt); });
    present(
        folderRename_, state.renamingFolder ? state.renamingFolder->id : QString(),
        [&] {
            return FolderNameSheet::forRename(
                *state.renamingFolder,
                [browser, folder = *state.renamingFolder](const QString& name) {
                    browser->renameFolder(folder, name);
                },
                window_);
        },
        [browser] { browser->setRenamingFolder(std::nullopt); });
    present(
        moveFolder_, state.movingFolder ? state.movingFolder->id : QString(),
        [&] {
            const VaultFolder folder = *state.movingFolder;
            // The title counts one entry, also for a folder ("Move 1 item to…").
            return new MoveToFolderSheet(
                1, browser_.moveFolderCandidates(folder),
                [browser](const std::optional<QString>& id) { return browser->folderPath(id); },
                [browser, folder](const std::optional<QString>& destination) {
                    browser->moveFolder(folder, destination);
                },
                window_);
        },
        [browser] { browser->setMovingFolder(std::nullopt); });
    present(
        moveItems_, idsOf(state.movingItems),
        [&] {
            // The callback passes on just the destination; the items to move are left to the
            // browser, unlike the folder move above, which carries its own copy.
            return new MoveToFolderSheet(
                state.movingItems.size(), browser_.model().folders(),
                [browser](const std::optional<QString>& id) { return browser->folderPath(id); },
                [browser](const std::optional<QString>& destination) { browser->moveItems(destination); },
                window_);
        },
        [browser] { browser->setMovingItems({}); });

    if (state.trashingFolder && !askingTrashFolder_) {
        askingTrashFolder_ = true;
        QTimer::singleShot(0, this, &BrowserSheets::askTrashFolder);
    }
    if (state.confirmingEmptyTrash && !askingEmptyTrash_) {
        askingEmptyTrash_ = true;
        QTimer::singleShot(0, this, &BrowserSheets::askEmptyTrash);
    }
}

// Looks at the field again, because it may have been cleared between sync() and the timer.
void BrowserSheets::askTrashFolder() {
    if (!browser_.state().trashingFolder) {
        askingTrashFolder_ = false;
        return;
    }
    const bool confirmed =
        MessageBoxes::confirm(window_, browser_.trashFolderTitle(), QString(), tr("Move to Trash"), true);
    // Lowered before the browser acts, so a request made during that call can be asked about in
    // turn.
    askingTrashFolder_ = false;
    if (confirmed)
        browser_.trashFolder();
    else
        browser_.cancelTrashFolder();
}

void BrowserSheets::askEmptyTrash() {
    if (!browser_.state().confirmingEmptyTrash) {
        askingEmptyTrash_ = false;
        return;
    }
    const bool confirmed = MessageBoxes::confirm(window_, LibraryBrowser::emptyTrashQuestion(), QString(),
                                                 tr("Empty Trash"), true);
    askingEmptyTrash_ = false;
    if (confirmed)
        browser_.emptyTrash();
    else
        browser_.setConfirmingEmptyTrash(false);
}
