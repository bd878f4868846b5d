#pragma once

#include <QPointer>
#include <QTreeView>

class LibraryBrowser;
class LibraryListModel;
class QMenu;
class QPropertyAnimation;

// The library list: the browser's entries as rows of one height, in the grid's order, over a model of the
// browser's lists (no widget per row; only the rows in view are painted). Its selected row is the keyboard
// cursor, both ways: choosing a row by mouse or by the list's own arrow keys moves the cursor, and moving
// the cursor selects its row and brings it into view. A click only moves the cursor; a double click opens a
// folder (not in the Trash) or an item (also in selection mode). Of the browser's keys it handles Space,
// Return, Backspace and Delete (the desktop's key for the Trash); Escape and typed letters go on to the
// window. The Menu key and Shift+F10 open the cursor's menu.
class LibraryListView : public QTreeView {
    Q_OBJECT
public:
    explicit LibraryListView(LibraryBrowser& browser, QWidget* parent = nullptr);

    // The row's menu, the grid's: the folder menu or the item menu.
    QMenu* contextMenuFor(int row);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Ids dragged onto a folder row are filed there; item rows take no drops. Files from outside are left
    // to the window, which imports them.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QModelIndex cursorIndex() const;
    void showCursor();
    void scrollToCursor();
    void selectionMoved();
    void rowDoubleClicked(const QModelIndex& index);

    LibraryBrowser& browser_;
    LibraryListModel* model_;
    QPointer<QPropertyAnimation> scrolling_;
    // Set while the list follows the cursor, so that its own selection change is not taken as a new cursor.
    bool followingCursor_ = false;
};
