/*
 * Fills a tree with filter rows from the library snapshot and keeps it in step with the browser in
 * both directions. A library change rebuilds the whole tree, a filter change only moves the
 * current row, and a row the user chooses sets the browser's filter. A filter row stores its
 * filter in two data roles, from which filterOf() reads it back and by which rowFor() finds it.
 * The flag following_ tells rows made current by this code from rows the user chose.
 */
#include "FilterSidebar.h"

#include "LibraryBrowser.h"
#include "SymbolIcons.h"
#include "Theme.h"
#include "VaultViewModel.h"

#include <QHeaderView>

namespace {

// Its presence marks a filter row: section titles have no kind, so the lookup and the choice of a
// row pass over them.
constexpr int kindRole = Qt::UserRole + 1;
// Set only for a filter that has a value.
constexpr int valueRole = Qt::UserRole + 2;

} // namespace

FilterSidebar::FilterSidebar(LibraryBrowser& browser, QWidget* parent)
    : QTreeWidget(parent), browser_(browser) {
    setObjectName(QStringLiteral("library-sidebar"));
    setColumnCount(2);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(12);
    setFrameShape(QFrame::NoFrame);
    setUniformRowHeights(true);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    rebuild();
    connect(&browser_.model(), &VaultViewModel::libraryChanged, this, &FilterSidebar::rebuild);
    connect(&browser_, &LibraryBrowser::filterChanged, this, &FilterSidebar::followFilter);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* row) {
        // Without the flag, a rebuild or a followed filter would come back here as a choice and
        // set the filter again. The row is null when the tree has no current row.
        if (!following_ && row && row->data(0, kindRole).isValid())
            browser_.setFilter(filterOf(row));
    });
}

LibraryFilter FilterSidebar::filterOf(const QTreeWidgetItem* row) {
    LibraryFilter filter;
    filter.kind = LibraryFilter::Kind(row->data(0, kindRole).toInt());
    const QVariant value = row->data(0, valueRole);
    // A missing value stays nullopt instead of becoming an empty string, so the result equals the
    // filter the row was made from.
    if (value.isValid())
        filter.value = value.toString();
    return filter;
}

QTreeWidgetItem* FilterSidebar::rowFor(const LibraryFilter& filter) const {
    // The iterator wants a non-const tree; nothing is changed through it.
    for (QTreeWidgetItemIterator it(const_cast<FilterSidebar*>(this)); *it; ++it)
        if ((*it)->data(0, kindRole).isValid() && filterOf(*it) == filter)
            return *it;
    return nullptr;
}

QTreeWidgetItem* FilterSidebar::addSection(const QString& title) {
    auto* section = new QTreeWidgetItem(this, {title});
    // Enabled but not selectable, so a title is not highlighted like a filter row.
    section->setFlags(Qt::ItemIsEnabled);
    section->setFont(0, Theme::font(TextStyle::caption, QFont::DemiBold));
    section->setForeground(0, Theme::color(ThemeColor::mutedForeground));
    return section;
}

QTreeWidgetItem* FilterSidebar::addRow(QTreeWidgetItem* parent, const QString& title, const QString& symbol,
                                       const LibraryFilter& filter) {
    auto* row = parent ? new QTreeWidgetItem(parent, {title}) : new QTreeWidgetItem(this, {title});
    row->setIcon(0, SymbolIcons::icon(symbol, Theme::color(ThemeColor::primary)));
    row->setData(0, kindRole, int(filter.kind));
    if (filter.value)
        row->setData(0, valueRole, *filter.value);
    // The count is taken once, here; a changed count shows after the next rebuild().
    row->setText(1, QString::number(browser_.count(filter)));
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    row->setForeground(1, Theme::color(ThemeColor::mutedForeground));
    return row;
}

// Calls itself for each folder, so subfolders hang under their parent's row; nullopt starts with
// the top-level folders.
void FilterSidebar::addFolders(QTreeWidgetItem* parent, const std::optional<QString>& parentId) {
    const LibrarySnapshot& library = *browser_.model().library();
    for (qsizetype position : library.childFolderPositions(parentId)) {
        const VaultFolder& folder = library.folders[position];
        QTreeWidgetItem* row =
            addRow(parent, folder.name, QStringLiteral("folder"), LibraryFilter::folder(folder.id));
        addFolders(row, folder.id);
    }
}

void FilterSidebar::rebuild() {
    // Covers clear() as well: dropping the current row must not reach the browser as a choice.
    following_ = true;
    clear();
    addRow(nullptr, tr("Home"), QStringLiteral("house"), LibraryFilter::home());
    QTreeWidgetItem* library = addSection(tr("Library"));
    addRow(library, tr("All Items"), QStringLiteral("square.grid.2x2"),
           LibraryFilter::of(LibraryFilter::Kind::all));
    addRow(library, tr("Photos"), QStringLiteral("photo"), LibraryFilter::of(LibraryFilter::Kind::photos));
    addRow(library, tr("Videos"), QStringLiteral("film"), LibraryFilter::of(LibraryFilter::Kind::videos));
    addRow(library, tr("Documents"), QStringLiteral("doc"),
           LibraryFilter::of(LibraryFilter::Kind::documents));
    const LibrarySnapshot& snapshot = *browser_.model().library();
    if (!snapshot.folders.isEmpty())
        addFolders(addSection(tr("Folders")), std::nullopt);
    if (!snapshot.allTags.isEmpty()) {
        QTreeWidgetItem* tags = addSection(tr("Tags"));
        for (const QString& tag : snapshot.allTags)
            addRow(tags, tag, QStringLiteral("tag"), LibraryFilter::tag(tag));
    }
    addRow(nullptr, tr("Trash"), QStringLiteral("trash"), LibraryFilter::of(LibraryFilter::Kind::trash));
    expandAll();
    following_ = false;
    // clear() lost the current row, so it is found again by filter; the old row pointers are gone.
    followFilter();
}

void FilterSidebar::followFilter() {
    following_ = true;
    QTreeWidgetItem* row = rowFor(browser_.state().filter);
    setCurrentItem(row);
    // A filter without a row leaves nothing highlighted.
    if (!row)
        clearSelection();
    following_ = false;
}
