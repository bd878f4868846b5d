/*
 * Shows the path to the current folder as a row of links, each of which sets the browser's filter
 * when clicked. `follow()` reads the path from the browser's lists and rebuilds the row when it
 * differs from the one last shown. `crumbs()` and `titles()` read the row itself.
 */
#include "BreadcrumbBar.h"

#include "ActionButton.h"
#include "LibraryBrowser.h"
#include "SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

ActionButton* crumb(const QString& title, QWidget* parent) {
    auto* button = new ActionButton(title, ActionButton::Look::link, parent);
    button->setFont(Theme::font(TextStyle::footnote, QFont::Medium));
    return button;
}

} // namespace

BreadcrumbBar::BreadcrumbBar(LibraryBrowser& browser, QWidget* parent)
    : ContentHeaderBar(4, parent), browser_(browser) {
    setObjectName(QStringLiteral("breadcrumb-bar"));
    follow();
}

void BreadcrumbBar::follow() {
    const VisibleLists& lists = browser_.lists();
    // The path as the library shown knows it: empty at Home and without an open vault.
    const QList<VaultFolder> path = lists.library().folderPath(lists.filter().folderId());
    // `built_` matters for the first call: an empty path equals the initial `path_`, and without
    // the flag the bar would be left without its Home link.
    if (built_ && path == path_)
        return;
    built_ = true;
    path_ = path;
    // A crumb may be the button whose click brought us here: it goes once its click has ended.
    while (QLayoutItem* item = row()->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so the old widget is hidden now to keep it from
            // showing among the new ones.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    ActionButton* home = crumb(tr("Home"), this);
    home->setObjectName(QStringLiteral("breadcrumb-home"));
    connect(home, &QPushButton::clicked, &browser_,
            [browser = &browser_] { browser->setFilter(LibraryFilter::home()); });
    row()->addWidget(home);
    for (const VaultFolder& folder : path_) {
        auto* chevron = new QLabel(this);
        SymbolIcons::setSymbol(chevron, QStringLiteral("chevron.right"), 10, ThemeColor::mutedForeground);
        row()->addWidget(chevron);
        ActionButton* link = crumb(folder.name, this);
        // The handler holds its own copy of the id, since `path_` is replaced by a later rebuild.
        const QString id = folder.id;
        connect(link, &QPushButton::clicked, &browser_,
                [browser = &browser_, id] { browser->setFilter(LibraryFilter::folder(id)); });
        row()->addWidget(link);
    }
    row()->addStretch(1);
}

// Chevrons fail the cast and the stretch has no widget, so both are skipped. For a folder two
// levels deep the row holds six items, of which three are crumbs.
QList<ActionButton*> BreadcrumbBar::crumbs() const {
    QList<ActionButton*> crumbs;
    for (int i = 0; i < row()->count(); ++i)
        if (auto* button = qobject_cast<ActionButton*>(row()->itemAt(i)->widget()))
            crumbs.append(button);
    return crumbs;
}

QStringList BreadcrumbBar::titles() const {
    QStringList titles;
    for (const ActionButton* crumb : crumbs())
        titles.append(crumb->text());
    return titles;
}
