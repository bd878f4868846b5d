/*
 * Presents the browser's visible lists as rows and turns the browser's signals into model signals.
 * Row contents are read from the browser at the moment they are asked for; the model itself
 * remembers just the last lists it showed, to tell whether a change needs a reset, and the marked
 * drop folder. A change of entries resets the model, while cursor, drop target and selection
 * changes repaint the rows they concern. The static helpers answer for a row without a model, so
 * other views can share them.
 */
#include "LibraryGridModel.h"

#include "ItemKind.h"
#include "ItemRoles.h"
#include "LibraryBrowser.h"
#include "VaultViewModel.h"

LibraryGridModel::LibraryGridModel(LibraryBrowser& browser, QObject* parent)
    : QAbstractListModel(parent), browser_(browser), shown_(browser.sharedLists()) {
    connect(&browser_, &LibraryBrowser::listsChanged, this, [this] {
        const std::shared_ptr<const VisibleLists> next = browser_.sharedLists();
        // The same entries found by another text: the rows stand as they are.
        if (shown_ && shown_->sameEntries(*next)) {
            // Held even though no row changes, so that the next change is compared with the lists
            // now in force and the older ones can be released.
            shown_ = next;
            return;
        }
        beginResetModel();
        shown_ = next;
        endResetModel();
    });
    connect(&browser_, &LibraryBrowser::cursorChanged, this, [this](const std::optional<QString>& previous) {
        // The browser's state already holds the new cursor, so the row that lost it is known only
        // from the signal's argument. Either may be absent.
        if (previous)
            rowChanged(*previous);
        if (browser_.state().cursor)
            rowChanged(*browser_.state().cursor);
    });
    // A drag of ids over a folder tile marks it: the tile it left and the one it entered are painted again.
    connect(&browser_, &LibraryBrowser::dropTargetFolderChanged, this, [this] {
        // The signal does not name the folder left behind, so dropTarget_ remembers it and must be
        // used before it is overwritten below.
        if (dropTarget_)
            rowChanged(*dropTarget_);
        dropTarget_ = browser_.state().dropTargetFolderID;
        if (dropTarget_)
            rowChanged(*dropTarget_);
    });
    connect(&browser_, &LibraryBrowser::selectionChanged, this, [this] {
        // The selection mode shows on every tile, so the whole range is announced, limited to the
        // two roles that changed. Without rows, index(rowCount() - 1) would be an invalid index.
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1),
                               {ItemRoles::isSelected, ItemRoles::selectionMode});
    });
}

int LibraryGridModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(browser_.lists().size());
}

Qt::ItemFlags LibraryGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Items can be selected (in selection mode), folders never.
    const bool isItem = index.row() < browser_.lists().size() &&
                        browser_.lists().kind(index.row()) == VisibleLists::Kind::item;
    return isItem ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

QVariant LibraryGridModel::entryData(const VisibleLists& lists, int row, int role) {
    switch (role) {
    case Qt::DisplayRole:
        return lists.name(row);
    case IdRole:
        return lists.id(row);
    case KindRole:
        return int(lists.kind(row));
    default:
        return {};
    }
}

qint64 LibraryGridModel::folderItemCount(const LibraryBrowser& browser, int row) {
    const VisibleLists& lists = browser.lists();
    const QString id = lists.id(row);
    // The same folder id has two counts; which one applies depends on whether the lists show the
    // Trash.
    return lists.inTrash() ? browser.model().trashedItemCount(id) : browser.model().itemCount(id);
}

QString LibraryGridModel::accessibleText(const LibraryBrowser& browser, int row) {
    const VisibleLists& lists = browser.lists();
    if (lists.kind(row) == VisibleLists::Kind::item)
        return ItemKind::accessibilityText(lists.item(row));
    return ItemKind::folderAccessibilityText(lists.folder(row), folderItemCount(browser, row));
}

QVariant LibraryGridModel::data(const QModelIndex& index, int role) const {
    const VisibleLists& lists = browser_.lists();
    if (!index.isValid() || index.row() >= lists.size())
        return {};
    const int row = index.row();
    const bool isItem = lists.kind(row) == VisibleLists::Kind::item;
    switch (role) {
    case Qt::DisplayRole:
    case IdRole:
    case KindRole:
        return entryData(lists, row, role);
    case ItemRoles::item:
        // A pointer to the item goes into the variant, not a copy, so a receiver should use it at
        // once and not keep it across a change of the lists. Folders give an empty variant, and
        // the folder role mirrors this for items.
        return isItem ? QVariant::fromValue(&lists.item(row)) : QVariant();
    case ItemRoles::folder:
        return isItem ? QVariant() : QVariant::fromValue(&lists.folder(row));
    case ItemRoles::isCursor:
        // Comparing the optional with the id is false when there is no cursor, so no separate test
        // is needed.
        return browser_.state().cursor == lists.id(row);
    case ItemRoles::isSelected:
        return isItem && browser_.state().selectedIDs.contains(lists.id(row));
    case ItemRoles::selectionMode:
        return browser_.state().selectionMode;
    case ItemRoles::isDropTarget:
        return !isItem && browser_.state().dropTargetFolderID == lists.id(row);
    case ItemRoles::folderItemCount:
        return isItem ? QVariant() : QVariant(folderItemCount(browser_, row));
    case Qt::AccessibleTextRole:
        return accessibleText(browser_, row);
    default:
        return {};
    }
}

void LibraryGridModel::rowChanged(const QString& id) {
    // A negative row means the id is not in the current lists, as when the cursor's entry has just
    // been filtered out; there is then nothing to repaint. No roles are named below, so views take
    // every role as changed.
    const qsizetype row = browser_.lists().rowOf(id);
    if (row >= 0)
        Q_EMIT dataChanged(index(int(row)), index(int(row)));
}
