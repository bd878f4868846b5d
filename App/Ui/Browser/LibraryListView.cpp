/*
 * Shows the library as full-width rows in a flat tree view and keeps the view's selected row and
 * the browser's cursor in step, in both directions. A user's move changes the view's selection,
 * which sets the browser's cursor; a cursor change in the browser selects and scrolls to its row.
 * A flag marks selection changes the view makes itself, so they are not sent back. The model
 * follows the browser only between the show and hide events. Activation, deletion, menus and drops
 * are handed to the browser or to EntryActions.
 */
#include "LibraryListView.h"

#include "CentredScroll.h"
#include "ContextMenuKeys.h"
#include "EntryActions.h"
#include "FileDrop.h"
#include "LibraryBrowser.h"
#include "LibraryListModel.h"
#include "LibraryRowDelegate.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

LibraryListView::LibraryListView(LibraryBrowser& browser, QWidget* parent)
    : QTreeView(parent), browser_(browser), model_(new LibraryListModel(browser, this)) {
    setObjectName(QStringLiteral("library-list"));
    setAccessibleName(tr("Library contents"));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFrameShape(QFrame::NoFrame);
    // The content area's ground, with its watermark, shows through.
    viewport()->setAutoFillBackground(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideMiddle);
    setItemDelegate(new LibraryRowDelegate(this));
    // The model must be set before the connections below: setModel gives the view a new selection
    // model, and a connection made to the earlier one would hear nothing.
    setModel(model_);
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(QHeaderView::Stretch);
    // The view starts hidden, so the model starts empty; showEvent turns it on. Doing this before
    // modelReset is connected keeps this first reset from reaching showCursor.
    model_->setLive(false);

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &LibraryListView::selectionMoved);
    connect(this, &QTreeView::doubleClicked, this, &LibraryListView::rowDoubleClicked);
    // A reset drops the view's selection, so the cursor's row is selected again after each one,
    // including the reset that setLive makes on showing.
    connect(model_, &QAbstractItemModel::modelReset, this, &LibraryListView::showCursor);
    connect(&browser_, &LibraryBrowser::cursorChanged, this, [this] {
        showCursor();
        scrollToCursor();
    });
}

void LibraryListView::showEvent(QShowEvent* event) {
    // The rows are filled in before the base class handles the show, so it already finds them,
    // with the cursor's row selected.
    model_->setLive(true);
    QTreeView::showEvent(event);
}

void LibraryListView::hideEvent(QHideEvent* event) {
    QTreeView::hideEvent(event);
    // The reset leads to showCursor, which finds no row and clears the selection. Because
    // followingCursor_ is set during that, the browser's cursor survives hiding and is selected
    // again on the next show.
    model_->setLive(false);
}

void LibraryListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // The row is the delegate's alone: no style row panel, branch or focus frame around it.
    QStyleOptionViewItem row = option;
    // The rectangle runs over the whole viewport from its left edge, whatever the option's own
    // horizontal extent, so the delegate can paint the full row.
    row.rect = QRect(0, option.rect.top(), viewport()->width(), option.rect.height());
    // Since the base class's drawRow is not called, the selected state has to be put into the
    // option here.
    row.state.setFlag(QStyle::State_Selected, selectionModel()->isSelected(index));
    itemDelegateForIndex(index)->paint(painter, row, index);
}

void LibraryListView::focusInEvent(QFocusEvent* event) {
    QTreeView::focusInEvent(event);
    // Taking the focus puts the view's current row on the first row; without a cursor there is none, so
    // that the first arrow key lands on the first row.
    if (!browser_.state().cursor)
        showCursor();
}

QModelIndex LibraryListView::cursorIndex() const {
    const std::optional<QString>& cursor = browser_.state().cursor;
    // A model that is not live has no rows, so a row found in the browser's lists would not exist
    // in it. -1 stands for no cursor, a hidden list or an id that is not listed.
    const qsizetype row = cursor && model_->isLive() ? browser_.lists().rowOf(*cursor) : -1;
    return row >= 0 ? model_->index(int(row)) : QModelIndex();
}

void LibraryListView::showCursor() {
    const QModelIndex index = cursorIndex();
    // Selection signals arrive during the calls below, so the flag has to surround them. Without
    // it, clear() would make selectionMoved set the browser's cursor to none merely because its
    // entry is not listed at present.
    followingCursor_ = true;
    if (index.isValid())
        selectionModel()->setCurrentIndex(index,
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        selectionModel()->clear();
    followingCursor_ = false;
}

void LibraryListView::scrollToCursor() {
    if (const QModelIndex index = cursorIndex(); index.isValid())
        CentredScroll::scrollTo(*this, index, scrolling_);
}

void LibraryListView::selectionMoved() {
    if (followingCursor_)
        return;
    // Selection is single and by row, so there is at most one row here, and its number is also its
    // position in the browser's lists.
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        browser_.setCursor(std::nullopt);
    else
        browser_.setCursor(browser_.lists().id(rows.first().row()));
}

void LibraryListView::rowDoubleClicked(const QModelIndex& index) {
    const VisibleLists& lists = browser_.lists();
    if (!index.isValid() || index.row() >= lists.size())
        return;
    const int row = index.row();
    // An item is opened by making it the browser's selection. Both kinds of folder row open the
    // folder, except in the Trash, where a double click on a folder does nothing.
    if (lists.kind(row) == VisibleLists::Kind::item)
        browser_.setSelection(lists.item(row));
    else if (!lists.inTrash())
        browser_.openFolder(lists.folder(row));
}

// The empty override replaces the base class's search, which would otherwise move the current row
// to a match.
void LibraryListView::keyboardSearch(const QString&) {
    // Typed letters are not the list's: they go on to the window.
}

void LibraryListView::keyPressEvent(QKeyEvent* event) {
    if (ContextMenuKeys::request(this, event))
        return;
    // Shift is not in this mask, and neither is the keypad modifier, so keypad arrows and Enter
    // work like the main ones. An ignored event goes on to the parent widget.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space:
        browser_.toggleCursorItem();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        browser_.activateCursor();
        event->accept();
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        browser_.deleteCursorTarget();
        event->accept();
        return;
    // Unlike the grid, the list does not ask the browser to handle Escape; it leaves the key to
    // its parents.
    case Qt::Key_Escape:
        event->ignore();
        return;
    // The chain is: the base class moves the selection, selectionMoved sets the browser's cursor,
    // and the browser's cursorChanged then scrolls to the row.
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        // The list moves its own selection, and with it the cursor.
        QTreeView::keyPressEvent(event);
        return;
    default:
        event->ignore();
        return;
    }
}

QMenu* LibraryListView::contextMenuFor(int row) {
    return EntryActions::menu(browser_, row, this);
}

void LibraryListView::contextMenuEvent(QContextMenuEvent* event) {
    EntryActions::showMenu(browser_, *this, cursorIndex(), *event);
}

void LibraryListView::dragEnterEvent(QDragEnterEvent* event) {
    // A drag without library ids, such as files from outside, is ignored here and so offered to
    // the parent widget.
    if (FileDrop::libraryIds(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void LibraryListView::dragMoveEvent(QDragMoveEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Checked on every move, since the answer changes with the row under the pointer: it must be a
    // folder that takes drops, and the drag must carry ids.
    if (EntryActions::dropFolder(browser_, index) && !FileDrop::libraryIds(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void LibraryListView::dropEvent(QDropEvent* event) {
    // The target is looked up again from the drop position, and the action is accepted only if
    // dropIds reports success.
    if (EntryActions::dropIds(browser_, indexAt(event->position().toPoint()), event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}
