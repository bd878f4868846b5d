#pragma once

#include <QAbstractListModel>
#include <QImage>
#include <QSet>
#include <QTimer>

#include <functional>

class LibraryBrowser;

// The browser's visible lists as rows for the grid (and later the list): one row per entry of the navigation
// order, read from the browser's memoised lists. Nothing is held per row. A thumbnail is asked of the model
// only for a tile that was painted and is still in view a moment later (so that scrolling past thousands of
// tiles queues nothing for them), and arrives as a change of that row.
class LibraryGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        KindRole,          // VisibleLists::Kind as int
        ItemRole,          // VaultItem, for item rows
        FolderRole,        // VaultFolder, for folder rows
        ThumbnailRole,     // QImage, null while none is known
        CursorRole,        // bool
        SelectedRole,      // bool
        SelectionModeRole, // bool
        CountRole,         // live items of a folder row, its subfolders included
        DetailRole,        // the line under the name: the size of an item, the count of a folder
    };

    explicit LibraryGridModel(LibraryBrowser& browser, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Thumbnails asked for so far; for tests and the bench.
    qsizetype thumbnailRequests() const { return requested_; }
    // Whether a row is in view now; the view that shows the rows tells.
    void setRowInView(std::function<bool(int row)> inView) { rowInView_ = std::move(inView); }
    static constexpr int thumbnailDelayMilliseconds = 40;

private:
    QVariant thumbnail(int row) const;
    void requestWantedThumbnails();
    void rowChanged(const QString& id);

    LibraryBrowser& browser_;
    // Ids whose thumbnail is on its way, or that have none.
    mutable QSet<QString> pending_;
    mutable QSet<QString> without_;
    // Painted tiles still without a thumbnail, asked for when the timer fires.
    mutable QSet<QString> wanted_;
    mutable QTimer wantedTimer_;
    std::function<bool(int row)> rowInView_;
    qsizetype requested_ = 0;
};
