#pragma once

#include "Crypto/SymmetricKey.h"
#include "Records/LibraryRecords.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The catalogue of a vault's library: every item and folder, live or trashed. Held decrypted in memory
// while the vault is unlocked and written sealed as "index.vef" after each change.
//
// Records keep the order in which they were added; every query scans in that order, so where several
// records qualify the first wins. Nothing here enforces unique ids, existing parents or cycle-free parent
// links, and every query stays defined when they do not hold. Folder names compare with the current
// locale's case-insensitive collation (QLocale() at the time of the call).
struct VaultIndex {
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    QList<VaultItem> items;
    QList<VaultFolder> folders;

    // First match, live or trashed.
    std::optional<VaultItem> itemWithID(const QString& id) const;
    std::optional<VaultFolder> folderWithID(const QString& id) const;
    // Removes only the first record with the id; a folder's contents are not touched.
    std::optional<VaultItem> removeItemWithID(const QString& id);
    std::optional<VaultFolder> removeFolderWithID(const QString& id);
    // removeItemWithID for each of the ids, in one pass over the records.
    void removeItemsWithIDs(const QList<QString>& ids);
    // Removes the records at `positions` (ascending, each valid) in one pass, in place, and hands them back
    // in order; putItemsBack(taken, positions) restores the list as it was.
    QList<VaultItem> takeItemsAt(const std::vector<qsizetype>& positions);
    void putItemsBack(QList<VaultItem> taken, const std::vector<qsizetype>& positions);
    // For work on many ids at once: where in `items` the first record of each id lies, by canonical key
    // (UnicodeText::canonicalKey). Valid until records are added or removed.
    QHash<QString, qsizetype> firstItemPositions() const;
    // Replaces the first record with the same id in its place, or appends.
    void upsertItem(const VaultItem& item);
    void upsertFolder(const VaultFolder& folder);

    // The first live item whose hash is present and equal: the duplicate check at import.
    std::optional<VaultItem> liveItemWithContentHash(const QString& contentHash) const;
    // Live items directly in the folder (none = top level), in index order.
    QList<VaultItem> itemsInFolder(const std::optional<QString>& folderID) const;
    // Live folders directly under the parent (none = top level), sorted by name; ties keep index order.
    QList<VaultFolder> childFolders(const std::optional<QString>& parentID) const;
    // The id itself and every folder id below it, trashed folders included; ends on cycles.
    QSet<QString> folderIDsInSubtree(const QString& folderID) const;
    // Live items in the folder and below it.
    std::int64_t itemCountInSubtree(const QString& folderID) const;
    QList<VaultItem> trashedItems() const;
    QList<VaultFolder> trashedFolders() const;
    // For every folder id, the live items in it and below it; a folder in or under a cycle counts its own.
    QHash<QString, std::int64_t> itemCountsByFolder() const;
    // Whether the parent links from the folder end at the top level.
    bool isReachableFromRoot(const QString& folderID) const;
    // Topmost ancestor reached first, the folder itself last; at most 512 folders.
    QList<VaultFolder> folderPath(const std::optional<QString>& folderID) const;
    // The name, or the name with " 2", " 3", ... that no live sibling's name matches.
    QString uniqueFolderName(const QString& name, const std::optional<QString>& parentID) const;
    bool hasLiveSibling(const QString& name, const std::optional<QString>& parentID,
                        const std::optional<QString>& excluding = std::nullopt) const;

    // Compact JSON: schemaVersion, items, folders, each list in index order. Given `writtenItems`, the items
    // are not written again but taken as written before, in consecutive parts (see writeItemsJson).
    void writeJson(JsonWriter& writer, std::span<const std::string_view> writtenItems = {}) const;
    // Items [begin, end), each as writeJson writes it, as the elements of an array.
    void writeItemsJson(JsonWriter& writer, qsizetype begin, qsizetype end) const;
    QByteArray toJson() const;
    // Throws JsonDecodeError; absent lists read as empty.
    static VaultIndex fromJson(const QByteArray& json, const VaultFolder::Clock& clock = Timestamp::now);

    // AES-GCM combined form of the compact JSON, no associated data.
    QByteArray sealed(const SymmetricKey& key) const;
    // Throws integrityCheckFailed for a box that does not open or a plaintext that is not an index, and
    // unsupportedVaultVersion for a schema version of 2 or more.
    static VaultIndex open(const QByteArray& sealed, const SymmetricKey& key,
                           const VaultFolder::Clock& clock = Timestamp::now);

    bool operator==(const VaultIndex& other) const;
};
