#include "FileThrottleStore.h"

#include "Platform/AtomicFile.h"

#include <QFile>

std::optional<QByteArray> FileThrottleStore::load() const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

void FileThrottleStore::save(const QByteArray& bytes) {
    (void)AtomicFile::write(path_, bytes);
}

void FileThrottleStore::clear() {
    (void)FileOps::remove(path_);
}
