#include "AtomicFile.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>

namespace AtomicFile {

QString temporaryPathFor(const QString& path) {
    const QFileInfo info(path);
    const quint64 token = QRandomGenerator::system()->generate64();
    return info.absolutePath() + QLatin1String("/.") + info.fileName() + QLatin1String(".tmp-") +
           QString::number(token, 36);
}

Partial createPartial(const QString& destination) {
    Partial partial;
    partial.path = destination + QStringLiteral(".partial");
    partial.handle = FileHandle::createNew(partial.path, &partial.status);
    if (partial.status.error == EEXIST || partial.status.error == ELOOP) {
        // Visible like the usual name, so that what a killed process leaves is found and recognised.
        const quint64 token = QRandomGenerator::system()->generate64();
        partial.path =
            destination + QLatin1Char('-') + QString::number(token, 36) + QStringLiteral(".partial");
        partial.handle = FileHandle::createNew(partial.path, &partial.status);
    }
    return partial;
}

namespace {
// A large file goes to the disk in pieces of this size while it is still being written, so that the flush
// at the end waits for the last piece rather than for the whole file.
constexpr std::size_t writebackPiece = std::size_t(8) << 20;
} // namespace

TemporaryWriter::TemporaryWriter(QString temporary) : path_(std::move(temporary)) {
    handle_ = FileHandle::createForWriting(path_, &status_);
    created_ = status_.ok();
}

TemporaryWriter::~TemporaryWriter() {
    if (created_ && !kept_) {
        (void)handle_.close();
        FileOps::remove(path_);
    }
}

void TemporaryWriter::append(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    for (std::size_t offset = 0; status_.ok() && offset < size;) {
        const std::size_t length = std::min(writebackPiece, size - offset);
        status_ = handle_.writeAll(bytes + offset, length);
        offset += length;
        written_ += length;
        // Past the first piece, the disk starts on what is written so far.
        if (written_ > writebackPiece)
            handle_.startWriteback();
    }
}

FileOps::Status TemporaryWriter::finish() {
    if (status_.ok())
        status_ = handle_.sync();
    const FileOps::Status closed = handle_.close();
    if (status_.ok())
        status_ = closed;
    kept_ = status_.ok();
    if (created_ && !kept_) {
        FileOps::remove(path_);
        created_ = false;
    }
    return status_;
}

FileOps::Status writeTemporary(const QString& temporary, const void* data, std::size_t size) {
    TemporaryWriter writer(temporary);
    writer.append(data, size);
    return writer.finish();
}

FileOps::Status write(const QString& path, const void* data, std::size_t size) {
    const QString temporary = temporaryPathFor(path);
    FileOps::Status status = writeTemporary(temporary, data, size);
    if (!status.ok())
        return status;
    status = FileOps::replace(temporary, path);
    if (!status.ok())
        FileOps::remove(temporary);
    return status;
}

FileOps::Status write(const QString& path, const QByteArray& contents) {
    return write(path, contents.constData(), static_cast<std::size_t>(contents.size()));
}

} // namespace AtomicFile
