#include "AtomicFile.h"

#include "FileHandle.h"

#include <QFileInfo>
#include <QRandomGenerator>

namespace AtomicFile {

QString temporaryPathFor(const QString& path) {
    const QFileInfo info(path);
    const quint64 token = QRandomGenerator::system()->generate64();
    return info.absolutePath() + QLatin1String("/.") + info.fileName() + QLatin1String(".tmp-") +
           QString::number(token, 36);
}

FileOps::Status writeTemporary(const QString& temporary, const void* data, std::size_t size) {
    FileOps::Status status;
    FileHandle handle = FileHandle::createForWriting(temporary, &status);
    if (!status.ok())
        return status;
    status = handle.writeAll(data, size);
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
