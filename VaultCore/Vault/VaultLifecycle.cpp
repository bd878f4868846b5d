/*
 * Governs the life of a vault folder: creating, opening, locking and deleting it, plus the small
 * checks and totals that other vault code calls. Creation claims the folder, establishes the keys,
 * prepares the container and stores settings and index before the header; opening only reads
 * header and settings, so the vault starts out locked. Locking runs the other way: seal what is
 * pending, wipe the keys, write, detach the volume, release the folder. The members shared
 * throughout are the key manager, the in-memory index, the batch counters and the file store,
 * whose path decides where the index is written. Calls into one vault must not overlap between
 * threads.
 */
#include "Vault/Vault.h"

#include "Crypto/RandomBytes.h"
#include "Keys/DurableThrottleStore.h"
#include "Keys/FileThrottleStore.h"
#include "Platform/AppIdentifier.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileHandle.h"
#include "Platform/FileOps.h"
#include "Platform/PrivateFolders.h"
#include "Platform/TestProcess.h"
#include "Records/StoredFileLimits.h"
#include "Storage/SpotlightExclusion.h"
#include "Storage/WorkStop.h"
#include "VaultError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// These names are the on-disk layout: a vault stored under one name is not found under another.
// The header's name matters most, since its presence alone decides whether a folder counts as a
// vault.
const QString headerFileName = QStringLiteral("header.json");
const QString configFileName = QStringLiteral("config.json");
const QString securityFileName = QStringLiteral("security.json");
const QString bundleName = QStringLiteral("vault.sparsebundle");
const QString mountPointName = QStringLiteral("mnt");
const QString containerName = QStringLiteral("blobs");

QString inRoot(const QString& root, const QString& name) {
    return QDir(root).filePath(name);
}

// An empty tool path in the environment selects the manager's default tool.
SparseBundleManager diskImageFor(const Vault::Environment& environment) {
    return environment.diskImageToolPath.isEmpty() ? SparseBundleManager()
                                                   : SparseBundleManager(environment.diskImageToolPath);
}

// Reads one of the vault folder's own small files whole; a failure carries the system's description. A
// symbolic link in its place is refused: the folder's files are never read from somewhere else.
std::optional<QByteArray> readRootFile(const QString& path, QString* error) {
    FileOps::Status status;
    // The size limit keeps an oversized file from being loaded into memory in place of a small
    // record.
    auto bytes = FileHandle::readWhole(path, StoredFileLimits::smallRecord, &status, FileOps::Links::refuse);
    if (!bytes)
        *error = status.description();
    return bytes;
}

// A path that does not exist counts as removed, because remove_all reports no error for it. Links
// inside the tree are deleted themselves, not followed. On failure part of the tree may already be
// gone.
bool removeTree(const QString& path, QString* error) {
    std::error_code code;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), code);
    if (!code)
        return true;
    *error = QString::fromLocal8Bit(code.message());
    return false;
}

} // namespace

// ---- construction ----

Vault::Vault(QString root, std::unique_ptr<VaultKeyManager> keyManager, VaultHeader header,
             VaultConfiguration configuration, Environment environment)
    : rootPath_(std::move(root)), keyManager_(std::move(keyManager)),
      fileStore_(SpotlightExclusion::directoryPath(containerName, rootPath_),
                 EncryptedFileStore::defaultChunkSize, environment.stop),
      environment_(std::move(environment)), header_(std::move(header)),
      configuration_(std::move(configuration)), throttle_(throttleStoreFor(rootPath_), environment_.clock),
      diskImage_(diskImageFor(environment_)) {}

// Destruction drops the keys but does not go through lockSaving(): index changes still held back
// by a batch are stored only if lock() or closeBatchesAndLock() ran first.
Vault::~Vault() {
    keyManager_->lock();
}

// Tries the mutex instead of waiting for it, so that an overlapping call from a second thread
// stops the process at once rather than interleaving with a half-made change. The thread that
// holds it may enter again: erase() calls lock(), and create() reaches saveIndex(), each with a
// guard of its own.
Vault::CallGuard::CallGuard(const Vault& vault) : mutex_(vault.callMutex_) {
    if (!mutex_.try_lock()) {
        std::fprintf(stderr,
                     "Dovevar: two threads called into one vault at once; calls must be serialised\n");
        std::abort();
    }
}

Vault::CallGuard::~CallGuard() {
    mutex_.unlock();
}

// Builds a vault and returns it unlocked, with its index loaded and the folder lock held. A
// failure before the vault object exists removes the empty folders made here; a later one removes
// the index and settings files.
std::unique_ptr<Vault> Vault::create(const QString& root, const QString& passphrase,
                                     std::shared_ptr<KeyCustodian> custodian,
                                     const VaultConfiguration& configuration, std::int64_t iterations,
                                     RecoveryMode recoveryMode, const Environment& environment) {
    // Only a header blocks creation. A folder with other content, such as what an interrupted
    // creation left, is accepted.
    if (exists(root))
        throw VaultError(VaultError::Case::vaultAlreadyExists);
    // Lists just the folders this call makes, so that a failure never removes one that was there
    // before.
    QStringList madeFolders;
    makeRootFolder(root, &madeFolders);
    FolderLock folderLock = lockFolderMade(root, madeFolders);

    auto keyManager =
        std::make_unique<VaultKeyManager>(std::move(custodian), environment.clock, environment.stop);
    // 32 random bytes make a 256-bit key. It is generated once here; later passphrase or recovery
    // changes renew the header around it.
    const SymmetricKey dataKey(RandomBytes::generateSecret(32));
    VaultKeyManager::Establishment established =
        establishKeys(*keyManager, dataKey, passphrase, iterations, recoveryMode,
                      QStringLiteral("Create your vault"), madeFolders);

    // The local pointer is empty after the move below, yet the manager itself stays where it is,
    // owned by the vault. This reference lets the failure path still reach it.
    const VaultKeyManager& manager = *keyManager;
    std::unique_ptr<Vault> vault(
        new Vault(root, std::move(keyManager), established.header, configuration, environment));
    const CallGuard guard(*vault);
    // From here the vault owns the lock and keeps it until lockSaving() releases it or erase()
    // takes it over.
    vault->folderLock_ = std::move(folderLock);
    try {
        // Must precede both the index and its save: with a disk image, this step moves the file
        // store onto the mounted volume, and containerFile() follows the store.
        vault->prepareStorage(true);
        // An empty index has to be present, since saveIndex() treats a missing one as a locked
        // vault.
        vault->index_ = VaultIndex();
        vault->saveConfiguration();
        vault->persistIndexChange();
        // "header.json" makes the folder a vault, so it goes last: a creation that fails leaves no vault
        // behind that the user was told does not exist, and a new attempt into the same folder proceeds.
        vault->writeHeaderFile(vault->header_);
    } catch (...) {
        manager.discardEnrollment(vault->header_.custodianEnrollment); // nothing refers to it
        // If the header did reach the disk although an error was reported, the folder is a vault
        // and its index and settings must stay.
        if (!exists(root)) {
            for (const QString& written : {QStringLiteral("index.vef"), QStringLiteral("index.bak.vef")})
                FileOps::remove(vault->containerFile(written));
            FileOps::remove(inRoot(root, configFileName));
        }
        throw;
    }
    // Set only once the header is stored, so a recovery key is never offered for a vault that was
    // not created.
    vault->unsavedRecoveryKey_ = std::move(established.recoveryKey);
    return vault;
}

// Returns a locked vault: no keys are unwrapped, no index is loaded and the folder lock is not
// taken. Until it is unlocked, queries report an empty library and requireIndex() throws.
std::unique_ptr<Vault> Vault::open(const QString& root, std::shared_ptr<KeyCustodian> custodian,
                                   const Environment& environment) {
    VaultHeader header = readHeaderFile(root);
    VaultConfiguration configuration;
    // The reason is dropped on purpose: a missing or unreadable settings file leaves the defaults
    // in force, just as a damaged one does.
    QString ignored;
    if (const auto bytes = readRootFile(inRoot(root, configFileName), &ignored)) {
        try {
            configuration = VaultConfiguration::fromJsonData(*bytes);
        } catch (...) {
            configuration = VaultConfiguration(); // a damaged settings file must not keep the vault shut
        }
    }
    auto keyManager =
        std::make_unique<VaultKeyManager>(std::move(custodian), environment.clock, environment.stop);
    return std::unique_ptr<Vault>(
        new Vault(root, std::move(keyManager), std::move(header), std::move(configuration), environment));
}

void Vault::makeRootFolder(const QString& root, QStringList* made) {
    // A folder that is already there is made private too: the vault's files are the user's alone.
    const FileOps::Status status = FileOps::makePrivateFolder(root, FileOps::Links::follow, made);
    if (!status.ok()) {
        // Folder creation can fail halfway down a path, so the levels already made are taken away
        // again.
        FileOps::removeEmptyFolders(*made);
        throw VaultError::storageFailure(QStringLiteral("Could not create vault root: ") +
                                         status.description());
    }
}

// Wraps the key setup only to undo the folders on failure; the original exception passes on
// unchanged.
VaultKeyManager::Establishment Vault::establishKeys(VaultKeyManager& keyManager, const SymmetricKey& dataKey,
                                                    const QString& passphrase, std::int64_t iterations,
                                                    RecoveryMode recoveryMode, const QString& reason,
                                                    const QStringList& made) {
    try {
        return keyManager.establish(dataKey, passphrase, iterations, recoveryMode, reason);
    } catch (...) {
        FileOps::removeEmptyFolders(made); // a refused or failed custodian leaves nothing behind
        throw;
    }
}

// Refuses only when the lock is held elsewhere. With any other outcome the caller goes on with
// whatever lock it was given.
FolderLock Vault::lockFolder(const QString& root) {
    FolderLock lock;
    if (FolderLock::tryAcquire(root, &lock) == FolderLock::Outcome::heldElsewhere)
        throw VaultError::storageFailure(QStringLiteral("The vault is open in another process"));
    return lock;
}

// The variant for creation: a refused lock also takes back the folders that were just made.
FolderLock Vault::lockFolderMade(const QString& root, const QStringList& made) {
    try {
        return lockFolder(root);
    } catch (...) {
        FileOps::removeEmptyFolders(made);
        throw;
    }
}

bool Vault::exists(const QString& root) {
    return FileOps::exists(inRoot(root, headerFileName));
}

// Holds the folder lock for the length of the detach, so that no process opens the vault while its
// volume is being taken away. The lock is dropped again on return.
bool Vault::detachStaleDiskImage(const QString& root, const Environment& environment) {
    FolderLock held;
    if (FolderLock::tryAcquire(root, &held) == FolderLock::Outcome::heldElsewhere)
        return false; // the volume of a vault that is open is no one's leftover
    return diskImageFor(environment).detachIfMounted(inRoot(root, mountPointName));
}

// Tells three failures apart: no header is vaultNotFound, an unreadable one is a storage failure
// with the system's reason, and bad content is left to fromSerialized() to report.
VaultHeader Vault::readHeaderFile(const QString& root) {
    if (!exists(root))
        throw VaultError(VaultError::Case::vaultNotFound);
    QString error;
    const auto bytes = readRootFile(inRoot(root, headerFileName), &error);
    if (!bytes)
        throw VaultError::storageFailure(QStringLiteral("Could not read header: ") + error);
    return VaultHeader::fromSerialized(*bytes);
}

// ---- locking and removal ----

void Vault::lock() {
    const CallGuard guard(*this);
    lockSaving(false, {});
}

// Unlike lock(), ends every open batch, so a search index the batch changed is saved too. The
// callback runs once the keys are gone and before any slow disk work.
void Vault::closeBatchesAndLock(const std::function<void()>& keysWiped) {
    const CallGuard guard(*this);
    lockSaving(true, keysWiped);
}

// For example, with three pending writes inside one open batch, a plain lock() stores the index,
// skips the search index and leaves the depth at 1 for the matching endBatch(). With endBatches
// set, both are stored, the depth becomes 0, and a late endBatch() returns without effect.
void Vault::lockSaving(bool endBatches, const std::function<void()>& keysWiped) {
    // Changes that an open batch still holds back describe blobs already written (and originals the user may
    // already have deleted): they reach the stored index before it is dropped. They are sealed first and
    // written once the keys are gone, so that a slow disk never keeps the keys in memory. A search index that
    // a spaced batch end held back is saved as well, unless a plain lock() finds a batch open: what that
    // batch changed in it is forgotten, and with it what was held back.
    std::optional<QByteArray> index;
    std::optional<QByteArray> search;
    // On a vault that is already locked this is false: nothing is sealed or written, and the rest
    // only clears state again.
    const bool unlocked = index_ && keyManager_->isUnlocked();
    if (unlocked && (pendingWrites_ > 0 || batchDepth_ > 0)) {
        try {
            index = sealedIndex();
        } catch (...) {
            // The lock itself must complete; the earlier save generation stays on disk.
        }
    }
    // Both flags are worked out before the depth is reset below, because they depend on whether a
    // batch was open.
    const bool batchesEnd = endBatches && batchDepth_ > 0;
    const bool heldBack = searchIndexHeldBack_ && (endBatches || batchDepth_ == 0);
    if (unlocked && searchIndexDirty_ && searchIndex_ && (batchesEnd || heldBack)) {
        try {
            search = searchIndex_->sealed(keyManager_->searchIndexKey());
        } catch (...) {
            // The next indexing run offers those items again.
        }
    }
    if (endBatches)
        batchDepth_ = 0;
    keyManager_->lock();
    // The callback must not throw: an exception here would skip the writes, the detach and the
    // release of the folder.
    if (keysWiped)
        keysWiped();
    if (index) {
        try {
            // Makes sure the container exists and flushes blobs first, so that the stored index
            // names no blob a crash could lose. It needs no key, and neither does writing the
            // sealed bytes.
            prepareIndexWrite();
            writeSealedIndex(reinterpret_cast<const std::uint8_t*>(index->constData()),
                             static_cast<std::size_t>(index->size()));
            pendingWrites_ = 0;
        } catch (...) {
            pendingWrites_ = std::max<std::int64_t>(pendingWrites_, 1); // as above
        }
    }
    if (search) {
        try {
            writeSealedSearchIndex(*search);
        } catch (...) {
            // The next indexing run offers those items again.
        }
    }
    // The decrypted records go even if a write above failed; locking takes precedence over keeping
    // them.
    index_.reset();
    searchIndex_.reset();
    searchIndexDirty_ = false;
    searchIndexHeldBack_ = false;
    searchIndexSavedAt_.reset();
    // Comes after both writes, because the container they go to lies on this volume.
    if (diskImageMounted_) {
        try {
            diskImage_.detach(inRoot(rootPath_, mountPointName), false);
        } catch (...) {
        }
        // Cleared even when the detach failed. prepareStorage() and erase() ask the system whether
        // the volume is mounted, so a leftover is still noticed.
        diskImageMounted_ = false;
    }
    // Released last, so that another process can take the folder only after the writes and the
    // detach attempt are over.
    folderLock_.release();
}

// Locks the vault, then deletes its enrollment and folder. The object remains, but nothing is left
// on disk for it to work on.
void Vault::erase() {
    const CallGuard guard(*this);
    // Held until the folder is gone: no other open may start on what is being removed.
    const FolderLock held = std::move(folderLock_);
    lock();
    // Taken from the header in memory, so the enrollment can be discarded even if the file has
    // become unreadable.
    const QByteArray enrollment = header_.custodianEnrollment;
    const QString mountPoint = inRoot(rootPath_, mountPointName);
    // lock() ignores a failed detach. A volume still mounted inside the folder would have its
    // contents walked by the removal, so a second attempt is made here.
    if (diskImage_.isMounted(mountPoint)) {
        try {
            diskImage_.detach(mountPoint, true);
        } catch (...) {
        }
    }
    removeVaultData(rootPath_, enrollment, keyManager_.get());
}

// Deletes a vault that is not open in this object and needs no passphrase. Without a custodian the
// folder still goes, but the enrollment is not discarded.
void Vault::destroy(const QString& root, std::shared_ptr<KeyCustodian> custodian,
                    const Environment& environment) {
    const FolderLock held = lockFolder(root);
    // Stays empty if the header is missing or damaged: such a vault can still be deleted, only
    // without an enrollment to discard.
    std::optional<QByteArray> enrollment;
    try {
        enrollment = readHeaderFile(root).custodianEnrollment;
    } catch (...) {
    }
    detachStaleDiskImage(root, environment);
    std::unique_ptr<VaultKeyManager> keyManager;
    if (custodian)
        keyManager =
            std::make_unique<VaultKeyManager>(std::move(custodian), environment.clock, environment.stop);
    removeVaultData(root, enrollment, keyManager.get());
}

void Vault::removeVaultData(const QString& root, const std::optional<QByteArray>& enrollment,
                            const VaultKeyManager* keyManager) {
    // Reset before the tree is removed, because the default store is given a file inside that
    // folder.
    UnlockThrottle(throttleStoreFor(root)).reset();
    if (enrollment && keyManager)
        keyManager->discardEnrollment(*enrollment);
    QString error;
    // Reported only after the enrollment was discarded, so a failure here can leave files behind
    // whose enrollment is already gone.
    if (!removeTree(root, &error))
        throw VaultError::storageFailure(QStringLiteral("Could not erase vault: ") + error);
}

// ---- the throttle's store ----

std::shared_ptr<ThrottleStore> Vault::defaultThrottleStore(const QString& root) {
    const QString file = inRoot(root, securityFileName);
    // Unit tests keep the throttle's state in the vault folder's file alone and do not touch the
    // durable store.
    if (TestProcess::isUnitTestProcess())
        return std::make_shared<FileThrottleStore>(file);
    // The absolute path gives a folder one name whether the caller passed it relative or absolute.
    // Links in it are not resolved.
    return std::make_shared<DurableThrottleStore>(QDir(root).absolutePath(), file);
}

// Built on first use, so it is ready even when called during static initialisation. Being shared
// by the whole process, a replaced factory affects every vault constructed afterwards.
Locked<Vault::ThrottleStoreFactory>& Vault::throttleStoreFactory() {
    static Locked<ThrottleStoreFactory> factory{ThrottleStoreFactory(&Vault::defaultThrottleStore)};
    return factory;
}

std::shared_ptr<ThrottleStore> Vault::throttleStoreFor(const QString& root) {
    const ThrottleStoreFactory make = throttleStoreFactory().get();
    return make(root);
}

// ---- storage and settings ----

EncryptedFileStore Vault::storeForContainer(const QString& container) const {
    return EncryptedFileStore(container, EncryptedFileStore::defaultChunkSize, environment_.stop);
}

// Points the file store at the container and makes sure it exists. Per-file storage keeps it in
// the vault folder; otherwise it lies on a mounted disk image, whose passphrase comes from the key
// manager, so the keys must be unlocked first.
void Vault::prepareStorage(bool createIfMissing) {
    if (configuration_.storageModel == StorageModel::perFile) {
        fileStore_ = storeForContainer(SpotlightExclusion::directoryPath(containerName, rootPath_));
        fileStore_.ensureContainer();
        return;
    }
    const SecureBytes passphrase = keyManager_->diskImagePassphrase();
    const QString bundle = inRoot(rootPath_, bundleName);
    const QString mountPoint = inRoot(rootPath_, mountPointName);
    // Only creation asks for a missing bundle to be made. A sparse bundle takes up space as it
    // fills, so the size passed is a ceiling, not an allocation.
    if (createIfMissing && !FileOps::exists(bundle))
        diskImage_.create(bundle, passphrase, QStringLiteral("256g"), QStringLiteral("Vault"));
    // A mount left by a crash or a failed detach is removed first, so that the volume in use is
    // the one attached here with this passphrase.
    if (diskImage_.isMounted(mountPoint)) {
        try {
            diskImage_.detach(mountPoint, true);
        } catch (...) {
        }
    }
    diskImage_.attach(bundle, passphrase, mountPoint);
    // Set only after the attach returned, so lockSaving() does not try to detach a volume that
    // never came up.
    diskImageMounted_ = true;
    // Until now the store pointed into the vault folder, as the constructor set it.
    fileStore_ = storeForContainer(SpotlightExclusion::directoryPath(containerName, mountPoint));
    fileStore_.ensureContainer();
}

// Writes the member, not an argument, which is why updateConfiguration() assigns first and
// restores the old settings on failure.
void Vault::saveConfiguration() {
    const QByteArray json = configuration_.toJson().serialize(OrderedJson::Style::Pretty, true);
    const FileOps::Status status = AtomicFile::write(inRoot(rootPath_, configFileName), json);
    if (!status.ok())
        throw VaultError::storageFailure(QStringLiteral("Could not write ") + configFileName +
                                         QStringLiteral(": ") + status.description());
}

// Takes the header as an argument and leaves header_ alone, so that callers adopt a new header
// only after it was stored.
void Vault::writeHeaderFile(const VaultHeader& header) const {
    const FileOps::Status status = AtomicFile::write(inRoot(rootPath_, headerFileName), header.serialized());
    if (!status.ok())
        throw VaultError::storageFailure(QStringLiteral("Could not write ") + headerFileName +
                                         QStringLiteral(": ") + status.description());
}

QString Vault::temporaryFolder() const {
    if (!environment_.temporaryFolder.isEmpty())
        return environment_.temporaryFolder;
    if (const std::optional<QString> folder = PrivateFolders::temporary())
        return *folder;
    throw VaultError::storageFailure(QStringLiteral("Could not make a private temporary folder"));
}

// Follows the store's present container, so a path obtained before prepareStorage() may name a
// different place afterwards.
QString Vault::containerFile(const QString& fileName) const {
    return QDir(fileStore_.containerPath()).filePath(fileName);
}

// ---- shared checks ----

void Vault::requireUnlocked() const {
    if (!keyManager_->isUnlocked())
        throw VaultError(VaultError::Case::vaultLocked);
}

// Work can be stopped from two sides: the environment's flag covers the whole vault, the
// operation, if there is one, just the current task.
void Vault::stopIfAsked(CancellationFlag::Checkpoint checkpoint) const {
    WorkStop::check(environment_.stop.get(), checkpoint);
    if (operation_)
        operation_->checkpoint(checkpoint);
}

bool Vault::stopRequested() const {
    return WorkStop::requested(environment_.stop.get()) || (operation_ && operation_->isCancelled());
}

void Vault::reportDone(std::int64_t items, std::int64_t bytes) const {
    if (operation_)
        operation_->addDone(items, bytes);
}

void Vault::chunkDone(std::size_t size) const {
    if (!operation_)
        return;
    // Counted before the checkpoint, so that a chunk already processed shows in the progress even
    // if the work stops there. No item is added, as a chunk is only part of one.
    operation_->addDone(0, static_cast<std::int64_t>(size));
    operation_->checkpoint(CancellationFlag::Checkpoint::chunk);
}

// Checks keys and index separately, since unlocked keys without a loaded index are not enough to
// work on. The reference is valid only until lockSaving() drops the index.
VaultIndex& Vault::requireIndex() {
    if (!keyManager_->isUnlocked() || !index_)
        throw VaultError(VaultError::Case::vaultLocked);
    return *index_;
}

const VaultIndex& Vault::requireIndex() const {
    if (!keyManager_->isUnlocked() || !index_)
        throw VaultError(VaultError::Case::vaultLocked);
    return *index_;
}

// Stored ids become file names in the container. "a-1.b" passes; "a..b", "a/b", "Index" and an id
// of 129 characters do not, while "index.old" does, because only the exact reserved names are
// refused.
bool Vault::isSafeStoredId(const QString& id) {
    if (id.isEmpty() || id.size() > 128 || id == u"." || id == u".." || id.contains(u".."))
        return false;
    // The container's own files share the blobs' extension: an item called "index" would be the sealed
    // index itself. Compared without case, for a container on a file system that ignores it.
    for (const QLatin1StringView own :
         {QLatin1StringView("index"), QLatin1StringView("index.bak"), QLatin1StringView("search")})
        if (id.compare(own, Qt::CaseInsensitive) == 0)
            return false;
    // ASCII only, which rules out path separators and letters that a file system might normalise
    // into another name. Characters outside the basic plane fail too, as neither surrogate half is
    // in the list.
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                             (u >= u'0' && u <= u'9') || u == u'-' || u == u'_' || u == u'.';
        if (!allowed)
            return false;
    }
    return true;
}

// ---- library queries ----

QList<VaultItem> Vault::items() const {
    // Unlike requireIndex(), the queries do not throw on a locked vault: lists come back empty and
    // totals are zero.
    QList<VaultItem> live;
    if (index_) {
        // A library of 100,000 items is copied once, not grown into.
        live.reserve(index_->items.size());
        for (const VaultItem& item : index_->items)
            if (!item.isDeleted())
                live.append(item);
    }
    return live;
}

std::int64_t Vault::itemCount() const {
    std::int64_t count = 0;
    if (index_) {
        for (const VaultItem& item : index_->items)
            count += item.isDeleted() ? 0 : 1;
    }
    return count;
}

// With live items of 10 and 5 bytes and a trashed one of 20, this gives 15 and trashedBytes()
// gives 20.
std::int64_t Vault::totalBytes() const {
    std::int64_t total = 0;
    if (index_) {
        for (const VaultItem& item : index_->items)
            total += item.isDeleted() ? 0 : item.byteSize;
    }
    return total;
}

QList<VaultItem> Vault::trashedItems() const {
    return index_ ? index_->trashedItems() : QList<VaultItem>();
}

std::int64_t Vault::trashedBytes() const {
    std::int64_t total = 0;
    if (index_) {
        for (const VaultItem& item : index_->items)
            total += item.isDeleted() ? item.byteSize : 0;
    }
    return total;
}

// Counts the earlier versions of live and trashed items alike. The items' own sizes are left to
// the two totals above.
std::int64_t Vault::versionBytes() const {
    std::int64_t total = 0;
    if (index_) {
        for (const VaultItem& item : index_->items)
            for (const VaultItemVersion& version : item.versions)
                total += version.byteSize;
    }
    return total;
}
