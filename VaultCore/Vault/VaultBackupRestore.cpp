#include "Vault/Vault.h"

#include "Crypto/KeyDerivation.h"
#include "Crypto/SymmetricCrypto.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileHandle.h"
#include "Platform/FileOps.h"
#include "Platform/Utf8.h"
#include "Records/BackupManifest.h"
#include "Storage/WorkStop.h"
#include "VaultError.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr std::size_t pieceSize = 1 << 20;
constexpr std::uint64_t manifestLimit = 1 << 20;
constexpr std::uint64_t configurationLimit = 1 << 20;
constexpr std::uint32_t nameLengthLimit = 4096;
constexpr std::size_t dataKeyLength = 32;
// Far beyond any real library; keeps a hostile length from becoming one huge allocation in the check.
constexpr std::uint64_t indexLimit = std::uint64_t(1) << 30;

const QString manifestName = QStringLiteral("manifest.json");
const QString configurationName = QStringLiteral("config.enc");
const QString indexName = QStringLiteral("index.vef");
const QString blobPrefix = QStringLiteral("blob/");

VaultError failure(const QString& text) {
    return VaultError::storageFailure(text);
}

std::uint64_t bigEndian(const std::uint8_t* in, int length) {
    std::uint64_t value = 0;
    for (int i = 0; i < length; ++i)
        value = (value << 8) | in[i];
    return value;
}

// The part of a "blob/" entry name that becomes a file name in the container; such a name never leaves it,
// and never lands on one of the container's own files.
bool isSafeBackupBlobName(const QString& name) {
    // Not empty, not "." or "..", no "..", only letters, digits, "-", "_" and ".".
    return name.endsWith(QStringLiteral(".vef")) && name.toUtf8().size() <= 128 &&
           Vault::isSafeStoredId(name) && (name.size() == 4 || Vault::isSafeStoredId(name.chopped(4)));
}

struct EntryHeader {
    QString name;
    std::uint64_t payloadLength = 0;
};

// Sequential reading of an open backup. A read error is reported as such: taken for the end of the file, it
// would let a restore stop early and look complete.
class BackupReader {
public:
    // `stop` is asked before every piece of a payload that is read, and so is `progress` (when given), which
    // learns the bytes read so far of the whole file.
    BackupReader(FileHandle file, std::uint64_t size, const CancellationFlag* stop, WorkProgress* progress)
        : file_(std::move(file)), size_(size), stop_(stop), progress_(progress) {
        if (progress_)
            progress_->addToTotals(0, static_cast<std::int64_t>(size));
    }

    // A checkpoint of the walk: the bytes read since the last one reported, then a cancel asked for.
    void checkpoint(CancellationFlag::Checkpoint checkpoint) {
        WorkStop::check(stop_, checkpoint);
        if (!progress_)
            return;
        progress_->addDone(0, static_cast<std::int64_t>(position_ - reported_));
        reported_ = position_;
        progress_->checkpoint(checkpoint);
    }
    // Asked between the chunks of a blob that is read past the reader (it learns the length afterwards).
    void cancelIfAsked() const {
        WorkStop::check(stop_, CancellationFlag::Checkpoint::chunk);
        if (progress_)
            progress_->checkpoint(CancellationFlag::Checkpoint::chunk);
    }

    FileHandle& file() { return file_; }
    std::uint64_t remaining() const { return position_ < size_ ? size_ - position_ : 0; }
    void advance(std::uint64_t count) { position_ += count; }

    // True with `count` bytes read; false when the file ended before the first byte; "Truncated backup"
    // when it ended in between. A read error counts as the end of the file, so it surfaces as the text of
    // whatever was cut short there.
    bool readExactly(std::uint8_t* out, std::size_t count) {
        if (count == 0)
            return true;
        if (readFailed_)
            return false; // the file ends where it could no longer be read
        FileOps::Status status;
        const std::ptrdiff_t n = file_.read(out, count, &status);
        if (n <= 0) {
            readFailed_ = readFailed_ || n < 0;
            return false;
        }
        position_ += static_cast<std::uint64_t>(n);
        if (static_cast<std::size_t>(n) < count)
            throw failure(QStringLiteral("Truncated backup"));
        return true;
    }

    std::optional<QByteArray> readBytes(std::uint64_t count) {
        QByteArray bytes;
        try {
            bytes.resize(static_cast<qsizetype>(count));
        } catch (const std::bad_alloc&) {
            throw failure(QStringLiteral("Could not read backup file: ") + FileOps::describe(ENOMEM));
        }
        if (!readExactly(reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<std::size_t>(count)))
            return std::nullopt;
        return bytes;
    }

    // None at the end of the entries.
    std::optional<EntryHeader> readEntryHeader() {
        std::uint8_t field[8];
        if (!readExactly(field, 4)) {
            // An end that a read error made is no end of the entries: taken for one, a restore would stop
            // early and look complete.
            if (readFailed_)
                throw failure(QStringLiteral("Truncated backup"));
            return std::nullopt;
        }
        const auto nameLength = static_cast<std::uint32_t>(bigEndian(field, 4));
        if (nameLength == 0 || nameLength >= nameLengthLimit)
            throw failure(QStringLiteral("Corrupt backup entry"));
        const std::optional<QByteArray> nameBytes = readBytes(nameLength);
        if (!nameBytes)
            throw failure(QStringLiteral("Corrupt backup entry"));
        const std::optional<QString> name = Utf8::decode(*nameBytes);
        if (!name)
            throw failure(QStringLiteral("Corrupt backup entry"));
        if (!readExactly(field, 8))
            throw failure(QStringLiteral("Corrupt backup entry"));
        return EntryHeader{*name, bigEndian(field, 8)};
    }

    void discard(std::uint64_t length) {
        while (length > 0) {
            checkpoint(CancellationFlag::Checkpoint::chunk);
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, bufferSize()));
            if (!readExactly(buffer(), piece))
                throw failure(QStringLiteral("Truncated backup"));
            length -= piece;
        }
    }

    // Streams one payload into a file, in place.
    void restoreEntry(std::uint64_t length, const QString& target) {
        FileOps::remove(target);
        FileHandle out = FileHandle::createForWriting(target);
        if (!out.isOpen())
            throw failure(QStringLiteral("Could not write restored blob"));
        const auto check = [](const FileOps::Status& s) {
            if (!s.ok())
                throw failure(QStringLiteral("Could not write restored blob: ") + s.description());
        };
        while (length > 0) {
            checkpoint(CancellationFlag::Checkpoint::chunk);
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, bufferSize()));
            if (!readExactly(buffer(), piece))
                throw failure(QStringLiteral("Truncated backup blob"));
            check(out.writeAll(buffer(), piece));
            length -= piece;
        }
        // On disk before "header.json" makes the folder a vault.
        check(out.sync());
        check(out.close());
    }

    // The error a restore would end with when an entry of this length is read for a file: the check tells
    // it in advance, without reading the payload.
    void requireWhole(std::uint64_t length) const {
        const std::uint64_t left = remaining();
        if (length > left)
            throw failure(left % pieceSize == 0 ? QStringLiteral("Truncated backup blob")
                                                : QStringLiteral("Truncated backup"));
    }

private:
    // A piece of the file at a time, and never more than the file holds: a small backup does not get a
    // megabyte to clear. Left uninitialised, as every byte is read into before it is used.
    std::size_t bufferSize() const {
        return static_cast<std::size_t>(std::clamp<std::uint64_t>(size_, 1, pieceSize));
    }
    std::uint8_t* buffer() {
        if (!buffer_)
            buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize());
        return buffer_.get();
    }

    FileHandle file_;
    std::uint64_t size_;
    const CancellationFlag* stop_;
    WorkProgress* progress_;
    std::uint64_t reported_ = 0;
    std::uint64_t position_ = 0;
    bool readFailed_ = false;
    std::unique_ptr<std::uint8_t[]> buffer_;
};

struct OpenedBackup {
    BackupReader reader;
    SymmetricKey dataKey;
};

// The magic and the manifest, and the data key that the passphrase opens. Changes nothing on disk.
OpenedBackup openBackup(const QString& path, const QString& passphrase, const CancellationFlag* stop,
                        WorkProgress* progress) {
    if (!FileOps::exists(path))
        throw VaultError(VaultError::Case::vaultNotFound);
    FileOps::Status status;
    FileHandle file = FileHandle::openForReading(path, &status);
    struct stat st;
    if (!file.isOpen() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw failure(QStringLiteral("Could not open backup file"));
    BackupReader reader(std::move(file), static_cast<std::uint64_t>(st.st_size), stop, progress);

    const std::optional<QByteArray> magic = reader.readBytes(sizeof Vault::backupMagic);
    if (!magic || std::memcmp(magic->constData(), Vault::backupMagic, sizeof Vault::backupMagic) != 0)
        throw failure(QStringLiteral("Not a valid backup file"));

    const std::optional<EntryHeader> first = reader.readEntryHeader();
    if (!first || first->name != manifestName || first->payloadLength > manifestLimit)
        throw failure(QStringLiteral("Backup manifest missing"));
    const std::optional<QByteArray> json = reader.readBytes(first->payloadLength);
    if (!json)
        throw failure(QStringLiteral("Backup manifest missing"));
    BackupManifest manifest;
    try {
        manifest = BackupManifest::fromJsonData(*json);
    } catch (...) {
        throw failure(QStringLiteral("Could not read backup manifest"));
    }
    if (!KeyDerivation::isAcceptable(manifest.kdfIterations))
        throw failure(
            QStringLiteral("Backup declares an unusable iteration count (%1)").arg(manifest.kdfIterations));

    QByteArray utf8 = passphrase.toUtf8();
    const SecureBytes password = SecureBytes::takeByteArray(utf8);
    const SymmetricKey backupKey =
        KeyDerivation::deriveKey(password.span(), manifest.kdfSalt, manifest.kdfIterations);
    SecureBytes dek;
    try {
        dek = SymmetricCrypto::openSecret(manifest.wrappedDEK, backupKey);
    } catch (const VaultError&) {
        throw VaultError(VaultError::Case::authenticationFailed); // a wrong passphrase or a damaged manifest
    }
    if (dek.size() != dataKeyLength)
        throw VaultError(VaultError::Case::authenticationFailed);
    return OpenedBackup{std::move(reader), SymmetricKey(std::move(dek))};
}

// What a restore does with the entries after the manifest once each has passed the check's rules. The check
// itself passes none of them and only reads.
struct RestoreActions {
    std::function<void(const QByteArray& sealed)> configuration;
    std::function<void(const QByteArray& sealed)> index;
    const EncryptedFileStore* store = nullptr; // the restored container, which the blobs are written into
};

// Reads every entry after the manifest, and authenticates every blob under the key its index gives it, so
// that a backup which passes the check can be restored whole, and a restore never ends in a library that
// does not open. A restore goes through the same walk and refuses what the check refuses.
void walkEntries(BackupReader& reader, const SymmetricKey& dataKey, const RestoreActions* restore = nullptr) {
    std::optional<QHash<QString, QByteArray>> salts; // blob name -> salt, from the backup's index
    bool hadConfiguration = false;
    QSet<QString> blobs;
    for (;;) {
        reader.checkpoint(CancellationFlag::Checkpoint::file);
        const std::optional<EntryHeader> entry = reader.readEntryHeader();
        if (!entry)
            break;
        const std::uint64_t length = entry->payloadLength;
        if (entry->name == manifestName) {
            throw failure(QStringLiteral("Backup contains more than one manifest"));
        } else if (entry->name == configurationName) {
            if (length > configurationLimit)
                throw failure(QStringLiteral("Backup configuration entry is implausibly large"));
            if (hadConfiguration)
                throw failure(QStringLiteral("Backup contains more than one configuration"));
            hadConfiguration = true;
            // A restore takes what there is and leaves out a configuration that does not open.
            const std::optional<QByteArray> sealed = reader.readBytes(length);
            if (sealed && restore)
                restore->configuration(*sealed);
        } else if (entry->name == indexName) {
            if (salts)
                throw failure(QStringLiteral("Backup contains more than one index"));
            reader.requireWhole(length);
            if (length > indexLimit)
                throw failure(QStringLiteral("Backup index is implausibly large"));
            QByteArray sealed = *reader.readBytes(length);
            VaultIndex index;
            try {
                index = VaultIndex::open(sealed, VaultKeyManager::indexKeyFor(dataKey));
            } catch (const VaultError& error) {
                if (error.kind() != VaultError::Case::integrityCheckFailed)
                    throw;
                throw failure(QStringLiteral("Backup index is damaged"));
            } catch (const std::bad_alloc&) {
                throw failure(QStringLiteral("Backup index is implausibly large"));
            }
            salts.emplace();
            const auto note = [&](const QString& name, const QByteArray& salt) {
                // Ids that could name no file in a container are never restored under their name.
                if (Vault::isSafeStoredId(name) && !salts->contains(name))
                    salts->insert(name, salt);
            };
            for (const VaultItem& item : index.items) {
                note(item.id, item.fileSalt);
                if (item.hasThumbnail)
                    note(QStringLiteral("thumb-") + item.id, Vault::thumbnailSalt(item.id));
                for (const VaultItemVersion& version : item.versions)
                    note(version.id, version.fileSalt);
            }
            if (restore)
                restore->index(sealed);
        } else if (entry->name.startsWith(blobPrefix)) {
            const QString fileName = entry->name.mid(blobPrefix.size());
            if (!isSafeBackupBlobName(fileName))
                throw failure(QStringLiteral("Backup contains an unsafe entry name"));
            reader.requireWhole(length);
            const QString blobName = fileName.chopped(4); // ".vef"
            if (!salts || !salts->contains(blobName))
                throw failure(QStringLiteral("Backup contains a blob that its index does not list: ") +
                              fileName);
            if (blobs.contains(blobName))
                throw failure(QStringLiteral("Backup contains a blob more than once: ") + fileName);
            blobs.insert(blobName);
            const SymmetricKey key = VaultKeyManager::fileKeyFor(dataKey, blobName, salts->value(blobName));
            const auto damaged = [&](const VaultError& error) {
                if (error.kind() != VaultError::Case::integrityCheckFailed)
                    throw error;
                throw failure(QStringLiteral("Backup blob is damaged: ") + fileName);
            };
            if (restore) {
                reader.restoreEntry(length, restore->store->blobPath(blobName));
                try {
                    restore->store->readChunks(blobName, key, [](const std::uint8_t*, std::size_t) {});
                } catch (const VaultError& error) {
                    damaged(error);
                }
                continue;
            }
            std::int64_t used = 0;
            try {
                used = EncryptedFileStore::readChunks(
                    reader.file(), static_cast<std::int64_t>(length), blobName, key,
                    [&reader](const std::uint8_t*, std::size_t) { reader.cancelIfAsked(); });
            } catch (const VaultError& error) {
                damaged(error);
            }
            reader.advance(static_cast<std::uint64_t>(used));
            reader.discard(length - static_cast<std::uint64_t>(used));
        } else {
            reader.discard(length);
        }
    }
}

} // namespace

void Vault::checkBackup(const QString& backupPath, const QString& passphrase, const Environment& environment,
                        WorkProgress* progress) {
    OpenedBackup backup = openBackup(backupPath, passphrase, environment.stop.get(), progress);
    walkEntries(backup.reader, backup.dataKey);
}

std::unique_ptr<Vault> Vault::restoreBackup(const QString& backupPath, const QString& root,
                                            const QString& passphrase,
                                            std::shared_ptr<KeyCustodian> custodian, std::int64_t iterations,
                                            RecoveryMode recoveryMode, const Environment& environment,
                                            WorkProgress* progress) {
    if (exists(root))
        throw VaultError(VaultError::Case::vaultAlreadyExists);
    OpenedBackup backup = openBackup(backupPath, passphrase, environment.stop.get(), progress);
    BackupReader& reader = backup.reader;

    const bool rootExisted = FileOps::exists(root);
    QStringList madeFolders;
    makeRootFolder(root, &madeFolders);
    FolderLock folderLock = lockFolderMade(root, madeFolders);

    auto keyManager =
        std::make_unique<VaultKeyManager>(std::move(custodian), environment.clock, environment.stop);
    VaultKeyManager::Establishment established =
        establishKeys(*keyManager, backup.dataKey, passphrase, iterations, recoveryMode,
                      QStringLiteral("Import backup"), madeFolders);
    const VaultKeyManager& manager = *keyManager;
    std::unique_ptr<Vault> vault(
        new Vault(root, std::move(keyManager), established.header, VaultConfiguration(), environment));
    const CallGuard guard(*vault);
    vault->folderLock_ = std::move(folderLock);
    vault->unsavedRecoveryKey_ = std::move(established.recoveryKey);

    try {
        vault->prepareStorage(true);
        RestoreActions actions;
        actions.configuration = [&](const QByteArray& sealed) {
            std::optional<VaultConfiguration> configuration;
            try {
                QByteArray json = SymmetricCrypto::open(sealed, vault->keyManager_->indexKey());
                configuration = VaultConfiguration::fromJsonData(json);
                SymmetricCrypto::wipe(json);
            } catch (...) {
                return; // the default configuration stays
            }
            configuration->storageModel = StorageModel::perFile;
            vault->configuration_ = *configuration;
            vault->saveConfiguration();
        };
        actions.index = [&](const QByteArray& sealed) {
            const FileOps::Status status = AtomicFile::write(vault->containerFile(indexName), sealed);
            if (!status.ok())
                throw failure(QStringLiteral("Could not write restored blob: ") + status.description());
        };
        actions.store = &vault->fileStore_;
        // A stop ends the restore as any failure does: the folder it made goes, and no vault is left.
        walkEntries(reader, backup.dataKey, &actions);
        const FileOps::Status synced = FileOps::syncFolder(vault->fileStore_.containerPath());
        if (!synced.ok())
            throw failure(QStringLiteral("Could not write restored blob: ") + synced.description());
        vault->index_ = vault->loadIndex();
        vault->saveConfiguration();
        // Last: from here on the folder is a vault, so nothing after it may fail the restore.
        vault->writeHeaderFile(vault->header_);
    } catch (...) {
        // Without "header.json" nothing refers to the new enrolment, and nothing would ever remove it.
        manager.discardEnrollment(vault->header_.custodianEnrollment);
        // A folder this restore made holds nothing but its partial copy, which could fill the disk that made
        // it fail.
        if (!rootExisted && !exists(root)) {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(root).toStdString()),
                                        ignored);
            FileOps::removeEmptyFolders(madeFolders);
        }
        throw;
    }
    return vault;
}
