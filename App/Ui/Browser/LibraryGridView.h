#pragma once

#include "CentredScroll.h"

#include <QListView>
#include <QPointer>

class LibraryBrowser;
class LibraryGridModel;
class QMenu;
class QPropertyAnimation;
class QStyledItemDelegate;

// The library grid: the browser's entries as tiles in rows of as many adaptive columns as the width allows
// (at least 132 wide, 20 apart, 20 of padding). One model/view over the browser's lists: no widget per tile,
// and tiles painted only as they scroll into view. It owns the browser's keys while it has the focus, keeps
// the cursor in view and tells the browser how many columns it shows.
class LibraryGridView : public QListView {
    Q_OBJECT
public:
    explicit LibraryGridView(LibraryBrowser& browser, QWidget* parent = nullptr);

    LibraryGridModel* gridModel() const { return model_; }
    // The tile painter; the item views' cell replaces the plain one.
    void setTileDelegate(QStyledItemDelegate* delegate);

    // The folder tile's menu, as the grid builds it for a right-click (none for a search result).
    QMenu* folderMenu(int row, QWidget* parent);

    // The width the columns are counted from: the grid area inside the scroll bar.
    int measuredWidth() const;

    // Height of a tile below its picture.
    static constexpr int textHeight = 40;
    static constexpr int scrollMilliseconds = CentredScroll::milliseconds;
    // Around the viewport: the grid's padding less the cells' own inset.
    static constexpr int edgeMargin = 10;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void updateColumns();
    void scrollToCursor();
    void tileClicked(const QModelIndex& index);

    LibraryBrowser& browser_;
    LibraryGridModel* model_;
    QPointer<QPropertyAnimation> scrolling_;
};
