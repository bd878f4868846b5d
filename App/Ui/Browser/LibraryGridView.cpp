#include "LibraryGridView.h"

#include "LibraryBrowser.h"
#include "LibraryGridModel.h"
#include "PlainTileDelegate.h"
#include "VaultViewModel.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <cmath>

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
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFrameShape(QFrame::NoFrame);
    // The margins around the viewport are part of the grid's area.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A scroll bar that comes and goes would change the width, and with it the columns, while scrolling.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSpacing(0);
    // One point less on the right: the view wraps a row whose cells would fill it exactly.
    setViewportMargins(edgeMargin, edgeMargin, edgeMargin - 1, edgeMargin);
    setItemDelegate(new PlainTileDelegate(this));
    setModel(model_);
    model_->setRowInView(
        [this](int row) { return viewport()->rect().intersects(visualRect(model_->index(row))); });
    connect(this, &QListView::clicked, this, &LibraryGridView::tileClicked);
    connect(&browser_, &LibraryBrowser::cursorChanged, this, [this] { scrollToCursor(); });
    updateColumns();
}

void LibraryGridView::setTileDelegate(QStyledItemDelegate* delegate) {
    setItemDelegate(delegate);
}

int LibraryGridView::measuredWidth() const {
    return viewport()->width() + 2 * edgeMargin - 1;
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
    const QSize grid(tileWidth + 2 * PlainTileDelegate::cellInset,
                     tileWidth * 3 / 4 + textHeight + 2 * PlainTileDelegate::cellInset);
    if (gridSize() != grid)
        setGridSize(grid);
    browser_.setGridColumns(columns);
}

void LibraryGridView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    updateColumns();
}

void LibraryGridView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
}

void LibraryGridView::keyboardSearch(const QString&) {
    // Type-to-select is the browser's own (keyPressEvent).
}

void LibraryGridView::keyPressEvent(QKeyEvent* event) {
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

QMenu* LibraryGridView::folderMenu(int row, QWidget* parent) {
    const VisibleLists& lists = browser_.lists();
    if (row < 0 || row >= lists.size() || lists.kind(row) != VisibleLists::Kind::folder)
        return nullptr;
    const VaultFolder folder = lists.folder(row);
    auto* menu = new QMenu(parent);
    LibraryBrowser* browser = &browser_;
    if (lists.inTrash()) {
        menu->addAction(tr("Put Back"), browser, [browser, folder] { browser->putBackFolder(folder); });
        return menu;
    }
    menu->addAction(tr("Open"), browser, [browser, folder] { browser->openFolder(folder); });
    menu->addAction(tr("Rename…"), browser, [browser, folder] { browser->setRenamingFolder(folder); });
    menu->addAction(tr("Move to…"), browser, [browser, folder] { browser->setMovingFolder(folder); });
    // The export panel comes with the item and folder actions; the entry is there for it.
    QAction* exportFolder = menu->addAction(tr("Export Folder…"));
    exportFolder->setEnabled(false);
    menu->addSeparator();
    menu->addAction(tr("Move to Trash"), browser, [browser, folder] { browser->moveFolderToTrash(folder); });
    return menu;
}

void LibraryGridView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    if (QMenu* menu = folderMenu(index.row(), this)) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
}
