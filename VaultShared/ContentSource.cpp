/*
 * Serves byte ranges of an item from memory or from an open file, turning down a range that does
 * not lie wholly within it.
 */
#include "ContentSource.h"

#include <cstring>

bool ByteSource::read(qint64 offset, qint64 length, char* into) {
    // The length is compared with what remains after the offset, so that no sum can overflow: of
    // 10 bytes, offset 8 allows 2 but not 3.
    if (offset < 0 || length < 0 || offset > bytes_.size() || length > bytes_.size() - offset)
        return false;
    std::memcpy(into, bytes_.constData() + offset, std::size_t(length));
    return true;
}

FileSource::FileSource(const QString& path) : file_(FileHandle::openForReading(path)) {
    FileOps::Status status;
    if (file_.isOpen())
        size_ = file_.size(&status).value_or(0);
}

bool FileSource::read(qint64 offset, qint64 length, char* into) {
    if (!file_.isOpen() || offset < 0 || length < 0 || offset > size_ || length > size_ - offset)
        return false;
    FileOps::Status status;
    // A file that shrank since it was opened reads short: that range cannot be had.
    return file_.readAt(into, std::size_t(length), offset, &status) == length;
}
