/*
 * Decides what the main part of the window shows and switches to it. follow() is the one path for
 * this: it runs at the end of construction and after a change of the lists, the search text or the
 * layout, shows or hides the two header bars, and asks pageFor() for the page. Six page values
 * share four widgets, as the three without content, other than the empty vault, reuse one view
 * with a different symbol and title.
 */
#include "ContentArea.h"

#include "BreadcrumbBar.h"
#include "ContentUnavailableView.h"
#include "EditionWatermark.h"
#include "EmptyVaultState.h"
#include "LibraryBrowser.h"
#include "LibraryGridView.h"
#include "LibraryListView.h"
#include "TrashHeader.h"
#include "VaultViewModel.h"

#include <QStackedWidget>
#include <QVBoxLayout>

ContentArea::ContentArea(LibraryBrowser& browser, QWidget* parent) : QWidget(parent), browser_(browser) {
    setObjectName(QStringLiteral("content-area"));
    // One ground under the bars, the grid, the list and the empty states, with the watermark on it: they
    // draw no ground of their own.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    EditionWatermark::attach(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    breadcrumbs_ = new BreadcrumbBar(browser_, this);
    column->addWidget(breadcrumbs_);
    trashHeader_ = new TrashHeader(browser_, this);
    column->addWidget(trashHeader_);
    stack_ = new QStackedWidget(this);
    grid_ = new LibraryGridView(browser_, stack_);
    list_ = new LibraryListView(browser_, stack_);
    unavailable_ = new ContentUnavailableView(QString(), QString(), stack_);
    unavailable_->setObjectName(QStringLiteral("content-unavailable"));
    emptyVault_ = new EmptyVaultState(browser_, stack_);
    for (QWidget* page : {static_cast<QWidget*>(grid_), static_cast<QWidget*>(list_),
                          static_cast<QWidget*>(unavailable_), static_cast<QWidget*>(emptyVault_)})
        stack_->addWidget(page);
    column->addWidget(stack_, 1);

    connect(&browser_, &LibraryBrowser::listsChanged, this, &ContentArea::follow);
    connect(&browser_, &LibraryBrowser::searchTextChanged, this, &ContentArea::follow);
    connect(&browser_.model(), &VaultViewModel::layoutChanged, this, &ContentArea::follow);
    connect(&browser_.model(), &VaultViewModel::configurationChanged, trashHeader_, &TrashHeader::follow);
    follow();
}

// The order of the tests matters. The Trash comes first, so a vault with nothing but trashed
// entries still shows them there. The whole library is tested next, so an empty vault gives
// emptyVault even with a search typed. After that, empty lists mean nothingIn without a search and
// noMatches with one; a single blank counts as a search.
ContentArea::Page ContentArea::pageFor(const LibraryBrowser& browser) {
    const VisibleLists& lists = browser.lists();
    const LibrarySnapshot& library = lists.library();
    const Page layout = browser.model().layout() == BrowseLayout::list ? Page::list : Page::grid;
    // Trashed folders count here too: one trashed folder and no items gives the grid or list,
    // while follow() keeps the Trash header hidden.
    if (lists.inTrash())
        return library.trashedItems.isEmpty() && library.trashedFolders.isEmpty() ? Page::emptyTrash : layout;
    if (library.items.size() == 0 && library.folders.isEmpty())
        return Page::emptyVault;
    if (!lists.isEmpty())
        return layout;
    return browser.state().searchText.isEmpty() ? Page::nothingIn : Page::noMatches;
}

// The empty string covers the grid, the list and the empty vault, which brings its own symbol.
QString ContentArea::symbolOf(Page page) {
    switch (page) {
    case Page::emptyTrash:
        return QStringLiteral("trash");
    case Page::nothingIn:
        return QStringLiteral("tray");
    case Page::noMatches:
        return QStringLiteral("magnifyingglass");
    default:
        return {};
    }
}

QString ContentArea::titleOf(Page page, const LibraryBrowser& browser) {
    switch (page) {
    case Page::emptyTrash:
        return tr("The Trash is empty");
    case Page::nothingIn:
        return tr("Nothing in %1").arg(browser.state().filter.title());
    case Page::noMatches:
        // The text exactly as typed, blanks included.
        return tr("No matches for “%1”").arg(browser.state().searchText);
    case Page::emptyVault:
        return EmptyVaultState::title();
    default:
        return {};
    }
}

void ContentArea::follow() {
    const BrowserState& state = browser_.state();
    const VisibleLists& lists = browser_.lists();
    const bool showsPath = state.filter.isFolder() && state.searchText.isEmpty();
    if (showsPath)
        breadcrumbs_->follow();
    breadcrumbs_->setVisible(showsPath);
    trashHeader_->setVisible(lists.inTrash() && !lists.library().trashedItems.isEmpty());

    const Page previous = page_;
    page_ = pageFor(browser_);
    QWidget* shown = nullptr;
    switch (page_) {
    case Page::grid:
        shown = grid_;
        break;
    case Page::list:
        shown = list_;
        break;
    case Page::emptyVault:
        shown = emptyVault_;
        break;
    default:
        unavailable_->setContent(symbolOf(page_), titleOf(page_, browser_));
        shown = unavailable_;
        break;
    }
    // The grid and the list share one keyboard focus: the one that appears takes it from the other.
    QWidget* before = stack_->currentWidget();
    // Read before the switch, because hiding the old page takes the focus away from it.
    const bool hadFocus = (previous == Page::grid || previous == Page::list) && before && before->hasFocus();
    stack_->setCurrentWidget(shown);
    // From grid to list the focus moves along; from the grid to a state without entries it is not
    // passed on.
    if (hadFocus && (shown == grid_ || shown == list_))
        shown->setFocus(Qt::OtherFocusReason);
}
