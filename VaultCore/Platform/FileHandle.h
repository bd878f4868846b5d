#pragma once

#include "FileOps.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

// An open file descriptor that closes itself. Reads and writes retry on interruption and short transfers and
// report failures with their errno value, so no caller can take a failed read for the end of a file.
class FileHandle {
public:
    FileHandle() = default;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    ~FileHandle(); // closes, ignoring errors

    // Opens a regular file. Anything else (a FIFO, a device, a socket, a folder) fails at once with
    // FileOps::notRegularFile instead of blocking the caller or feeding it endless bytes; with Links::refuse
    // a symbolic link in the last component fails with ELOOP.
    static FileHandle openForReading(const QString& path, FileOps::Status* status = nullptr,
                                     FileOps::Links links = FileOps::Links::follow);
    // Creates or truncates the file (mode 0600) and opens it for writing. A symbolic link in the last
    // component is never followed (ELOOP): what is written lands at the path itself.
    static FileHandle createForWriting(const QString& path, FileOps::Status* status = nullptr);
    // Creates a file that does not exist yet (mode 0600); EEXIST when anything is at the path.
    static FileHandle createNew(const QString& path, FileOps::Status* status = nullptr);

    // The whole of a regular file of at most `limit` bytes, opened as openForReading() does. A larger file
    // fails with EFBIG before anything is read, and memory that cannot be had fails with ENOMEM: a damaged or
    // hostile file costs at most `limit` bytes and never throws.
    static std::optional<QByteArray> readWhole(const QString& path, qint64 limit,
                                               FileOps::Status* status = nullptr,
                                               FileOps::Links links = FileOps::Links::follow);

    bool isOpen() const { return fd_ >= 0; }
    // The size of the open file, or none with `status` set.
    std::optional<qint64> size(FileOps::Status* status) const;
    const QString& path() const { return path_; }

    // Reads up to size bytes, fewer only at the end of the file. Returns the count, or -1 with status set.
    std::ptrdiff_t read(void* buffer, std::size_t size, FileOps::Status* status);
    // The same at `offset`, leaving the file position where it was (pread): for readers that seek.
    std::ptrdiff_t readAt(void* buffer, std::size_t size, qint64 offset, FileOps::Status* status);
    FileOps::Status writeAll(const void* data, std::size_t size);
    FileOps::Status sync();
    // Asks the kernel to start writing what was written so far to the disk, without waiting: a large file
    // then goes out while it is still being made, and the sync() that ends it waits only for the rest. A
    // hint only; durability still comes from sync().
    void startWriteback();
    // Closes the descriptor and reports the close's own error.
    FileOps::Status close();

private:
    FileHandle(int fd, QString path) : fd_(fd), path_(std::move(path)) {}
    static FileHandle openForWriting(const QString& path, int createFlags, FileOps::Status* status);
    int fd_ = -1;
    QString path_;
};
