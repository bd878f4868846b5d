#include "FileHandle.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

using FileOps::Status;
using FileOps::Step;

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0)
        ::close(fd_);
}

FileHandle FileHandle::openForReading(const QString& path, Status* status) {
    Status result;
    int fd = -1;
    result.step = Step::Open;
    if (const int fault = FileOps::injectedFault(Step::Open, path)) {
        result.error = fault;
    } else {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            result.error = errno;
    }
    if (status)
        *status = result;
    return fd >= 0 ? FileHandle(fd, path) : FileHandle();
}

FileHandle FileHandle::createForWriting(const QString& path, Status* status) {
    Status result;
    int fd = -1;
    result.step = Step::Open;
    if (const int fault = FileOps::injectedFault(Step::Open, path)) {
        result.error = fault;
    } else {
        fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            result.error = errno;
    }
    if (status)
        *status = result;
    return fd >= 0 ? FileHandle(fd, path) : FileHandle();
}

std::ptrdiff_t FileHandle::read(void* buffer, std::size_t size, Status* status) {
    if (const int fault = FileOps::injectedFault(Step::Read, path_)) {
        *status = {fault, Step::Read};
        return -1;
    }
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd_, out + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *status = {errno, Step::Read};
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    *status = {};
    return static_cast<std::ptrdiff_t>(done);
}

Status FileHandle::writeAll(const void* data, std::size_t size) {
    if (const int fault = FileOps::injectedFault(Step::Write, path_))
        return {fault, Step::Write};
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, in, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {errno, Step::Write};
        }
        in += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

void FileHandle::startWriteback() {
    if (fd_ >= 0)
        (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

Status FileHandle::sync() {
    if (const int fault = FileOps::injectedFault(Step::Sync, path_))
        return {fault, Step::Sync};
    return {::fsync(fd_) == 0 ? 0 : errno, Step::Sync};
}

Status FileHandle::close() {
    if (fd_ < 0)
        return {};
    const int fd = std::exchange(fd_, -1);
    if (const int fault = FileOps::injectedFault(Step::Close, path_)) {
        ::close(fd);
        return {fault, Step::Close};
    }
    return {::close(fd) == 0 ? 0 : errno, Step::Close};
}
