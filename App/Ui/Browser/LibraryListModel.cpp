/*
 * Feeds the list layout from the browser's visible lists, with a switch that empties the model
 * while nobody looks at it. Names, counts and accessible texts come from the grid model's static
 * helpers, so both layouts say the same; an item's other texts come from the rowTexts_ cache.
 * While live, a browser change resets the rows unless the entries are the same.
 */
#include "LibraryListModel.h"

#include "CountTexts.h"
#include "ItemKind.h"
#include "LibraryBrowser.h"
#include "VaultViewModel.h"
#include "VisibleLists.h"

LibraryListModel::LibraryListModel(LibraryBrowser& browser, QObject* parent)
    : QAbstractListModel(parent), browser_(browser), shown_(browser.sharedLists()) {
    connect(&browser_, &LibraryBrowser::listsChanged, this, [this] {
        // Skipped changes are not lost: setLive(true) fetches the current lists itself.
        if (!live_)
            return;
        const std::shared_ptr<const VisibleLists> next = browser_.sharedLists();
        // The same entries found by another text: the rows stand as they are.
        if (shown_ && shown_->sameEntries(*next)) {
            shown_ = next;
            return;
        }
        beginResetModel();
        shown_ = next;
        endResetModel();
    });
}

void LibraryListModel::setLive(bool live) {
    if (live == live_)
        return;
    // rowCount depends on live_, so the flag has to change inside the reset; views would otherwise
    // hold indexes to rows that are gone.
    beginResetModel();
    live_ = live;
    // Letting go of the lists when turned off means a hidden model does not keep an old snapshot
    // in memory.
    shown_ = live ? browser_.sharedLists() : nullptr;
    endResetModel();
}

int LibraryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !live_ ? 0 : int(browser_.lists().size());
}

Qt::ItemFlags LibraryListModel::flags(const QModelIndex& index) const {
    // ItemNeverHasChildren spares a tree view the question of whether a row can be expanded.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

QVariant LibraryListModel::data(const QModelIndex& index, int role) const {
    const VisibleLists& lists = browser_.lists();
    // live_ is checked here too, since the browser's lists keep their rows while this model shows
    // none.
    if (!live_ || !index.isValid() || index.row() >= lists.size())
        return {};
    const int row = index.row();
    const bool isItem = lists.kind(row) == VisibleLists::Kind::item;
    switch (role) {
    case Qt::DisplayRole:
    case IdRole:
    case KindRole:
        return LibraryGridModel::entryData(lists, row, role);
    case SymbolRole:
        return isItem ? rowTexts_.of(lists, row).symbol : QStringLiteral("folder.fill");
    case TagsRole:
        return isItem ? rowTexts_.of(lists, row).tags : QString();
    case SizeRole:
        return isItem ? rowTexts_.of(lists, row).size : QVariant();
    case DateRole:
        return isItem ? rowTexts_.of(lists, row).date : QVariant();
    case ItemCountRole:
        return isItem ? QVariant() : CountTexts::items(LibraryGridModel::folderItemCount(browser_, row));
    case Qt::AccessibleTextRole:
        return LibraryGridModel::accessibleText(browser_, row);
    default:
        return {};
    }
}
