#include "LibraryGridView.h"

#include "ContextMenuKeys.h"
#include "EntryActions.h"
#include "FileDrop.h"
#include "ItemCellDelegate.h"
#include "LibraryBrowser.h"
#include "LibraryGridModel.h"
#include "TileDrag.h"
#include "VaultViewModel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStyle>

#include "TilePainter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The arrow keys, Home and End, and the key each moves the cursor by.
std::optional<GridCursor::Move> cursorMoveOf(int key) {
    switch (key) {
    case Qt::Key_Left:
        return GridCursor::Move::left;
    case Qt::Key_Right:
        return GridCursor::Move::right;
    case Qt::Key_Up:
        return GridCursor::Move::up;
    case Qt::Key_Down:
        return GridCursor::Move::down;
    case Qt::Key_Home:
        return GridCursor::Move::first;
    case Qt::Key_End:
        return GridCursor::Move::last;
    default:
        return std::nullopt;
    }
}

// Letters and digits of any script, with their combining marks.
bool isAlphanumeric(const QString& text) {
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(),
                                          [](QChar c) { return c.isLetterOrNumber() || c.isMark(); });
}

} // namespace

LibraryGridView::LibraryGridView(LibraryBrowser& browser, QWidget* parent)
    : QListView(parent), browser_(browser), model_(new LibraryGridModel(browser, this)) {
    setObjectName(QStringLiteral("library-grid"));
    // Rows of tiles as a list that flows left to right and wraps: with cells of one size its layout is a
    // position per row, made in one pass, where the icon mode places every tile in a spatial tree, which
    // costs a frame or more for every reset of tens of thousands of entries.
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    setAccessibleName(tr("Library contents"));
    // Several tiles may be selected at once; which ones is the browser's (selectionCommand).
    setSelectionMode(QAbstractItemView::MultiSelection);
    // Following the cursor is the browser's animated scroll, not the view's jump to its current index.
    setAutoScroll(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFrameShape(QFrame::NoFrame);
    // The content area's ground, with its watermark, shows through the grid and its margins.
    viewport()->setAutoFillBackground(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The scroll bar shows only when there is something to scroll; the columns are counted as if it always
    // did (measuredWidth), so that its coming and going never changes them.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSpacing(0);
    // One point less on the right: the view wraps a row whose cells would fill it exactly.
    setViewportMargins(edgeMargin, edgeMargin, edgeMargin - 1, edgeMargin);
    // Tiles are dragged out by hand (the view's own dragging would carry its selection, not the pressed
    // tile).
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setModel(model_);
    delegate_ = new ItemCellDelegate(browser_.model(), this);
    // Scrolling past thousands of tiles asks for none of their thumbnails.
    delegate_->setThumbnailDelay(thumbnailDelayMilliseconds);
    setItemDelegate(delegate_);
    connect(this, &QListView::clicked, this, &LibraryGridView::tileClicked);
    connect(&browser_, &LibraryBrowser::cursorChanged, this, [this] {
        showCursor();
        scrollToCursor();
    });
    connect(&browser_, &LibraryBrowser::selectionChanged, this, &LibraryGridView::showSelection);
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        showCursor();
        showSelection();
    });
    updateColumns();
}

int LibraryGridView::measuredWidth() const {
    const int bar = verticalScrollBar()->isVisibleTo(this)
                        ? 0
                        : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    return viewport()->width() - bar + 2 * edgeMargin - 1;
}

QItemSelectionModel::SelectionFlags LibraryGridView::selectionCommand(const QModelIndex&,
                                                                      const QEvent*) const {
    return QItemSelectionModel::NoUpdate;
}

QModelIndex LibraryGridView::cursorIndex() const {
    const std::optional<QString>& cursor = browser_.state().cursor;
    const qsizetype row = cursor ? browser_.lists().rowOf(*cursor) : -1;
    return row >= 0 ? model_->index(int(row)) : QModelIndex();
}

void LibraryGridView::showCursor() {
    const QModelIndex index = cursorIndex();
    if (selectionModel()->currentIndex() != index)
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void LibraryGridView::showSelection() {
    const VisibleLists& lists = browser_.lists();
    std::vector<int> rows;
    for (const QString& id : browser_.state().selectedIDs)
        if (const qsizetype row = lists.rowOf(id); row >= 0)
            rows.push_back(int(row));
    std::sort(rows.begin(), rows.end());
    // Runs of neighbouring tiles as one range each: Select All is one range, not thousands.
    QItemSelection selection;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t end = i;
        while (end + 1 < rows.size() && rows[end + 1] == rows[end] + 1)
            ++end;
        selection.select(model_->index(rows[i]), model_->index(rows[end]));
        i = end + 1;
    }
    if (selectionModel()->selection() != selection)
        selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void LibraryGridView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // Taking the focus makes the view's first tile its current one; the current tile is the cursor's alone.
    showCursor();
}

void LibraryGridView::updateColumns() {
    // The grid's padding is shared out: the cells' own inset (half the spacing) plus a margin around the
    // viewport, so that the columns counted here are the columns laid out.
    const double width = measuredWidth();
    const qsizetype columns =
        GridCursor::columns(width, GridMetrics::tileMinimumWidth, GridMetrics::spacing, GridMetrics::padding);
    const double usable = std::max(0.0, width - 2 * GridMetrics::padding);
    const int tileWidth =
        std::max(int(GridMetrics::tileMinimumWidth),
                 int(std::floor((usable - double(columns - 1) * GridMetrics::spacing) / double(columns))));
    // The cell keeps the ring's room around the tile; the rest of the spacing is the grid's.
    const QSize cell = TilePainter::cellSize(tileWidth);
    const int spare = cellInset - TilePainter::ringRoom;
    const QSize grid(cell.width() + 2 * spare, cell.height() + 2 * spare);
    if (delegate_->tileSide() != tileWidth)
        delegate_->setTileSide(tileWidth);
    if (gridSize() != grid)
        setGridSize(grid);
    browser_.setGridColumns(columns);
}

void LibraryGridView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    updateColumns();
}

void LibraryGridView::keyboardSearch(const QString&) {
    // Type-to-select is the browser's own (keyPressEvent).
}

void LibraryGridView::keyPressEvent(QKeyEvent* event) {
    if (ContextMenuKeys::request(this, event))
        return;
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        event->ignore();
        return;
    }
    const int key = event->key();
    if (const std::optional<GridCursor::Move> move = cursorMoveOf(key)) {
        browser_.moveCursor(*move);
    } else if (key == Qt::Key_Space) {
        browser_.toggleCursorItem();
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        browser_.activateCursor();
    } else if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        browser_.deleteCursorTarget();
    } else if (key == Qt::Key_Escape) {
        if (!browser_.handleEscape()) {
            event->ignore();
            return;
        }
    } else if (!event->isAutoRepeat() && isAlphanumeric(event->text())) {
        if (!browser_.selectByTypedPrefix(event->text())) {
            event->ignore();
            return;
        }
    } else {
        event->ignore();
        return;
    }
    event->accept();
}

void LibraryGridView::scrollToCursor() {
    const std::optional<QString>& cursor = browser_.state().cursor;
    if (!cursor)
        return;
    const qsizetype row = browser_.lists().rowOf(*cursor);
    if (row < 0)
        return;
    CentredScroll::scrollTo(*this, model_->index(int(row)), scrolling_);
}

void LibraryGridView::tileClicked(const QModelIndex& index) {
    const VisibleLists& lists = browser_.lists();
    if (!index.isValid() || index.row() >= lists.size())
        return;
    const int row = index.row();
    switch (lists.kind(row)) {
    case VisibleLists::Kind::matchingFolder:
        browser_.openMatchingFolder(lists.folder(row));
        break;
    case VisibleLists::Kind::folder:
        browser_.folderCellClicked(lists.folder(row));
        break;
    case VisibleLists::Kind::item:
        browser_.activateItem(lists.item(row));
        break;
    }
}

QMenu* LibraryGridView::contextMenu(int row, QWidget* parent) {
    return EntryActions::menu(browser_, row, parent);
}

void LibraryGridView::contextMenuEvent(QContextMenuEvent* event) {
    EntryActions::showMenu(browser_, *this, cursorIndex(), *event);
}

void LibraryGridView::mousePressEvent(QMouseEvent* event) {
    pressedAt_.reset();
    if (event->button() == Qt::LeftButton) {
        pressedAt_ = event->position().toPoint();
        pressedRow_ = indexAt(*pressedAt_).row();
    }
    QListView::mousePressEvent(event);
    // The press made the tile under it current; the cursor moves on the click, if one follows.
    showCursor();
}

void LibraryGridView::mouseMoveEvent(QMouseEvent* event) {
    if (pressedAt_ && event->buttons().testFlag(Qt::LeftButton) &&
        (event->position().toPoint() - *pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
        pressedAt_.reset();
        const VisibleLists& lists = browser_.lists();
        // What is in the Trash is put back, not filed.
        if (pressedRow_ >= 0 && pressedRow_ < lists.size() && !lists.inTrash()) {
            TileDrag::start(this, {lists.id(pressedRow_)});
            return;
        }
    }
    QListView::mouseMoveEvent(event);
}

std::optional<QString> LibraryGridView::dropFolderAt(const QModelIndex& index) const {
    return EntryActions::dropFolder(browser_, index);
}

void LibraryGridView::dragEnterEvent(QDragEnterEvent* event) {
    // Files from outside are left to the window, which imports them.
    if (FileDrop::libraryIds(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void LibraryGridView::dragMoveEvent(QDragMoveEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const std::optional<QString> folder = dropFolderAt(index);
    const bool takes = folder && !FileDrop::libraryIds(event->mimeData()).isEmpty();
    browser_.setDropTargetFolder(takes ? folder : std::nullopt);
    if (takes)
        event->acceptProposedAction();
    else
        event->ignore(visualRect(index));
}

void LibraryGridView::dragLeaveEvent(QDragLeaveEvent* event) {
    browser_.setDropTargetFolder(std::nullopt);
    QListView::dragLeaveEvent(event);
}

void LibraryGridView::dropEvent(QDropEvent* event) {
    browser_.setDropTargetFolder(std::nullopt);
    if (EntryActions::dropIds(browser_, indexAt(event->position().toPoint()), event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}
