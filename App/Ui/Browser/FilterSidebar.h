#pragma once

#include "LibraryFilter.h"

#include <QTreeWidget>

class LibraryBrowser;

// The sidebar column: one row per filter (Home, the categories, the folder tree, the tags, the trash) with
// its count; choosing a row sets the browser's filter and the row follows the filter. The full sidebar
// (sections, folder menus, drops onto rows, footer) builds on this.
class FilterSidebar : public QTreeWidget {
    Q_OBJECT
public:
    explicit FilterSidebar(LibraryBrowser& browser, QWidget* parent = nullptr);

    // The row showing a filter; null when there is none.
    QTreeWidgetItem* rowFor(const LibraryFilter& filter) const;
    static LibraryFilter filterOf(const QTreeWidgetItem* row);

    static constexpr int minimumWidth = 190;
    static constexpr int idealWidth = 220;
    static constexpr int maximumWidth = 300;

private:
    void rebuild();
    void followFilter();
    QTreeWidgetItem* addRow(QTreeWidgetItem* parent, const QString& title, const QString& symbol,
                            const LibraryFilter& filter);
    QTreeWidgetItem* addSection(const QString& title);
    void addFolders(QTreeWidgetItem* parent, const std::optional<QString>& parentId);

    LibraryBrowser& browser_;
    bool following_ = false;
};
