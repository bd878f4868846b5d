#include "LibraryGridModel.h"

#include "CountTexts.h"
#include "DisplayTexts.h"
#include "LibraryBrowser.h"
#include "MainThreadContinuation.h"
#include "VaultViewModel.h"

LibraryGridModel::LibraryGridModel(LibraryBrowser& browser, QObject* parent)
    : QAbstractListModel(parent), browser_(browser) {
    wantedTimer_.setSingleShot(true);
    wantedTimer_.setInterval(thumbnailDelayMilliseconds);
    connect(&wantedTimer_, &QTimer::timeout, this, &LibraryGridModel::requestWantedThumbnails);
    connect(&browser_, &LibraryBrowser::listsChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(&browser_, &LibraryBrowser::cursorChanged, this, [this](const std::optional<QString>& previous) {
        if (previous)
            rowChanged(*previous);
        if (browser_.state().cursor)
            rowChanged(*browser_.state().cursor);
    });
    connect(&browser_, &LibraryBrowser::selectionChanged, this, [this] {
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SelectedRole, SelectionModeRole});
    });
    // A lock empties the cache: what was known to have no thumbnail may be asked again after an unlock.
    connect(&browser_.model(), &VaultViewModel::libraryChanged, this, [this] { without_.clear(); });
}

int LibraryGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(browser_.lists().size());
}

Qt::ItemFlags LibraryGridModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant LibraryGridModel::data(const QModelIndex& index, int role) const {
    const VisibleLists& lists = browser_.lists();
    if (!index.isValid() || index.row() >= lists.size())
        return {};
    const int row = index.row();
    const bool isItem = lists.kind(row) == VisibleLists::Kind::item;
    switch (role) {
    case Qt::DisplayRole:
        return lists.name(row);
    case IdRole:
        return lists.id(row);
    case KindRole:
        return int(lists.kind(row));
    case ItemRole:
        return isItem ? QVariant::fromValue(lists.item(row)) : QVariant();
    case FolderRole:
        return isItem ? QVariant() : QVariant::fromValue(lists.folder(row));
    case ThumbnailRole:
        return isItem ? thumbnail(row) : QVariant();
    case CursorRole:
        return browser_.state().cursor == lists.id(row);
    case SelectedRole:
        return isItem && browser_.state().selectedIDs.contains(lists.id(row));
    case SelectionModeRole:
        return browser_.state().selectionMode;
    case CountRole:
        return isItem ? QVariant() : QVariant(qint64(browser_.model().itemCount(lists.id(row))));
    case DetailRole: {
        if (isItem)
            return DisplayTexts::byteCount(lists.item(row).byteSize);
        return CountTexts::items(browser_.model().itemCount(lists.id(row)));
    }
    default:
        return {};
    }
}

QVariant LibraryGridModel::thumbnail(int row) const {
    const VaultItem& item = browser_.lists().item(row);
    if (const std::optional<QImage> cached = browser_.model().thumbnailCache().object(item.id))
        return *cached;
    if (!pending_.contains(item.id) && !without_.contains(item.id)) {
        wanted_.insert(item.id);
        if (!wantedTimer_.isActive())
            wantedTimer_.start();
    }
    return QImage();
}

void LibraryGridModel::requestWantedThumbnails() {
    const QSet<QString> wanted = std::exchange(wanted_, {});
    for (const QString& id : wanted) {
        const qsizetype row = browser_.lists().rowOf(id);
        if (row < 0 || browser_.lists().kind(row) != VisibleLists::Kind::item || pending_.contains(id) ||
            (rowInView_ && !rowInView_(int(row))))
            continue;
        pending_.insert(id);
        ++requested_;
        continueOnMainThread(browser_.model().thumbnail(browser_.lists().item(row)), this,
                             [this, id](QFuture<std::optional<QImage>> finished) {
                                 pending_.remove(id);
                                 bool found = false;
                                 try {
                                     found = finished.resultCount() > 0 && finished.result().has_value();
                                 } catch (...) {
                                 }
                                 if (!found)
                                     without_.insert(id);
                                 rowChanged(id);
                             });
    }
}

void LibraryGridModel::rowChanged(const QString& id) {
    const qsizetype row = browser_.lists().rowOf(id);
    if (row >= 0)
        Q_EMIT dataChanged(index(int(row)), index(int(row)));
}
