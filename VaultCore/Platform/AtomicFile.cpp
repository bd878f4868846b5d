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

FileOps::Status write(const QString& path, const QByteArray& contents) {
    const QString temporary = temporaryPathFor(path);
    FileOps::Status status;
    FileHandle handle = FileHandle::createForWriting(temporary, &status);
    if (!status.ok())
        return status;
    status = handle.writeAll(contents.constData(), static_cast<std::size_t>(contents.size()));
    if (status.ok())
        status = handle.sync();
    const FileOps::Status closed = handle.close();
    if (status.ok())
        status = closed;
    if (status.ok())
        status = FileOps::replace(temporary, path);
    if (!status.ok())
        FileOps::remove(temporary);
    return status;
}

} // namespace AtomicFile
