#pragma once

#include "ItemRowTexts.h"
#include "LibraryGridModel.h"

#include <QAbstractListModel>

#include <memory>

class VisibleLists;

class LibraryBrowser;

// The browser's visible lists as the list layout's rows: one row per entry of the navigation order, read
// from the browser's memoised lists, so nothing is copied per row. The texts of an item row (tags, size,
// date) are made when a painted row first asks for them, once per library snapshot; a folder's count when
// its row is painted. While the list is not on screen the
// model shows no rows and skips the browser's changes; it catches up in one reset when it is shown again.
class LibraryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = LibraryGridModel::IdRole,
        KindRole = LibraryGridModel::KindRole, // VisibleLists::Kind as int
        SymbolRole,                            // "folder.fill", or the item type's symbol
        TagsRole,      // an item's tags joined with ", "; empty without tags and for folders
        SizeRole,      // an item's size
        DateRole,      // an item's modification day
        ItemCountRole, // a folder's items, its subfolders included (in the Trash, what it holds there): "3 items"
    };

    explicit LibraryListModel(LibraryBrowser& browser, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Whether the rows follow the browser; turning it on shows the current lists.
    void setLive(bool live);
    bool isLive() const { return live_; }

private:
    LibraryBrowser& browser_;
    bool live_ = true;
    // The lists the rows were last reset to while live.
    std::shared_ptr<const VisibleLists> shown_;
    mutable ItemRowTexts rowTexts_;
};
