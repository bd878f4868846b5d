#pragma once

#include "BrowserState.h"
#include "VisibleLists.h"

#include "GridCursor.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
class VaultViewModel;

// The library browser's state and what it does with it, apart from any widget: the filter and search that
// decide the visible lists, the keyboard cursor and its moves, activation, deletion, the window's own
// actions (rename, delete permanently, move the selection to the trash) and the hand-over of dropped files.
// Every vault call goes through the model's operations, which run on its work queue. The widgets read the
// lists from here (one memoised derivation) and show the sheets and confirmations its state asks for.
class LibraryBrowser : public QObject {
    Q_OBJECT
public:
    explicit LibraryBrowser(VaultViewModel& model, QObject* parent = nullptr);

    VaultViewModel& model() const { return model_; }
    const BrowserState& state() const { return state_; }

    // The lists shown now; shared, so a reader may keep them. In a large library a change of the filter or
    // the search is derived on a thread of its own: the lists shown stay until the new ones are ready, then
    // come in one change (listsChanged), with the cursor kept valid.
    const VisibleLists& lists() const { return *lists_; }
    std::shared_ptr<const VisibleLists> sharedLists() const { return lists_; }
    // From how many entries to look at a derivation runs off this thread (a few thousand: below that a
    // derivation takes a fraction of a frame). Tests lower it.
    static constexpr qsizetype defaultBackgroundDerivation = 4096;
    void setBackgroundDerivationFrom(qsizetype entries) { backgroundDerivationFrom_ = entries; }
    std::int64_t count(const LibraryFilter& filter) const;

    // ---- State ----
    // Keeps the model's import destination on the open folder (none under every other filter).
    void setFilter(const LibraryFilter& filter);
    // Names and tags match at once; the content search is started with the text as typed.
    void setSearchText(const QString& text);
    void setCursor(const std::optional<QString>& cursor);
    void setGridColumns(qsizetype columns);
    // Leaving selection mode empties the selection.
    void setSelectionMode(bool on);
    void setSelection(const std::optional<VaultItem>& item);
    void setDropTargeted(bool targeted);
    void setConfirmingDelete(const std::optional<VaultItem>& item);
    void setTrashingFolder(const std::optional<VaultFolder>& folder);
    void setRenamingFolder(const std::optional<VaultFolder>& folder);
    void setMovingFolder(const std::optional<VaultFolder>& folder);
    void setShowPhotoPicker(bool show);
    void setShowCamera(bool show);
    void setCreatingFolderIn(const std::optional<NewFolderRequest>& request);
    void toggleSelected(const QString& itemId);

    // ---- Cursor and activation ----
    std::optional<VaultItem> cursorItem() const;
    std::optional<VaultFolder> cursorFolder() const;
    void moveCursor(GridCursor::Move move);
    void activateCursor();
    void toggleCursorItem();
    void deleteCursorTarget();
    // A folder with live items or subfolders is confirmed first (trashingFolder); an empty one goes at once.
    void moveFolderToTrash(const VaultFolder& folder);
    // Live items in it or in its subfolders, or any live subfolder, even an empty one.
    bool folderHasContents(const VaultFolder& folder) const;
    // Type-to-select: the next entry after the cursor (wrapping) whose name begins with the text; true when
    // the cursor moved there.
    bool selectByTypedPrefix(const QString& text);
    // Escape: leaves selection mode, else drops the cursor; false when there was neither.
    bool handleEscape();

    // ---- Clicks on tiles ----
    void openMatchingFolder(const VaultFolder& folder);
    void folderCellClicked(const VaultFolder& folder);
    void activateItem(const VaultItem& item);
    void openFolder(const VaultFolder& folder);
    void putBackFolder(const VaultFolder& folder);

    // ---- Content area: the Trash header and the empty vault ----
    // "Put Back All": every trashed folder (with what is inside), then every item still in the trash, each
    // at its old place or, when that is gone, at the top level. Each failure is reported; what came back
    // before it stays back. True when everything came back; false at once without an open vault.
    QFuture<bool> putBackAll();

    // ---- The window's actions ----
    // The rename sheet's save.
    QFuture<bool> renameItem(const VaultItem& item, const QString& name);
    // The delete confirmation's two buttons; both close it.
    QFuture<bool> deletePermanently();
    void cancelDelete();
    // The items the bulk move to the trash would move: the selected ids that are live items, in the
    // library's order.
    QList<VaultItem> itemsToTrash() const;
    // "Move 3 selected files to the Trash?", counting only what will move.
    static QString bulkTrashTitle(qsizetype count);
    // Asks for the bulk confirmation, unless nothing selected would move.
    void requestBulkTrash();
    QFuture<bool> trashSelectedItems();
    void cancelBulkTrash();

    // ---- Item and folder actions (LibraryBrowserActions.cpp) ----
    // The panels of the actions open over this widget (none: as windows of their own).
    void setDialogParent(QWidget* parent);
    void openItem(const VaultItem& item);
    void requestRenameItem(const VaultItem& item);
    void setRenaming(const std::optional<VaultItem>& item);
    void requestMoveItem(const VaultItem& item);
    void setMovingItems(const QList<VaultItem>& items);
    // At once, without a question.
    void trashItem(const VaultItem& item);
    void requestDeleteImmediately(const VaultItem& item);
    QFuture<bool> putBackItem(const VaultItem& item);
    // Each asks for a file in its panel first; a cancelled panel ends the action silently.
    void replaceContents(const VaultItem& item);
    void exportItem(const VaultItem& item);
    void exportFolder(const VaultFolder& folder);
    // The folder's decrypted tree goes into a new folder named like it inside `chosenDirectory`.
    QFuture<void> exportFolderInto(const VaultFolder& folder, const QString& chosenDirectory);
    // chosenDirectory/name, with the name made safe as one path component.
    static QString folderExportPath(const QString& chosenDirectory, const QString& folderName);
    // The export panel of the entry under the cursor: the folder's, else the item's; nothing without one.
    void exportCursorTarget();
    // The rename sheet of the entry under the cursor (F2): the folder's, else the item's; nothing without
    // one and nothing in the Trash.
    void renameCursorTarget();

    // ---- Folder sheets, moves and confirmations (LibraryBrowserFolderSheets.cpp) ----
    // The New Folder sheet's confirm: a folder in the request's parent; once made, the browser shows the
    // folder that holds it. Nothing without an open request.
    QFuture<std::optional<VaultFolder>> createFolder(const QString& name);
    QFuture<bool> renameFolder(const VaultFolder& folder, const QString& name);
    // The folders `folder` may move into: the live folders other than itself and those below it.
    QList<VaultFolder> moveFolderCandidates(const VaultFolder& folder) const;
    // "Work / Reports": the names from the top level down to the folder; empty for none or an unknown id.
    QString folderPath(const std::optional<QString>& folderId) const;
    QFuture<bool> moveFolder(const VaultFolder& folder, const std::optional<QString>& destinationId);
    // Moves the items of `movingItems`; then, whatever came of it, closes the sheet and leaves selection
    // mode.
    QFuture<bool> moveItems(const std::optional<QString>& destinationId);
    // "Move “Old” and 3 files inside it to the Trash?" for the folder in `trashingFolder`; empty without one.
    QString trashFolderTitle() const;
    // The trash-folder confirmation's two buttons; both close it.
    QFuture<bool> trashFolder();
    void cancelTrashFolder();
    void setConfirmingEmptyTrash(bool confirming);
    static QString emptyTrashQuestion();
    // The empty-Trash confirmation's button; it closes the confirmation.
    QFuture<bool> emptyTrash();

    // ---- Imports ----
    // Dropped files and folders (local paths, in drop order) for the folder shown.
    void importDropped(const QStringList& paths);
    // Staged copies (photo picks, camera shots) for the library folder `destination`, fixed when they were
    // asked for: imported, then removed only once their own import has taken them. `discard` removes the
    // staged files that the import took; the others stay owed to the vault.
    void importStaged(const QStringList& paths, const std::optional<QString>& destination,
                      std::function<void(const QStringList&)> discard);

    // ---- Menu notifications ----
    void newFolderOnRequest();
    void showPhotoPickerOnRequest();
    void showCameraOnRequest();
    // How many cameras there are; until the camera layer is wired, none.
    void setVideoDeviceCount(std::function<qsizetype()> count) { videoDeviceCount_ = std::move(count); }

    // ---- Sidebar: filing by dragging ids onto folders, Home and the Trash ----
    // Whether a folder may be filed into a destination (none: the top level): not into itself, not where it
    // already is, not into its own subtree.
    bool canMove(const VaultFolder& folder, const std::optional<QString>& destination) const;
    // Files the live items, then the movable folders, among the dropped ids into the destination, as one
    // model job; what stays where it was is reported in the error text. True when the drop is taken: at
    // least one id named a live item or a movable folder. `moved`, when given, learns how many entries the
    // vault actually moved.
    bool moveDropped(const QStringList& ids, const std::optional<QString>& destination,
                     std::function<void(qsizetype moved)> moved = {});
    // The live items among the ids go to the trash, and each live folder too when it is empty; each folder
    // with contents is asked about, one confirmation after the other. True when any id named a live item or
    // folder.
    bool dropOnTrash(const QStringList& ids);
    // The folder row a drag of ids is over.
    void setDropTargetFolder(const std::optional<QString>& folderId);
    // Folders dropped on the trash still waiting for their confirmation, after the one shown now.
    const QList<VaultFolder>& foldersWaitingForTrash() const { return trashQueue_; }

    // ---- Toolbar, selection mode and keyboard shortcuts ----
    // Selects exactly the items shown now (folders are never selected), replacing the selection.
    void selectAllVisibleItems();
    // Opens the move sheet for the selected ids that are live items, in the library's order; when none is
    // left (items trashed meanwhile, or selected in the Trash) nothing opens.
    void moveSelectedItems();
    void endSelectionMode();
    // A New Folder sheet for the folder shown; the top level under Home and every other filter.
    void requestNewFolder();
    // Ctrl+Up: from an open folder to its parent (Home for a top-level or vanished folder), with the cursor
    // on the folder just left. Nothing under the other filters.
    void openParentFolder();
    void requestEmptyTrash();
    // Neither a trashed item nor a trashed folder.
    bool trashIsEmpty() const;
    bool cameraAvailable() const { return videoDeviceCount_() > 0; }
    void setShowSettings(bool show);
    // Ctrl+F asks for the search field's focus; the field reports its focus back.
    void focusSearch();
    void setSearchFocused(bool focused);

Q_SIGNALS:
    void filterChanged();
    void searchTextChanged();
    void cursorChanged(const std::optional<QString>& previous);
    // selectionMode or selectedIDs.
    void selectionChanged();
    // The lists were derived again (the library, filter, search or content matches changed).
    void listsChanged();
    void dropTargetedChanged();
    // A sheet or confirmation field changed.
    void presentationsChanged();
    void gridColumnsChanged();
    // dropTargetFolderID.
    void dropTargetFolderChanged();
    // searchFocused changed, or the search field's focus was asked for again.
    void searchFocusedChanged();

private:
    // Every change of the state goes through here: `edit` changes the state, then what follows from it is
    // done once (the import destination, the content search, the lists with the cursor kept valid) and
    // each changed part announced.
    void change(const std::function<void(BrowserState&)>& edit);
    // Shows the lists the state asks for: at once when they are known or cheap to make, else once a
    // derivation on the browser's own thread has made them.
    void updateLists();
    void deriveInBackground(const VisibleListsMemo::Request& request);
    void showLists(std::shared_ptr<const VisibleLists> next);
    std::shared_ptr<const LibrarySnapshot> shownLibrary() const;
    void keepImportDestination();
    void leaveVanishedFolder();

    VaultViewModel& model_;
    BrowserState state_;
    VisibleListsMemo memo_;
    std::shared_ptr<const VisibleLists> lists_;
    qsizetype backgroundDerivationFrom_ = defaultBackgroundDerivation;
    // One derivation at a time; when it ends, the lists the state asks for then are shown or derived.
    QThreadPool derivations_;
    bool deriving_ = false;
    const std::shared_ptr<const LibrarySnapshot> nothing_ = std::make_shared<const LibrarySnapshot>();
    // The content matches the lists are derived from, and their generation.
    QStringList contentMatches_;
    std::uint64_t contentMatchesGeneration_ = 0;
    std::function<qsizetype()> videoDeviceCount_ = [] { return qsizetype(0); };
    QPointer<QWidget> dialogParent_;

    // ---- Sidebar ----
    void askNextTrashFolder();
    QList<VaultFolder> trashQueue_;
    // Folders confirmed for the Trash whose move has not reached the library yet.
    int trashingFolders_ = 0;
};
