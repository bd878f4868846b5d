/*
 * Builds a column in which the list takes the spare height above the footer, and passes row
 * lookups on to the list.
 */
#include "LibrarySidebar.h"

#include "LibraryBrowser.h"
#include "SidebarFooter.h"
#include "SidebarListView.h"
#include "SidebarModel.h"

#include <QVBoxLayout>

LibrarySidebar::LibrarySidebar(LibraryBrowser& browser, QWidget* parent)
    : QWidget(parent), model_(new SidebarModel(browser, this)) {
    setObjectName(QStringLiteral("library-sidebar"));
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The list takes the model by reference, so the model must exist by now; the initialiser list
    // has made it.
    list_ = new SidebarListView(browser, *model_, this);
    footer_ = new SidebarFooter(browser.model(), this);
    layout->addWidget(list_, 1);
    layout->addWidget(footer_);
}

QModelIndex LibrarySidebar::indexFor(const LibraryFilter& filter) const {
    return list_->indexFor(filter);
}
