/*
 * Stores each blob as an encrypted file: a short header, then AES-GCM records of up to one chunk,
 * closed by a final record that carries the record count. The two write functions differ in where
 * chunks come from; both feed writeRecords, which seals into a temporary file and renames it at
 * the end. Reading goes through the static readChunks, which authenticates a record before passing
 * its plaintext to a sink. Chunks reach the sink before the final record is checked, so whatever a
 * sink gathered must be discarded when reading throws.
 */
#include "EncryptedFileStore.h"

#include "Platform/FileHandle.h"
#include "Platform/FileOps.h"
#include "SpotlightExclusion.h"
#include "SymmetricCrypto.h"
#include "VaultError.h"

#include <QDir>
#include <QFileInfo>

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr std::uint8_t dataRecord = 0;
constexpr std::uint8_t finalRecord = 1;

// Big-endian: the lowest byte is written first, at the highest index, so 0x00010002 is stored as
// 00 01 00 02.
void putUInt32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 3; i >= 0; --i, value >>= 8)
        out[i] = static_cast<std::uint8_t>(value);
}

void putUInt64(std::uint8_t* out, std::uint64_t value) {
    for (int i = 7; i >= 0; --i, value >>= 8)
        out[i] = static_cast<std::uint8_t>(value);
}

std::uint64_t readUInt(const std::uint8_t* in, int length) {
    std::uint64_t value = 0;
    for (int i = 0; i < length; ++i)
        value = (value << 8) | in[i];
    return value;
}

VaultError damaged() {
    return VaultError(VaultError::Case::integrityCheckFailed);
}

// Removes a temporary file unless the operation that made it committed it.
class TemporaryFile {
public:
    explicit TemporaryFile(QString path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!committed_)
            FileOps::remove(path_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    void commit() { committed_ = true; }
    const QString& path() const { return path_; }

private:
    QString path_;
    bool committed_ = false;
};

// Reads the records of one blob file, trusting no length before the file shows that many bytes remain.
class RecordReader {
public:
    RecordReader(FileHandle& handle, std::int64_t fileSize) : handle_(handle), remaining_(fileSize) {}

    // Strict read of exactly `count` bytes; a short file or a read error is damage.
    const std::uint8_t* take(std::size_t count) {
        // Refused before the buffer grows, so a corrupt length cannot cause an allocation larger
        // than the file.
        if (static_cast<std::int64_t>(count) > remaining_)
            throw damaged();
        // The buffer is reused and may move when it grows, so a returned pointer holds good until
        // the next take.
        if (buffer_.size() < count)
            buffer_.resize(count);
        FileOps::Status status;
        const std::ptrdiff_t n = handle_.read(buffer_.data(), count, &status);
        if (n != static_cast<std::ptrdiff_t>(count))
            throw damaged();
        remaining_ -= static_cast<std::int64_t>(count);
        return buffer_.data();
    }
    bool atEnd() const { return remaining_ <= 0; }
    std::int64_t remaining() const { return remaining_; }

private:
    FileHandle& handle_;
    std::int64_t remaining_;
    std::vector<std::uint8_t> buffer_;
};

} // namespace

// Predicts the file size. The division rounds up: 2,500 bytes in chunks of 1,000 make (2,500 +
// 999) / 1,000 = 3 data records, and empty content makes none. The last two terms are the final
// record with its 8-byte count. The formula must follow any change to the record layout, and
// chunkSize must be positive.
std::int64_t EncryptedFileStore::blobSize(std::int64_t contentLength, std::int64_t chunkSize) {
    const std::int64_t records = (contentLength + chunkSize - 1) / chunkSize;
    return headerLength + recordOverhead * records + contentLength + recordOverhead + 8;
}

EncryptedFileStore::EncryptedFileStore(QString containerPath, std::int64_t chunkSize)
    : containerPath_(std::move(containerPath)),
      chunkSize_(std::clamp(chunkSize, minimumChunkSize, maximumChunkSize)) {}

QString EncryptedFileStore::blobPath(const QString& name) const {
    return QDir(containerPath_).filePath(name + QLatin1Char('.') + fileExtension());
}

void EncryptedFileStore::ensureContainer() const {
    if (!FileOps::exists(containerPath_)) {
        const FileOps::Status status = FileOps::makeFolders(containerPath_);
        if (!status.ok())
            throw VaultError::storageFailure(QStringLiteral("Could not create container: ") +
                                             status.description());
    }
    SpotlightExclusion::exclude(containerPath_);
}

bool EncryptedFileStore::blobExists(const QString& name) const {
    return FileOps::exists(blobPath(name));
}

void EncryptedFileStore::deleteBlob(const QString& name) const {
    const FileOps::Status status = FileOps::remove(blobPath(name));
    if (!status.ok())
        throw VaultError::storageFailure(QStringLiteral("Could not delete blob ") + name +
                                         QStringLiteral(": ") + status.description());
}

// Binds a record to its blob, type and position: the name's UTF-8 bytes, one type byte, then the
// index as 8 big-endian bytes. For the name "ab", type 0 and index 2 that is 2 + 1 + 8 = 11 bytes.
// Writer and reader must build it identically; a record that was moved, or one in a renamed blob
// file, no longer authenticates.
QByteArray EncryptedFileStore::recordAssociatedData(const QString& name, std::uint8_t type,
                                                    std::uint64_t index) {
    QByteArray aad = name.toUtf8();
    aad.append(static_cast<char>(type));
    std::uint8_t counter[8];
    putUInt64(counter, index);
    aad.append(reinterpret_cast<const char*>(counter), 8);
    return aad;
}

// Pulls content from nextChunk until it returns 0 or less than the capacity. A source must
// therefore fill the buffer except at the end of its content, since a short chunk is taken as the
// last one. What nextChunk throws passes through, and the temporary file is removed.
void EncryptedFileStore::writeRecords(
    const QString& name, const SymmetricKey& key,
    const std::function<std::size_t(std::uint8_t* buffer, std::size_t capacity)>& nextChunk) const {
    const QString finalPath = blobPath(name);
    TemporaryFile temporary(finalPath + QStringLiteral(".tmp"));
    FileOps::Status status;
    FileHandle handle = FileHandle::createForWriting(temporary.path(), &status);
    if (!handle.isOpen())
        throw VaultError::storageFailure(QStringLiteral("Could not open blob for writing: ") +
                                         status.description());

    auto check = [&](const FileOps::Status& s, const char* step) {
        if (!s.ok())
            throw VaultError::storageFailure(QLatin1String(step) + name + QStringLiteral(": ") +
                                             s.description());
    };

    std::uint8_t header[headerLength];
    std::memcpy(header, magic, 4);
    putUInt32(header + 4, static_cast<std::uint32_t>(chunkSize_));
    check(handle.writeAll(header, sizeof header), "Could not write blob ");

    const auto chunk = static_cast<std::size_t>(chunkSize_);
    std::vector<std::uint8_t> plain(chunk);
    // One buffer per record: type, length and box go out in a single write.
    std::vector<std::uint8_t> record(5 + chunk + SymmetricCrypto::overhead);
    // Writes one record: a type byte, the box length in 4 bytes, then the box. For 100 bytes of
    // data the box is 128 and the record 133, and the unused end of the buffer is not written.
    auto emit = [&](std::uint8_t type, std::uint64_t index, const std::uint8_t* data, std::size_t length) {
        const QByteArray aad = recordAssociatedData(name, type, index);
        const std::size_t boxLength = length + SymmetricCrypto::overhead;
        record[0] = type;
        putUInt32(record.data() + 1, static_cast<std::uint32_t>(boxLength));
        SymmetricCrypto::sealInto(
            data, length, key,
            {reinterpret_cast<const std::uint8_t*>(aad.constData()), static_cast<std::size_t>(aad.size())},
            record.data() + 5);
        check(handle.writeAll(record.data(), 5 + boxLength), "Could not write blob ");
    };

    std::uint64_t count = 0;
    for (;;) {
        const std::size_t length = nextChunk(plain.data(), chunk);
        if (length == 0)
            break;
        emit(dataRecord, count++, plain.data(), length);
        // A short chunk saves one more call. With chunks of 1,000, content of 2,500 gives 1,000,
        // 1,000 and 500 and stops here; 2,000 gives two full chunks and stops at the 0 that
        // follows.
        if (length < chunk)
            break;
    }
    std::uint8_t total[8];
    putUInt64(total, count);
    // The final record takes the next index and contains the number of data records, so a file cut
    // off at a record boundary can be told from a complete one.
    emit(finalRecord, count, total, sizeof total);
    std::fill(plain.begin(), plain.end(), 0);

    // Flushed and closed before the rename, so a failure in either step leaves a blob already
    // stored under this name untouched.
    check(handle.sync(), "Could not flush blob ");
    check(handle.close(), "Could not close blob ");
    status = FileOps::replace(temporary.path(), finalPath);
    if (!status.ok())
        throw VaultError::storageFailure(QStringLiteral("Could not finalize blob ") + name +
                                         QStringLiteral(": ") + status.description());
    // The rename has used up the temporary name, so the destructor must no longer remove it.
    temporary.commit();
}

void EncryptedFileStore::writeBlob(const QByteArray& content, const QString& name,
                                   const SymmetricKey& key) const {
    std::size_t offset = 0;
    const auto total = static_cast<std::size_t>(content.size());
    writeRecords(name, key, [&](std::uint8_t* buffer, std::size_t capacity) {
        const std::size_t length = std::min(capacity, total - offset);
        if (length)
            std::memcpy(buffer, content.constData() + offset, length);
        offset += length;
        return length;
    });
}

void EncryptedFileStore::writeBlobFromFile(const QString& sourcePath, const QString& name,
                                           const SymmetricKey& key) const {
    FileOps::Status status;
    // Opened before writeRecords starts, so a missing source leaves no temporary file behind.
    FileHandle source = FileHandle::openForReading(sourcePath, &status);
    if (!source.isOpen())
        throw VaultError::storageFailure(QStringLiteral("Could not open source: ") + status.description());
    writeRecords(name, key, [&](std::uint8_t* buffer, std::size_t capacity) {
        FileOps::Status readStatus;
        const std::ptrdiff_t n = source.read(buffer, capacity, &readStatus);
        // A read error must not end the blob early as if the file had ended there.
        if (n < 0)
            throw VaultError::storageFailure(QStringLiteral("Could not read source: ") +
                                             readStatus.description());
        return static_cast<std::size_t>(n);
    });
}

void EncryptedFileStore::readChunks(const QString& name, const SymmetricKey& key,
                                    const ChunkSink& sink) const {
    FileOps::Status status;
    FileHandle handle = FileHandle::openForReading(blobPath(name), &status);
    struct stat st;
    if (!handle.isOpen() || ::stat(QFile::encodeName(blobPath(name)).constData(), &st) != 0)
        throw VaultError::storageFailure(QStringLiteral("Could not open blob ") + name);
    readChunks(handle, static_cast<std::int64_t>(st.st_size), name, key, sink);
}

// Reads one blob from the handle's current position, taking at most length bytes, and returns how
// many it used, so other data may follow the blob.
std::int64_t EncryptedFileStore::readChunks(FileHandle& handle, std::int64_t length, const QString& name,
                                            const SymmetricKey& key, const ChunkSink& sink) {
    RecordReader reader(handle, length);
    if (std::memcmp(reader.take(4), magic, 4) != 0)
        throw damaged();
    reader.take(4); // the writer's chunk size: informative only, every record carries its own length

    std::vector<std::uint8_t> plain;
    // Callers that only authenticate (a backup check) keep no plaintext, so none may linger in freed memory.
    struct WipeOnExit {
        std::vector<std::uint8_t>& bytes;
        ~WipeOnExit() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    } wipePlain{plain};
    for (std::uint64_t index = 0;; ++index) {
        if (reader.atEnd())
            throw damaged(); // ended before a final record
        // Type and length are copied out at once, because the next take overwrites the buffer.
        const std::uint8_t type = *reader.take(1);
        const auto boxLength = static_cast<std::uint32_t>(readUInt(reader.take(4), 4));
        if (boxLength == 0 || boxLength > maximumBoxLength)
            throw damaged();
        if (type != dataRecord && type != finalRecord)
            throw damaged();
        const std::uint8_t* box = reader.take(boxLength);
        // Without this, the unsigned subtraction below would wrap to a huge length.
        if (boxLength < SymmetricCrypto::overhead)
            throw damaged();
        const std::size_t plainLength = boxLength - SymmetricCrypto::overhead;
        if (plain.size() < plainLength)
            plain.resize(plainLength);
        // The index is the reader's own count and is not stored with the record, so a dropped,
        // repeated or reordered record fails to open.
        const QByteArray aad = recordAssociatedData(name, type, index);
        if (!SymmetricCrypto::openInto(box, boxLength, key,
                                       {reinterpret_cast<const std::uint8_t*>(aad.constData()),
                                        static_cast<std::size_t>(aad.size())},
                                       plain.data()))
            throw damaged();
        if (type == finalRecord) {
            // After data records 0, 1 and 2 the final record sits at index 3 and must contain 3.
            if (plainLength != 8 || readUInt(plain.data(), 8) != index)
                throw damaged();
            return length - reader.remaining(); // whatever follows the final record is never read
        }
        sink(plain.data(), plainLength);
    }
}

QByteArray EncryptedFileStore::readBlob(const QString& name, const SymmetricKey& key) const {
    if (!blobExists(name))
        throw VaultError::itemNotFound(name);
    QByteArray content;
    try {
        readChunks(name, key, [&](const std::uint8_t* data, std::size_t size) {
            content.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
        });
    } catch (...) {
        // The chunks gathered before the failure are decrypted content, so they are wiped before
        // the error goes on.
        SymmetricCrypto::wipe(content);
        throw;
    }
    return content;
}

// Decrypts into a .partial file beside the destination and renames it once readChunks has accepted
// the final record, so damage found part-way leaves an existing destination as it was and the
// partial file is removed.
void EncryptedFileStore::decryptBlob(const QString& name, const SymmetricKey& key,
                                     const QString& destination) const {
    if (!blobExists(name))
        throw VaultError::itemNotFound(name);
    const QString shownName = QFileInfo(destination).fileName();
    TemporaryFile partial(destination + QStringLiteral(".partial"));
    FileOps::remove(partial.path());
    FileOps::Status status;
    FileHandle handle = FileHandle::createForWriting(partial.path(), &status);
    if (!handle.isOpen())
        throw VaultError::storageFailure(QStringLiteral("Could not open destination: ") +
                                         status.description());

    auto check = [&](const FileOps::Status& s) {
        if (!s.ok())
            throw VaultError::storageFailure(QStringLiteral("Could not write ") + shownName +
                                             QStringLiteral(": ") + s.description());
    };
    readChunks(name, key,
               [&](const std::uint8_t* data, std::size_t size) { check(handle.writeAll(data, size)); });
    check(handle.sync());
    check(handle.close());
    check(FileOps::replace(partial.path(), destination));
    partial.commit();
}
