#pragma once

#include "Crypto/SymmetricKey.h"
#include "Platform/CancellationFlag.h"
#include "Platform/FileHandle.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The blob store: every item's contents, thumbnail and earlier version is one file "<name>.vef" in the
// container, in the chunked VEF1 format:
//   "VEF1" | chunk size (u32 BE) | data records 0..n-1 | final record
//   record = type (0 data, 1 final) | box length L (u32 BE) | AES-GCM box (nonce, ciphertext, tag)
// Each record is authenticated with the blob name, its type and its index (u64 BE); the final record seals n.
// So a record cannot move to another place, another blob or be dropped without the reader noticing.
// Blob keys come from the caller; the store derives none and keeps no catalogue.
//
// A store may be given a stop flag: every write then asks it before each chunk, and every reader of the
// store's blobs before each record, so that a large file is left within a chunk of a lock
// (VaultError::vaultLocked, with what any failure there leaves: no new blob, no partial file).
class EncryptedFileStore {
public:
    static constexpr char magic[4] = {'V', 'E', 'F', '1'};
    static constexpr std::int64_t defaultChunkSize = 1 << 20;
    static constexpr std::int64_t minimumChunkSize = 4096;
    static constexpr std::uint32_t maximumBoxLength = (1u << 26) - 1;
    // The largest chunk whose box the reader accepts; larger chunk sizes would write unreadable blobs.
    static constexpr std::int64_t maximumChunkSize = maximumBoxLength - 28;
    static constexpr std::int64_t headerLength = 8;
    static constexpr std::int64_t recordOverhead = 5 + 28;
    static QString fileExtension() { return QStringLiteral("vef"); }
    // Total size of a blob holding `contentLength` bytes.
    static std::int64_t blobSize(std::int64_t contentLength, std::int64_t chunkSize = defaultChunkSize);

    explicit EncryptedFileStore(QString containerPath, std::int64_t chunkSize = defaultChunkSize,
                                std::shared_ptr<const CancellationFlag> stop = {});

    const QString& containerPath() const { return containerPath_; }
    std::int64_t chunkSize() const { return chunkSize_; }

    QString blobPath(const QString& name) const;
    // Creates the container when missing, with the desktop-search marker and the backup exclusion.
    void ensureContainer() const;
    bool blobExists(const QString& name) const;
    // A missing blob is no error.
    void deleteBlob(const QString& name) const;

    // Fills up to `capacity` bytes of the content being written and returns the count; fewer than `capacity`
    // only where the content ends. An exception abandons the write.
    using ChunkSource = std::function<std::size_t(std::uint8_t* buffer, std::size_t capacity)>;

    // The writers produce the same layout and replace an existing blob atomically: a failure at any step
    // leaves the old blob as it was and no temporary file behind.
    void writeBlob(const QByteArray& content, const QString& name, const SymmetricKey& key) const;
    void writeBlobFromFile(const QString& sourcePath, const QString& name, const SymmetricKey& key) const;
    void writeBlobFromSource(const QString& name, const SymmetricKey& key, const ChunkSource& source) const;
    // For a name that has no blob yet, the same file without flushes of its own: many small blobs then cost
    // one flushContainer() instead of two flushes each. No stored record may name the blob before that flush
    // has returned; until then a crash can lose it, and nothing else. A blob that exists is replaced with the
    // usual flushes.
    void writeNewBlobFromFile(const QString& sourcePath, const QString& name, const SymmetricKey& key) const;
    // Makes everything written into the container so far durable, with one flush of its file system.
    void flushContainer() const;

    // A write that shows its plaintext to the caller, who may still refuse the blob before it is committed:
    // so a file can be fingerprinted and sealed in one reading.
    struct Observation {
        // Sees every piece of the content in order, and nothing it sees is changed until it returns.
        std::function<void(const std::uint8_t* data, std::size_t size)> observe;
        // On a second thread, overlapping the encryption and the write.
        bool concurrently = false;
        // Runs on the calling thread with the size of each piece as soon as it is read, before it is sealed;
        // an exception abandons the write as a failing source does. For progress and a cancel between chunks.
        std::function<void(std::size_t size)> read;
        // Runs once the whole content was observed, before the blob is flushed and put in place; when it
        // throws, the blob is discarded and no file is left behind.
        std::function<void()> beforeCommit;
    };
    // Seals the rest of an open source as blob `name` (flushed as writeBlobFromFile, or, when `flushed` is
    // false, as writeNewBlobFromFile).
    void writeBlobFromHandle(FileHandle& source, const QString& name, const SymmetricKey& key,
                             const Observation& observation, bool flushed) const;

    // Hands each authenticated chunk to the sink in order. A damaged blob throws integrityCheckFailed, but
    // only after the sink has seen the chunks before the damage: callers that must release nothing unverified
    // write to a private place and discard it on failure (as readBlob and decryptBlob do).
    using ChunkSink = std::function<void(const std::uint8_t* data, std::size_t size)>;
    void readChunks(const QString& name, const SymmetricKey& key, const ChunkSink& sink) const;
    // The same for a blob that sits inside another file (a backup): read from the handle's position, never
    // past `length` bytes. Returns the bytes read up to the end of the final record.
    static std::int64_t readChunks(FileHandle& handle, std::int64_t length, const QString& name,
                                   const SymmetricKey& key, const ChunkSink& sink);
    QByteArray readBlob(const QString& name, const SymmetricKey& key) const;
    // Streams the plaintext into destination + ".partial", then renames it over the destination. `written`
    // (if given) sees each piece once it is written; when it throws, the partial file goes.
    void decryptBlob(const QString& name, const SymmetricKey& key, const QString& destination,
                     const ChunkSink& written = {}) const;
    // Streams the plaintext into a new file at `destination` (mode 0600) that nothing else writes to, and
    // never flushes it to the disk: a short-lived copy that a crash should rather lose than keep. False,
    // with nothing written, when something is at `destination` already; on failure the file is removed.
    bool decryptBlobToNewFile(const QString& name, const SymmetricKey& key, const QString& destination) const;
    // Seals the content of blob `sourceName` again as blob `targetName` under another key, one chunk at a
    // time. The target is replaced only once the whole source has authenticated; `observe` (if given) sees
    // every plaintext piece, unverified until the call returns. A missing source throws itemNotFound with its
    // name.
    void reencryptBlob(const QString& sourceName, const SymmetricKey& sourceKey, const QString& targetName,
                       const SymmetricKey& targetKey, const ChunkSink& observe = {}) const;

    // Pulls the plaintext of one blob as the caller asks for it, authenticating record by record; the end is
    // reported only after the final record has confirmed the count. Holds one record at a time.
    class Reader {
    public:
        // storageFailure when the blob cannot be opened; integrityCheckFailed for a bad header.
        Reader(const EncryptedFileStore& store, const QString& name, const SymmetricKey& key);
        // A blob inside another file (a backup): read from the handle's position, never past `length` bytes.
        Reader(FileHandle& handle, std::int64_t length, const QString& name, const SymmetricKey& key);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        // The next data record's plaintext (valid until the next call), or false at the verified end.
        bool nextRecord(const std::uint8_t** data, std::size_t* size);
        // Gathers plaintext across records: `capacity` bytes, fewer only at the verified end. Fits a
        // ChunkSource.
        std::size_t read(std::uint8_t* buffer, std::size_t capacity);
        // Bytes of the file read so far; at the end, the blob's length up to its final record.
        std::int64_t consumed() const;

    private:
        void start(std::int64_t length, const QString& name, const SymmetricKey& key);

        struct State;
        std::unique_ptr<State> state_;
    };

    // Any range of one blob's plaintext, for readers that seek (a video's index at the end of its file): each
    // read authenticates the records it touches, and memory holds one record at a time. The records are
    // found where the writer puts them, each but the last one of the header's chunk size; the content's
    // length comes from the final record, which is authenticated when the reader is made.
    class RangeReader {
    public:
        // storageFailure when the blob cannot be opened; integrityCheckFailed when its header or its final
        // record is damaged. The key is the reader's own copy.
        RangeReader(const EncryptedFileStore& store, const QString& name, SymmetricKey key);
        ~RangeReader();
        RangeReader(const RangeReader&) = delete;
        RangeReader& operator=(const RangeReader&) = delete;

        std::int64_t size() const { return size_; }
        // The `length` bytes from `offset`; false when they lie outside the content or a record is damaged.
        bool read(std::int64_t offset, std::int64_t length, char* into);

    private:
        bool load(std::int64_t record);

        FileHandle file_;
        QString name_;
        SymmetricKey key_;
        std::int64_t chunkSize_ = 0;
        std::int64_t records_ = 0;
        std::int64_t size_ = 0;
        std::int64_t loaded_ = -1;
        std::vector<std::uint8_t> box_;
        std::vector<std::uint8_t> plain_;
        std::size_t plainLength_ = 0;
    };

    // The associated data of one record.
    static QByteArray recordAssociatedData(const QString& name, std::uint8_t type, std::uint64_t index);

private:
    void writeRecords(const QString& name, const SymmetricKey& key, const ChunkSource& source, bool flushed,
                      const Observation* observation = nullptr) const;
    void writeFromFile(const QString& sourcePath, const QString& name, const SymmetricKey& key,
                       bool flushed) const;

    QString containerPath_;
    std::int64_t chunkSize_;
    std::shared_ptr<const CancellationFlag> stop_;
};
