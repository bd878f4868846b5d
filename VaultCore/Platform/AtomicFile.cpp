#include "AtomicFile.h"

#include <QFileInfo>
#include <QRandomGenerator>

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
