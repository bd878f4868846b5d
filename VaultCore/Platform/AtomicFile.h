#pragma once

#include "FileHandle.h"
#include "FileOps.h"

#include <QByteArray>
#include <QString>

#include <cstddef>

// Replaces a file's contents so that a crash or a failure at any point leaves either the old file or the new
// one, never a mix: the bytes go to a unique temporary name in the same folder, are flushed with fsync,
// renamed over the destination, and the folder is flushed. On failure the temporary file is removed and the
// old file stays.
namespace AtomicFile {
FileOps::Status write(const QString& path, const QByteArray& contents);
FileOps::Status write(const QString& path, const void* data, std::size_t size);
// The first half of write(): the bytes in a new file at `temporary`, flushed and closed. On failure the file
// is removed. The caller then puts it in place with FileOps::replace() (removing it if that fails).
FileOps::Status writeTemporary(const QString& temporary, const void* data, std::size_t size);
// writeTemporary for bytes that are made while they are written: the file is created at once and takes
// the bytes in consecutive pieces; finish() flushes and closes it. Until finish() succeeds, destroying the
// writer removes the file.
class TemporaryWriter {
public:
    explicit TemporaryWriter(QString temporary);
    ~TemporaryWriter();
    TemporaryWriter(const TemporaryWriter&) = delete;
    TemporaryWriter& operator=(const TemporaryWriter&) = delete;

    // After a failure the pieces that follow are ignored, and finish() reports the failure.
    void append(const void* data, std::size_t size);
    FileOps::Status finish();

private:
    QString path_;
    FileHandle handle_;
    FileOps::Status status_;
    std::size_t written_ = 0;
    bool created_ = false;
    bool kept_ = false;
};
// The temporary name write() uses for a destination (unique per call).
QString temporaryPathFor(const QString& path);

// The file a decryption or a backup is written into before it is renamed over its destination:
// "<destination>.partial" when nothing is there, else "<destination>-<random>.partial". A file that is
// already there, whether the user's own or one that a killed process left, is never removed or written over.
struct Partial {
    FileHandle handle; // not open on failure
    QString path;
    FileOps::Status status;
};
Partial createPartial(const QString& destination);
} // namespace AtomicFile
