#pragma once

#include "LibraryFilter.h"
#include "LibrarySnapshot.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

// What the browser shows for one library snapshot, filter, search text and set of content matches: the
// folders found by name, the folders of the place shown and the items of the place and query, in that order
// (the navigation order the cursor travels). Entries are positions into the snapshot, which the lists keep
// alive; nothing is copied per item. Immutable once made.
class VisibleLists {
public:
    enum class Kind { matchingFolder, folder, item };

    // Derives the lists. `narrowing`, when given, is the lists of the same snapshot, filter and content
    // matches for a query that the new query contains: its items and folders are the only candidates.
    static std::shared_ptr<const VisibleLists> derive(std::shared_ptr<const LibrarySnapshot> library,
                                                      const LibraryFilter& filter, const QString& searchText,
                                                      const QStringList& contentMatches,
                                                      const VisibleLists* narrowing = nullptr);

    const LibrarySnapshot& library() const { return *library_; }
    const LibraryFilter& filter() const { return filter_; }
    const QString& searchText() const { return searchText_; }
    bool inTrash() const { return filter_.isTrash(); }

    // Positions in the snapshot's `folders` (the trash: `trashedFolders`) and `items` (the trash:
    // `trashedItems`).
    const QList<qsizetype>& matchingFolders() const { return matchingFolders_; }
    const QList<qsizetype>& visibleFolders() const { return visibleFolders_; }
    const QList<qsizetype>& visibleItems() const { return visibleItems_; }
    QList<VaultItem> visibleItemRecords() const;

    // The navigation order: entries by row.
    qsizetype size() const { return matchingFolders_.size() + visibleFolders_.size() + visibleItems_.size(); }
    bool isEmpty() const { return size() == 0; }
    Kind kind(qsizetype row) const;
    const QString& id(qsizetype row) const;
    // The name shown, and its folded form (what type-to-select compares).
    const QString& name(qsizetype row) const;
    const QString& foldedName(qsizetype row) const;
    // The record of a folder row or an item row.
    const VaultFolder& folder(qsizetype row) const;
    const VaultItem& item(qsizetype row) const;
    // Where an item row's record is in the snapshot's `items` (the trash: `trashedItems`).
    qsizetype itemPosition(qsizetype row) const { return visibleItems_[row - folderRows()]; }
    // The row of an entry by id; -1 when it is not shown.
    qsizetype rowOf(const QString& id) const;
    QStringList navigationOrder() const;
    // The same entries, from the same snapshot, in the same order (the texts they were found by may differ).
    bool sameEntries(const VisibleLists& other) const;

private:
    VisibleLists() = default;
    qsizetype folderRows() const { return matchingFolders_.size() + visibleFolders_.size(); }
    qsizetype folderPositionOfRow(qsizetype row) const;
    const QList<VaultFolder>& folderSource(qsizetype row) const;

    std::shared_ptr<const LibrarySnapshot> library_;
    LibraryFilter filter_;
    QString searchText_;
    QString foldedQuery_;
    QList<qsizetype> matchingFolders_;
    QList<qsizetype> visibleFolders_;
    QList<qsizetype> visibleItems_;
};

// The one place where the browser's lists are derived: remembered for (snapshot generation, filter, search
// text, content-match generation) and made again only when one of them changes, so that every reader of a
// redraw (grid, cursor, counts, toolbar) shares one derivation. Typing further into the search narrows the
// previous result instead of scanning the whole library again.
class VisibleListsMemo {
public:
    // One derivation's inputs, held by value, so that it may run on another thread.
    struct Request {
        std::shared_ptr<const LibrarySnapshot> library;
        LibraryFilter filter;
        QString searchText;
        QStringList contentMatches;
        std::uint64_t contentMatchesGeneration = 0;
        // Lists of the same snapshot, filter and content matches for a query the new one contains, if any.
        std::shared_ptr<const VisibleLists> narrowing;

        std::shared_ptr<const VisibleLists> derive() const;
        // How many entries a derivation may have to look at.
        qsizetype candidates() const;
        bool sameInputs(const Request& other) const;
    };

    // The remembered lists for these inputs, else a request that derives them (narrowing the remembered
    // lists where it may).
    std::shared_ptr<const VisibleLists> remembered(const Request& request) const;
    Request request(const std::shared_ptr<const LibrarySnapshot>& library, const LibraryFilter& filter,
                    const QString& searchText, const QStringList& contentMatches,
                    std::uint64_t contentMatchesGeneration) const;
    void remember(const Request& request, std::shared_ptr<const VisibleLists> lists);

    // remembered(), else derived here and remembered.
    std::shared_ptr<const VisibleLists> lists(const std::shared_ptr<const LibrarySnapshot>& library,
                                              const LibraryFilter& filter, const QString& searchText,
                                              const QStringList& contentMatches,
                                              std::uint64_t contentMatchesGeneration);

private:
    std::optional<Request> key_; // without its narrowing
    std::shared_ptr<const VisibleLists> lists_;
};

// Live items a filter counts, whatever the search (the sidebar's counts).
std::int64_t filterCount(const LibrarySnapshot& library, const LibraryFilter& filter);
