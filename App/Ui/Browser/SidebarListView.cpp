/*
 * Ties a list of sidebar rows to the browser's filter and handles drags of library ids. A newly
 * current row sets the filter, and a filter change or model reset moves the current row through
 * followFilter; the following_ flag stops that second path from setting the filter again. During a
 * drag the hovered folder is reported to the browser as the drop target, and cleared on leave and
 * on drop. Drops go through dropIds, which picks the browser call by the row's kind.
 */
#include "SidebarListView.h"

#include "ContextMenuKeys.h"
#include "FileDrop.h"
#include "FolderActions.h"
#include "LibraryBrowser.h"
#include "ModalSession.h"
#include "SidebarDelegate.h"
#include "SidebarModel.h"
#include "TileDrag.h"
#include "VaultViewModel.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>

SidebarListView::SidebarListView(LibraryBrowser& browser, SidebarModel& model, QWidget* parent)
    : QListView(parent), browser_(browser), model_(model) {
    setObjectName(QStringLiteral("library-sidebar-list"));
    setAccessibleName(tr("Sidebar"));
    // The model must be set before the connections below. setModel creates the selection model
    // they use, and connects the view's own reset first, so followFilter restores the row after
    // that reset has cleared it.
    setModel(&model_);
    setItemDelegate(new SidebarDelegate(this));
    // Holds because SidebarDelegate gives all rows the same size.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Drops land on rows, not between them, so an insertion line would mislead.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    viewport()->setAutoFillBackground(false);
    connect(&model_, &QAbstractItemModel::modelReset, this, &SidebarListView::followFilter);
    connect(&browser_, &LibraryBrowser::filterChanged, this, &SidebarListView::followFilter);
    // Rows that cannot be selected leave the filter as it is, even if they become current.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!following_ && current.isValid() && model_.flags(current).testFlag(Qt::ItemIsSelectable))
                    browser_.setFilter(model_.row(current.row()).filter);
            });
    followFilter();
}

QModelIndex SidebarListView::indexFor(const LibraryFilter& filter) const {
    const int row = model_.rowOf(filter);
    return row < 0 ? QModelIndex() : model_.index(row);
}

void SidebarListView::followFilter() {
    following_ = true;
    const QModelIndex index = indexFor(browser_.state().filter);
    if (index.isValid()) {
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        // clearSelection leaves the current index in place, so it is reset as well. Otherwise a
        // click on the old row would not count as a change and its filter would not be set.
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    following_ = false;
}

// The result is what the browser answers, or false for an invalid index, an empty id list or a row
// that takes no drops.
bool SidebarListView::dropIds(const QModelIndex& index, const QStringList& ids) {
    if (!index.isValid() || ids.isEmpty())
        return false;
    const SidebarModel::Row& row = model_.row(index.row());
    switch (SidebarModel::dropKind(row)) {
    case SidebarModel::DropKind::folder:
        return browser_.moveDropped(ids, row.filter.folderId());
    case SidebarModel::DropKind::trash:
        return browser_.dropOnTrash(ids);
    case SidebarModel::DropKind::none:
        break;
    }
    return false;
}

// An ignored drag is offered to the parent widgets, which lets LibraryWindow take outside files. A
// drag with ids is accepted over any row, because the rows are judged in the move events that
// follow.
void SidebarListView::dragEnterEvent(QDragEnterEvent* event) {
    if (FileDrop::libraryIds(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void SidebarListView::dragMoveEvent(QDragMoveEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool target = index.isValid() && !FileDrop::libraryIds(event->mimeData()).isEmpty() &&
                        SidebarModel::dropKind(model_.row(index.row())) != SidebarModel::DropKind::none;
    // Taking a drop and being marked as its target are separate: over the Trash the drag is
    // accepted, but no folder is set.
    const bool folderRow = target && model_.row(index.row()).kind == SidebarModel::RowKind::folder;
    browser_.setDropTargetFolder(folderRow ? model_.row(index.row()).filter.folderId() : std::nullopt);
    // The refusal carries the row's rectangle, so Qt may skip further move events until the
    // pointer leaves that row.
    if (target)
        event->acceptProposedAction();
    else
        event->ignore(visualRect(index));
}

void SidebarListView::dragLeaveEvent(QDragLeaveEvent* event) {
    browser_.setDropTargetFolder(std::nullopt);
    event->accept();
}

void SidebarListView::dropEvent(QDropEvent* event) {
    // No leave event follows a drop, so the mark has to be cleared here, whether or not the drop
    // is taken.
    browser_.setDropTargetFolder(std::nullopt);
    if (dropIds(indexAt(event->position().toPoint()), FileDrop::libraryIds(event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarListView::startDrag(Qt::DropActions) {
    // A press makes its row the current one; the row travels as its id and nothing leaves the list.
    const QModelIndex dragged = currentIndex();
    // Rows other than folders start no drag. The id is dereferenced directly, so a folder row's
    // filter must hold one.
    if (dragged.isValid() && model_.row(dragged.row()).kind == SidebarModel::RowKind::folder)
        TileDrag::start(this, {*model_.row(dragged.row()).filter.folderId()});
}

QMenu* SidebarListView::contextMenu(const QModelIndex& index, QWidget* parent) {
    if (index.data(SidebarModel::KindRole).toInt() != int(SidebarModel::RowKind::folder))
        return nullptr;
    const LibrarySnapshot& library = *browser_.model().library();
    // The row's id is looked up in the current snapshot; a folder no longer there gives a negative
    // position and no menu.
    const qsizetype position = library.folderPosition(index.data(SidebarModel::IdRole).toString());
    if (position < 0)
        return nullptr;
    return FolderActions::sidebarFolderMenu(browser_, library.folders[position], parent);
}

void SidebarListView::contextMenuEvent(QContextMenuEvent* event) {
    // From the keyboard the menu is the current row's, at the row, wherever the mouse pointer is.
    const bool fromKeyboard = event->reason() == QContextMenuEvent::Keyboard;
    const QModelIndex index = fromKeyboard ? currentIndex() : indexAt(event->pos());
    const QPoint at = fromKeyboard ? viewport()->mapToGlobal(visualRect(index).center()) : event->globalPos();
    // Where contextMenu returns null, nothing opens.
    if (QMenu* menu = contextMenu(index, this))
        ModalSession::popup(menu, at);
}

// Menu keys are tried first. Other keys go to QListView, whose arrow keys move the current row and
// with it the filter.
void SidebarListView::keyPressEvent(QKeyEvent* event) {
    if (ContextMenuKeys::request(this, event))
        return;
    QListView::keyPressEvent(event);
}
