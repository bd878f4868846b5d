/*
 * Holds the browser's state and turns edits of it into current lists, calls to the model and
 * change signals. Setters hand their edit to change(), which restores the state's rules, brings
 * the lists up to date and signals what differs from before. Lists come from the memo, from a
 * derivation on the spot or, for large requests, from one background derivation at a time, and
 * showLists() puts them in place. Questions and sheets are fields of the state: one method sets
 * the field, and a later one reads it, clears it and acts.
 */
#include "LibraryBrowser.h"

#include "Futures.h"
#include "MenuNotifications.h"
#include "VaultViewModel.h"

#include <QTimer>

#include <algorithm>

namespace {

bool samePresentations(const BrowserState& a, const BrowserState& b) {
    // A new-folder request is compared by its id alone. The presence test before it ensures that b
    // has a request whenever a has one, so both can be dereferenced.
    return a.selection == b.selection && a.renaming == b.renaming && a.showSettings == b.showSettings &&
           a.confirmingDelete == b.confirmingDelete && a.confirmingBulkDelete == b.confirmingBulkDelete &&
           a.renamingFolder == b.renamingFolder && a.showPhotoPicker == b.showPhotoPicker &&
           a.showCamera == b.showCamera && a.creatingFolderIn.has_value() == b.creatingFolderIn.has_value() &&
           (!a.creatingFolderIn || a.creatingFolderIn->id == b.creatingFolderIn->id) &&
           a.movingFolder == b.movingFolder && a.trashingFolder == b.trashingFolder &&
           a.confirmingEmptyTrash == b.confirmingEmptyTrash && a.movingItems == b.movingItems;
}

} // namespace

LibraryBrowser::LibraryBrowser(VaultViewModel& model, QObject* parent) : QObject(parent), model_(model) {
    // One worker thread is enough: deriving_ lets only one derivation run at a time.
    derivations_.setMaxThreadCount(1);
    // The lists are filled here directly, without a signal, before anything is connected:
    // showLists() and the cursor methods rely on lists_ not being null.
    contentMatches_ = model_.contentMatches();
    lists_ = memo_.lists(shownLibrary(), state_.filter, state_.searchText, contentMatches_,
                         contentMatchesGeneration_);
    keepImportDestination();
    connect(&model_, &VaultViewModel::libraryChanged, this, [this] {
        // A folder that has gone is left first. The empty edit then derives the lists again for
        // the new snapshot, also when the filter stayed the same.
        leaveVanishedFolder();
        change([](BrowserState&) {});
    });
    connect(&model_, &VaultViewModel::contentMatchesChanged, this, [this] {
        // Indexing repeats the query after every batch, mostly with the same answer: that changes no list.
        if (model_.contentMatches() == contentMatches_)
            return;
        contentMatches_ = model_.contentMatches();
        // Rises only when the matches differ, so a list request can tell one set of matches from
        // the next by number.
        ++contentMatchesGeneration_;
        change([](BrowserState&) {});
    });
    connect(&MenuNotifications::instance(), &MenuNotifications::posted, this, [this](const QString& name) {
        if (name == MenuNotifications::newFolder())
            newFolderOnRequest();
        else if (name == MenuNotifications::addPhotos())
            showPhotoPickerOnRequest();
        else if (name == MenuNotifications::takePhoto())
            showCameraOnRequest();
    });
}

std::int64_t LibraryBrowser::count(const LibraryFilter& filter) const {
    // Counts from the snapshot and the filter alone; the search text plays no part.
    return filterCount(*model_.library(), filter);
}

// Applies an edit and signals the differences from the copy taken before it. The signals come
// last, so their receivers see the new state, and the new lists too unless those are still being
// derived in the background. A receiver may call back into this method: that call compares with
// its own copy.
void LibraryBrowser::change(const std::function<void(BrowserState&)>& edit) {
    const BrowserState before = state_;
    edit(state_);
    // Selected ids exist only in selection mode, so leaving the mode from anywhere drops them.
    if (!state_.selectionMode)
        state_.selectedIDs.clear();
    // The column count goes into the cursor's moves; zero or less becomes 1.
    state_.gridColumns = std::max<qsizetype>(state_.gridColumns, 1);
    const bool filterChanged = !(state_.filter == before.filter);
    const bool searchChanged = state_.searchText != before.searchText;
    // Before the signals, so that an import started by a receiver goes to the new folder.
    if (filterChanged)
        keepImportDestination();
    if (searchChanged) {
        model_.setActiveContentQuery(state_.searchText);
        // May publish new matches at once, which comes back here; the lists are then already current.
        model_.searchContent(state_.searchText);
    }
    updateLists();
    if (filterChanged)
        Q_EMIT this->filterChanged();
    if (searchChanged)
        Q_EMIT searchTextChanged();
    if (state_.selectionMode != before.selectionMode || state_.selectedIDs != before.selectedIDs)
        Q_EMIT selectionChanged();
    if (state_.dropTargeted != before.dropTargeted)
        Q_EMIT dropTargetedChanged();
    if (state_.gridColumns != before.gridColumns)
        Q_EMIT gridColumnsChanged();
    // One signal stands for all these fields; receivers look up which of them changed.
    if (!samePresentations(state_, before))
        Q_EMIT presentationsChanged();
    // updateLists() may have moved the cursor too; the comparison with the earlier copy covers
    // both causes with one signal. It carries the former cursor.
    if (state_.cursor != before.cursor)
        Q_EMIT cursorChanged(before.cursor);
    if (state_.dropTargetFolderID != before.dropTargetFolderID)
        Q_EMIT dropTargetFolderChanged();
    // Folders dropped on the trash together are asked about in turn, each once the previous question closed
    // (and the folder it trashed has gone, see trashFolder()).
    if (before.trashingFolder && !state_.trashingFolder && !trashQueue_.isEmpty() && trashingFolders_ == 0)
        QTimer::singleShot(0, this, &LibraryBrowser::askNextTrashFolder);
}

std::shared_ptr<const LibrarySnapshot> LibraryBrowser::shownLibrary() const {
    // Without an open vault nothing is shown, whatever the last snapshot still holds.
    return model_.isVaultOpen() ? model_.library() : nothing_;
}

void LibraryBrowser::updateLists() {
    const VisibleListsMemo::Request wanted = memo_.request(shownLibrary(), state_.filter, state_.searchText,
                                                           contentMatches_, contentMatchesGeneration_);
    // Lists already derived for the same request are shown again without any work.
    if (std::shared_ptr<const VisibleLists> known = memo_.remembered(wanted)) {
        showLists(std::move(known));
        return;
    }
    // Small requests are derived on the spot, so their lists are current when this returns; a
    // count equal to the limit already goes to the background. Until a background derivation is
    // done, lists_ keeps the previous lists.
    if (wanted.candidates() < backgroundDerivationFrom_) {
        std::shared_ptr<const VisibleLists> derived = wanted.derive();
        memo_.remember(wanted, derived);
        showLists(std::move(derived));
        return;
    }
    // A keystroke in a library of 100,000 items would otherwise scan it here, while the frame waits.
    if (!deriving_)
        deriveInBackground(wanted);
}

// Derives on the worker thread and shows the result on the main thread. Changes made meanwhile
// start nothing; the end of the run looks at the state again and derives what is wanted then. With
// a large library and "a", "ab" and "abc" typed while "a" is being derived, "abc" comes next and
// "ab" is skipped.
void LibraryBrowser::deriveInBackground(const VisibleListsMemo::Request& request) {
    deriving_ = true;
    // A QPromise can only be moved, so it is shared; the worker's function keeps it alive after
    // this method returns.
    auto derived = std::make_shared<QPromise<std::shared_ptr<const VisibleLists>>>();
    derived->start();
    // The worker gets a copy of the request and does not touch the browser or its state.
    derivations_.start([request, derived] {
        derived->addResult(request.derive());
        derived->finish();
    });
    continueOnMainThread(derived->future(), this,
                         [this, request](QFuture<std::shared_ptr<const VisibleLists>> done) {
                             // Cleared before updateLists() below, which could not start the next
                             // derivation otherwise.
                             deriving_ = false;
                             // Remembered even when no longer wanted: going back to that text or
                             // place then finds it.
                             memo_.remember(request, done.result());
                             // This path does not run inside change(), so a cursor moved by
                             // showLists() has to be compared and signalled here.
                             const BrowserState before = state_;
                             // Lists for the text and place asked for now are shown even when newer content
                             // matches have come meanwhile: answers that come faster than a derivation must
                             // not keep the typed text from showing. What the state asks for then is derived
                             // in turn, narrowing these where it can.
                             if (request.library == shownLibrary() && request.filter == state_.filter &&
                                 request.searchText == state_.searchText)
                                 showLists(done.result());
                             updateLists();
                             if (state_.cursor != before.cursor)
                                 Q_EMIT cursorChanged(before.cursor);
                         });
}

void LibraryBrowser::showLists(std::shared_ptr<const VisibleLists> next) {
    // The same object means the same lists; no signal is sent, so the views do not redo their
    // work.
    if (next == lists_)
        return;
    // The old lists are kept until the end of the method, because the cursor's former row can only
    // be read from them.
    const std::shared_ptr<const VisibleLists> previous = std::exchange(lists_, std::move(next));
    // The cursor stays on its entry while it is shown, else moves to the entry that took its place.
    if (state_.cursor && lists_->rowOf(*state_.cursor) < 0) {
        const qsizetype was = previous->rowOf(*state_.cursor);
        // An id that was not in the old lists either has no former row, and the cursor is dropped.
        // Otherwise the row is kept but limited to the last one: if the entry at row 4 of 5 goes
        // and 4 remain, min(4, 3) gives row 3; if the one at row 1 goes, the cursor lands on the
        // new row 1.
        if (lists_->isEmpty() || was < 0)
            state_.cursor.reset();
        else
            state_.cursor = lists_->id(std::min(was, lists_->size() - 1));
    }
    Q_EMIT listsChanged();
}

void LibraryBrowser::keepImportDestination() {
    // The model gets nullopt when the filter names no folder.
    model_.setImportDestination(state_.filter.folderId());
}

void LibraryBrowser::leaveVanishedFolder() {
    const std::optional<QString> open = state_.filter.folderId();
    // Only a folder filter can lose its place; a negative position means that the snapshot no
    // longer has the folder among its live ones.
    if (open && model_.library()->folderPosition(*open) < 0)
        change([](BrowserState& state) { state.filter = LibraryFilter::home(); });
}

void LibraryBrowser::setFilter(const LibraryFilter& filter) {
    change([&](BrowserState& state) { state.filter = filter; });
}

void LibraryBrowser::setSearchText(const QString& text) {
    change([&](BrowserState& state) { state.searchText = text; });
}

void LibraryBrowser::setCursor(const std::optional<QString>& cursor) {
    change([&](BrowserState& state) { state.cursor = cursor; });
}

void LibraryBrowser::setGridColumns(qsizetype columns) {
    change([&](BrowserState& state) { state.gridColumns = columns; });
}

void LibraryBrowser::setSelectionMode(bool on) {
    change([&](BrowserState& state) { state.selectionMode = on; });
}

void LibraryBrowser::setSelection(const std::optional<VaultItem>& item) {
    change([&](BrowserState& state) { state.selection = item; });
}

void LibraryBrowser::setDropTargeted(bool targeted) {
    change([&](BrowserState& state) { state.dropTargeted = targeted; });
}

void LibraryBrowser::setConfirmingDelete(const std::optional<VaultItem>& item) {
    change([&](BrowserState& state) { state.confirmingDelete = item; });
}

// Clearing the folder closes the question; when others wait in trashQueue_ and no trashing runs,
// change() then schedules the next question.
void LibraryBrowser::setTrashingFolder(const std::optional<VaultFolder>& folder) {
    change([&](BrowserState& state) { state.trashingFolder = folder; });
}

void LibraryBrowser::setRenamingFolder(const std::optional<VaultFolder>& folder) {
    change([&](BrowserState& state) { state.renamingFolder = folder; });
}

void LibraryBrowser::setMovingFolder(const std::optional<VaultFolder>& folder) {
    change([&](BrowserState& state) { state.movingFolder = folder; });
}

void LibraryBrowser::setShowPhotoPicker(bool show) {
    change([&](BrowserState& state) { state.showPhotoPicker = show; });
}

void LibraryBrowser::setShowCamera(bool show) {
    change([&](BrowserState& state) { state.showCamera = show; });
}

void LibraryBrowser::setCreatingFolderIn(const std::optional<NewFolderRequest>& request) {
    change([&](BrowserState& state) { state.creatingFolderIn = request; });
}

// remove() tells whether the id was there, which makes this a toggle. Outside selection mode an
// added id does not stay, since change() clears the set.
void LibraryBrowser::toggleSelected(const QString& itemId) {
    change([&](BrowserState& state) {
        if (!state.selectedIDs.remove(itemId))
            state.selectedIDs.insert(itemId);
    });
}

// Nothing when the cursor's entry is not in the shown lists or is a folder.
std::optional<VaultItem> LibraryBrowser::cursorItem() const {
    if (!state_.cursor)
        return std::nullopt;
    const qsizetype row = lists_->rowOf(*state_.cursor);
    if (row < 0 || lists_->kind(row) != VisibleLists::Kind::item)
        return std::nullopt;
    return lists_->item(row);
}

std::optional<VaultFolder> LibraryBrowser::cursorFolder() const {
    if (!state_.cursor)
        return std::nullopt;
    const qsizetype row = lists_->rowOf(*state_.cursor);
    // Tests for "not an item", so a folder found by a search counts here like one of the open
    // folder.
    if (row < 0 || lists_->kind(row) == VisibleLists::Kind::item)
        return std::nullopt;
    return lists_->folder(row);
}

void LibraryBrowser::moveCursor(GridCursor::Move move) {
    // A cursor that is not in the shown lists counts as no cursor, and GridCursor then chooses
    // where to begin. No result means that the cursor stays.
    const qsizetype row = state_.cursor ? lists_->rowOf(*state_.cursor) : -1;
    const std::optional<qsizetype> next = GridCursor::move(
        move, row >= 0 ? std::optional<qsizetype>(row) : std::nullopt, lists_->size(), state_.gridColumns);
    if (next)
        setCursor(lists_->id(*next));
}

// A folder is opened and an item becomes the selection; in the Trash a folder does not open.
void LibraryBrowser::activateCursor() {
    if (const std::optional<VaultFolder> folder = cursorFolder()) {
        if (state_.filter.isTrash())
            return;
        // The cursor is reset in the same edit as the filter. Left in place, showLists() would
        // move it to whatever entry of the opened folder has the same row number.
        change([&](BrowserState& state) {
            state.filter = LibraryFilter::folder(folder->id);
            state.cursor.reset();
        });
    } else if (const std::optional<VaultItem> item = cursorItem()) {
        setSelection(item);
    }
}

void LibraryBrowser::toggleCursorItem() {
    const std::optional<VaultItem> item = cursorItem();
    // With the cursor on a folder this opens it, also in selection mode; without a cursor it does
    // nothing.
    if (!item)
        return activateCursor();
    if (state_.selectionMode)
        toggleSelected(item->id);
    else
        setSelection(item);
}

// An item outside the Trash moves there without a question, while in the Trash its permanent
// deletion is asked about first. Folders in the Trash are left alone.
void LibraryBrowser::deleteCursorTarget() {
    if (const std::optional<VaultItem> item = cursorItem()) {
        if (state_.filter.isTrash())
            setConfirmingDelete(item);
        else
            model_.moveToTrash({*item});
    } else if (const std::optional<VaultFolder> folder = cursorFolder()) {
        if (!state_.filter.isTrash())
            moveFolderToTrash(*folder);
    }
}

bool LibraryBrowser::folderHasContents(const VaultFolder& folder) const {
    return model_.itemCount(folder.id) > 0 ||
           (model_.isVaultOpen() && !model_.library()->childFolderPositions(folder.id).isEmpty());
}

// A folder with items or subfolders is only put up for the question here; an empty one goes at
// once.
void LibraryBrowser::moveFolderToTrash(const VaultFolder& folder) {
    if (folderHasContents(folder)) {
        setTrashingFolder(folder);
        return;
    }
    if (model_.isVaultOpen())
        model_.trashFolder(folder);
}

// Searches from the row after the cursor, wraps round and tries the cursor's own row last. With 5
// rows and the cursor on row 3 the order is 4, 0, 1, 2, 3, so the same letter typed again goes on
// to the next match.
bool LibraryBrowser::selectByTypedPrefix(const QString& text) {
    const qsizetype count = lists_->size();
    if (text.isEmpty() || count == 0)
        return false;
    const qsizetype cursorRow = state_.cursor ? lists_->rowOf(*state_.cursor) : -1;
    const qsizetype start = cursorRow < 0 ? 0 : cursorRow + 1;
    // The typed text is folded because it is compared with folded names.
    const QString prefix = LibrarySnapshot::folded(text);
    for (qsizetype step = 0; step < count; ++step) {
        const qsizetype row = (start + step) % count;
        if (lists_->foldedName(row).startsWith(prefix)) {
            setCursor(lists_->id(row));
            return true;
        }
    }
    return false;
}

// Undoes one thing per call: selection mode first, the cursor at the next call. False means there
// was nothing to undo.
bool LibraryBrowser::handleEscape() {
    if (state_.selectionMode) {
        setSelectionMode(false);
        return true;
    }
    if (state_.cursor) {
        setCursor(std::nullopt);
        return true;
    }
    return false;
}

void LibraryBrowser::openMatchingFolder(const VaultFolder& folder) {
    // One edit for all three fields: the lists are asked for once, for the opened folder, and not
    // also for the old place without its search text.
    change([&](BrowserState& state) {
        state.cursor = folder.id;
        state.searchText.clear();
        state.filter = LibraryFilter::folder(folder.id);
    });
}

void LibraryBrowser::folderCellClicked(const VaultFolder& folder) {
    change([&](BrowserState& state) {
        state.cursor = folder.id;
        // In the Trash a click only moves the cursor.
        if (!state.filter.isTrash())
            state.filter = LibraryFilter::folder(folder.id);
    });
}

void LibraryBrowser::activateItem(const VaultItem& item) {
    // The toggle is written out here, so that the cursor and the selection change in one edit with
    // one round of signals.
    change([&](BrowserState& state) {
        state.cursor = item.id;
        if (state.selectionMode) {
            if (!state.selectedIDs.remove(item.id))
                state.selectedIDs.insert(item.id);
        } else {
            state.selection = item;
        }
    });
}

void LibraryBrowser::openFolder(const VaultFolder& folder) {
    setFilter(LibraryFilter::folder(folder.id));
}

void LibraryBrowser::putBackFolder(const VaultFolder& folder) {
    if (model_.isVaultOpen())
        model_.putBackFolders({folder});
}

// ---- Content area ----

QFuture<bool> LibraryBrowser::putBackAll() {
    if (!model_.isVaultOpen())
        return Futures::ready(false);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    // The model outlives this browser (a lock closes it); the items follow their folders in any case, and
    // find the vault gone after a lock.
    VaultViewModel* model = &model_;
    Futures::whenDone(model_.putBackFolders(model_.trashedFolders()), model, [model, promise](bool folders) {
        // What is still in the trash once the folders came back: items filed in them came back with them.
        const std::optional<QString> folderFailures = model->errorMessage();
        Futures::whenDone(model->putBackItems(model->trashedItems()), model,
                          [model, promise, folders, folderFailures](bool items) {
                              // One error text: the folders' failures stay readable beside the items' own.
                              if (!items && !folders && folderFailures && model->errorMessage() &&
                                  *model->errorMessage() != *folderFailures)
                                  model->setErrorMessage(*folderFailures + u'\n' + *model->errorMessage());
                              // The result comes only after both steps and is true only if both
                              // succeeded.
                              promise->addResult(folders && items);
                              promise->finish();
                          });
    });
    return promise->future();
}

QFuture<bool> LibraryBrowser::renameItem(const VaultItem& item, const QString& name) {
    return model_.renameItem(item.id, name);
}

QFuture<bool> LibraryBrowser::deletePermanently() {
    // Copied before the next line clears the field it comes from.
    const std::optional<VaultItem> item = state_.confirmingDelete;
    setConfirmingDelete(std::nullopt);
    return item ? model_.deleteItemPermanently(*item) : Futures::ready(false);
}

void LibraryBrowser::cancelDelete() {
    setConfirmingDelete(std::nullopt);
}

// The set has no order and may hold ids that are no longer live items. Those are dropped, and the
// rest follow the library's order: positions 7, -1 and 2 give the items at 2 and 7.
QList<VaultItem> LibraryBrowser::itemsToTrash() const {
    const LibrarySnapshot& library = *model_.library();
    QList<qsizetype> positions;
    for (const QString& id : state_.selectedIDs) {
        const qsizetype position = library.itemPosition(id);
        if (position >= 0)
            positions.append(position);
    }
    std::sort(positions.begin(), positions.end());
    QList<VaultItem> items;
    for (qsizetype position : positions)
        items.append(library.items[position]);
    return items;
}

QString LibraryBrowser::bulkTrashTitle(qsizetype count) {
    return tr("Move %n selected file(s) to the Trash?", nullptr, int(count));
}

void LibraryBrowser::requestBulkTrash() {
    // Selected ids that are no longer live items would not move: the question counts only what will, and
    // is not asked when nothing would.
    if (itemsToTrash().isEmpty())
        return;
    change([](BrowserState& state) { state.confirmingBulkDelete = true; });
}

QFuture<bool> LibraryBrowser::trashSelectedItems() {
    // Collected before the edit: leaving selection mode empties the selected ids, and nothing
    // would be moved.
    const QList<VaultItem> items = itemsToTrash();
    change([](BrowserState& state) {
        state.confirmingBulkDelete = false;
        state.selectionMode = false;
    });
    return items.isEmpty() ? Futures::ready(false) : model_.moveToTrash(items);
}

void LibraryBrowser::cancelBulkTrash() {
    change([](BrowserState& state) { state.confirmingBulkDelete = false; });
}

void LibraryBrowser::importDropped(const QStringList& paths) {
    if (!paths.isEmpty())
        model_.importItems(paths);
}

void LibraryBrowser::importStaged(const QStringList& paths, const std::optional<QString>& destination,
                                  std::function<void(const QStringList&)> discard) {
    if (paths.isEmpty())
        return;
    // The model outlives this browser (a lock closes it): the staged copies are still removed once their
    // import has taken them, and only those it took.
    continueOnMainThread(model_.importItems(paths, destination), &model_,
                         [discard = std::move(discard)](QFuture<VaultViewModel::ImportReport> finished) {
                             // A future that ended without a result has none to read; the staged
                             // copies then stay.
                             if (finished.resultCount() == 0)
                                 return;
                             const VaultViewModel::ImportReport report = finished.result();
                             // Paths that are in neither list, such as failed ones, are not
                             // discarded.
                             discard(report.imported + report.alreadyInVault);
                         });
}

void LibraryBrowser::newFolderOnRequest() {
    requestNewFolder();
}

void LibraryBrowser::showPhotoPickerOnRequest() {
    setShowPhotoPicker(true);
}

void LibraryBrowser::showCameraOnRequest() {
    if (cameraAvailable())
        setShowCamera(true);
}

// Nullopt stands for the top level, which only a folder with a parent can move to. A folder's
// present parent, the folder itself and anything below it are refused: with B inside A, moving A
// into B finds A on the path to B.
bool LibraryBrowser::canMove(const VaultFolder& folder, const std::optional<QString>& destination) const {
    if (!destination)
        return folder.parentID.has_value();
    if (*destination == folder.id || destination == folder.parentID)
        return false;
    const QList<VaultFolder> path =
        model_.isVaultOpen() ? model_.library()->folderPath(destination) : QList<VaultFolder>();
    return std::none_of(path.begin(), path.end(), [&](const VaultFolder& on) { return on.id == folder.id; });
}

namespace {

// The live items and live folders that the dropped strings name, each in the library's order; other strings
// (trashed entries, any other text) name nothing.
struct DroppedEntries {
    QList<VaultItem> items;
    QList<VaultFolder> folders;

    // The set makes a repeated id count once but has no order, so the positions are sorted before
    // the entries are copied.
    DroppedEntries(const LibrarySnapshot& library, const QStringList& ids) {
        QList<qsizetype> itemPositions;
        QList<qsizetype> folderPositions;
        for (const QString& id : QSet<QString>(ids.begin(), ids.end())) {
            if (const qsizetype at = library.itemPosition(id); at >= 0)
                itemPositions.append(at);
            else if (const qsizetype folderAt = library.folderPosition(id); folderAt >= 0)
                folderPositions.append(folderAt);
        }
        std::sort(itemPositions.begin(), itemPositions.end());
        std::sort(folderPositions.begin(), folderPositions.end());
        for (qsizetype at : itemPositions)
            items.append(library.items[at]);
        for (qsizetype at : folderPositions)
            folders.append(library.folders[at]);
    }
};

} // namespace

// Returns true as soon as something is handed to the model, before the move has finished. Folders
// that cannot go there are left out while the rest still move. The callback gets the number moved,
// or 0 when the move ends without a result.
bool LibraryBrowser::moveDropped(const QStringList& ids, const std::optional<QString>& destination,
                                 std::function<void(qsizetype moved)> moved) {
    const DroppedEntries dropped(*shownLibrary(), ids);
    QList<VaultFolder> movable;
    for (const VaultFolder& folder : dropped.folders)
        if (canMove(folder, destination))
            movable.append(folder);
    if (dropped.items.isEmpty() && movable.isEmpty())
        return false;
    QFuture<qsizetype> done = model_.moveEntries(dropped.items, movable, destination);
    if (moved)
        continueOnMainThread(done, this, [moved = std::move(moved)](QFuture<qsizetype> finished) {
            moved(finished.resultCount() > 0 ? finished.result() : 0);
        });
    return true;
}

// Items go at once, and so do empty folders; folders with contents are asked about one at a time.
// Dropping the filled folders A and B opens the question for A and queues B. The return value is
// true for a queued folder too.
bool LibraryBrowser::dropOnTrash(const QStringList& ids) {
    const DroppedEntries dropped(*shownLibrary(), ids);
    if (!dropped.items.isEmpty())
        model_.moveToTrash(dropped.items);
    for (const VaultFolder& folder : dropped.folders) {
        // Read again for each folder, because moveFolderToTrash() may have opened a question in
        // the pass before.
        if (state_.trashingFolder && folderHasContents(folder))
            trashQueue_.append(folder);
        else
            moveFolderToTrash(folder);
    }
    return !dropped.items.isEmpty() || !dropped.folders.isEmpty();
}

void LibraryBrowser::askNextTrashFolder() {
    // Checked again because this runs from a timer, after the state may have changed. The loop
    // passes over folders that have gone and stops when one opens a question or a trashing is
    // under way.
    while (!state_.trashingFolder && trashingFolders_ == 0 && !trashQueue_.isEmpty()) {
        const VaultFolder waiting = trashQueue_.takeFirst();
        // Asked about as it is now: it may have gone (trashed with the previous one) or changed meanwhile.
        const qsizetype at = model_.isVaultOpen() ? model_.library()->folderPosition(waiting.id) : -1;
        if (at >= 0)
            moveFolderToTrash(model_.library()->folders[at]);
    }
}

void LibraryBrowser::setDropTargetFolder(const std::optional<QString>& folderId) {
    // A drag reports the same target over and over; the check spares change() its copy of the
    // state and its list update.
    if (state_.dropTargetFolderID != folderId)
        change([&](BrowserState& state) { state.dropTargetFolderID = folderId; });
}

// ---- Toolbar, selection mode and keyboard shortcuts ----

void LibraryBrowser::selectAllVisibleItems() {
    QSet<QString> ids;
    const qsizetype end = lists_->size();
    ids.reserve(lists_->visibleItems().size());
    // Items take up the last rows, after the folders: with 10 rows and 7 items, rows 3 to 9 are
    // taken.
    for (qsizetype row = end - lists_->visibleItems().size(); row < end; ++row)
        ids.insert(lists_->id(row));
    // Has an effect only in selection mode; outside it change() clears the ids again.
    change([&](BrowserState& state) { state.selectedIDs = std::move(ids); });
}

void LibraryBrowser::moveSelectedItems() {
    // Takes only the selected ids that are still live items, in the library's order.
    setMovingItems(itemsToTrash());
}

void LibraryBrowser::endSelectionMode() {
    setSelectionMode(false);
}

void LibraryBrowser::requestNewFolder() {
    change([](BrowserState& state) {
        NewFolderRequest request;
        // With no folder open the request has no parent.
        request.parent = state.filter.folderId();
        state.creatingFolderIn = request;
    });
}

void LibraryBrowser::openParentFolder() {
    const std::optional<QString> open = state_.filter.folderId();
    if (!open)
        return;
    const LibrarySnapshot& library = *model_.library();
    const qsizetype position = library.folderPosition(*open);
    // A folder that is no longer in the snapshot is treated like one without a parent.
    const std::optional<QString> parent = position >= 0 ? library.folders[position].parentID : std::nullopt;
    change([&](BrowserState& state) {
        state.filter = LibraryFilter::folder(parent);
        // The cursor goes to the folder just left, so that it is marked among its siblings.
        state.cursor = *open;
    });
}

void LibraryBrowser::requestEmptyTrash() {
    setConfirmingEmptyTrash(true);
}

bool LibraryBrowser::trashIsEmpty() const {
    return model_.trashedItems().isEmpty() && model_.trashedFolders().isEmpty();
}

void LibraryBrowser::setShowSettings(bool show) {
    change([&](BrowserState& state) { state.showSettings = show; });
}

void LibraryBrowser::focusSearch() {
    change([](BrowserState& state) { state.searchFocused = true; });
    // Also when the flag was set already: the field may have lost the focus without telling.
    Q_EMIT searchFocusedChanged();
}

void LibraryBrowser::setSearchFocused(bool focused) {
    // change() does not compare this flag, so the signal is sent here, and only for a real change.
    if (state_.searchFocused == focused)
        return;
    change([&](BrowserState& state) { state.searchFocused = focused; });
    Q_EMIT searchFocusedChanged();
}
