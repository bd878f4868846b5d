#pragma once

#include "ConfigurationWriter.h"
#include "ContentHelpers.h"
#include "ImportPanel.h"
#include "LibrarySnapshot.h"
#include "MainThreadContinuation.h"
#include "ModelEnvironment.h"
#include "ModelFolders.h"
#include "OperationProgress.h"
#include "PassphraseCheckOutcome.h"
#include "RecoveryKeyPresentation.h"

#include "BrowseLayout.h"
#include "MediaCategory.h"
#include "Platform/CancellationFlag.h"
#include "ThumbnailImageCache.h"
#include "Vault/Vault.h"
#include "VaultError.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// What an operation's vault work hands back to the main thread: `Done` takes the value, `Discard` cleans up
// a value that came back stale.
template <class T>
struct VaultWorkResult {
    using Done = std::function<void(T)>;
    using Discard = std::function<void(T&)>;
};
template <>
struct VaultWorkResult<void> {
    using Done = std::function<void()>;
    using Discard = std::function<void()>;
};

// What a library edit gives its caller: the work's value, none when it failed or its result came after a
// lock; for work without a value, whether it succeeded.
template <class T>
struct LibraryEditOutcome {
    using Type = std::optional<T>;
};
template <>
struct LibraryEditOutcome<void> {
    using Type = bool;
};

// The application's one shared model: it owns the open vault from create or unlock until lock or erase,
// keeps the configuration of the last unlocked vault, publishes the library to the screens and decides when
// the vault locks. Every member belongs to the main thread.
//
// Threading: the main thread never calls the Vault. Every vault call, reads included, is a job on the work
// queue; its result comes back to the main thread, where it is published. Each lock bumps a generation, and a
// result that returns after a lock is dropped (runVaultWork).
//
// The operations live in one source file per group: VaultViewModel.cpp (state and publishing),
// VaultViewModelLifecycle.cpp (start, lock, termination, auto-lock, platform events),
// VaultViewModelOpening.cpp (create, unlock, erase, backup reminder), VaultViewModelRecovery.cpp (quick
// unlock, restore, replace, destroy), VaultViewModelLibrary.cpp (the library snapshot, sort order, layout),
// VaultViewModelConfiguration.cpp (configuration saves), VaultViewModelSecurity.cpp (security settings),
// VaultViewModelBackups.cpp (backups, exports, integrity), VaultViewModelContent.cpp (item contents). Each
// further group of operations adds a file of its own and a section below.
class ContentSource;

class VaultViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(SortOrder sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(BrowseLayout layout READ layout WRITE setLayout NOTIFY layoutChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(LibraryItemList items READ items NOTIFY itemsChanged)
    Q_PROPERTY(bool quickUnlockEnabled READ quickUnlockEnabled NOTIFY quickUnlockEnabledChanged)
    Q_PROPERTY(bool quickUnlockExpired READ quickUnlockExpired NOTIFY quickUnlockExpiredChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY
                   errorMessageChanged)
    Q_PROPERTY(std::optional<RecoveryKeyPresentation> recoveryKeyToPresent READ recoveryKeyToPresent NOTIFY
                   recoveryKeyToPresentChanged)
    Q_PROPERTY(
        bool needsRecoveryKey READ needsRecoveryKey WRITE setNeedsRecoveryKey NOTIFY needsRecoveryKeyChanged)
    Q_PROPERTY(std::optional<QString> notice READ notice WRITE setNotice NOTIFY noticeChanged)
    Q_PROPERTY(QList<VaultFolder> folders READ folders NOTIFY foldersChanged)
    Q_PROPERTY(QList<VaultItem> trashedItems READ trashedItems NOTIFY trashedItemsChanged)
    Q_PROPERTY(QList<VaultFolder> trashedFolders READ trashedFolders NOTIFY trashedFoldersChanged)
    Q_PROPERTY(VaultConfiguration configuration READ configuration NOTIFY configurationChanged)
    Q_PROPERTY(QStringList contentMatches READ contentMatches NOTIFY contentMatchesChanged)
    Q_PROPERTY(qint64 contentIndexBacklog READ contentIndexBacklog NOTIFY contentIndexBacklogChanged)
    Q_PROPERTY(ItemCounts folderCounts READ folderCounts NOTIFY folderCountsChanged)
    Q_PROPERTY(CategoryCounts categoryCounts READ categoryCounts NOTIFY categoryCountsChanged)
    Q_PROPERTY(ItemCounts tagCounts READ tagCounts NOTIFY tagCountsChanged)
    Q_PROPERTY(QStringList allTags READ allTags NOTIFY allTagsChanged)
    Q_PROPERTY(std::optional<Vault::IntegrityReport> integrityReport READ integrityReport NOTIFY
                   integrityReportChanged)
    Q_PROPERTY(bool checkingIntegrity READ checkingIntegrity NOTIFY checkingIntegrityChanged)
    Q_PROPERTY(bool showsCalculatorDecoy READ showsCalculatorDecoy NOTIFY showsCalculatorDecoyChanged)
    Q_PROPERTY(std::shared_ptr<const LibrarySnapshot> library READ library NOTIFY libraryChanged)

public:
    enum class Phase { loading, needsSetup, locked, unlocked };
    Q_ENUM(Phase)
    enum class SortOrder { dateNewest, nameAZ, sizeLargest };
    Q_ENUM(SortOrder)
    static constexpr std::array<SortOrder, 3> allSortOrders{SortOrder::dateNewest, SortOrder::nameAZ,
                                                            SortOrder::sizeLargest};
    // The raw values are the case names; any other text names no order.
    static QString rawValue(SortOrder order);
    static std::optional<SortOrder> sortOrderFromRawValue(QStringView text);

    using ItemCounts = LibrarySnapshot::ItemCounts;
    using CategoryCounts = LibrarySnapshot::CategoryCounts;
    static LibraryOrder libraryOrder(SortOrder order);

    static constexpr qint64 thumbnailCountLimit = 600;
    static constexpr qint64 thumbnailCostLimit = 96 * 1024 * 1024;
    // Thumbnails made for the screens reach the lists together, in at most one refresh this often.
    static constexpr int thumbnailRefreshMilliseconds = 250;
    // The prompt of an unlock's device factor and of the quick unlock's biometric check.
    static QString unlockReason();

    // Construction probes the keyring for a quick-unlock passphrase (never prompting) and starts observing
    // the platform events.
    explicit VaultViewModel(const ModelEnvironment& environment = {}, QObject* parent = nullptr);
    ~VaultViewModel() override;

    // ---- Published state ----
    SortOrder sortOrder() const { return sortOrder_; }
    void setSortOrder(SortOrder order);
    BrowseLayout layout() const { return layout_; }
    void setLayout(BrowseLayout layout);
    Phase phase() const { return phase_; }
    const LibraryItemList& items() const { return library_->items; }
    bool quickUnlockEnabled() const { return quickUnlockEnabled_; }
    bool quickUnlockExpired() const { return quickUnlockExpired_; }
    bool busy() const { return busyCount_ > 0; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(const std::optional<QString>& message);
    const std::optional<RecoveryKeyPresentation>& recoveryKeyToPresent() const {
        return recoveryKeyToPresent_;
    }
    bool needsRecoveryKey() const { return needsRecoveryKey_; }
    void setNeedsRecoveryKey(bool needed);
    const std::optional<QString>& notice() const { return notice_; }
    void setNotice(const std::optional<QString>& notice);
    // The library lists and counts are views of the one published snapshot (library()).
    const QList<VaultFolder>& folders() const { return library_->folders; }
    const QList<VaultItem>& trashedItems() const { return library_->trashedItems; }
    const QList<VaultFolder>& trashedFolders() const { return library_->trashedFolders; }
    const VaultConfiguration& configuration() const { return configuration_; }
    // The items whose indexed text matches the current content query: each id once, in no particular order.
    const QStringList& contentMatches() const { return contentMatches_; }
    qint64 contentIndexBacklog() const { return contentIndexBacklog_; }
    const ItemCounts& folderCounts() const { return library_->folderCounts; }
    const CategoryCounts& categoryCounts() const { return library_->categoryCounts; }
    const ItemCounts& tagCounts() const { return library_->tagCounts; }
    const QStringList& allTags() const { return library_->allTags; }
    const std::optional<Vault::IntegrityReport>& integrityReport() const { return integrityReport_; }
    bool checkingIntegrity() const { return checkingIntegrity_; }
    // The calculator disguise stands in for the unlock screen: locked, with the disguise on and a code set.
    bool showsCalculatorDecoy() const;
    // The library as the screens read it: never null; replaced whole, with a higher generation, by each
    // refresh and re-sort and by a lock (which empties its live items).
    const std::shared_ptr<const LibrarySnapshot>& library() const { return library_; }

    // ---- Shared parts ----
    ThumbnailImageCache& thumbnailCache() { return thumbnailCache_; }
    QuickUnlockStore& quickUnlockStore() const { return *environment_.quickUnlockStore; }
    const ModelEnvironment& environment() const { return environment_; }
    const ModelFolders& locations() const { return locations_; }
    const ContentHelpers& contentHelpers() const { return *content_; }
    bool isVaultOpen() const { return vault_ != nullptr; }

    // ---- State and life cycle (VaultViewModelLifecycle.cpp) ----
    // Finds the vault and sets the first real phase. Runs once, from the loading phase; later calls do
    // nothing, so a second window appearing never touches an open vault.
    void start();
    // Locks at once, in every phase: the lists, the thumbnail cache and the preview folder are emptied, the
    // vault's work under way on the queue is stopped at its next file or chunk, and the vault's own lock runs
    // next on the queue, ahead of the jobs still waiting (which then find the vault locked). A lock asked for
    // while an opening runs stops a restore and its check, and locks what an unlock or a create opens once it
    // ends. The future finishes once the vault's keys are wiped (at once without an open vault); the vault's
    // lock then writes what it saves, and that write is all that still reaches the vault's folder.
    QFuture<void> lock();
    // Restarts the one-shot auto-lock timer; armed only while unlocked with a positive autoLockSeconds.
    void scheduleAutoLock();
    // Shows an error: a VaultError's sentence, or the system's description of any other error.
    void present(const std::exception_ptr& error);
    void present(const VaultError& error);
    // Adopts a valid sort order saved in the configuration.
    void applySavedSortOrder();
    // Removes the preview folders and everything in them; errors are ignored.
    void clearPreviewFolder();
    // Stops the running content indexing.
    void cancelIndexing();
    // Every user operation holds the busy count while it runs (a guarded operation started meanwhile does
    // nothing); `busy` is published as count > 0, so that overlapping holders never clear it for each other.
    // The last release carries out a lock that the auto-lock timer deferred.
    void beginBusy();
    void endBusy();

    // ---- Opening and closing the vault (VaultViewModelOpening.cpp) ----
    // Each future finishes on the main thread when the operation has ended, its outcome published.
    QFuture<void> createVault(const QString& passphrase, StorageModel storageModel);
    QFuture<void> unlock(const QString& passphrase, const std::optional<RecoveryKey>& recoveryKey, bool typed,
                         const std::optional<AuthenticationContext>& context = std::nullopt);
    // Erases the open vault on the work queue after indexing and search are stopped, then clears the
    // quick-unlock state; without an open vault only the latter. An erase that fails leaves the vault locked
    // and partly erased: the model locks too, and the error says so.
    QFuture<void> eraseVault();
    void remindAboutBackupIfNeeded();

    // ---- Library lists (VaultViewModelLibrary.cpp) ----
    // After a change to the library: rebuilds every list and count from a snapshot taken on the work queue
    // (without a vault they are emptied at once) and drops the integrity report, which described the library
    // before the change. The future finishes once the snapshot is published or dropped.
    QFuture<void> refresh();
    std::int64_t itemCount(const QString& folderId) const;
    // What a trashed folder holds in the trash, its trashed subfolders included.
    std::int64_t trashedItemCount(const QString& folderId) const;

    // ---- Configuration saves (VaultViewModelConfiguration.cpp) ----
    // Both publish the configuration at once and write it on the work queue, in call order, into the vault
    // open at the call; nothing happens without an open vault. A failed write of saveConfiguration is
    // dropped, one of persistConfiguration is presented.
    QFuture<void> saveConfiguration(const VaultConfiguration& configuration);
    void persistConfiguration(const VaultConfiguration& configuration);
    // The settings screen's save: the user-default quick-unlock expiry is written at once; with an open vault
    // the sanitised configuration is published and stored, and the auto-lock timer restarted. A failed write
    // is presented and the configuration before the call published again. True when it was stored.
    QFuture<bool> saveSettings(const VaultConfiguration& configuration);

    // ---- Content indexing and search (VaultViewModelIndexing.cpp) ----
    static constexpr qsizetype indexingBatchSize = 200;
    // Larger items are never decrypted for indexing (256 MiB).
    static constexpr std::int64_t maximumIndexedBytes = 268'435'456;
    // Characters (user-perceived) that a content query needs after trimming.
    static constexpr qsizetype minimumContentQueryLength = 2;
    // (Re)starts indexing while content search is on: every item without a content-search entry, the trash
    // included, is read in batches and its text (and, with image-text search on, the text in its image)
    // recorded. The backlog is published at the start of each batch, and is 0 when no run goes on. A run
    // stops when it is cancelled, when nothing is left, and when a whole batch recorded nothing.
    void startContentIndexing();
    // Publishes the ids whose indexed text matches the query, trimmed; a query of fewer than two characters,
    // content search off or no open vault give no matches at once. A newer query supersedes one still on
    // its way, which then publishes nothing.
    void searchContent(const QString& query);
    // The two search settings: published at once, saved in the vault, and the index rebuilt as they need.
    // Nothing happens without an open vault.
    void setContentSearchEnabled(bool enabled);
    void setImageTextSearchEnabled(bool enabled);
    // True from a start of indexing until its run ends.
    bool isIndexing() const { return indexingTask_ != nullptr; }
    // The library's search text; the screen sets it before each searchContent(), and indexing repeats it.
    const QString& activeContentQuery() const { return activeContentQuery_; }
    void setActiveContentQuery(const QString& query) { activeContentQuery_ = query; }

    // ---- Import (VaultViewModelImport.cpp) ----
    // How far the running import drain is: paths taken from the queue of all that were queued since it
    // started. Both are 0 when no drain runs.
    struct ImportProgress {
        qint64 done = 0;
        qint64 total = 0;
        bool operator==(const ImportProgress&) const = default;
    };
    Q_PROPERTY(ImportProgress importProgress READ importProgress NOTIFY importProgressChanged)
    // What became of the paths of one import request. The caller may delete exactly these sources (staged
    // copies, say): the vault holds their contents and its stored index records them.
    struct ImportReport {
        QStringList imported;       // new items (or folders) of the vault
        QStringList alreadyInVault; // duplicates of live items; nothing was added for them
    };
    // Queues files and folders (local paths) for import into the library folder `destination` (none: the
    // top level), fixed now for every path of the request. One drain imports the queue in arrival order
    // inside one vault batch; a request made while it runs joins it. The future finishes once the request's
    // own paths are imported and saved in the vault's index (the request that started the drain: once the
    // drain has ended), or at once without an open vault or paths. A lock ends the drain; its paths not yet
    // imported are left out of the report, and the user is told each one.
    QFuture<ImportReport> importItems(const QStringList& paths, const std::optional<QString>& destination);
    // The same into importDestination() as it is now.
    QFuture<ImportReport> importItems(const QStringList& paths);
    // Asks the import panel for files and folders and imports them; only while unlocked.
    void presentImportPanel();
    void setImportPanel(std::shared_ptr<ImportPanel> panel) { importPanel_ = std::move(panel); }
    static QString importPanelMessage();
    // The folder shown, which receives the requests that name no folder (absent: the top level).
    const std::optional<QString>& importDestination() const { return importDestination_; }
    void setImportDestination(const std::optional<QString>& folderId) { importDestination_ = folderId; }
    const ImportProgress& importProgress() const { return importProgress_; }

    // ---- Thumbnails and item contents (VaultViewModelContent.cpp) ----
    // The item's thumbnail: from the cache, else the vault's stored one (then cached), else one made from
    // the item's contents, which is stored in the vault and cached. None when the type has none, the item
    // cannot be read, or the vault locked meanwhile; never a message.
    QFuture<std::optional<QImage>> thumbnail(const VaultItem& item);
    // The item's decrypted contents, for the in-app previews; none after presenting a failure.
    QFuture<std::optional<QByteArray>> data(const VaultItem& item);
    // A decrypted copy of the item in the preview folder, for a viewer; none after presenting a failure, and
    // none when the vault was locked before the copy was made (the copy is then deleted).
    QFuture<std::optional<QString>> temporaryFile(const VaultItem& item);
    // Moves the items to the trash, forgets their thumbnails and refreshes the lists; a failure is presented.
    // The future tells whether they moved.
    QFuture<bool> moveToTrash(const QList<VaultItem>& items);
    // The first published live item with that id.
    std::optional<VaultItem> item(const QString& id) const;
    // A thumbnail made from the item's contents (images and movies only) by the content helper; none when
    // there can be none, and none when the helper failed on it. Runs on the work queue; nothing decrypted
    // goes to disk.
    static std::optional<QByteArray> makeThumbnailData(const VaultItem& item, Vault& vault,
                                                       ContentHelper& helper,
                                                       const CancellationFlag& cancelled);
    // The JPEG thumbnail of a file's bytes, its picture made by the helper and encoded here.
    static std::optional<QByteArray> renderThumbnail(ContentHelper& helper, ContentSource& source,
                                                     const QString& typeIdentifier,
                                                     const CancellationFlag& cancelled);

    // ---- Previews (VaultViewModelPreviews.cpp) ----
    // What the detail view shows of a file, parsed by the content helper (never in this process, never on
    // the main thread). Each future finishes on another thread.
    // The file: an item's bytes in memory, or a decrypted copy of one too large for memory.
    struct PreviewSource {
        QByteArray bytes;
        QString copyPath;
    };
    // A preview's value; none when the file holds none (bytes that are no picture, say); `failed` when the
    // file stopped the helper (past its time limit, a crash) or could not be read.
    template <class T>
    struct PreviewResult {
        std::optional<T> value;
        bool failed = false;
    };
    struct PreviewedText {
        QString text;
        bool cut = false; // the file goes on past what is shown
    };
    // Text files are shown up to this many bytes (16 MiB).
    static constexpr qint64 previewTextBytes = 16 * 1024 * 1024;
    // The picture fitted into `box` (at most 4096 pixels a side), never enlarged.
    QFuture<PreviewResult<QImage>> previewImage(PreviewSource source, QSize box);
    // A PDF's page sizes in points, and one page rendered at a pixel size. `document` (from
    // newPreviewDocument()) names the PDF, so that the helper reads it once for all of its pages.
    QFuture<PreviewResult<QList<QSizeF>>> pdfLayout(PreviewSource source, quint64 document);
    QFuture<PreviewResult<QImage>> pdfPage(PreviewSource source, quint64 document, int page, QSize pixels);
    static quint64 newPreviewDocument();
    // The text of a stored item, of which at most previewTextBytes are decrypted; RTF, HTML and XML as their
    // text. A failed read is presented. Restarts the auto-lock timer, as opening a preview does.
    QFuture<PreviewResult<PreviewedText>> previewText(const VaultItem& item);
    // The same for a decrypted copy.
    QFuture<PreviewResult<PreviewedText>> previewTextOfCopy(const QString& path,
                                                            const QString& typeIdentifier);

    // ---- Folder edits (VaultViewModelFolderEdits.cpp) ----
    // Each is a library edit (runLibraryEdit): on the work queue, the lists refreshed after a success, a
    // failure presented. The futures tell whether the edit was made.
    QFuture<std::optional<VaultFolder>> createFolder(const QString& name,
                                                     const std::optional<QString>& parentId);
    QFuture<bool> renameFolder(const VaultFolder& folder, const QString& name);
    QFuture<bool> moveFolder(const VaultFolder& folder, const std::optional<QString>& destinationId);
    QFuture<bool> trashFolder(const VaultFolder& folder);
    // Puts back each folder (with its trashed subfolders and their items) in one job; a folder that fails
    // does not stop the others, and every failure is reported, one line each. True when all came back.
    QFuture<bool> putBackFolders(const QList<VaultFolder>& folders);

    // ---- Trash edits (VaultViewModelTrashEdits.cpp) ----
    QFuture<bool> moveItems(const QList<VaultItem>& items, const std::optional<QString>& destinationId);
    QFuture<bool> putBackItems(const QList<VaultItem>& items);
    // Deletes a trashed item and its stored data for good, and forgets its thumbnail.
    QFuture<bool> deleteItemPermanently(const VaultItem& item);
    QFuture<bool> emptyTrash();

    // ---- Drop edits (VaultViewModelDropEdits.cpp) ----
    // Files items and folders into a folder (none: the top level) in one job: first the items in one move,
    // then each folder. A failure does not stop what follows; every failure is reported, one line each, and
    // the lists are refreshed once. The future holds how many of the entries actually moved.
    QFuture<qsizetype> moveEntries(const QList<VaultItem>& items, const QList<VaultFolder>& folders,
                                   const std::optional<QString>& destinationId);

Q_SIGNALS:
    void importProgressChanged();

public:
    // ---- Progress of long work (VaultViewModelProgress.cpp) ----
    // One record per running import, folder export, backup export, restore and deep integrity check, on the
    // main thread and at most every 100 ms (operationsChanged). A lock ends every record (and stops the
    // work).
    const QList<OperationProgress>& operations() const { return operations_.operations(); }
    std::optional<OperationProgress> operation(OperationProgress::Kind kind) const {
        return operations_.operation(kind);
    }
    // Asks the running operation of `kind` to stop at its next file or chunk. What it leaves: an import keeps
    // what came in (the rest is not imported), a folder export the files it wrote, a backup export no file,
    // a restore no vault (a replace leaves the old one: it takes no cancel once that is being removed), a
    // deep check a report that says it was stopped.
    void cancelOperation(OperationProgress::Kind kind);
Q_SIGNALS:
    void operationsChanged();

public:
    // ---- Opening from a backup, quick unlock, destroying (VaultViewModelRecovery.cpp) ----
    // True when the vault ended up unlocked. Refused (false, silently) while busy, when quick unlock is off,
    // past its expiry (quickUnlockExpired is then set) and when the biometric check or the keyring read
    // yields nothing.
    QFuture<bool> quickUnlock();
    // Restores a backup into a new vault at set-up; true when the vault was restored and opened.
    QFuture<bool> restoreBackup(const QString& backupPath, const QString& passphrase);
    // Replaces the vault on disk by a backup: the whole backup is checked first, and a backup that fails
    // the check (wrong passphrase, damage) leaves the vault untouched. True when replaced and opened.
    QFuture<bool> replaceWithBackup(const QString& backupPath, const QString& passphrase);
    // Deletes the vault folder and the device factor's enrolment, then shows set-up.
    QFuture<void> destroyVault();

    // ---- Security settings (VaultViewModelSecurity.cpp) ----
    // This computer has secure hardware for the device factor (a TPM): false until the work queue has asked
    // it, which the model does once, when it is made, so that the main thread never waits for the hardware.
    bool secureHardwareAvailable() const { return secureHardwareAvailable_; }
    // The three outcome operations hold no busy flag and never write errorMessage.
    QFuture<PassphraseCheckOutcome> confirmPassphrase(const QString& passphrase);
    QFuture<PassphraseCheckOutcome> setDeviceFactorRequiresBiometrics(bool required,
                                                                      const QString& passphrase);
    QFuture<PassphraseCheckOutcome> enableQuickUnlock(const QString& passphrase);
    // Deletes the stored quick-unlock passphrase.
    void disableQuickUnlock();
    // Both hold busy and present their failures; true when the change was made.
    QFuture<bool> setRecoveryMode(const QString& passphrase, RecoveryMode mode);
    QFuture<bool> changePassphrase(const QString& currentPassphrase, const QString& newPassphrase);
    // The recovery-key sheet was acknowledged: the key is forgotten here and in the open vault.
    void dismissRecoveryKey();
    // What the texts call the biometry ("Biometrics" when the biometrics layer knows no better).
    QString biometryName() const;

    // ---- Backups, exports and maintenance (VaultViewModelBackups.cpp) ----
    // True when the backup was written; refused (false) without an open vault or while busy.
    QFuture<bool> exportBackup(const QString& destinationPath, const QString& passphrase);
    // Exports a folder (none: the whole library) decrypted into a destination folder; the outcome is a
    // notice (exportNotice) or a presented error.
    QFuture<void> exportFolder(const std::optional<QString>& folderId, const QString& destinationPath);
    static QString exportNotice(const Vault::TransferSummary& summary);
    // Publishes the report of a check; refused while a check runs.
    QFuture<void> checkIntegrity(bool deep);
    // Repairs what the current report lists and a fresh check in the same job confirms, then publishes
    // the new report and the library; nothing without a report.
    QFuture<void> repair(bool dropBrokenEntries);

    // ---- Item edits (VaultViewModelItemEdits.cpp) ----
    // Each works on the item as the vault stores it when the edit runs, found by id among the live and the
    // trashed items, and changes only what it names: a record a screen held since it opened is never
    // written back. Failures are presented; see runLibraryEdit for the outcome.
    QFuture<bool> renameItem(const QString& id, const QString& newName);
    QFuture<bool> saveTags(const QString& id, const QStringList& tags);
    // The item's cached thumbnail is dropped after a replacement or a restore.
    QFuture<std::optional<VaultItem>> replaceContents(const QString& id, const QString& filePath);
    QFuture<std::optional<VaultItem>> restoreVersion(const QString& id, const VaultItemVersion& version);
    QFuture<bool> discardVersions(const QString& id);
    // Decrypts the item's current contents into `destinationPath`.
    QFuture<bool> exportItem(const QString& id, const QString& destinationPath);
    // An earlier content, decrypted into memory. Looking at versions does not restart the auto-lock timer.
    QFuture<std::optional<QByteArray>> versionContents(const VaultItemVersion& version);
    // Writes exported bytes to `destinationPath`, replacing it whole or not at all; a failed write is
    // presented ("Could not write <name>: <reason>").
    QFuture<bool> writeExportedFile(const QByteArray& contents, const QString& destinationPath);
    // The stored record with that id, live or trashed; VaultError::itemNotFound when there is none. Runs on
    // the work queue.
    static VaultItem storedItem(const Vault& vault, const QString& id);
    // Deletes a decrypted copy that temporaryFile() made, once nothing shows it; only files directly inside
    // the preview folder are touched. Errors are ignored.
    void removePreviewCopy(const QString& path);

    // ---- Settings screen (VaultViewModelSettings.cpp) ----
    // How the open vault's keys are kept, as the passphrase rules and the recovery texts need it.
    struct KeyProtection {
        RecoveryMode recoveryMode = RecoveryMode::recoveryKey;
        bool hardwareBacked = false;
    };
    // Read on the work queue; none without an open vault or when the vault was locked meanwhile.
    QFuture<std::optional<KeyProtection>> keyProtection();

Q_SIGNALS:
    void sortOrderChanged();
    void layoutChanged();
    void phaseChanged();
    void itemsChanged();
    void quickUnlockEnabledChanged();
    void quickUnlockExpiredChanged();
    void busyChanged();
    void errorMessageChanged();
    void recoveryKeyToPresentChanged();
    void needsRecoveryKeyChanged();
    void noticeChanged();
    void foldersChanged();
    void trashedItemsChanged();
    void trashedFoldersChanged();
    void configurationChanged();
    void contentMatchesChanged();
    void contentIndexBacklogChanged();
    void folderCountsChanged();
    void categoryCountsChanged();
    void tagCountsChanged();
    void allTagsChanged();
    void integrityReportChanged();
    void checkingIntegrityChanged();
    void showsCalculatorDecoyChanged();
    void secureHardwareAvailableChanged();
    // One signal per published snapshot, after the per-list signals above.
    void libraryChanged();

private:
    template <class T>
    using WorkResult = VaultWorkResult<T>;
    template <class Work>
    using ResultOf = std::invoke_result_t<Work&>;
    using Failed = std::function<void(const std::exception_ptr&)>;

    // Runs `work` on the work queue (it captures what it needs by value: the vault, copies of the inputs;
    // never the model) and calls `finished` with its future on the main thread, whatever happened meanwhile.
    template <class Work>
    void runOnQueue(Work work, std::function<void(QFuture<ResultOf<Work>>)> finished) {
        continueOnMainThread(environment_.workQueue->run(std::move(work)), this, std::move(finished));
    }

    // The vault work of an operation: `work` runs on the work queue; back on the main thread `done` gets its
    // value, or `failed` its error (present() when none is given). When the vault was locked or erased in
    // between, the result is stale: neither runs, and `discard` gets the value to clean up what it left (a
    // decrypted file, say). Work that failed after the lock (as work still waiting when the vault's lock went
    // ahead of it does) is stale alike, and `discard` gets an empty value: nothing came back to clean up.
    template <class Work>
    void runVaultWork(Work work, typename WorkResult<ResultOf<Work>>::Done done, Failed failed = {},
                      typename WorkResult<ResultOf<Work>>::Discard discard = {}) {
        using T = ResultOf<Work>;
        const std::uint64_t generation = lockGeneration_;
        runOnQueue<Work>(std::move(work),
                         [this, generation, done = std::move(done), failed = std::move(failed),
                          discard = std::move(discard)](QFuture<T> finished) {
                             const bool current = generation == lockGeneration_;
                             const auto fail = [&](const std::exception_ptr& error) {
                                 if (!current) {
                                     if constexpr (std::is_void_v<T>) {
                                         if (discard)
                                             discard();
                                     } else if (discard) {
                                         T nothing{};
                                         discard(nothing);
                                     }
                                     return;
                                 }
                                 if (failed)
                                     failed(error);
                                 else
                                     present(error);
                             };
                             if constexpr (std::is_void_v<T>) {
                                 try {
                                     finished.waitForFinished();
                                 } catch (...) {
                                     fail(std::current_exception());
                                     return;
                                 }
                                 if (!current) {
                                     if (discard)
                                         discard();
                                 } else if (done) {
                                     done();
                                 }
                             } else {
                                 std::optional<T> value;
                                 try {
                                     value.emplace(finished.result());
                                 } catch (...) {
                                     fail(std::current_exception());
                                     return;
                                 }
                                 if (!current) {
                                     if (discard)
                                         discard(*value);
                                 } else if (done) {
                                     done(std::move(*value));
                                 }
                             }
                         });
    }

    // runVaultWork for an operation that ends alike whatever happened: `done` gets the value, a failure is
    // presented, and `end` runs last in every case, after a stale result too.
    template <class Work>
    void runVaultWorkThenEnd(Work work, typename WorkResult<ResultOf<Work>>::Done done,
                             std::function<void()> end) {
        runVaultWork(
            std::move(work),
            [done = std::move(done), end](auto&&... value) {
                done(std::forward<decltype(value)>(value)...);
                end();
            },
            [this, end](const std::exception_ptr& error) {
                present(error);
                end();
            },
            [end](auto&...) { end(); });
    }

    // A future that is already finished, for operations that return at once.
    static QFuture<void> finishedFuture();

    // A library edit of the screens (rename, move, tags, trash, versions, exports...): the auto-lock timer
    // restarts, `work` runs on the work queue, the lists are refreshed after a success when `changesLibrary`,
    // and a failure is presented. The future finishes on the main thread after the refresh, with the outcome;
    // at once (failed) without an open vault.
    template <class Work>
    QFuture<typename LibraryEditOutcome<ResultOf<Work>>::Type> runLibraryEdit(Work work,
                                                                              bool changesLibrary = true) {
        using T = ResultOf<Work>;
        using Outcome = typename LibraryEditOutcome<T>::Type;
        auto promise = std::make_shared<QPromise<Outcome>>();
        promise->start();
        const auto finish = [promise](Outcome outcome) {
            promise->addResult(std::move(outcome));
            promise->finish();
        };
        if (!vault_) {
            finish(Outcome{});
            return promise->future();
        }
        scheduleAutoLock();
        const auto succeeded = [this, finish, changesLibrary](Outcome outcome) {
            if (!changesLibrary)
                return finish(std::move(outcome));
            continueOnMainThread(refresh(), this,
                                 [finish, outcome = std::move(outcome)](const QFuture<void>&) mutable {
                                     finish(std::move(outcome));
                                 });
        };
        const auto failed = [this, finish](const std::exception_ptr& error) {
            present(error);
            finish(Outcome{});
        };
        if constexpr (std::is_void_v<T>)
            runVaultWork(
                std::move(work), [succeeded] { succeeded(true); }, failed, [finish] { finish(false); });
        else
            runVaultWork(
                std::move(work), [succeeded](T value) { succeeded(Outcome(std::move(value))); }, failed,
                [finish](T&) { finish(Outcome{}); });
        return promise->future();
    }

    void setPhase(Phase phase);
    void setConfiguration(const VaultConfiguration& configuration);
    // A lock, an erase and a destroy empty the live items at once.
    void clearLiveItems();
    void setContentMatches(QStringList matches);
    void setQuickUnlockEnabled(bool enabled);
    void setQuickUnlockExpired(bool expired);
    void setRecoveryKeyToPresent(std::optional<RecoveryKeyPresentation> presentation);

    // VaultViewModelLifecycle.cpp
    void installObservers();
    void lockIfUnlocked(bool condition);
    void onAutoLockTimerFired();
    void onSleeping();
    void shutDownForTermination();
    std::optional<QString> vaultRoot();

    // VaultViewModelOpening.cpp
    // The common start of create, unlock, restore, replace and destroy: nothing while busy (a silent
    // refusal); otherwise busy is held and the vault folder and a new custodian are had. A folder that cannot
    // be had is presented, and busy released.
    struct LifecycleStart {
        QString root;
        std::shared_ptr<KeyCustodian> custodian;
    };
    std::optional<LifecycleStart> beginLifecycleOperation();
    // A vault that a create or an unlock opened, with what the main thread reads of it, read on the queue.
    struct OpenedVault {
        std::shared_ptr<Vault> vault;
        VaultConfiguration configuration;
        std::optional<RecoveryKey> unsavedRecoveryKey;
        bool usedRecoverySlot = false;
        bool reenrolledDeviceFactor = false;
        // Read on the queue; when the process is ending, the vault is locked again at once.
        static OpenedVault of(std::shared_ptr<Vault> vault, const std::atomic<bool>& closing);
    };
    // The failed end of a create, a restore or a replace: presented, and, unless `keepPhase`, set-up is shown
    // again when a lock meanwhile put up the lock screen of a vault that does not exist.
    void openingFailed(const std::exception_ptr& error, const QString& root, bool keepPhase = false);
    // The common end of a create and an unlock that succeeded: adopts the vault (or, when a lock was asked
    // for meanwhile, locks it at once), then runs `adopted` once the library is published.
    // Adoption after a create or an unlock takes the vault's saved sort order and layout; adoption after a
    // restore or a replace leaves them and writes the sanitised configuration back.
    enum class Adoption { opened, restored };
    void adoptOpenedVault(const OpenedVault& vault, Adoption adoption, std::function<void()> adopted,
                          std::function<void()> ended);
    void honourLockAfterOpening(const OpenedVault& vault);
    // The unlock leaves expired trash to this, run once the library is published, so that showing it waits
    // neither for the purge's save of the whole index nor for the deletion of the files; the lists are
    // refreshed when anything expired. Its failures are ignored, as an unlock ignores them.
    void expireTrash();
    void finishErase();
    // Deletes the stored quick-unlock passphrase and the time of the last typed unlock.
    void forgetQuickUnlock();
    // What an operation's vault becomes when the model adopts it, and what it stops being at a lock.
    void openVault(std::shared_ptr<Vault> vault, const VaultConfiguration& configuration);
    // Raises the open vault's stop flag.
    std::shared_ptr<Vault> closeVault();
    // The environment of a vault that an opening makes, with a stop flag of its own (openingStop_), which
    // the vault keeps once adopted.
    Vault::Environment openingEnvironment();
    // Raises the flag of the opening under way, if any.
    void stopOpening();
    // Whether an opening failed because a lock raised its flag: that is the whole story, and the engine's
    // "The vault is locked." would only puzzle.
    bool stoppedByLock(const std::exception_ptr& error) const;
    // Whether work ended by its owner's cancel (nothing to present).
    static bool cancelled(const std::exception_ptr& error);
    // The vault's own lock as every lock runs it, next on the queue (VaultViewModelLifecycle.cpp): the open
    // batches end, so that the index and the search index are saved with everything imported or indexed so
    // far. `keysWiped`, when given, finishes as soon as the keys are gone, before those saves are written;
    // the future returned finishes once they are (at once for both without a vault).
    QFuture<void> lockOnQueue(std::shared_ptr<Vault> vault,
                              std::shared_ptr<QPromise<void>> keysWiped = nullptr);

    // VaultViewModelIndexing.cpp
    struct IndexingRun;
    void setContentIndexBacklog(qint64 backlog);
    void nextIndexingBatch(const std::shared_ptr<IndexingRun>& run);
    void indexNextItems(const std::shared_ptr<IndexingRun>& run);
    void finishIndexing(const std::shared_ptr<IndexingRun>& run);
    // Publishes and saves one of the two search settings; false (nothing done) without an open vault.
    bool persistSearchSetting(bool VaultConfiguration::*setting, bool enabled);
    // One item's step, on the work queue: true when its entry (text or none) was recorded. The text comes
    // from the content helper; an item that makes it fail (past its time limit, a crash) is recorded without
    // text, and one whose request was stopped (a lock) is left for the next run.
    static bool indexItemContent(const VaultItem& item, bool readImageText, Vault& vault,
                                 ContentHelper& helper, const CancellationFlag& cancelled);

    // VaultViewModelImport.cpp
    // A path waiting for the drain, with the folder its request named.
    struct QueuedImport {
        QString path;
        std::optional<QString> destination;
    };
    struct ImportDrain;
    struct ImportRequest;
    struct ImportedSource;
    void drainNext(const std::shared_ptr<ImportDrain>& drain);
    void importFolderSource(const std::shared_ptr<ImportDrain>& drain, const QueuedImport& queued,
                            const std::shared_ptr<ImportRequest>& request, bool removeSource);
    void importFileSource(const std::shared_ptr<ImportDrain>& drain, const QueuedImport& queued,
                          const std::shared_ptr<ImportRequest>& request, bool removeSource);
    // The thumbnail of an imported item: from the bytes the import read (a photograph's), else from the
    // stored item; none for a type that has none.
    QFuture<std::optional<QByteArray>> renderThumbnail(const std::shared_ptr<Vault>& vault,
                                                       const VaultItem& item,
                                                       std::optional<QByteArray> contents);
    // Stores the thumbnail rendered for an imported item; `done` learns whether an index save followed.
    void storePreview(const std::shared_ptr<ImportDrain>& drain, const VaultItem& item,
                      const QFuture<std::optional<QByteArray>>& rendering, std::function<void(bool)> done);
    void finishDrain(const std::shared_ptr<ImportDrain>& drain);
    // A lock or an erase ends the running drain at once: its queue is emptied and busy released. Sources
    // whose records a save may not hold yet are removed only once the vault's lock has saved them, and
    // never after an erase.
    void abandonImportDrain(bool erasing);
    void settleAbandonedDrain(const std::shared_ptr<ImportDrain>& drain);
    void setImportProgress(ImportProgress progress);
    // A cancelled drain takes no further path: what is still queued is left out of its requests' reports.
    void stopImportQueue(ImportDrain& drain);
    // Imports the staged files that an earlier session left owed to the vault, each into the folder it was
    // meant for (the top level when that folder is gone), and says so once they are in.
    void importOwedStagedFiles();
    // The erase ends the open batches first: should it fail half-way, the vault that stays holds everything
    // imported so far.
    static void eraseClosingBatches(Vault& vault);

    // VaultViewModelLibrary.cpp
    void publish(LibrarySnapshot snapshot);
    void onSortOrderChanged(SortOrder old);
    void onLayoutChanged(BrowseLayout old);
    // Rebuilds the snapshot from the vault; `changed` says the library changed (the integrity report goes).
    QFuture<void> refreshLibrary(bool changed);

    // VaultViewModelConfiguration.cpp
    // Queues a write of the configuration current when it runs; nothing without an open vault.
    QFuture<void> writeConfiguration();

    // VaultViewModelRecovery.cpp
    QFuture<bool> openFromBackup(const QString& backupPath, const QString& passphrase, bool replacing);

    // VaultViewModelSecurity.cpp
    // Runs a change of the vault's keys under busy. A key it issues is presented, or kept for the next unlock
    // when the vault was locked meanwhile; `changed` then learns whether a key came and whether the vault is
    // still open.
    QFuture<bool> runKeyChange(std::function<std::optional<RecoveryKey>()> change,
                               RecoveryKeyPresentation::Reason reason,
                               std::function<void(bool issuedKey, bool current)> changed);

    // VaultViewModelBackups.cpp
    void setIntegrityReport(std::optional<Vault::IntegrityReport> report);
    void beginIntegrityWork();
    void endIntegrityWork();

    // The fields, in the order the model's description lists them.
    SortOrder sortOrder_ = SortOrder::dateNewest;
    BrowseLayout layout_ = BrowseLayout::grid;
    Phase phase_ = Phase::loading;
    bool quickUnlockEnabled_ = false;
    bool quickUnlockExpired_ = false;
    bool secureHardwareAvailable_ = false;
    int busyCount_ = 0;
    bool lockWhenIdle_ = false;
    bool backupReminderShown_ = false;
    std::optional<QString> errorMessage_;
    std::optional<RecoveryKeyPresentation> recoveryKeyToPresent_;
    bool needsRecoveryKey_ = false;
    std::optional<QString> notice_;
    VaultConfiguration configuration_;
    std::shared_ptr<Vault> vault_;
    // The open vault's one configuration save path.
    std::shared_ptr<ConfigurationWriter> configurationWriter_;
    // The last snapshot built on the work queue for the open vault, which a re-sort starts from; only queue
    // jobs touch what it points to.
    std::shared_ptr<std::shared_ptr<const LibrarySnapshot>> builtLibrary_;
    std::uint64_t libraryGeneration_ = 0;
    // Settings saves made so far; a failed one restores the configuration only when no later one was made.
    std::uint64_t settingsSaves_ = 0;
    ThumbnailImageCache thumbnailCache_{thumbnailCountLimit, thumbnailCostLimit};
    // Items whose thumbnail could not be made, by id, with what their contents were then: asked again only
    // once the item has changed.
    QHash<QString, QByteArray> thumbnailFailures_;
    QList<QueuedImport> importQueue_;
    bool draining_ = false;
    QStringList contentMatches_;
    qint64 contentIndexBacklog_ = 0;
    // The stop flags of the open vault and of the vault an opening is making: a lock raises them, so that
    // work under way on the queue ends at its next file or chunk instead of holding the lock back.
    std::shared_ptr<CancellationFlag> vaultStop_;
    std::shared_ptr<CancellationFlag> openingStop_;
    std::shared_ptr<CancellationFlag> indexingTask_;
    std::shared_ptr<CancellationFlag> indexingCancelled_ = std::make_shared<CancellationFlag>();
    std::shared_ptr<CancellationFlag> contentSearchTask_;
    QString activeContentQuery_;
    std::optional<QString> importDestination_;
    std::shared_ptr<const LibrarySnapshot> library_ = std::make_shared<const LibrarySnapshot>();
    std::shared_ptr<ImportDrain> drain_;
    ImportProgress importProgress_;
    std::shared_ptr<ImportPanel> importPanel_;
    std::optional<Vault::IntegrityReport> integrityReport_;
    bool checkingIntegrity_ = false;
    // Checks and repairs under way: a repair may overlap a check, and the flag stays up until both end.
    int integrityJobs_ = 0;
    // Runs once, thumbnailRefreshMilliseconds after a thumbnail was made while none was waiting.
    QTimer thumbnailRefresh_;

    // What the description leaves to us.
    const ModelEnvironment environment_;
    const ModelFolders locations_;
    // The content helpers, which parse every file from outside for the model.
    const std::unique_ptr<ContentHelpers> content_;
    Vault::Environment vaultEnvironment_;
    OperationTracker operations_{environment_.operationCheckpoint};
    // Bumped by every lock and erase; results of work started before are stale.
    std::uint64_t lockGeneration_ = 0;
    // A create or an unlock is between its start and its adoption; a lock asked for meanwhile waits for it.
    bool opening_ = false;
    bool lockWhenOpened_ = false;
    // A recovery key that a lock kept from being shown (a new vault's, or one issued by a key change that
    // ended after the lock); shown after the next unlock.
    std::optional<RecoveryKeyPresentation> pendingRecoveryKey_;
    // Set once the process ends; an opening still on the queue then locks what it opened.
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
    bool terminated_ = false;
};
