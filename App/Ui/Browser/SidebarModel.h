#pragma once

#include "LibraryFilter.h"

#include "Records/LibraryRecords.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QStringList>

class LibraryBrowser;

// The rows of the sidebar list, top to bottom: "Library" with its four categories, "Folders" with Home and
// the folder tree (depth first, siblings by name), "Tags" while any tag is in use, and the Trash. The rows
// are built once per change of the folders or the tags; a library change that leaves both alone only tells
// the view that the counts changed, and each count is read from the library snapshot when it is drawn.
class SidebarModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class RowKind { header, filter, folder };
    // Where a drag of ids may be dropped on a row.
    enum class DropKind { none, folder, trash };
    enum Role {
        KindRole = Qt::UserRole + 1, // RowKind as int
        SymbolRole,                  // the symbol's name
        CountRole,                   // qint64; none on section headers
        DepthRole,                   // int; 0 for every row but the folders below the top level
        DropTargetRole,              // bool: a drag of ids is over this folder row
        IdRole,                      // the folder's id on folder rows
        DividerAboveRole,            // bool: the row stands apart from the section above (the Trash)
    };

    struct Row {
        RowKind kind = RowKind::filter;
        QString title;
        QString symbol;
        LibraryFilter filter;
        int depth = 0;
    };

    explicit SidebarModel(LibraryBrowser& browser, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const Row& row(int at) const { return rows_[at]; }
    // The row that shows a filter; -1 when none does.
    int rowOf(const LibraryFilter& filter) const { return rowOf_.value(filter, -1); }
    static DropKind dropKind(const Row& row);

    // Follows the library: the rows again when the folders or the tags changed, else only the counts.
    void update();
    // Builds the rows again from the library shown now.
    void rebuild();

    // The section titles, and the filters' symbols (their titles are LibraryFilter::title()).
    static QString libraryTitle();
    static QString foldersTitle();
    static QString tagsTitle();
    static QString symbol(const LibraryFilter& filter);

private:
    void addFilter(const LibraryFilter& filter);
    void addFolderTree(const std::optional<QString>& parent, int depth);

    LibraryBrowser& browser_;
    QList<Row> rows_;
    QHash<LibraryFilter, int> rowOf_;
    // What the rows were built from.
    QList<VaultFolder> builtFolders_;
    QStringList builtTags_;
    bool builtOpen_ = false;
    std::optional<QString> dropTarget_;
};
