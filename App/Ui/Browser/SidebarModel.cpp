/*
 * Flattens the library snapshot into rows for a list view and keeps a hash from filter to row
 * beside them, so that a filter's row is found without a scan. rebuild() fills both inside a model
 * reset, with addFilter() and addFolderTree() appending in display order. update() compares the
 * snapshot with the copies taken at the last build, then either rebuilds or announces new counts.
 * Counts and the drop highlight are not stored in the rows: data() asks the browser for them on
 * each call.
 */
#include "SidebarModel.h"

#include "LibraryBrowser.h"
#include "VaultViewModel.h"

SidebarModel::SidebarModel(LibraryBrowser& browser, QObject* parent)
    : QAbstractListModel(parent), browser_(browser) {
    rebuild();
    connect(&browser_.model(), &VaultViewModel::libraryChanged, this, &SidebarModel::update);
    connect(&browser_, &LibraryBrowser::dropTargetFolderChanged, this, [this] {
        // Only the row the drag left and the one it entered are drawn again.
        for (const std::optional<QString>& id : {dropTarget_, browser_.state().dropTargetFolderID}) {
            // No folder under the drag, or one that has since lost its row, gives -1 and nothing
            // is announced.
            const int at = id ? rowOf(LibraryFilter::folder(id)) : -1;
            if (at >= 0)
                Q_EMIT dataChanged(index(at), index(at), {DropTargetRole});
        }
        // Moved on only after the loop, which still needs the old target to clear its highlight.
        dropTarget_ = browser_.state().dropTargetFolderID;
    });
}

QString SidebarModel::libraryTitle() {
    return tr("Library");
}

QString SidebarModel::foldersTitle() {
    return tr("Folders");
}

QString SidebarModel::tagsTitle() {
    return tr("Tags");
}

QString SidebarModel::symbol(const LibraryFilter& filter) {
    switch (filter.kind) {
    case LibraryFilter::Kind::all:
        return QStringLiteral("square.grid.2x2");
    case LibraryFilter::Kind::photos:
        return QStringLiteral("photo");
    case LibraryFilter::Kind::videos:
        return QStringLiteral("film");
    case LibraryFilter::Kind::documents:
        return QStringLiteral("doc");
    case LibraryFilter::Kind::folder:
        // A folder filter without a value stands for Home.
        return filter.value ? QStringLiteral("folder") : QStringLiteral("house");
    case LibraryFilter::Kind::tag:
        return QStringLiteral("tag");
    case LibraryFilter::Kind::trash:
        return QStringLiteral("trash");
    }
    return {};
}

SidebarModel::DropKind SidebarModel::dropKind(const Row& row) {
    // Headers carry a default-made filter, so the row's kind is tested before that filter is read.
    if (row.kind == RowKind::header)
        return DropKind::none;
    // Home is a RowKind::filter row, but its filter is a folder one, so it takes drops like the
    // folders do.
    if (row.filter.isFolder())
        return DropKind::folder;
    return row.filter.isTrash() ? DropKind::trash : DropKind::none;
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row& row = rows_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.title;
    case KindRole:
        return int(row.kind);
    case SymbolRole:
        return row.symbol;
    case CountRole:
        if (row.kind == RowKind::header)
            return {};
        // While the vault is closed the count is 0 and the browser is not asked.
        return qint64(browser_.model().isVaultOpen() ? browser_.count(row.filter) : 0);
    case DepthRole:
        return row.depth;
    case DropTargetRole:
        // The kind test keeps Home out: its filter has no value, which would equal an absent drop
        // target and highlight Home whenever no drag is under way.
        return row.kind == RowKind::folder && row.filter.value == browser_.state().dropTargetFolderID;
    case IdRole:
        return row.kind == RowKind::folder ? row.filter.value.value_or(QString()) : QString();
    case DividerAboveRole:
        return row.filter.isTrash();
    default:
        return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= rows_.size())
        return Qt::NoItemFlags;
    switch (rows_[index.row()].kind) {
    case RowKind::header:
        return Qt::NoItemFlags;
    case RowKind::folder:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    case RowKind::filter:
        break;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void SidebarModel::update() {
    const LibrarySnapshot& library = *browser_.model().library();
    const bool open = browser_.model().isVaultOpen();
    // The open state is compared too, so opening a vault without folders or tags still rebuilds.
    if (open == builtOpen_ && library.folders == builtFolders_ && library.allTags == builtTags_) {
        if (!rows_.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1), {CountRole});
        return;
    }
    rebuild();
}

void SidebarModel::addFilter(const LibraryFilter& filter) {
    // Taken before the append, the size is the index the new row is about to get.
    rowOf_.insert(filter, int(rows_.size()));
    rows_.append({RowKind::filter, filter.title(), symbol(filter), filter, 0});
}

void SidebarModel::addFolderTree(const std::optional<QString>& parent, int depth) {
    const LibrarySnapshot& library = *browser_.model().library();
    for (qsizetype position : library.childFolderPositions(parent)) {
        const VaultFolder& folder = library.folders[position];
        const LibraryFilter filter = LibraryFilter::folder(folder.id);
        rowOf_.insert(filter, int(rows_.size()));
        rows_.append({RowKind::folder, folder.name, QStringLiteral("folder"), filter, depth});
        // The parent's row is already in place, so its children follow directly below it, one
        // level deeper.
        addFolderTree(folder.id, depth + 1);
    }
}

void SidebarModel::rebuild() {
    // The reset has to begin before rows_ changes, because the view's indexes refer to the old
    // rows until then.
    beginResetModel();
    const LibrarySnapshot& library = *browser_.model().library();
    builtOpen_ = browser_.model().isVaultOpen();
    // Without an open vault the tree is empty and no tag is in use.
    builtFolders_ = builtOpen_ ? library.folders : QList<VaultFolder>();
    builtTags_ = builtOpen_ ? library.allTags : QStringList();
    rows_.clear();
    rowOf_.clear();
    rows_.append({RowKind::header, libraryTitle(), {}, {}, 0});
    // The header above is row 0, so the categories take rows 1 to 4, the next header 5 and Home 6.
    // With two folders and one tag, the folders are 7 and 8, the tag header 9, the tag 10 and the
    // Trash 11.
    for (LibraryFilter::Kind kind : {LibraryFilter::Kind::all, LibraryFilter::Kind::photos,
                                     LibraryFilter::Kind::videos, LibraryFilter::Kind::documents})
        addFilter(LibraryFilter::of(kind));
    rows_.append({RowKind::header, foldersTitle(), {}, {}, 0});
    addFilter(LibraryFilter::home());
    if (builtOpen_)
        addFolderTree(std::nullopt, 0);
    if (!builtTags_.isEmpty()) {
        rows_.append({RowKind::header, tagsTitle(), {}, {}, 0});
        for (const QString& tag : builtTags_)
            addFilter(LibraryFilter::tag(tag));
    }
    addFilter(LibraryFilter::of(LibraryFilter::Kind::trash));
    endResetModel();
}
