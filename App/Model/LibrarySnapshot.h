#pragma once

#include "MediaCategory.h"

#include "Records/LibraryRecords.h"

#include <QCollatorSortKey>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

class Vault;

// The orders of the live items, as the model's sort order names them.
enum class LibraryOrder { dateNewest, nameAZ, sizeLargest };

// What a search matches of one item, made once per refresh: the name and the tags in their folded form
// (canonical composition, then case folding) and the media category.
struct LibraryItemText {
    QString name;
    QStringList tags;
    MediaCategory::Value category = MediaCategory::document;
};

// Values kept once, in the vault's order, seen in another order: re-sorting a library of 100,000 items makes
// a new order and copies no item. Read-only, and cheap to copy.
template <class T>
class LibraryOrderedList {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = qsizetype;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        const_iterator(const LibraryOrderedList* list, qsizetype index) : list_(list), index_(index) {}
        reference operator*() const { return (*list_)[index_]; }
        pointer operator->() const { return &(*list_)[index_]; }
        reference operator[](difference_type n) const { return (*list_)[index_ + n]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(list_, index_++); }
        const_iterator& operator--() {
            --index_;
            return *this;
        }
        const_iterator operator--(int) { return const_iterator(list_, index_--); }
        const_iterator& operator+=(difference_type n) {
            index_ += n;
            return *this;
        }
        const_iterator& operator-=(difference_type n) {
            index_ -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return a.index_ - b.index_;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.index_ == b.index_;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.index_ <=> b.index_;
        }

    private:
        const LibraryOrderedList* list_ = nullptr;
        qsizetype index_ = 0;
    };
    using value_type = T;

    LibraryOrderedList() = default;
    LibraryOrderedList(std::shared_ptr<const QList<T>> values,
                       std::shared_ptr<const std::vector<qsizetype>> order)
        : values_(std::move(values)), order_(std::move(order)) {}

    qsizetype size() const { return order_ ? qsizetype(order_->size()) : 0; }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    const T& operator[](qsizetype i) const { return (*values_)[(*order_)[std::size_t(i)]]; }
    const T& at(qsizetype i) const { return (*this)[i]; }
    const T& first() const { return (*this)[0]; }
    const T& last() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    QList<T> toList() const { return QList<T>(begin(), end()); }

private:
    std::shared_ptr<const QList<T>> values_;
    std::shared_ptr<const std::vector<qsizetype>> order_;
};

using LibraryItemList = LibraryOrderedList<VaultItem>;

// The library of the open vault as the screens read it: one immutable value, built on the work queue after
// each change and published whole by the model. Everything a screen draws at 100,000 items is here, worked
// out once: the sorted items with their folded texts, the folder tree sorted by name, the counts and the
// byte sums. Copies are cheap (the parts are shared), so a view keeps the pointer it drew from and compares
// `generation` to know whether anything changed. The large parts are freed off the main thread, whoever lets
// go of them last.
class LibrarySnapshot {
public:
    using ItemCounts = QHash<QString, std::int64_t>;
    using CategoryCounts = QMap<MediaCategory::Value, std::int64_t>;

    // Reads the vault once. Call on the work queue. What an item of `previous` (the snapshot built before,
    // if any) worked out for a name, tags and type that have not changed since is taken over.
    static LibrarySnapshot build(const Vault& vault, LibraryOrder order,
                                 const LibrarySnapshot* previous = nullptr);
    // The same library in another order, from the collation keys made by build(); reads no vault.
    LibrarySnapshot resorted(LibraryOrder order) const;
    // The same library without its live items, as a lock leaves it.
    LibrarySnapshot withoutLiveItems() const;

    // The form in which names, tags and queries are compared: canonical composition, then case folding.
    static QString folded(const QString& text);

    // Set by the model when it publishes the snapshot; higher means newer.
    std::uint64_t generation = 0;
    LibraryOrder order = LibraryOrder::dateNewest;

    // Live items in `order` (stable: equal keys keep the vault's order), and their texts, position for
    // position.
    LibraryItemList items;
    LibraryOrderedList<LibraryItemText> itemTexts;
    // The trash and the live folders, in the vault's order, with texts and folded folder names alike.
    QList<VaultItem> trashedItems;
    QList<LibraryItemText> trashedItemTexts;
    QList<VaultFolder> folders;
    QStringList folderNames;
    QList<VaultFolder> trashedFolders;
    QStringList trashedFolderNames;

    // Live items per folder with its subfolders, per category and per tag; the tags sorted by name.
    ItemCounts folderCounts;
    // Items in the trash per trashed folder with its trashed subfolders.
    ItemCounts trashedFolderCounts;
    CategoryCounts categoryCounts;
    ItemCounts tagCounts;
    QStringList allTags;

    // Bytes of the live items, of the items in the trash and of the earlier versions of all items.
    std::int64_t liveBytes = 0;
    std::int64_t trashedBytes = 0;
    std::int64_t versionBytes = 0;

    // The position of an item in `items` or of a folder in `folders`; -1 when there is none.
    qsizetype itemPosition(const QString& id) const;
    qsizetype folderPosition(const QString& id) const;
    // By position in `items`: whether the item's id is one of `ids`, exactly (a damaged index may give two
    // items one id: both are flagged).
    std::vector<bool> itemsAmong(const QStringList& ids) const;
    std::optional<VaultItem> item(const QString& id) const;
    // Positions in `folders` of the live child folders of a folder (none = the top level), sorted by name.
    const QList<qsizetype>& childFolderPositions(const std::optional<QString>& parentId) const;
    QList<VaultFolder> subfolders(const std::optional<QString>& parentId) const;
    // Positions in `items` of the live items filed directly in a folder (none = the top level), in order.
    const QList<qsizetype>& itemPositionsInFolder(const std::optional<QString>& folderId) const;
    // The live folders from the top level down to `folderId`; empty when it names none.
    QList<VaultFolder> folderPath(const std::optional<QString>& folderId) const;

private:
    struct Live;
    struct IdPositions;
    struct Arrangement;

    void arrange(LibraryOrder newOrder);
    // The arrangement of `live` whose order (positions in the vault's order) is `order`.
    static std::shared_ptr<const Arrangement> arrangementOf(const Live& live, std::vector<qsizetype> order);

    // The live items in the vault's order and all that does not depend on the order.
    std::shared_ptr<const Live> live_;
    // What does: the order, each item's position in it, and the positions per folder.
    std::shared_ptr<const Arrangement> arrangement_;
    QHash<QString, qsizetype> folderPositions_;
    QHash<QString, QList<qsizetype>> childFolders_;
};
