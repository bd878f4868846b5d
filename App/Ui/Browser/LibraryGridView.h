#pragma once

#include "CentredScroll.h"

#include <QListView>
#include <QPointer>

class ItemCellDelegate;
#include <optional>

class LibraryBrowser;
class LibraryGridModel;
class QMenu;
class QPropertyAnimation;

// The library grid: the browser's entries as tiles in rows of as many adaptive columns as the width allows
// (at least 132 wide, 20 apart, 20 of padding). One model/view over the browser's lists: no widget per tile,
// and tiles painted only as they scroll into view. It owns the browser's keys while it has the focus, keeps
// the cursor in view and tells the browser how many columns it shows. Its current index is the keyboard
// cursor and its selection the browser's selection, so that assistive technologies follow both; the view
// itself never changes either. The Menu key and Shift+F10 open the cursor's menu.
class LibraryGridView : public QListView {
    Q_OBJECT
public:
    explicit LibraryGridView(LibraryBrowser& browser, QWidget* parent = nullptr);

    LibraryGridModel* gridModel() const { return model_; }
    ItemCellDelegate* tileDelegate() const { return delegate_; }

    // The tile's menu, as the grid builds it for a right-click: the folder menu or the item menu (none for
    // a search result).
    QMenu* contextMenu(int row, QWidget* parent);

    // The folder a drop of ids on this tile files them into: a folder tile's, outside the Trash and not a
    // search result.
    std::optional<QString> dropFolderAt(const QModelIndex& index) const;

    // The width the columns are counted from: the grid area inside the scroll bar.
    int measuredWidth() const;

    static constexpr int scrollMilliseconds = CentredScroll::milliseconds;
    // Space between a tile and its grid cell on each side: half the grid's spacing.
    static constexpr int cellInset = 10;
    // How long a painted tile must stay in view before its thumbnail is asked for.
    static constexpr int thumbnailDelayMilliseconds = 40;
    // Around the viewport: the grid's padding less the cells' own inset.
    static constexpr int edgeMargin = 10;

protected:
    // The browser decides what is selected, never a click or a key.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // ---- Dragging tiles out as ids, and ids onto folder tiles ----
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void updateColumns();
    void scrollToCursor();
    QModelIndex cursorIndex() const;
    void showCursor();
    void showSelection();
    void tileClicked(const QModelIndex& index);

    LibraryBrowser& browser_;
    LibraryGridModel* model_;
    ItemCellDelegate* delegate_ = nullptr;
    QPointer<QPropertyAnimation> scrolling_;
    // Where a press that may become a drag began, and on which tile.
    std::optional<QPoint> pressedAt_;
    int pressedRow_ = -1;
};
