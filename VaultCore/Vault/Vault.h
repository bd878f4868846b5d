#pragma once

#include "Keys/KeyCustodian.h"
#include "Keys/RecoveryKey.h"
#include "Keys/ThrottleStore.h"
#include "Keys/UnlockThrottle.h"
#include "Keys/VaultKeyManager.h"
#include "Platform/AuthenticationContext.h"
#include "Platform/CancellationFlag.h"
#include "Platform/FileOps.h"
#include "Platform/FolderLock.h"
#include "Platform/Locked.h"
#include "Platform/Timestamp.h"
#include "Platform/WorkProgress.h"
#include "Records/ContentHashLookup.h"
#include "Records/SearchIndex.h"
#include "Records/VaultConfiguration.h"
#include "Records/VaultHeader.h"
#include "Records/VaultIndex.h"
#include "Storage/EncryptedFileStore.h"
#include "Storage/SparseBundleManager.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class FileHandle;

// What the vault takes from its surroundings; tests replace any of it.
struct VaultEnvironment {
    // A private (0700) folder for decrypted temporary copies; empty = PrivateFolders::temporary().
    QString temporaryFolder;
    // The disk-image tool; empty = the one installed beside the application.
    QString diskImageToolPath;
    // "Now" for every date the vault records and for the unlock throttle.
    std::function<Timestamp()> clock = &Timestamp::now;
    // Raised, from any thread, by the vault's owner when it locks: long work (imports, exports, backups and
    // their checks and restores, the deep integrity check) stops at its next file or chunk with vaultLocked,
    // and a device-factor prompt still waiting for the user ends (the operation that asked fails with
    // vaultLocked, uncounted), so that the lock that follows need not wait for either. What was done before
    // stays as the operation's failure paths leave it.
    std::shared_ptr<const CancellationFlag> stop;
};

// One vault folder: created, opened, unlocked, locked, erased and destroyed here, and every library operation
// runs through it. The operations live in one source file per group (VaultLifecycle.cpp, VaultImport.cpp,
// ...).
//
// Not safe for concurrent use, and it takes no lock: its owner runs every call on one serial queue. A cheap
// guard aborts the process when two threads are inside one Vault at once, so a broken serialisation shows up
// in tests instead of as a damaged index.
//
// Every changing operation tests in this order: locked, then its arguments, then changes the in-memory index,
// then saves by the save rule (at once outside a batch; every 50th change inside one). A failed save is
// thrown while the change stays in memory for the next save. Queries never throw: without an index they are
// empty.
class Vault final {
public:
    using Environment = VaultEnvironment;

    struct TransferSummary {
        std::int64_t folders = 0;
        std::int64_t files = 0;
        std::int64_t duplicates = 0;
        std::int64_t failures = 0;
        // A folder import's failures by name: each entry's path below the imported folder, as a person
        // reads it, in the order met.
        QStringList failedPaths = {};
        bool stopped = false; // cancelled: what is counted was done, the rest was not
        bool operator==(const TransferSummary&) const = default;
    };

    struct IntegrityReport {
        QStringList missingBlobs;       // item ids whose content blob is absent, index order
        QStringList orphanedBlobs;      // blob names in the container that no record accounts for
        QStringList unreadable;         // item ids whose blob does not decrypt (deep check only)
        QStringList unreachableFolders; // folder ids whose parent links never reach the top level
        std::int64_t checkedItems = 0;
        std::int64_t orphanedBytes = 0;
        bool stopped = false; // cancelled: the lists hold what was found before the stop
        bool isClean() const;
        bool operator==(const IntegrityReport&) const = default;
    };

    struct SearchIndexCounts {
        std::int64_t indexedItems = 0;
        std::int64_t tokens = 0;
        bool operator==(const SearchIndexCounts&) const = default;
    };

    // Where a walk over the content-search backlog has got to (nextUnindexedItems): the position in the index
    // after the items handed out so far, and the id of the item just before it, by which a walk notices
    // that items before it have gone (their places moved) and starts again from the beginning.
    struct UnindexedCursor {
        qsizetype position = 0;
        QString lastId;
    };

    using ThrottleStoreFactory = std::function<std::shared_ptr<ThrottleStore>(const QString& root)>;

    static constexpr char backupMagic[4] = {'V', 'B', 'K', '1'};
    static constexpr std::int64_t savesPerBatch = 50;

    Vault(const Vault&) = delete;
    Vault& operator=(const Vault&) = delete;
    // Wipes the data key; saves, detaches and locks nothing else.
    ~Vault();

    // ---- Life cycle (VaultLifecycle.cpp) ----
    static std::unique_ptr<Vault> create(const QString& root, const QString& passphrase,
                                         std::shared_ptr<KeyCustodian> custodian,
                                         const VaultConfiguration& configuration, std::int64_t iterations,
                                         RecoveryMode recoveryMode, const Environment& environment = {});
    static std::unique_ptr<Vault> open(const QString& root, std::shared_ptr<KeyCustodian> custodian,
                                       const Environment& environment = {});
    static bool exists(const QString& root);
    // Closes an encrypted volume that an earlier run left attached at root/"mnt"; never one of a vault that
    // another process has open.
    static bool detachStaleDiskImage(const QString& root, const Environment& environment = {});
    // Never fails: an open batch's held-back changes are saved (a failed save is ignored), sealed before the
    // keys are wiped and written after, so that a slow disk never keeps the keys in memory; so is a search
    // index that a spaced batch end held back, unless a batch is open (its changes are forgotten with it).
    // Lets the folder go for another open.
    void lock();
    // The application's lock: every open batch ends as its end would (the index and the search index saved
    // with everything done so far), and the vault locks as lock() does. `keysWiped` runs on this thread as
    // soon as the keys are gone, before the saves are written.
    void closeBatchesAndLock(const std::function<void()>& keysWiped = {});
    void erase();
    static void destroy(const QString& root, std::shared_ptr<KeyCustodian> custodian,
                        const Environment& environment = {});
    static std::shared_ptr<ThrottleStore> defaultThrottleStore(const QString& root);
    static Locked<ThrottleStoreFactory>& throttleStoreFactory();

    // ---- Unlocking (VaultUnlock.cpp) ----
    // Whether an unlock purges expired trash before it returns, or leaves that to its caller's expireTrash()
    // (an application that shows the library first: the purge saves the whole index and deletes files).
    enum class TrashExpiry { atUnlock, byCaller };
    void unlock(const QString& passphrase, const std::optional<RecoveryKey>& recoveryKey,
                const QString& reason, const std::optional<AuthenticationContext>& context = std::nullopt,
                TrashExpiry trashExpiry = TrashExpiry::atUnlock);
    // The unlock's purge: when the configuration keeps trash for a limited number of days and anything in it
    // has expired now, purgeExpiredTrash() with them, its errors ignored (what was not removed waits for the
    // next time). Says whether anything had expired; false when locked.
    bool expireTrash();
    static void verifyPassphrase(const QString& passphrase, const QString& root,
                                 std::shared_ptr<KeyCustodian> custodian, const QString& reason,
                                 const Environment& environment = {});

    // ---- State ----
    const QString& rootPath() const { return rootPath_; }
    const VaultConfiguration& configuration() const { return configuration_; }
    const VaultHeader& header() const { return header_; }
    const std::optional<RecoveryKey>& unsavedRecoveryKey() const { return unsavedRecoveryKey_; }
    void clearUnsavedRecoveryKey() { unsavedRecoveryKey_.reset(); }
    bool reenrolledDeviceFactor() const { return reenrolledDeviceFactor_; }
    bool isUnlocked() const { return keyManager_->isUnlocked(); }
    bool deviceFactorIsHardwareBacked() const { return keyManager_->custodian()->isHardwareBacked(); }
    RecoveryMode recoveryMode() const { return header_.effectiveRecoveryMode(); }
    bool usedRecoverySlot() const { return keyManager_->usedRecoverySlot(); }
    bool hasRecoverySlot() const { return header_.hasRecoverySlot(); }
    bool diskImageMounted() const { return diskImageMounted_; }
    const EncryptedFileStore& fileStore() const { return fileStore_; }
    std::int64_t batchDepth() const { return batchDepth_; }
    std::int64_t pendingWrites() const { return pendingWrites_; }

    // ---- Library queries (VaultLifecycle.cpp) ----
    QList<VaultItem> items() const;
    std::int64_t itemCount() const;
    std::int64_t totalBytes() const;
    QList<VaultItem> trashedItems() const;
    std::int64_t trashedBytes() const;
    std::int64_t versionBytes() const;

    // ---- Index persistence and batches (VaultPersistence.cpp) ----
    VaultIndex loadIndex() const;
    void saveIndex();
    void beginBatch();
    // How the end of an outermost batch treats a changed search index: saved at once, or, for work that ends
    // batch after batch (content indexing), saved when none was saved in the last second and else held back
    // for a later batch end, saveSearchIndex() or the lock. So a long run does not write the whole search
    // index after every batch; what a killed process loses beyond the batch under way is at most a second of
    // indexing before it, which the next run does again.
    enum class SearchIndexSave { atBatchEnd, spaced };
    // The end of the outermost batch saves the index when a change of its records is held back, and the
    // search index when it changed.
    void endBatch(SearchIndexSave searchIndexSave = SearchIndexSave::atBatchEnd);
    // Runs `body` inside a batch; the batch ends (with its saves) whether or not the body throws.
    void performBatch(const std::function<void()>& body);
    void purgeExpiredTrash(std::int64_t retentionDays, Timestamp now);

    // ---- Key and configuration changes (VaultKeyChanges.cpp) ----
    void changeDeviceFactor(const QString& passphrase, std::shared_ptr<KeyCustodian> custodian);
    std::optional<RecoveryKey> changePassphrase(const QString& currentPassphrase,
                                                const QString& newPassphrase);
    std::optional<RecoveryKey> setRecoveryMode(const QString& passphrase, RecoveryMode mode);
    void updateConfiguration(const VaultConfiguration& configuration);

    // ---- Import (VaultImport.cpp) ----
    // What an import of a file also hands back: the bytes it read, for a caller that makes something of them
    // (a thumbnail) without opening the source again. Kept only for a type that `wanted` accepts and a file
    // of at most `limit` bytes; wiped when the import fails.
    struct ImportCapture {
        std::function<bool(const QString& typeIdentifier)> wanted;
        std::int64_t limit = 0;
        std::optional<QByteArray> contents;
    };
    // Long operations take an optional progress record: they add what they do to it and stop when it is
    // cancelled, each with the outcome its comment names. A file import cancelled mid-way throws
    // WorkCancelled and leaves no blob and no record.
    VaultItem importFile(const QString& path, const std::optional<QString>& folderId = std::nullopt,
                         bool rejectDuplicates = true, WorkProgress* progress = nullptr,
                         ImportCapture* capture = nullptr);
    VaultItem importData(const QByteArray& data, const QString& name, const QString& typeIdentifier,
                         const std::optional<QString>& folderId = std::nullopt, bool rejectDuplicates = true);
    // Cancelled: the files imported so far are saved in the index, the summary says `stopped`.
    TransferSummary importFolder(const QString& path, const std::optional<QString>& folderId = std::nullopt,
                                 bool rejectDuplicates = true, WorkProgress* progress = nullptr);
    std::optional<VaultItem> duplicate(const QString& path);

    // ---- Replacing contents and earlier versions (VaultVersions.cpp) ----
    VaultItem replaceContents(const VaultItem& item, const QString& filePath);
    QByteArray contents(const VaultItemVersion& version) const;
    VaultItem restoreVersion(const VaultItemVersion& version, const VaultItem& item);
    void discardVersions(const VaultItem& item);

    // ---- Folders and organisation (VaultFolders.cpp) ----
    VaultFolder createFolder(const QString& name, const std::optional<QString>& parentId = std::nullopt);
    void renameFolder(const VaultFolder& folder, const QString& newName);
    void moveFolder(const VaultFolder& folder, const std::optional<QString>& destinationId);
    void moveItems(const QList<VaultItem>& items, const std::optional<QString>& destinationId);
    // Takes the name and tags of `item`; every other field stays as stored.
    void updateItem(const VaultItem& item);
    QList<VaultFolder> folders() const;
    QList<VaultFolder> subfolders(const std::optional<QString>& parentId) const;
    QList<VaultFolder> folderPath(const std::optional<QString>& folderId) const;
    QHash<QString, std::int64_t> folderItemCounts() const;
    std::int64_t itemCountInSubtree(const QString& folderId) const;

    // ---- Trash (VaultTrash.cpp) ----
    void trashItems(const QList<VaultItem>& items);
    void trashFolder(const VaultFolder& folder);
    void restoreItems(const QList<VaultItem>& items);
    void restoreFolder(const VaultFolder& folder);
    void emptyTrash();
    void deleteItemPermanently(const VaultItem& item);
    QList<VaultFolder> trashedFolders() const;

    // ---- Export (VaultExport.cpp) ----
    QByteArray contents(const VaultItem& item) const;
    // The item's contents for a reader that seeks, decrypted record by record as it reads; nothing goes to
    // disk. The reader keeps its own copy of the item's key: it is for one job, and dropped with it.
    std::unique_ptr<EncryptedFileStore::RangeReader> contentReader(const VaultItem& item) const;
    void exportItem(const VaultItem& item, const QString& destinationPath) const;
    // A decrypted copy for a viewer: a new file in `directory` (none: the vault's private temporary folder)
    // that belongs to the caller alone, named "<random>-<the item's safe file name>", never flushed to the
    // disk. The caller deletes it.
    QString decryptToTemporaryFile(const VaultItem& item,
                                   const std::optional<QString>& directory = std::nullopt) const;
    // Cancelled: the files written so far stay, the one under way leaves no partial file, and the summary
    // says `stopped`.
    TransferSummary exportFolder(const std::optional<QString>& folderId, const QString& destinationPath,
                                 WorkProgress* progress = nullptr) const;
    QList<VaultItem> itemsInFolder(const std::optional<QString>& folderId) const;

    // ---- Content search upkeep (VaultSearch.cpp) ----
    void indexText(const QString& id, const QString& text);
    void markIndexedWithoutText(const QString& id);
    void removeSearchEntry(const QString& id);
    void retainSearchIndex(const QSet<QString>& only);
    void pruneSearchIndex();
    QList<VaultItem> unindexedItems();
    // The same backlog a part at a time: up to `limit` items without an entry that follow the cursor, in
    // index order, trashed items included; empty when the walk has passed the last. Each item of the index
    // is looked at once per walk, however many parts it takes.
    QList<VaultItem> nextUnindexedItems(UnindexedCursor& cursor, qsizetype limit);
    // How many items unindexedItems would list.
    std::int64_t unindexedCount();
    // The ids of the items whose indexed text matches the query, each once, in no particular order.
    QStringList contentMatches(const QString& query);
    SearchIndexCounts searchIndexCounts();
    void clearSearchIndex();
    void saveSearchIndex();

    // ---- Thumbnails (VaultThumbnails.cpp) ----
    void storeThumbnail(const QByteArray& bytes, const VaultItem& item);
    std::optional<QByteArray> thumbnail(const VaultItem& item) const;
    // The salt of an item's thumbnail blob key: a fixed prefix and the item id, the same in every vault.
    static QByteArray thumbnailSalt(const QString& itemId);

    // ---- Integrity (VaultIntegrity.cpp) ----
    // Cancelled: the report lists what was found so far and says `stopped`.
    IntegrityReport checkIntegrity(bool deep, WorkProgress* progress = nullptr) const;
    IntegrityReport repair(const IntegrityReport& report, bool removeOrphans, bool dropBroken,
                           bool rehomeFolders);

    // ---- Backups (VaultBackupExport.cpp, VaultBackupRestore.cpp) ----
    // Cancelled (WorkCancelled), as any failure: no backup file at the destination.
    void exportBackup(const QString& destinationPath, const QString& passphrase,
                      WorkProgress* progress = nullptr);
    static void checkBackup(const QString& backupPath, const QString& passphrase,
                            const Environment& environment = {}, WorkProgress* progress = nullptr);
    // Cancelled (WorkCancelled), as any failure: nothing of the new vault remains.
    static std::unique_ptr<Vault>
    restoreBackup(const QString& backupPath, const QString& root, const QString& passphrase,
                  std::shared_ptr<KeyCustodian> custodian, std::int64_t iterations, RecoveryMode recoveryMode,
                  const Environment& environment = {}, WorkProgress* progress = nullptr);

    // True for ids that may name a file in the container: the UUID form, or a plain blob name of letters,
    // digits, "-", "_" and "." without "..", that is not one of the container's own files ("index",
    // "index.bak", "search"). Ids from a restored index that fail it never reach a path.
    static bool isSafeStoredId(const QString& id);

private:
    Vault(QString root, std::unique_ptr<VaultKeyManager> keyManager, VaultHeader header,
          VaultConfiguration configuration, Environment environment);

    // Aborts when a second thread enters while another is inside; nested calls on one thread are fine.
    class CallGuard {
    public:
        explicit CallGuard(const Vault& vault);
        ~CallGuard();
        CallGuard(const CallGuard&) = delete;
        CallGuard& operator=(const CallGuard&) = delete;

    private:
        std::recursive_mutex& mutex_;
    };

    // Shared steps (VaultLifecycle.cpp).
    void requireUnlocked() const; // vaultLocked without the data key
    // A checkpoint of long work: vaultLocked once the environment's stop flag is raised.
    void stopIfAsked(CancellationFlag::Checkpoint checkpoint) const;
    // Whether a failure just caught came from the stop flag or a cancel (and must end the work instead of
    // being counted).
    bool stopRequested() const;
    // Makes `progress` (when given) the record of the long operation under way until the scope ends: the
    // checkpoints above ask it too, and the steps report to it.
    class OperationScope {
    public:
        OperationScope(const Vault& vault, WorkProgress* progress)
            : vault_(vault),
              previous_(progress ? std::exchange(vault.operation_, progress) : vault.operation_) {}
        ~OperationScope() { vault_.operation_ = previous_; }
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;

    private:
        const Vault& vault_;
        WorkProgress* const previous_;
    };
    // Adds to the operation's figures, if one is under way.
    void reportDone(std::int64_t items, std::int64_t bytes) const;
    // After each chunk of a file that the operation reads: its bytes counted, then a cancel asked for (the
    // store asks the lock's flag itself).
    void chunkDone(std::size_t size) const;
    VaultIndex& requireIndex(); // vaultLocked without the data key or the index
    const VaultIndex& requireIndex() const;
    Timestamp now() const { return environment_.clock(); }
    // The environment's, else the private temporary folder; storageFailure when none can be made private.
    QString temporaryFolder() const;
    QString containerFile(const QString& fileName) const;
    void prepareStorage(bool createIfMissing);
    void saveConfiguration();
    // Writes `header` to "header.json" atomically; the caller adopts it only after this returned.
    void writeHeaderFile(const VaultHeader& header) const;
    static VaultHeader readHeaderFile(const QString& root);
    // Creates the vault folder, or brings an existing one to mode 0700; `made` receives the folders created.
    static void makeRootFolder(const QString& root, QStringList* made);
    // The key slots of a new vault; a refused or failed custodian removes the folders `made` created.
    static VaultKeyManager::Establishment establishKeys(VaultKeyManager& keyManager,
                                                        const SymmetricKey& dataKey,
                                                        const QString& passphrase, std::int64_t iterations,
                                                        RecoveryMode recoveryMode, const QString& reason,
                                                        const QStringList& made);
    static std::shared_ptr<ThrottleStore> throttleStoreFor(const QString& root);
    // The lock on the vault folder that an unlocked vault holds, so that no other process unlocks, unmounts
    // or removes it meanwhile. storageFailure when another process holds it; on a file system without such
    // locks the vault goes without.
    static FolderLock lockFolder(const QString& root);
    // The same for a folder that a create or a restore has just made: refused, it removes what it made.
    static FolderLock lockFolderMade(const QString& root, const QStringList& made);
    static void removeVaultData(const QString& root, const std::optional<QByteArray>& enrollment,
                                const VaultKeyManager* keyManager);
    EncryptedFileStore storeForContainer(const QString& container) const;

    // The save rule (VaultPersistence.cpp).
    void persistIndexChange();
    // The steps of saveIndex(): the container made and what it holds flushed, the index sealed, the sealed
    // index written as the new generation.
    void prepareIndexWrite();
    QByteArray sealedIndex() const;
    void writeSealedIndex(const std::uint8_t* box, std::size_t length);
    // Puts a new generation of the index, flushed at `temporary` (when `status` says it was), in place of
    // the current one, which stays as the previous generation; throws storageFailure and removes the file
    // when anything fails.
    void putIndexInPlace(const QString& temporary, FileOps::Status status);
    // lock() and closeBatchesAndLock() (VaultLifecycle.cpp).
    void lockSaving(bool endBatches, const std::function<void()>& keysWiped);
    void endOutermostBatch(SearchIndexSave searchIndexSave = SearchIndexSave::atBatchEnd);
    // Whether purgeExpiredTrash() would remove anything.
    bool hasExpiredTrash(std::int64_t retentionDays, Timestamp now) const;

    // VaultUnlock.cpp
    void keySlotUpkeep(const QString& passphrase);

    // VaultVersions.cpp
    VaultItem replaceContents(const VaultItem& item, const QByteArray& contents,
                              std::optional<std::int64_t> versionLimit);
    // Seals the new contents as blob `name` under `key`, handing every plaintext piece to `observe`.
    using ContentsWriter = std::function<void(const QString& name, const SymmetricKey& key,
                                              const EncryptedFileStore::ChunkSink& observe)>;
    // The replace core on streamed contents; the byte-string core above runs through it.
    VaultItem replaceContentsWith(const VaultItem& item, const ContentsWriter& writeContents,
                                  std::optional<std::int64_t> versionLimit);
    // The index side of a replacement whose new contents are in place: stored at once, then what it
    // superseded is deleted. `keptBlob`, when not empty, is a second name of the old blob: a failed save
    // puts it back and undoes the replacement.
    VaultItem adoptReplacement(const VaultItem& original, const VaultItemVersion& version,
                               const QByteArray& newSalt, std::int64_t byteSize, const QString& contentHash,
                               Timestamp modifiedAt, std::int64_t limit, const QString& keptBlob = {});
    // At unlock: completes or undoes a replacement that a crash cut short. False when it could do neither
    // yet (the journal and the version blob then stay for the next unlock).
    bool finishPendingReplacement();

    // VaultImport.cpp
    bool confirmDuplicate(const VaultItem& existing, const QString& contentHash) const;
    // Throws duplicateItem when a live item holds these contents (confirmed byte for byte).
    void rejectDuplicate(const QString& contentHash);
    // `shownPath` is the folder's path below the imported folder as failedPaths names it ("" at its top).
    void importTree(const QString& directory, const QString& shownPath, const QString& folderId,
                    bool rejectDuplicates, TransferSummary& summary);
    VaultItem addImportedItem(VaultItem item);
    // VaultIndex::liveItemWithContentHash without a scan of the whole index per look-up.
    std::optional<VaultItem> liveItemWithContentHash(const QString& contentHash);
    // Follows the index's items by itself; told when an index is loaded or an item's hash changes in place.
    ContentHashLookup contentHashes_;
    // Blobs imported inside a batch without flushes of their own; saveIndex() flushes the container first.
    bool unflushedBlobs_ = false;

    // VaultTrash.cpp: a removed item's search entry and blobs (contents, thumbnail, versions).
    void removeStoredData(const VaultItem& item);
    // Stores the index, whose records of `removedItems` and `removedBlobs` are already dropped, at once
    // (inside a batch too; on failure the index goes back to `before`), and only then deletes their stored
    // data; the first deletion that fails is thrown after the others were tried.
    void commitRemoval(const QList<VaultItem>& removedItems, const QStringList& removedBlobs,
                       VaultIndex before);
    // The same, with `restore` putting the index back as it was.
    void commitRemoval(const QList<VaultItem>& removedItems, const QStringList& removedBlobs,
                       const std::function<void()>& restore);

    // VaultIntegrity.cpp: one item's part of checkIntegrity().
    void checkItem(const VaultItem& item, bool deep, IntegrityReport& report) const;

    // VaultBackupExport.cpp: what the blob entries of a backup of `items` and its index hold, in bytes.
    std::int64_t backupPayloadBytes(const QString& indexPath, const QList<VaultItem>& items) const;

    // VaultExport.cpp
    void exportTree(const std::optional<QString>& folderId, const QString& directory,
                    TransferSummary& summary, QSet<QString>& visited) const;
    // The items and their bytes that exportTree() would write, walked the same way.
    void tallyTree(const std::optional<QString>& folderId, std::int64_t& items, std::int64_t& bytes,
                   QSet<QString>& visited) const;
    static QString uniqueDestination(const QString& name, const QString& directory);

    // VaultSearch.cpp
    void loadSearchIndex();
    void writeSealedSearchIndex(const QByteArray& sealed);
    bool searchIndexInUse() const; // loaded, or stored in the container
    void persistSearchChange();

    // Fields, in the order the vault's life sets them.
    const QString rootPath_;
    const std::unique_ptr<VaultKeyManager> keyManager_;
    EncryptedFileStore fileStore_;
    const Environment environment_;
    VaultHeader header_;
    VaultConfiguration configuration_;
    std::optional<VaultIndex> index_;
    std::optional<SearchIndex> searchIndex_;
    bool searchIndexDirty_ = false;
    // A change of the search index that a spaced batch end did not save yet; the lock saves it.
    bool searchIndexHeldBack_ = false;
    std::optional<Timestamp> searchIndexSavedAt_;
    UnlockThrottle throttle_;
    bool diskImageMounted_ = false;
    std::int64_t batchDepth_ = 0;
    std::int64_t pendingWrites_ = 0;
    const SparseBundleManager diskImage_;
    std::optional<RecoveryKey> unsavedRecoveryKey_;
    bool reenrolledDeviceFactor_ = false;
    // Held from create, restore or unlock until lock.
    FolderLock folderLock_;
    mutable WorkProgress* operation_ = nullptr; // see OperationScope
    mutable std::recursive_mutex callMutex_;
};
