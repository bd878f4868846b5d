#pragma once

#include <QWidget>

class LibraryBrowser;
class SidebarFooter;
class SidebarListView;
class SidebarModel;
struct LibraryFilter;
class QModelIndex;

// The sidebar column of the library window: the list of what the browser can show (categories, Home and the
// folder tree, tags, the Trash) with the footer pinned below it.
class LibrarySidebar : public QWidget {
    Q_OBJECT
public:
    explicit LibrarySidebar(LibraryBrowser& browser, QWidget* parent = nullptr);

    SidebarListView* list() const { return list_; }
    SidebarModel* sidebarModel() const { return model_; }
    SidebarFooter* footer() const { return footer_; }
    // The row that shows a filter; invalid when none does.
    QModelIndex indexFor(const LibraryFilter& filter) const;

    static constexpr int minimumWidth = 190;
    static constexpr int idealWidth = 220;
    static constexpr int maximumWidth = 300;

private:
    SidebarModel* model_;
    SidebarListView* list_;
    SidebarFooter* footer_;
};
