#pragma once

#include <QWidget>

class BrowserSheets;
class ContentArea;
class DropHighlight;
class LibrarySidebar;
class LibraryBrowser;
class LibraryGridView;
class LibraryToolbar;
class BrowserShortcuts;
class ToolbarSheets;
class QLineEdit;
class QSplitter;
class VaultViewModel;

// The main window's content while the vault is unlocked: the toolbar with the search field, the sidebar
// column of filters and the detail column with the content area, the drop highlight over it while files are
// dragged in, and the confirmations the browser's state asks for. Built afresh on every unlock.
class LibraryWindow : public QWidget {
    Q_OBJECT
public:
    explicit LibraryWindow(VaultViewModel& model, QWidget* parent = nullptr);

    LibraryBrowser& browser() const { return *browser_; }
    LibraryGridView* grid() const { return grid_; }
    LibrarySidebar* sidebar() const { return sidebar_; }
    // The detail column's content: breadcrumbs, Trash header and the grid, the list or an empty state.
    ContentArea* contentArea() const { return content_; }
    QLineEdit* searchField() const;
    LibraryToolbar* toolbar() const { return toolbar_; }
    BrowserShortcuts* shortcuts() const { return shortcuts_; }
    ToolbarSheets* toolbarSheets() const { return toolbarSheets_; }
    QWidget* detailColumn() const { return detail_; }
    DropHighlight* dropHighlight() const { return highlight_; }
    // The item and folder sheets and the Trash confirmations.
    BrowserSheets& sheets() const { return *sheets_; }

    static QString searchPrompt();
    static QString deleteQuestion();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncPresentations();
    void askDelete();
    void askBulkTrash();

    LibraryBrowser* browser_;
    LibraryToolbar* toolbar_;
    BrowserShortcuts* shortcuts_;
    ToolbarSheets* toolbarSheets_;
    QSplitter* splitter_;
    LibrarySidebar* sidebar_;
    QWidget* detail_;
    ContentArea* content_;
    LibraryGridView* grid_;
    DropHighlight* highlight_;
    BrowserSheets* sheets_;
    bool askingDelete_ = false;
    bool askingBulkTrash_ = false;
};
