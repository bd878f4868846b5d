#include "FileThrottleStore.h"

#include "Platform/AtomicFile.h"
#include "Platform/FileHandle.h"
#include "Records/StoredFileLimits.h"

std::optional<QByteArray> FileThrottleStore::load() const {
    // The vault folder's own file: a link in its place is not followed.
    return FileHandle::readWhole(path_, StoredFileLimits::smallRecord, nullptr, FileOps::Links::refuse);
}

void FileThrottleStore::save(const QByteArray& bytes) {
    (void)AtomicFile::write(path_, bytes);
}

void FileThrottleStore::clear() {
    (void)FileOps::remove(path_);
}
