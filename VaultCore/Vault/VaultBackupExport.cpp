#include "Vault/Vault.h"

#include "Crypto/KeyDerivation.h"
#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileHandle.h"
#include "Platform/FileOps.h"
#include "Records/BackupManifest.h"
#include "Storage/WorkStop.h"
#include "VaultError.h"

#include <QFile>

#include <algorithm>
#include <sys/stat.h>
#include <vector>

// A backup is "VBK1" followed by entries of (u32 BE name length, UTF-8 name, u64 BE payload length,
// payload): the manifest, the sealed configuration, the sealed index and then every blob file the index
// accounts for, copied as they are. Nothing is decrypted; only the DEK and the configuration are sealed anew.

namespace {

constexpr std::size_t pieceSize = 1 << 20;
constexpr std::size_t kdfSaltLength = 16;

void putBigEndian(char* out, std::uint64_t value, int length) {
    for (int i = length - 1; i >= 0; --i, value >>= 8)
        out[i] = static_cast<char>(value & 0xff);
}

// The file an export builds: removed on every way out unless the export moved it into place.
class PartialBackup {
public:
    explicit PartialBackup(QString path) : path_(std::move(path)) {}
    ~PartialBackup() {
        file.close(); // errors ignored: the file is being discarded or was already closed
        if (!finished)
            FileOps::remove(path_);
    }
    PartialBackup(const PartialBackup&) = delete;
    PartialBackup& operator=(const PartialBackup&) = delete;

    FileHandle file;
    bool finished = false;

private:
    QString path_;
};

void writeOrFail(FileHandle& out, const void* data, std::size_t size) {
    const FileOps::Status status = out.writeAll(data, size);
    if (!status.ok())
        throw VaultError::storageFailure(QStringLiteral("Could not write backup file: ") +
                                         status.description());
}

void writeEntryHeader(FileHandle& out, const QString& name, std::uint64_t payloadLength) {
    const QByteArray utf8 = name.toUtf8();
    QByteArray header(4 + utf8.size() + 8, Qt::Uninitialized);
    putBigEndian(header.data(), static_cast<std::uint64_t>(utf8.size()), 4);
    std::copy(utf8.cbegin(), utf8.cend(), header.begin() + 4);
    putBigEndian(header.data() + 4 + utf8.size(), payloadLength, 8);
    writeOrFail(out, header.constData(), static_cast<std::size_t>(header.size()));
}

void writeBackupEntry(FileHandle& out, const QString& name, const QByteArray& payload) {
    writeEntryHeader(out, name, static_cast<std::uint64_t>(payload.size()));
    writeOrFail(out, payload.constData(), static_cast<std::size_t>(payload.size()));
}

// Streams a file into one entry. The payload must be exactly as long as the header declares, or every entry
// after it would be read from the wrong place: a file that shrinks, grows or fails to read ends the export.
// `copied` learns each piece as it is written.
void copyBackupEntry(FileHandle& out, const QString& name, const QString& sourcePath,
                     std::vector<std::uint8_t>& buffer, const CancellationFlag* stop,
                     const std::function<void(std::size_t)>& copied) {
    FileOps::Status status;
    FileHandle in = FileHandle::openForReading(sourcePath, &status);
    struct stat st;
    if (!in.isOpen() || ::stat(QFile::encodeName(sourcePath).constData(), &st) != 0)
        throw VaultError::storageFailure(QStringLiteral("Could not read blob for backup"));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    writeEntryHeader(out, name, size);

    const auto changed = [&] {
        return VaultError::storageFailure(
            QStringLiteral("Blob changed while it was copied into the backup: ") + name);
    };
    std::uint64_t left = size;
    while (left > 0) {
        WorkStop::check(stop, CancellationFlag::Checkpoint::chunk);
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        const std::ptrdiff_t n = in.read(buffer.data(), want, &status);
        if (n < 0)
            throw VaultError::storageFailure(QStringLiteral("Could not read blob for backup: ") +
                                             status.description());
        if (n == 0)
            throw changed();
        writeOrFail(out, buffer.data(), static_cast<std::size_t>(n));
        left -= static_cast<std::uint64_t>(n);
        copied(static_cast<std::size_t>(n));
    }
    std::uint8_t probe;
    if (in.read(&probe, 1, &status) != 0)
        throw changed();
}

// The blobs of one item that a backup holds. An id from a restored index that could leave the container never
// becomes a path.
QStringList backupBlobsOf(const VaultItem& item) {
    QStringList blobs;
    if (Vault::isSafeStoredId(item.id)) {
        blobs.append(item.id);
        if (item.hasThumbnail)
            blobs.append(QStringLiteral("thumb-") + item.id);
    }
    for (const VaultItemVersion& version : item.versions)
        if (Vault::isSafeStoredId(version.id))
            blobs.append(version.id);
    return blobs;
}

} // namespace

std::int64_t Vault::backupPayloadBytes(const QString& indexPath, const QList<VaultItem>& items) const {
    const auto sizeOf = [](const QString& path) {
        struct stat st;
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<std::int64_t>(st.st_size)
                                                                     : std::int64_t(0);
    };
    std::int64_t bytes = sizeOf(indexPath);
    for (const VaultItem& item : items)
        for (const QString& blobName : backupBlobsOf(item))
            bytes += sizeOf(fileStore_.blobPath(blobName));
    return bytes;
}

void Vault::exportBackup(const QString& destinationPath, const QString& passphrase, WorkProgress* progress) {
    const CallGuard guard(*this);
    const OperationScope operation(*this, progress);
    const QList<VaultItem> items = requireIndex().items;

    BackupManifest manifest;
    manifest.kdfSalt = RandomBytes::generate(kdfSaltLength);
    manifest.kdfIterations = header_.kdfIterations;
    {
        QByteArray utf8 = passphrase.toUtf8();
        const SecureBytes password = SecureBytes::takeByteArray(utf8);
        const SymmetricKey backupKey =
            KeyDerivation::deriveKey(password.span(), manifest.kdfSalt, manifest.kdfIterations);
        manifest.wrappedDEK = keyManager_->sealDataKey(backupKey);
    }
    const QByteArray manifestJson = manifest.toJson().serialize();

    // Saved even inside a batch: the index as last saved there would not list the blobs imported since, and
    // a restore would hold them only as orphans.
    saveIndex();
    pendingWrites_ = 0;

    AtomicFile::Partial created = AtomicFile::createPartial(destinationPath);
    if (!created.handle.isOpen())
        throw VaultError::storageFailure(QStringLiteral("Could not create backup file"));
    const QString partialPath = created.path;
    PartialBackup partial(partialPath);
    partial.file = std::move(created.handle);
    FileOps::Status status;
    FileHandle& out = partial.file;

    writeOrFail(out, backupMagic, sizeof backupMagic);
    writeBackupEntry(out, QStringLiteral("manifest.json"), manifestJson);
    {
        // The configuration may hold the decoy unlock code, so its plain form does not outlive the sealing.
        QByteArray configuration = configuration_.toJson().serialize();
        const QByteArray sealed = SymmetricCrypto::seal(configuration, keyManager_->indexKey());
        SymmetricCrypto::wipe(configuration);
        writeBackupEntry(out, QStringLiteral("config.enc"), sealed);
    }

    std::vector<std::uint8_t> buffer(pieceSize);
    const QString indexPath = containerFile(QStringLiteral("index.vef"));
    // A stop deletes the partial file, as any failure does: a backup cut short is no backup.
    const CancellationFlag* const stop = environment_.stop.get();
    const auto copied = [this](std::size_t size) { chunkDone(size); };
    if (progress)
        progress->addToTotals(items.size(), backupPayloadBytes(indexPath, items));
    if (FileOps::exists(indexPath))
        copyBackupEntry(out, QStringLiteral("index.vef"), indexPath, buffer, stop, copied);
    for (const VaultItem& item : items) {
        stopIfAsked(CancellationFlag::Checkpoint::file);
        for (const QString& blobName : backupBlobsOf(item))
            if (fileStore_.blobExists(blobName))
                copyBackupEntry(out, QStringLiteral("blob/") + blobName + QStringLiteral(".vef"),
                                fileStore_.blobPath(blobName), buffer, stop, copied);
        reportDone(1, 0);
    }

    status = out.sync();
    if (!status.ok())
        throw VaultError::storageFailure(QStringLiteral("Could not write backup file: ") +
                                         status.description());
    status = out.close();
    if (!status.ok())
        throw VaultError::storageFailure(status.description());
    // rename(2) replaces an earlier backup in one step, so no moment exists without either of them.
    status = FileOps::replace(partialPath, destinationPath);
    if (!status.ok())
        throw VaultError::storageFailure(QStringLiteral("Could not finish the backup: ") +
                                         status.description());
    partial.finished = true;
}
