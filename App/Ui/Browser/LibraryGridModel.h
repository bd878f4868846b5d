#pragma once

#include <QAbstractListModel>
#include <QString>

#include <memory>
#include <optional>

class LibraryBrowser;
class VisibleLists;

// The browser's visible lists as rows for the grid: one row per entry of the navigation order, read from the
// browser's memoised lists. Nothing is held per row. The tiles read their rows through ItemRoles as well;
// their thumbnails are the tile painter's (ItemCellDelegate).
class LibraryGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Besides these, the rows answer ItemRoles.
    enum Role {
        IdRole = Qt::UserRole + 1,
        KindRole, // VisibleLists::Kind as int
    };

    explicit LibraryGridModel(LibraryBrowser& browser, QObject* parent = nullptr);

    // What every view of the lists answers alike for an entry: its name, id and kind; none for other roles.
    static QVariant entryData(const VisibleLists& lists, int row, int role);
    // A folder entry's count: the live items in it and below, or in the Trash what it holds there.
    static qint64 folderItemCount(const LibraryBrowser& browser, int row);
    // The entry as a screen reader reads it: "notes.txt, plain text document, 2 KB", "Folder Work, 3 items".
    static QString accessibleText(const LibraryBrowser& browser, int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void rowChanged(const QString& id);

    LibraryBrowser& browser_;
    // The lists the rows were last reset to.
    std::shared_ptr<const VisibleLists> shown_;
    std::optional<QString> dropTarget_; // the folder tile marked as under a drag
};
