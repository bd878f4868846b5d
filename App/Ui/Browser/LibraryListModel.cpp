#include "LibraryListModel.h"

#include "CountTexts.h"
#include "DisplayTexts.h"
#include "ItemKind.h"
#include "LibraryBrowser.h"
#include "VaultViewModel.h"

LibraryListModel::LibraryListModel(LibraryBrowser& browser, QObject* parent)
    : QAbstractListModel(parent), browser_(browser) {
    connect(&browser_, &LibraryBrowser::listsChanged, this, [this] {
        if (!live_)
            return;
        beginResetModel();
        endResetModel();
    });
}

void LibraryListModel::setLive(bool live) {
    if (live == live_)
        return;
    beginResetModel();
    live_ = live;
    endResetModel();
}

int LibraryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !live_ ? 0 : int(browser_.lists().size());
}

Qt::ItemFlags LibraryListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

QVariant LibraryListModel::data(const QModelIndex& index, int role) const {
    const VisibleLists& lists = browser_.lists();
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
        return isItem ? ItemKind::symbolName(lists.item(row).typeIdentifier) : QStringLiteral("folder.fill");
    case TagsRole:
        return isItem ? lists.item(row).tags.join(QStringLiteral(", ")) : QString();
    case SizeRole:
        return isItem ? DisplayTexts::byteCount(lists.item(row).byteSize) : QVariant();
    case DateRole:
        return isItem ? DisplayTexts::abbreviatedDate(lists.item(row).modifiedAt.toDateTime()) : QVariant();
    case ItemCountRole:
        return isItem ? QVariant() : CountTexts::items(LibraryGridModel::folderItemCount(browser_, row));
    case Qt::AccessibleTextRole:
        return LibraryGridModel::accessibleText(browser_, row);
    default:
        return {};
    }
}
