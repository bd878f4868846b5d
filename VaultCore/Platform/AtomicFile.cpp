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

FileOps::Status writeTemporary(const QString& temporary, const void* data, std::size_t size) {
    FileOps::Status status;
    FileHandle handle = FileHandle::createForWriting(temporary, &status);
    if (!status.ok())
        return status;
    // A large file goes to the disk in pieces while it is still being written, so that the flush at the
    // end waits for the last piece rather than for the whole file.
    constexpr std::size_t piece = std::size_t(8) << 20;
    const auto* bytes = static_cast<const char*>(data);
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min(piece, size - offset);
        status = handle.writeAll(bytes + offset, length);
        offset += length;
        if (size > 2 * piece)
            handle.startWriteback();
    } while (status.ok() && offset < size);
    if (status.ok())
        status = handle.sync();
    const FileOps::Status closed = handle.close();
    if (status.ok())
        status = closed;
    if (!status.ok())
        FileOps::remove(temporary);
    return status;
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
