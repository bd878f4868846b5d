#pragma once

#include <QListView>

class LibraryBrowser;
class QMenu;
class SidebarModel;

// The sidebar's list: its current row is the browser's filter both ways. Folder rows are dragged out as
// their ids; drags of ids are dropped onto folder rows and Home (filed there) and onto the Trash. Drags of
// files from outside are left to the window, which imports them. The Menu key and Shift+F10 open the current
// row's menu.
class SidebarListView : public QListView {
    Q_OBJECT
public:
    SidebarListView(LibraryBrowser& browser, SidebarModel& model, QWidget* parent = nullptr);

    SidebarModel& sidebarModel() const { return model_; }
    // The index of the row that shows a filter; invalid when none does.
    QModelIndex indexFor(const struct LibraryFilter& filter) const;
    // The same as dropping the ids on a row, as a drag ends there; true when the drop is taken.
    bool dropIds(const QModelIndex& index, const QStringList& ids);
    // A folder row's menu, as a right-click shows it; none on the other rows.
    QMenu* contextMenu(const QModelIndex& index, QWidget* parent);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions) override;

private:
    void followFilter();

    LibraryBrowser& browser_;
    SidebarModel& model_;
    bool following_ = false;
};
