#pragma once

#include "FileOps.h"

#include <QString>

#include <cstddef>
#include <cstdint>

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

    static FileHandle openForReading(const QString& path, FileOps::Status* status = nullptr);
    // Creates or truncates the file (mode 0600) and opens it for writing.
    static FileHandle createForWriting(const QString& path, FileOps::Status* status = nullptr);

    bool isOpen() const { return fd_ >= 0; }
    const QString& path() const { return path_; }

    // Reads up to size bytes, fewer only at the end of the file. Returns the count, or -1 with status set.
    std::ptrdiff_t read(void* buffer, std::size_t size, FileOps::Status* status);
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
    int fd_ = -1;
    QString path_;
};
