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

// The library of the open vault as the screens read it: one immutable value, built on the work queue after
// each change and published whole by the model. Everything a screen draws at 100,000 items is here, worked
// out once: the sorted items with their folded texts, the folder tree sorted by name, the counts and the
// byte sums. Copies are cheap (the containers are shared), so a view keeps the pointer it drew from and
// compares `generation` to know whether anything changed.
class LibrarySnapshot {
public:
    using ItemCounts = QHash<QString, std::int64_t>;
    using CategoryCounts = QMap<MediaCategory::Value, std::int64_t>;

    // Reads the vault once. Call on the work queue.
    static LibrarySnapshot build(const Vault& vault, LibraryOrder order);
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
    QList<VaultItem> items;
    QList<LibraryItemText> itemTexts;
    // The trash and the live folders, in the vault's order, with texts and folded folder names alike.
    QList<VaultItem> trashedItems;
    QList<LibraryItemText> trashedItemTexts;
    QList<VaultFolder> folders;
    QStringList folderNames;
    QList<VaultFolder> trashedFolders;
    QStringList trashedFolderNames;

    // Live items per folder with its subfolders, per category and per tag; the tags sorted by name.
    ItemCounts folderCounts;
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
    std::optional<VaultItem> item(const QString& id) const;
    // Positions in `folders` of the live child folders of a folder (none = the top level), sorted by name.
    const QList<qsizetype>& childFolderPositions(const std::optional<QString>& parentId) const;
    QList<VaultFolder> subfolders(const std::optional<QString>& parentId) const;
    // Positions in `items` of the live items filed directly in a folder (none = the top level).
    const QList<qsizetype>& itemPositionsInFolder(const std::optional<QString>& folderId) const;
    // The live folders from the top level down to `folderId`; empty when it names none.
    QList<VaultFolder> folderPath(const std::optional<QString>& folderId) const;

private:
    // The live items in the vault's order with what sorting them takes; shared by every re-sorted copy.
    struct Unsorted {
        QList<VaultItem> items;
        QList<LibraryItemText> texts;
        std::vector<QCollatorSortKey> nameKeys;
    };

    void arrange(LibraryOrder newOrder);
    void indexItems();

    std::shared_ptr<const Unsorted> unsorted_;
    QHash<QString, qsizetype> itemPositions_;
    QHash<QString, qsizetype> folderPositions_;
    QHash<QString, QList<qsizetype>> childFolders_;
    QHash<QString, QList<qsizetype>> itemsInFolder_;
};
