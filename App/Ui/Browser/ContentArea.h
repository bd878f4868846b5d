#pragma once

#include <QWidget>

class BreadcrumbBar;
class ContentUnavailableView;
class EmptyVaultState;
class LibraryBrowser;
class LibraryGridView;
class LibraryListView;
class QStackedWidget;
class TrashHeader;

// The library window's detail column, top to bottom: the breadcrumbs while a folder or Home is shown
// without a search, the Trash header while the Trash holds items, and the main content: the grid or the
// list (by the model's layout) when there is something to show, else the state that says why not (an
// empty Trash, an empty vault, an empty place, a search without matches). The watermark lies behind all of
// it.
class ContentArea : public QWidget {
    Q_OBJECT
public:
    enum class Page { grid, list, emptyTrash, emptyVault, nothingIn, noMatches };

    explicit ContentArea(LibraryBrowser& browser, QWidget* parent = nullptr);

    // What the main content is for the browser's state and the library it shows.
    static Page pageFor(const LibraryBrowser& browser);
    // The symbol and title of the states that are not the empty vault.
    static QString symbolOf(Page page);
    static QString titleOf(Page page, const LibraryBrowser& browser);

    Page page() const { return page_; }
    LibraryGridView* grid() const { return grid_; }
    LibraryListView* list() const { return list_; }
    BreadcrumbBar* breadcrumbs() const { return breadcrumbs_; }
    TrashHeader* trashHeader() const { return trashHeader_; }
    EmptyVaultState* emptyVault() const { return emptyVault_; }
    ContentUnavailableView* unavailable() const { return unavailable_; }

private:
    void follow();

    LibraryBrowser& browser_;
    BreadcrumbBar* breadcrumbs_;
    TrashHeader* trashHeader_;
    QStackedWidget* stack_;
    LibraryGridView* grid_;
    LibraryListView* list_;
    ContentUnavailableView* unavailable_;
    EmptyVaultState* emptyVault_;
    Page page_ = Page::grid;
};
