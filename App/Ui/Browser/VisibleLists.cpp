/*
 * Works out which folders and items to show for a place and a search, as positions into a shared
 * snapshot, and answers questions about them by row. derive() fills up to three position lists;
 * the row methods treat these as one sequence, folders before items, and pick the live or the
 * trashed records by the filter. VisibleListsMemo keeps the last result: request() gathers the
 * inputs and decides whether that result can be narrowed, remembered() tests it for reuse, and
 * remember() replaces it. filterCount() stands apart and reads the snapshot's totals without
 * deriving lists.
 */
#include "VisibleLists.h"

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

namespace {

// contains() is case-sensitive here, so the texts and the query must both be folded already. An
// empty list matches nothing.
bool anyContains(const QStringList& texts, const QString& query) {
    return std::any_of(texts.cbegin(), texts.cend(),
                       [&](const QString& text) { return text.contains(query); });
}

// Whether a live item matches a query by name or by a tag (else its indexed contents may match).
bool textMatches(const LibraryItemText& text, const QString& query) {
    return text.name.contains(query) || anyContains(text.tags, query);
}

// Gives no value for the kinds that are not a media category; derive() uses that to fall through
// to the whole library.
std::optional<MediaCategory::Value> categoryOf(LibraryFilter::Kind kind) {
    switch (kind) {
    case LibraryFilter::Kind::photos:
        return MediaCategory::photo;
    case LibraryFilter::Kind::videos:
        return MediaCategory::video;
    case LibraryFilter::Kind::documents:
        return MediaCategory::document;
    default:
        return std::nullopt;
    }
}

QList<qsizetype> allPositions(qsizetype count) {
    QList<qsizetype> positions(count);
    std::iota(positions.begin(), positions.end(), qsizetype(0));
    return positions;
}

// Keeps the order of the positions it is given; rowOf() depends on that for its binary search.
template <class Keep>
QList<qsizetype> keepWhere(const QList<qsizetype>& positions, Keep keep) {
    QList<qsizetype> kept;
    for (qsizetype position : positions)
        if (keep(position))
            kept.append(position);
    return kept;
}

} // namespace

std::shared_ptr<const VisibleLists> VisibleLists::derive(std::shared_ptr<const LibrarySnapshot> library,
                                                         const LibraryFilter& filter,
                                                         const QString& searchText,
                                                         const QStringList& contentMatches,
                                                         const VisibleLists* narrowing) {
    // The constructor is private, which std::make_shared could not reach, so the object is made
    // with new inside this member.
    std::shared_ptr<VisibleLists> lists(new VisibleLists);
    lists->library_ = std::move(library);
    lists->filter_ = filter;
    lists->searchText_ = searchText;
    // The parameter has been moved from, so the snapshot is read through the lists, which also
    // keep it alive.
    const LibrarySnapshot& snapshot = *lists->library_;
    const bool query = !searchText.isEmpty();
    const QString folded = query ? LibrarySnapshot::folded(searchText) : QString();
    lists->foldedQuery_ = folded;

    // The trash has records and texts of its own and returns early; content matches play no part
    // in it.
    if (filter.isTrash()) {
        if (!query) {
            lists->visibleFolders_ = allPositions(snapshot.trashedFolders.size());
            lists->visibleItems_ = allPositions(snapshot.trashedItems.size());
        } else {
            // In the trash a query finds items by name only.
            lists->visibleItems_ =
                keepWhere(narrowing ? narrowing->visibleItems_ : allPositions(snapshot.trashedItems.size()),
                          [&](qsizetype i) { return snapshot.trashedItemTexts[i].name.contains(folded); });
        }
        return lists;
    }

    if (query) {
        // Folder names are searched across the whole library whatever the filter, even under a tag
        // or a media kind. A search leaves visibleFolders_ empty, and without one matchingFolders_
        // stays empty, so at most one of the two holds rows.
        lists->matchingFolders_ =
            keepWhere(narrowing ? narrowing->matchingFolders_ : allPositions(snapshot.folders.size()),
                      [&](qsizetype i) { return snapshot.folderNames[i].contains(folded); });
    } else if (filter.isFolder()) {
        lists->visibleFolders_ = snapshot.childFolderPositions(filter.value);
    }

    // The content matches as flags by position, looked up once: a common word matches tens of thousands
    // of items, and a look-up per item would hash every id of the library.
    const std::vector<bool> byContents =
        query && !contentMatches.isEmpty() ? snapshot.itemsAmong(contentMatches) : std::vector<bool>();
    // The name and tags are tried first and the flags only when those fail. An empty vector means
    // there are no content matches and must not be indexed.
    const auto matches = [&](qsizetype i) {
        return textMatches(snapshot.itemTexts[i], folded) ||
               (!byContents.empty() && byContents[std::size_t(i)]);
    };
    // The earlier items already passed the filter, so only the longer query is tested on them.
    // Without a query, narrowing is ignored.
    if (query && narrowing) {
        lists->visibleItems_ = keepWhere(narrowing->visibleItems_, matches);
        return lists;
    }
    QList<qsizetype> candidates;
    const qsizetype count = snapshot.items.size();
    if (filter.isFolder()) {
        // A query under Home or a folder leaves the folder: the whole library is searched.
        candidates = query ? allPositions(count) : snapshot.itemPositionsInFolder(filter.value);
    } else if (filter.kind == LibraryFilter::Kind::tag) {
        // The tag must equal one of the item's tags in full, unlike a search, which accepts a part
        // of one.
        const QString tag = filter.value.value_or(QString());
        for (qsizetype i = 0; i < count; ++i)
            if (snapshot.items[i].tags.contains(tag))
                candidates.append(i);
    } else if (const auto category = categoryOf(filter.kind)) {
        for (qsizetype i = 0; i < count; ++i)
            if (snapshot.itemTexts[i].category == *category)
                candidates.append(i);
    } else {
        candidates = allPositions(count);
    }
    // Each branch above lists positions in snapshot order; without a query they are the result as
    // they stand.
    lists->visibleItems_ = query ? keepWhere(candidates, matches) : std::move(candidates);
    return lists;
}

QList<VaultItem> VisibleLists::visibleItemRecords() const {
    // This copies the records, unlike the row methods, which return references into the snapshot.
    QList<VaultItem> records;
    records.reserve(visibleItems_.size());
    for (qsizetype position : visibleItems_)
        records.append(inTrash() ? library_->trashedItems[position] : library_->items[position]);
    return records;
}

VisibleLists::Kind VisibleLists::kind(qsizetype row) const {
    // With two matching folders and three items, rows 0 and 1 are matching folders and rows 2 to 4
    // are items. The row is not checked against size(), here or in the other row methods.
    if (row < matchingFolders_.size())
        return Kind::matchingFolder;
    return row < folderRows() ? Kind::folder : Kind::item;
}

qsizetype VisibleLists::folderPositionOfRow(qsizetype row) const {
    return row < matchingFolders_.size() ? matchingFolders_[row]
                                         : visibleFolders_[row - matchingFolders_.size()];
}

const QList<VaultFolder>& VisibleLists::folderSource(qsizetype row) const {
    // Matching folders come from the live folders, while the other folder rows in the trash come
    // from the trashed ones. The position means nothing without the right list, so the two have to
    // be chosen together.
    return (inTrash() && row >= matchingFolders_.size()) ? library_->trashedFolders : library_->folders;
}

const VaultFolder& VisibleLists::folder(qsizetype row) const {
    return folderSource(row)[folderPositionOfRow(row)];
}

const VaultItem& VisibleLists::item(qsizetype row) const {
    const qsizetype position = visibleItems_[row - folderRows()];
    return inTrash() ? library_->trashedItems[position] : library_->items[position];
}

const QString& VisibleLists::id(qsizetype row) const {
    // The reference points into the snapshot and lasts no longer than the snapshot does.
    return row < folderRows() ? folder(row).id : item(row).id;
}

const QString& VisibleLists::name(qsizetype row) const {
    return row < folderRows() ? folder(row).name : item(row).originalName;
}

const QString& VisibleLists::foldedName(qsizetype row) const {
    if (row < folderRows()) {
        // The same choice as in folderSource(): the folded names lie in separate lists that share
        // the records' positions.
        const bool trashed = inTrash() && row >= matchingFolders_.size();
        return (trashed ? library_->trashedFolderNames : library_->folderNames)[folderPositionOfRow(row)];
    }
    const qsizetype position = visibleItems_[row - folderRows()];
    return inTrash() ? library_->trashedItemTexts[position].name : library_->itemTexts[position].name;
}

qsizetype VisibleLists::rowOf(const QString& id) const {
    for (qsizetype row = 0; row < folderRows(); ++row)
        if (folder(row).id == id)
            return row;
    if (inTrash()) {
        // Trashed items are compared one by one, as itemPosition() below is used for live items
        // only.
        for (qsizetype i = 0; i < visibleItems_.size(); ++i)
            if (library_->trashedItems[visibleItems_[i]].id == id)
                return folderRows() + i;
        return -1;
    }
    // The shown items keep the snapshot's order, so their positions rise: a binary search finds the row.
    const qsizetype position = library_->itemPosition(id);
    if (position < 0)
        return -1;
    // With one folder row and items at positions 3, 8 and 12, position 8 is found at index 1 and
    // gives row 2. Position 9 lands on 12, which differs, so the item exists but is not shown.
    const auto found = std::lower_bound(visibleItems_.cbegin(), visibleItems_.cend(), position);
    if (found == visibleItems_.cend() || *found != position)
        return -1;
    return folderRows() + (found - visibleItems_.cbegin());
}

QStringList VisibleLists::navigationOrder() const {
    QStringList ids;
    ids.reserve(size());
    for (qsizetype row = 0; row < size(); ++row)
        ids.append(id(row));
    return ids;
}

bool VisibleLists::sameEntries(const VisibleLists& other) const {
    // The snapshots are compared by pointer, because equal positions name the same entries only
    // within one snapshot.
    return library_ == other.library_ && inTrash() == other.inTrash() &&
           matchingFolders_ == other.matchingFolders_ && visibleFolders_ == other.visibleFolders_ &&
           visibleItems_ == other.visibleItems_;
}

std::shared_ptr<const VisibleLists> VisibleListsMemo::Request::derive() const {
    return VisibleLists::derive(library, filter, searchText, contentMatches, narrowing.get());
}

qsizetype VisibleListsMemo::Request::candidates() const {
    // The earlier result's folders and items both count, since a narrowed search tests both.
    if (narrowing)
        return narrowing->size();
    if (!searchText.isEmpty())
        return filter.isTrash() ? library->trashedItems.size()
                                : library->items.size() + library->folders.size();
    // Without a query only a tag or a kind of media is tested item by item; the other places are lists made
    // beforehand.
    return filter.kind == LibraryFilter::Kind::tag || filter.kind == LibraryFilter::Kind::photos ||
                   filter.kind == LibraryFilter::Kind::videos || filter.kind == LibraryFilter::Kind::documents
               ? library->items.size()
               : 0;
}

bool VisibleListsMemo::Request::sameInputs(const Request& other) const {
    // The content matches are represented by their generation alone, so a caller must raise it
    // whenever they change; remember() clears the list itself from the key.
    return other.library == library && other.library->generation == library->generation &&
           other.filter == filter && other.searchText == searchText &&
           other.contentMatchesGeneration == contentMatchesGeneration;
}

std::shared_ptr<const VisibleLists> VisibleListsMemo::remembered(const Request& request) const {
    return key_ && key_->sameInputs(request) ? lists_ : nullptr;
}

VisibleListsMemo::Request VisibleListsMemo::request(const std::shared_ptr<const LibrarySnapshot>& library,
                                                    const LibraryFilter& filter, const QString& searchText,
                                                    const QStringList& contentMatches,
                                                    std::uint64_t contentMatchesGeneration) const {
    // After "be", a search for "bea" may narrow, but one for "b" may not. An empty remembered
    // search is ruled out as well: its lists hold only the place shown, while a search inside a
    // folder covers the whole library and would miss items.
    Request request{library, filter, searchText, contentMatches, contentMatchesGeneration, nullptr};
    // Every test is "contains the query", so what a longer query finds lies within what a query it contains
    // found.
    if (key_ && lists_ && key_->library == library && key_->library->generation == library->generation &&
        key_->filter == filter && key_->contentMatchesGeneration == contentMatchesGeneration &&
        !key_->searchText.isEmpty() &&
        LibrarySnapshot::folded(searchText).contains(LibrarySnapshot::folded(key_->searchText)))
        request.narrowing = lists_;
    return request;
}

void VisibleListsMemo::remember(const Request& request, std::shared_ptr<const VisibleLists> lists) {
    key_ = request;
    // The result is complete by now, so the key lets go of the older lists it was narrowed from.
    key_->narrowing.reset();
    // sameInputs() and request() look only at the generation, so the ids need not be kept.
    key_->contentMatches.clear();
    lists_ = std::move(lists);
}

std::shared_ptr<const VisibleLists>
VisibleListsMemo::lists(const std::shared_ptr<const LibrarySnapshot>& library, const LibraryFilter& filter,
                        const QString& searchText, const QStringList& contentMatches,
                        std::uint64_t contentMatchesGeneration) {
    const Request wanted = request(library, filter, searchText, contentMatches, contentMatchesGeneration);
    if (std::shared_ptr<const VisibleLists> known = remembered(wanted))
        return known;
    // The derivation finishes before the key changes, and the request holds its own share of the
    // lists being narrowed.
    remember(wanted, wanted.derive());
    return lists_;
}

std::int64_t filterCount(const LibrarySnapshot& library, const LibraryFilter& filter) {
    switch (filter.kind) {
    case LibraryFilter::Kind::all:
        return library.items.size();
    case LibraryFilter::Kind::folder:
        // Home counts every live item, not just those outside folders. A folder missing from the
        // counts gives 0.
        return filter.value ? library.folderCounts.value(*filter.value, 0) : library.items.size();
    case LibraryFilter::Kind::tag:
        return library.tagCounts.value(filter.value.value_or(QString()), 0);
    case LibraryFilter::Kind::trash:
        // Trashed folders are left out of this number, though the trash lists them when nothing is
        // searched.
        return library.trashedItems.size();
    default:
        // Only photos, videos and documents get here, and each has a category, so the optional can
        // be dereferenced. A new filter kind without one needs its own case above.
        return library.categoryCounts.value(*categoryOf(filter.kind), 0);
    }
}
