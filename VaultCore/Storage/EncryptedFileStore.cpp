/*
 * Keeps content in a folder as encrypted files, each a short header, a run of separately sealed
 * data records and a final record that seals their count. Writers funnel into writeRecords, which
 * pulls chunks from a source, seals each one into a temporary file and renames that over the blob
 * at the very end. Reader walks the records front to back and feeds the whole-blob operations;
 * RangeReader works out record positions from the file size and opens just the ones a range
 * touches. Both depend on the same associated data (name, record type, index), so writing and
 * reading must change together.
 */
#include "EncryptedFileStore.h"

#include "Crypto/SymmetricCrypto.h"
#include "Platform/AtomicFile.h"
#include "Platform/BackgroundWorker.h"
#include "Platform/FileHandle.h"
#include "Platform/FileOps.h"
#include "Storage/SpotlightExclusion.h"
#include "Storage/WorkStop.h"
#include "VaultError.h"

#include <QDir>
#include <QFileInfo>

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The type is stored in front of each box and is also part of its associated data, so changing
// either value makes existing blobs unreadable.
constexpr std::uint8_t dataRecord = 0;
constexpr std::uint8_t finalRecord = 1;
// readBlob reserves its whole plaintext up to this size (a blob larger still is read as it grows).
constexpr std::int64_t maximumReservedPlaintext = std::int64_t(1) << 31;

// Big-endian, filled from the last byte backwards: 258 becomes 00 00 01 02. readUInt reverses it.
void putUInt32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 3; i >= 0; --i, value >>= 8)
        out[i] = static_cast<std::uint8_t>(value);
}

void putUInt64(std::uint8_t* out, std::uint64_t value) {
    for (int i = 7; i >= 0; --i, value >>= 8)
        out[i] = static_cast<std::uint8_t>(value);
}

// `length` is at most 8; a longer field would shift its leading bytes out of the value.
std::uint64_t readUInt(const std::uint8_t* in, int length) {
    std::uint64_t value = 0;
    for (int i = 0; i < length; ++i)
        value = (value << 8) | in[i];
    return value;
}

// rename(2) alone: the flush of the folder is left to a later flushContainer().
FileOps::Status renameOnly(const QString& from, const QString& to) {
    // An injected fault is returned instead of renaming, so the target stays as it was.
    if (const int fault = FileOps::injectedFault(FileOps::Step::Rename, to))
        return {fault, FileOps::Step::Rename};
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return {errno, FileOps::Step::Rename};
    return {};
}

VaultError damaged() {
    return VaultError(VaultError::Case::integrityCheckFailed);
}

// The buffers of one blob write: two plaintext chunks and two records. The thread keeps them for its next
// write, so that an import of many small files allocates (and touches fresh) nothing per file; a write
// started while they are lent out gets buffers of its own. Left uninitialised: a small blob touches a page
// of each instead of faulting in and zeroing whole chunks. The writer wipes the plaintext it put in them.
class WriteBuffers {
public:
    // The kept buffers belong to the thread, so the `lent` flag needs no lock. It is already set
    // when a source or observer running inside one write starts another on the same thread; that
    // inner write then falls back to `own_`.
    explicit WriteBuffers(std::size_t chunk) : chunk_(chunk) {
        Kept& kept = keptBuffers();
        if (kept.lent)
            return;
        // Kept buffers have the size of the chunk they were made for, so a store with another
        // chunk size drops them and starts afresh.
        if (kept.chunk != chunk)
            kept = Kept{chunk, {}, {}, false};
        kept.lent = true;
        borrowed_ = &kept;
    }
    ~WriteBuffers() {
        if (borrowed_)
            borrowed_->lent = false;
    }
    WriteBuffers(const WriteBuffers&) = delete;
    WriteBuffers& operator=(const WriteBuffers&) = delete;

    std::uint8_t* plain(int i) { return made(buffers().plain[i], chunk_); }
    // Room for type (1 byte), length (4 bytes) and the box of a full chunk. The final record's
    // 8-byte count is sealed into the same buffer, so a chunk must hold at least 8 bytes.
    std::uint8_t* record(int i) { return made(buffers().record[i], 5 + chunk_ + SymmetricCrypto::overhead); }

private:
    struct Kept {
        std::size_t chunk = 0;
        std::unique_ptr<std::uint8_t[]> plain[2];
        std::unique_ptr<std::uint8_t[]> record[2];
        bool lent = false;
    };
    static Kept& keptBuffers() {
        thread_local Kept kept;
        return kept;
    }
    // Allocates on first use, so a write that is not concurrent does not pay for the second buffer
    // of each pair.
    static std::uint8_t* made(std::unique_ptr<std::uint8_t[]>& buffer, std::size_t size) {
        if (!buffer)
            buffer = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        return buffer.get();
    }
    Kept& buffers() { return borrowed_ ? *borrowed_ : own_; }

    std::size_t chunk_;
    Kept* borrowed_ = nullptr;
    Kept own_;
};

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
    // Call it only once the file has its final place; until then any exception makes the
    // destructor delete the file.
    void commit() { committed_ = true; }
    const QString& path() const { return path_; }

private:
    QString path_;
    bool committed_ = false;
};

} // namespace

// Rounds up to whole chunks, then adds the final record with its 8-byte count. With a chunk of 4,
// 10 bytes make (10 + 3) / 4 = 3 records (4, 4, 2), 8 bytes make 2, and empty content makes none,
// leaving just the header and the final record.
std::int64_t EncryptedFileStore::blobSize(std::int64_t contentLength, std::int64_t chunkSize) {
    const std::int64_t records = (contentLength + chunkSize - 1) / chunkSize;
    return headerLength + recordOverhead * records + contentLength + recordOverhead + 8;
}

// The clamp keeps the header's chunk size within the bounds RangeReader insists on when it opens
// the blob.
EncryptedFileStore::EncryptedFileStore(QString containerPath, std::int64_t chunkSize,
                                       std::shared_ptr<const CancellationFlag> stop)
    : containerPath_(std::move(containerPath)),
      chunkSize_(std::clamp(chunkSize, minimumChunkSize, maximumChunkSize)), stop_(std::move(stop)) {}

QString EncryptedFileStore::blobPath(const QString& name) const {
    return QDir(containerPath_).filePath(name + QLatin1Char('.') + fileExtension());
}

// Can be called again on an existing container: a real folder passes through without an error and
// is only excluded from indexing once more.
void EncryptedFileStore::ensureContainer() const {
    struct stat st;
    int error = 0;
    // lstat looks at the path itself, where stat would follow a link and report the folder behind
    // it. If the path cannot be looked up, creating the folders decides whether there is an error.
    if (::lstat(QFile::encodeName(containerPath_).constData(), &st) != 0)
        error = FileOps::makeFolders(containerPath_).error;
    else if (S_ISLNK(st.st_mode))
        error = ELOOP; // blobs written through a link would land wherever it points
    else if (!S_ISDIR(st.st_mode))
        error = ENOTDIR;
    if (error)
        throw VaultError::storageFailure(QStringLiteral("Could not create container: ") +
                                         FileOps::describe(error));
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

// Ties a box to its place: a record moved to another position, given another type or put into a
// blob of another name no longer opens. Name "a", type 0, index 1 gives the ten bytes 61 00 00 00
// 00 00 00 00 00 01. A blob file therefore cannot simply be renamed; reencryptBlob writes it anew
// under the new name.
QByteArray EncryptedFileStore::recordAssociatedData(const QString& name, std::uint8_t type,
                                                    std::uint64_t index) {
    QByteArray aad = name.toUtf8();
    aad.append(static_cast<char>(type));
    std::uint8_t counter[8];
    putUInt64(counter, index);
    aad.append(reinterpret_cast<const char*>(counter), 8);
    return aad;
}

namespace {

// Opens one record's box into `plain`, authenticated as the record of that type and index of that blob.
bool openRecord(const std::uint8_t* box, std::size_t boxLength, const SymmetricKey& key, const QString& name,
                std::uint8_t type, std::uint64_t index, std::uint8_t* plain) {
    // `plain` must have room for boxLength less the sealing overhead, and boxLength must be no
    // smaller than that overhead; callers see to both beforehand.
    const QByteArray aad = EncryptedFileStore::recordAssociatedData(name, type, index);
    return SymmetricCrypto::openInto(
        box, boxLength, key,
        {reinterpret_cast<const std::uint8_t*>(aad.constData()), static_cast<std::size_t>(aad.size())},
        plain);
}

} // namespace

void EncryptedFileStore::writeBlobFromSource(const QString& name, const SymmetricKey& key,
                                             const ChunkSource& source) const {
    writeRecords(name, key, source, true);
}

// Seals the chunks in order, ends with the count record, and lets the blob appear under its name
// only after everything before has succeeded. An exception from the source, the observation or a
// write leaves an earlier blob of that name in place.
void EncryptedFileStore::writeRecords(const QString& name, const SymmetricKey& key,
                                      const ChunkSource& nextChunk, bool flushed,
                                      const Observation* observation) const {
    const QString finalPath = blobPath(name);
    TemporaryFile temporary(finalPath + QStringLiteral(".tmp"));
    FileOps::Status status;
    FileHandle handle = FileHandle::createForWriting(temporary.path(), &status);
    if (!handle.isOpen())
        throw VaultError::storageFailure(QStringLiteral("Could not open blob for writing"));

    auto check = [&](const FileOps::Status& s, const char* step) {
        if (!s.ok())
            throw VaultError::storageFailure(QLatin1String(step) + name + QStringLiteral(": ") +
                                             s.description());
    };

    // The header is not encrypted. Its chunk size is what lets RangeReader compute where each
    // record starts, so the records that follow must really be cut to that size.
    std::uint8_t header[headerLength];
    std::memcpy(header, magic, 4);
    putUInt32(header + 4, static_cast<std::uint32_t>(chunkSize_));
    check(handle.writeAll(header, sizeof header), "Could not write blob ");

    const auto chunk = static_cast<std::size_t>(chunkSize_);
    // A concurrent observer reads one chunk while the next is read and sealed: two plaintext buffers.
    const bool concurrent = observation && observation->observe && observation->concurrently;
    WriteBuffers buffers(chunk);
    std::uint8_t* plain[2] = {buffers.plain(0), concurrent ? buffers.plain(1) : nullptr};
    // How many bytes of each plaintext buffer may hold content; updated around every call of the
    // source.
    std::size_t plainUsed = 0;
    // Holds references, so it wipes by the value `plainUsed` has on leaving, whether by return or
    // exception. Declared after `buffers`, it runs before they go back to the thread.
    const struct Wipe {
        std::uint8_t* const (&buffers)[2];
        const std::size_t& used;
        ~Wipe() {
            for (std::uint8_t* buffer : buffers)
                if (buffer)
                    OPENSSL_cleanse(buffer, used);
        }
    } wipe{plain, plainUsed};
    // Declared after the buffers it reads, so that it has finished with them before they are wiped.
    std::optional<BackgroundWorker> observer;
    if (concurrent)
        observer.emplace();
    // One buffer per record: type, length and box go out in a single write. With a concurrent observer a
    // third thread writes one record while the next is sealed, so that neither the fingerprint nor the write
    // waits for the encryption: two record buffers.
    std::uint8_t* const records[2] = {buffers.record(0), concurrent ? buffers.record(1) : nullptr};
    FileOps::Status writeFailure; // the writer's; read only after waiting for it
    // Its jobs use `handle`, `writeFailure` and the record buffers, so it must stay declared after
    // them in order to be destroyed first.
    std::optional<BackgroundWorker> writer;
    if (concurrent)
        writer.emplace();
    // Chooses the record buffer by parity and, with a writer, equals the number of jobs submitted
    // so far.
    std::uint64_t recordsWritten = 0;
    auto emit = [&](std::uint8_t type, std::uint64_t index, const std::uint8_t* data, std::size_t length) {
        std::uint8_t* const record = records[writer ? recordsWritten % 2 : 0];
        // The third record (recordsWritten 2) goes into buffer 0 again, so job 2 - 1 = 1, which
        // wrote the first record from there, must be complete. The fourth waits for job 2 and
        // buffer 1 in the same way.
        if (writer && recordsWritten >= 2) {
            writer->waitForCompleted(recordsWritten - 1); // this buffer's last record is out
            check(writeFailure, "Could not write blob ");
        }
        const QByteArray aad = recordAssociatedData(name, type, index);
        const std::size_t boxLength = length + SymmetricCrypto::overhead;
        record[0] = type;
        // The length field counts the whole box, sealing overhead included, not the plaintext.
        putUInt32(record + 1, static_cast<std::uint32_t>(boxLength));
        SymmetricCrypto::sealInto(
            data, length, key,
            {reinterpret_cast<const std::uint8_t*>(aad.constData()), static_cast<std::size_t>(aad.size())},
            record + 5);
        ++recordsWritten;
        if (!writer) {
            check(handle.writeAll(record, 5 + boxLength), "Could not write blob ");
            return;
        }
        // After one failed write the later jobs write nothing, so the first error is the one
        // reported and no record lands behind a gap.
        writer->submit([&handle, &writeFailure, record, size = 5 + boxLength] {
            if (writeFailure.ok())
                writeFailure = handle.writeAll(record, size);
        });
    };

    // A large flushed blob is handed to the disk as it grows, so that the flush at the end waits for little.
    constexpr std::size_t writebackStep = std::size_t(16) << 20;
    std::size_t sinceWriteback = 0;
    std::uint64_t count = 0;
    for (;;) {
        // Looked at once per chunk, before the source is asked for more; an exception from here
        // also removes the temporary file.
        WorkStop::check(stop_.get(), CancellationFlag::Checkpoint::chunk);
        std::uint8_t* buffer = plain[concurrent ? count % 2 : 0];
        if (concurrent && count >= 2)
            observer->waitForCompleted(count - 1); // the observer is done with this buffer's last chunk
        // Until the source reports, assume it wrote the whole buffer: a throwing source is wiped too.
        plainUsed = chunk;
        const std::size_t length = nextChunk(buffer, chunk);
        // Before the first record only `length` bytes have been touched; afterwards an earlier
        // chunk has filled a buffer completely. A 3-byte blob thus wipes 3 bytes, while one of a
        // chunk and 3 bytes wipes whole chunks.
        plainUsed = std::max(length, count ? chunk : std::size_t(0));
        // Reached with no content at all, or when the content ends exactly on a chunk boundary; no
        // empty data record is written for it.
        if (length == 0)
            break;
        if (observation && observation->read)
            observation->read(length);
        // Submitted before sealing starts, so that observing and encrypting the same chunk
        // overlap. Both only read the buffer.
        if (concurrent)
            observer->submit([&observe = observation->observe, buffer, length] { observe(buffer, length); });
        else if (observation && observation->observe)
            observation->observe(buffer, length);
        emit(dataRecord, count++, buffer, length);
        sinceWriteback += length;
        if (flushed && sinceWriteback >= writebackStep) {
            handle.startWriteback();
            sinceWriteback = 0;
        }
        // A short chunk counts as the end, so a source must fill the buffer until its content runs
        // out; anything it held back would be lost. It also means that only the last data record
        // can be shorter than a chunk, which RangeReader relies on.
        if (length < chunk)
            break;
    }
    // The final record takes the next index and also contains it: after data records 0, 1 and 2 it
    // has index 3 and seals the number 3. A file that lost records at its end therefore lacks a
    // matching final record.
    std::uint8_t total[8];
    putUInt64(total, count);
    emit(finalRecord, count, total, sizeof total);
    // The last records may still be on their way out; their errors must surface before the file is
    // flushed and renamed.
    if (writer) {
        writer->waitUntilIdle();
        check(writeFailure, "Could not write blob ");
    }
    // The observer has seen every chunk before beforeCommit runs, so that hook can use a finished
    // result and still stop the commit by throwing.
    if (observer)
        observer->waitUntilIdle();
    if (observation && observation->beforeCommit)
        observation->beforeCommit();

    // The contents must reach the disk before the rename; otherwise a crash could leave the blob's
    // name on an incomplete file.
    if (flushed)
        check(handle.sync(), "Could not flush blob ");
    check(handle.close(), "Could not close blob ");
    // Without `flushed` neither the contents nor the rename is forced to disk here; the caller
    // owes a later flushContainer().
    status =
        flushed ? FileOps::replace(temporary.path(), finalPath) : renameOnly(temporary.path(), finalPath);
    if (!status.ok())
        throw VaultError::storageFailure(QStringLiteral("Could not finalize blob ") + name +
                                         QStringLiteral(": ") + status.description());
    temporary.commit();
}

void EncryptedFileStore::writeBlob(const QByteArray& content, const QString& name,
                                   const SymmetricKey& key) const {
    std::size_t offset = 0;
    const auto total = static_cast<std::size_t>(content.size());
    // Hands out consecutive slices and then 0: 10 bytes at a chunk of 4 go out as 4, 4 and 2.
    // Empty content returns 0 at once.
    writeBlobFromSource(name, key, [&](std::uint8_t* buffer, std::size_t capacity) {
        const std::size_t length = std::min(capacity, total - offset);
        if (length)
            std::memcpy(buffer, content.constData() + offset, length);
        offset += length;
        return length;
    });
}

void EncryptedFileStore::writeBlobFromFile(const QString& sourcePath, const QString& name,
                                           const SymmetricKey& key) const {
    writeFromFile(sourcePath, name, key, true);
}

void EncryptedFileStore::writeNewBlobFromFile(const QString& sourcePath, const QString& name,
                                              const SymmetricKey& key) const {
    // A new name has no earlier content to lose, so its flush can wait for flushContainer(), once
    // for many files. If the blob already exists it is being replaced, and the full flush is kept.
    writeFromFile(sourcePath, name, key, blobExists(name));
}

void EncryptedFileStore::flushContainer() const {
    FileOps::Status status{0, FileOps::Step::Sync};
    if (const int fault = FileOps::injectedFault(FileOps::Step::Sync, containerPath_)) {
        status.error = fault;
    } else {
        // syncfs flushes the whole file system the folder lies on, which covers both the contents
        // and the renames of all blobs written unflushed before.
        const int fd =
            ::open(QFile::encodeName(containerPath_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::syncfs(fd) != 0)
            status.error = errno;
        // Closed only after errno has been saved, since close may change it.
        if (fd >= 0)
            ::close(fd);
    }
    if (!status.ok())
        throw VaultError::storageFailure(QStringLiteral("Could not flush container: ") +
                                         status.description());
}

void EncryptedFileStore::writeFromFile(const QString& sourcePath, const QString& name,
                                       const SymmetricKey& key, bool flushed) const {
    FileOps::Status status;
    FileHandle source = FileHandle::openForReading(sourcePath, &status);
    if (!source.isOpen())
        throw VaultError::storageFailure(QStringLiteral("Could not open source: ") + status.description());
    writeBlobFromHandle(source, name, key, {}, flushed);
}

// The handle remains the caller's and is not closed here. Its reads must fill the buffer until the
// end of the file, because writeRecords takes a short chunk as the end.
void EncryptedFileStore::writeBlobFromHandle(FileHandle& source, const QString& name, const SymmetricKey& key,
                                             const Observation& observation, bool flushed) const {
    writeRecords(
        name, key,
        [&](std::uint8_t* buffer, std::size_t capacity) {
            FileOps::Status readStatus;
            const std::ptrdiff_t n = source.read(buffer, capacity, &readStatus);
            // A read error must not end the blob early as if the file had ended there.
            if (n < 0)
                throw VaultError::storageFailure(QStringLiteral("Could not read source: ") +
                                                 readStatus.description());
            return static_cast<std::size_t>(n);
        },
        flushed, &observation);
}

// ---- reading ----

struct EncryptedFileStore::Reader::State {
    // `handle` points into this object unless the caller lent one, so a State must stay at its
    // address; Reader keeps it behind a pointer.
    FileHandle ownHandle;
    FileHandle* handle = &ownHandle;
    const CancellationFlag* stop = nullptr; // the store's, for its own blobs
    std::int64_t length = 0;
    QString name;
    // Not a copy: the caller's key must outlive the reader.
    const SymmetricKey* key = nullptr;
    // Bytes the file still holds: no length field is trusted beyond them.
    std::int64_t remaining = 0;
    // The index the next record must have been sealed with; at the final record it equals the
    // number of data records read.
    std::uint64_t index = 0;
    bool finished = false;
    // Reused by every take(), so a pointer it returned is good only until the next call.
    std::vector<std::uint8_t> field;
    std::vector<std::uint8_t> plain;
    // What read() has not handed out yet of the current record.
    std::size_t pendingOffset = 0;
    std::size_t pendingSize = 0;

    // Strict read of exactly `count` bytes; a short file or a read error is damage.
    const std::uint8_t* take(std::size_t count) {
        // Checked before the buffer grows, so a length field claiming more than the rest of the
        // file does not lead to an allocation.
        if (static_cast<std::int64_t>(count) > remaining)
            throw damaged();
        if (field.size() < count)
            field.resize(count);
        FileOps::Status status;
        const std::ptrdiff_t n = handle->read(field.data(), count, &status);
        if (n != static_cast<std::ptrdiff_t>(count))
            throw damaged();
        remaining -= static_cast<std::int64_t>(count);
        return field.data();
    }

    ~State() { OPENSSL_cleanse(plain.data(), plain.size()); }
};

EncryptedFileStore::Reader::Reader(const EncryptedFileStore& store, const QString& name,
                                   const SymmetricKey& key)
    : state_(std::make_unique<State>()) {
    state_->stop = store.stop_.get();
    const QString path = store.blobPath(name);
    FileOps::Status status;
    state_->ownHandle = FileHandle::openForReading(path, &status);
    struct stat st;
    if (!state_->ownHandle.isOpen() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw VaultError::storageFailure(QStringLiteral("Could not open blob ") + name);
    start(static_cast<std::int64_t>(st.st_size), name, key);
}

// Reads a blob through a lent handle and takes at most `length` bytes from it. `name` must be the
// one the blob was sealed under. No stop flag applies here.
EncryptedFileStore::Reader::Reader(FileHandle& handle, std::int64_t length, const QString& name,
                                   const SymmetricKey& key)
    : state_(std::make_unique<State>()) {
    state_->handle = &handle;
    start(length, name, key);
}

void EncryptedFileStore::Reader::start(std::int64_t length, const QString& name, const SymmetricKey& key) {
    state_->name = name;
    state_->key = &key;
    state_->length = length;
    // Must be set before the first take(), which refuses anything beyond it.
    state_->remaining = length;
    if (std::memcmp(state_->take(4), magic, 4) != 0)
        throw damaged();
    state_->take(4); // the writer's chunk size: informative only, every record carries its own length
}

std::int64_t EncryptedFileStore::Reader::consumed() const {
    return state_->length - state_->remaining;
}

EncryptedFileStore::Reader::~Reader() = default;

// Hands out the next data record's plaintext; the pointer holds until the next call. False means
// the final record has confirmed the count, while a file that merely stops throws. Do not mix it
// with read(): it would overwrite the part of a record still waiting there.
bool EncryptedFileStore::Reader::nextRecord(const std::uint8_t** data, std::size_t* size) {
    State& s = *state_;
    if (s.finished)
        return false;
    WorkStop::check(s.stop, CancellationFlag::Checkpoint::chunk);
    if (s.remaining <= 0)
        throw damaged(); // ended before a final record
    const std::uint8_t type = *s.take(1);
    const auto boxLength = static_cast<std::uint32_t>(readUInt(s.take(4), 4));
    if (boxLength == 0 || boxLength > maximumBoxLength)
        throw damaged();
    if (type != dataRecord && type != finalRecord)
        throw damaged();
    const std::uint8_t* box = s.take(boxLength);
    // Without this the unsigned subtraction below would wrap around to a huge length.
    if (boxLength < SymmetricCrypto::overhead)
        throw damaged();
    const std::size_t length = boxLength - SymmetricCrypto::overhead;
    if (s.plain.size() < length)
        s.plain.resize(length);
    if (!openRecord(box, boxLength, *s.key, s.name, type, s.index, s.plain.data()))
        throw damaged();
    if (type == finalRecord) {
        // The sealed count must match the data records actually read: after three of them, index 3
        // and content 3.
        if (length != 8 || readUInt(s.plain.data(), 8) != s.index)
            throw damaged();
        s.finished = true; // whatever follows the final record is never read
        return false;
    }
    ++s.index;
    *data = s.plain.data();
    *size = length;
    return true;
}

// Refills across record borders, so it returns less than `capacity` only at the end of the blob,
// just what writeRecords demands of a source. With records of 4 bytes and a capacity of 6, the
// first call takes 4 + 2 and keeps 2 pending for the next.
std::size_t EncryptedFileStore::Reader::read(std::uint8_t* buffer, std::size_t capacity) {
    State& s = *state_;
    std::size_t filled = 0;
    while (filled < capacity) {
        if (s.pendingSize == 0) {
            const std::uint8_t* data = nullptr;
            std::size_t size = 0;
            if (!nextRecord(&data, &size))
                break;
            s.pendingOffset = 0;
            s.pendingSize = size;
            // Goes round again instead of copying, so that a record with no content leads to the
            // next one rather than ending the read.
            continue;
        }
        const std::size_t n = std::min(capacity - filled, s.pendingSize);
        std::memcpy(buffer + filled, s.plain.data() + s.pendingOffset, n);
        filled += n;
        s.pendingOffset += n;
        s.pendingSize -= n;
    }
    return filled;
}

// The sink receives each record as soon as it is authenticated, before the final record has shown
// the blob to be complete. Callers must be ready to discard everything if this throws.
void EncryptedFileStore::readChunks(const QString& name, const SymmetricKey& key,
                                    const ChunkSink& sink) const {
    Reader reader(*this, name, key);
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    while (reader.nextRecord(&data, &size))
        sink(data, size);
}

void EncryptedFileStore::reencryptBlob(const QString& sourceName, const SymmetricKey& sourceKey,
                                       const QString& targetName, const SymmetricKey& targetKey,
                                       const ChunkSink& observe) const {
    // Tells a missing blob apart from one that cannot be opened, which Reader reports as a storage
    // failure.
    if (!blobExists(sourceName))
        throw VaultError::itemNotFound(sourceName);
    Reader reader(*this, sourceName, sourceKey);
    // The writer commits only after its source reported the end, which the reader does only once the final
    // record has authenticated the count: a damaged source never replaces the target.
    writeBlobFromSource(targetName, targetKey, [&](std::uint8_t* buffer, std::size_t capacity) {
        // The pieces follow the target's chunk size, not the source's records. Source and target
        // may share a name, provided the key suits each, as the rename comes after the source has
        // been read to its end.
        const std::size_t n = reader.read(buffer, capacity);
        if (n && observe)
            observe(buffer, n);
        return n;
    });
}

std::int64_t EncryptedFileStore::readChunks(FileHandle& handle, std::int64_t length, const QString& name,
                                            const SymmetricKey& key, const ChunkSink& sink) {
    Reader reader(handle, length, name, key);
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    while (reader.nextRecord(&data, &size))
        sink(data, size);
    return reader.consumed(); // whatever follows the final record is never read
}

QByteArray EncryptedFileStore::readBlob(const QString& name, const SymmetricKey& key) const {
    if (!blobExists(name))
        throw VaultError::itemNotFound(name);
    QByteArray content;
    // Room for all of it at once: a buffer that grew by reallocation would leave plaintext behind in the
    // memory it gave up. The blob is larger than its plaintext.
    const qint64 stored = QFileInfo(blobPath(name)).size();
    // An empty, unknown or very large size reserves nothing; the size comes from the file system
    // and is only a hint, since append() grows the buffer if needed.
    if (stored > 0 && stored < qint64(maximumReservedPlaintext))
        content.reserve(qsizetype(stored));
    // If a later record fails, the plaintext gathered so far is wiped rather than left in released
    // memory.
    try {
        readChunks(name, key, [&](const std::uint8_t* data, std::size_t size) {
            content.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
        });
    } catch (...) {
        SymmetricCrypto::wipe(content);
        throw;
    }
    return content;
}

// Decrypts into a partial file and replaces the destination last, so a damaged blob or a failed
// write leaves an existing destination alone.
void EncryptedFileStore::decryptBlob(const QString& name, const SymmetricKey& key, const QString& destination,
                                     const ChunkSink& written) const {
    if (!blobExists(name))
        throw VaultError::itemNotFound(name);
    const QString shownName = QFileInfo(destination).fileName();
    AtomicFile::Partial created = AtomicFile::createPartial(destination);
    if (!created.handle.isOpen())
        throw VaultError::storageFailure(QStringLiteral("Could not open destination"));
    TemporaryFile partial(created.path);
    FileHandle& handle = created.handle;

    auto check = [&](const FileOps::Status& s) {
        if (!s.ok())
            throw VaultError::storageFailure(QStringLiteral("Could not write ") + shownName +
                                             QStringLiteral(": ") + s.description());
    };
    // `written` hears of a chunk only after it was written, but before the file is complete; it
    // may still be discarded.
    readChunks(name, key, [&](const std::uint8_t* data, std::size_t size) {
        check(handle.writeAll(data, size));
        if (written)
            written(data, size);
    });
    check(handle.sync());
    check(handle.close());
    check(FileOps::replace(partial.path(), destination));
    partial.commit();
}

bool EncryptedFileStore::decryptBlobToNewFile(const QString& name, const SymmetricKey& key,
                                              const QString& destination) const {
    if (!blobExists(name))
        throw VaultError::itemNotFound(name);
    FileOps::Status status;
    FileHandle handle = FileHandle::createNew(destination, &status);
    // Must come before check(status), which would turn the ordinary case of a taken name into an
    // exception.
    if (status.error == EEXIST)
        return false;
    const QString shownName = QFileInfo(destination).fileName();
    auto check = [&](const FileOps::Status& s) {
        if (!s.ok())
            throw VaultError::storageFailure(QStringLiteral("Could not write ") + shownName +
                                             QStringLiteral(": ") + s.description());
    };
    check(status);
    // Created only now that the file is known to be ours; any earlier, its destructor would delete
    // somebody else's file on the EEXIST path.
    TemporaryFile copy(destination);
    readChunks(name, key,
               [&](const std::uint8_t* data, std::size_t size) { check(handle.writeAll(data, size)); });
    check(handle.close());
    copy.commit();
    return true;
}

// ---- reading ranges ----

namespace {

constexpr std::int64_t recordHeaderLength = 5;
// Type and length, the 8-byte count and the sealing overhead. Being fixed, it lets RangeReader
// find the final record from the end of the file.
constexpr std::int64_t finalRecordLength = recordHeaderLength + 8 + std::int64_t(SymmetricCrypto::overhead);

} // namespace

// Derives the record layout from the file size and the header's chunk size, then has the final
// record confirm it. After that a range can be located without reading the records before it.
EncryptedFileStore::RangeReader::RangeReader(const EncryptedFileStore& store, const QString& name,
                                             SymmetricKey key)
    : name_(name), key_(std::move(key)) {
    FileOps::Status status;
    file_ = FileHandle::openForReading(store.blobPath(name), &status);
    const std::optional<std::int64_t> fileSize = file_.isOpen() ? file_.size(&status) : std::nullopt;
    if (!fileSize)
        throw VaultError::storageFailure(QStringLiteral("Could not open blob ") + name);
    std::uint8_t header[headerLength];
    if (*fileSize < headerLength + finalRecordLength ||
        file_.readAt(header, sizeof header, 0, &status) != headerLength || std::memcmp(header, magic, 4) != 0)
        throw damaged();
    chunkSize_ = std::int64_t(readUInt(header + 4, 4));
    // Bounds the buffer load() allocates and keeps the divisions below away from zero.
    if (chunkSize_ < minimumChunkSize || chunkSize_ > maximumChunkSize)
        throw damaged();
    // Whole records of the chunk size, then perhaps one shorter record, then the final record.
    const std::int64_t stride = recordOverhead + chunkSize_;
    const std::int64_t body = *fileSize - headerLength - finalRecordLength;
    const std::int64_t partial = body % stride;
    // A remainder no longer than the overhead has no content byte in it, and writeRecords puts at
    // least one into each data record.
    if (partial != 0 && partial <= recordOverhead)
        throw damaged();
    // For a chunk of 100 and 250 content bytes the body is two full strides plus the overhead and
    // 50: 2 + 1 = 3 records, and 2 * 100 + 50 = 250 bytes.
    records_ = body / stride + (partial != 0 ? 1 : 0);
    size_ = body / stride * chunkSize_ + (partial != 0 ? partial - recordOverhead : 0);

    // The final record seals the count of data records: a blob cut short or grown is refused here.
    std::uint8_t last[finalRecordLength];
    if (file_.readAt(last, sizeof last, *fileSize - finalRecordLength, &status) != finalRecordLength ||
        last[0] != finalRecord ||
        std::int64_t(readUInt(last + 1, 4)) != finalRecordLength - recordHeaderLength)
        throw damaged();
    std::uint8_t count[8];
    // The computed count serves as the record's index and must equal the number inside, so a wrong
    // layout fails on one or the other.
    if (!openRecord(last + recordHeaderLength, std::size_t(finalRecordLength - recordHeaderLength), key_,
                    name_, finalRecord, std::uint64_t(records_), count) ||
        std::int64_t(readUInt(count, 8)) != records_)
        throw damaged();
}

EncryptedFileStore::RangeReader::~RangeReader() {
    OPENSSL_cleanse(plain_.data(), plain_.size());
}

// Keeps one opened record, so that small reads in a row decrypt it once. `record` must lie below
// records_, which read() ensures. As the buffers are shared between calls, calls on one reader
// must not overlap.
bool EncryptedFileStore::RangeReader::load(std::int64_t record) {
    if (record == loaded_)
        return true;
    // The buffers are about to be overwritten; if a step below fails, no half-loaded record passes
    // for the cached one.
    loaded_ = -1;
    const std::int64_t stride = recordOverhead + chunkSize_;
    // Every record but the last is a full chunk. With 250 bytes and a chunk of 100 the last holds
    // 250 - 2 * 100 = 50; with 200 bytes it is full, 200 - 100.
    const std::int64_t length = record + 1 < records_ ? chunkSize_ : size_ - (records_ - 1) * chunkSize_;
    const std::int64_t boxLength = length + std::int64_t(SymmetricCrypto::overhead);
    box_.resize(std::size_t(recordHeaderLength + boxLength));
    plain_.resize(std::size_t(chunkSize_));
    FileOps::Status status;
    // The stored length must agree with the one computed from the layout, as the positions of all
    // later records depend on it.
    if (file_.readAt(box_.data(), box_.size(), headerLength + record * stride, &status) !=
            std::ptrdiff_t(box_.size()) ||
        box_[0] != dataRecord || std::int64_t(readUInt(box_.data() + 1, 4)) != boxLength)
        return false;
    if (!openRecord(box_.data() + recordHeaderLength, std::size_t(boxLength), key_, name_, dataRecord,
                    std::uint64_t(record), plain_.data()))
        return false;
    plainLength_ = std::size_t(length);
    loaded_ = record;
    return true;
}

// Returns false instead of throwing for a bad range or a damaged record. Bytes from earlier
// records may already be in `into` by then, so the caller must ignore them.
bool EncryptedFileStore::RangeReader::read(std::int64_t offset, std::int64_t length, char* into) {
    // Compares with size_ - offset because offset + length could overflow. An empty range at the
    // very end is allowed and reads nothing.
    if (offset < 0 || length < 0 || offset > size_ || length > size_ - offset)
        return false;
    while (length > 0) {
        const std::int64_t record = offset / chunkSize_;
        if (!load(record))
            return false;
        // With a chunk of 100, reading 100 bytes from offset 150 of 250 takes 50 from record 1,
        // starting 50 in, then 50 from the start of record 2.
        const std::int64_t within = offset - record * chunkSize_;
        const std::int64_t n = std::min(length, std::int64_t(plainLength_) - within);
        // Without progress the loop would never end.
        if (n <= 0)
            return false;
        std::memcpy(into, plain_.data() + within, std::size_t(n));
        into += n;
        offset += n;
        length -= n;
    }
    return true;
}
