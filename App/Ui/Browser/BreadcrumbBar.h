#pragma once

#include "ContentHeaderBar.h"

#include "Records/LibraryRecords.h"

#include <QList>

class ActionButton;
class LibraryBrowser;

// The path of the place shown, while a folder or Home is shown without a search: a "Home" link, then for
// each folder from the top level down to the open one a chevron and a link with the folder's name. Each
// link shows its place; the open folder's own link shows it again.
class BreadcrumbBar : public ContentHeaderBar {
    Q_OBJECT
public:
    explicit BreadcrumbBar(LibraryBrowser& browser, QWidget* parent = nullptr);

    // Follows the browser's filter and library; the links are made again only when the path changed.
    void follow();
    // The crumbs, "Home" first.
    QList<ActionButton*> crumbs() const;
    QStringList titles() const;

private:
    LibraryBrowser& browser_;
    QList<VaultFolder> path_;
    bool built_ = false;
};
