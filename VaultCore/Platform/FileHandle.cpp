/*
 * Wraps one POSIX descriptor with a regular-file check when opening for reading, loops that finish
 * short or interrupted transfers, and errors returned as a Status naming the failed step. Opening
 * yields either a handle that owns its descriptor or an empty one holding -1; ownership moves with
 * the handle and ends in close() or the destructor. FileOps::injectedFault may supply an error to
 * report in place of the real outcome. A writer that needs its data on disk calls writeAll(),
 * sync() and close() in that order and looks at each result, since the destructor drops errors.
 */
#include "FileHandle.h"

#include "NativePath.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using FileOps::Status;
using FileOps::Step;

// The source is left with -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this test a self-move would close the very descriptor it has to keep.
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

namespace {

// A FIFO opened for reading would wait for a writer, and a device could block on its first read: the file is
// opened without blocking and looked at before anything reads it.
int openRegular(const QString& path, FileOps::Links links) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == FileOps::Links::refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(NativePath::encode(path).constData(), flags);
    if (fd < 0)
        return errno == ENXIO ? -FileOps::notRegularFile : -errno; // ENXIO: a socket
    // The checks stop at the first failure. The last one clears O_NONBLOCK, needed only for the
    // open: F_SETFL replaces the status flags and ignores the access mode.
    struct stat st;
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = FileOps::notRegularFile;
    else if (::fcntl(fd, F_SETFL, O_RDONLY) != 0)
        error = errno;
    if (error) {
        ::close(fd);
        // Errors go back negated, so one int carries either a descriptor (0 or more) or a failure
        // (below 0).
        return -error;
    }
    return fd;
}

} // namespace

FileHandle FileHandle::openForReading(const QString& path, Status* status, FileOps::Links links) {
    Status result;
    int fd = -1;
    result.step = Step::Open;
    if (const int fault = FileOps::injectedFault(Step::Open, path)) {
        result.error = fault;
    } else {
        fd = openRegular(path, links);
        if (fd < 0)
            result.error = -fd;
    }
    if (status)
        *status = result;
    return fd >= 0 ? FileHandle(fd, path) : FileHandle();
}

// createFlags decides the fate of an existing file: O_TRUNC empties it, O_EXCL refuses it. Mode
// 0600 applies only to a file this call creates; a truncated one keeps its permissions.
FileHandle FileHandle::openForWriting(const QString& path, int createFlags, Status* status) {
    Status result;
    int fd = -1;
    result.step = Step::Open;
    if (const int fault = FileOps::injectedFault(Step::Open, path)) {
        result.error = fault;
    } else {
        fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | createFlags,
                    0600);
        if (fd < 0)
            result.error = errno;
    }
    if (status)
        *status = result;
    return fd >= 0 ? FileHandle(fd, path) : FileHandle();
}

FileHandle FileHandle::createForWriting(const QString& path, Status* status) {
    return openForWriting(path, O_CREAT | O_TRUNC, status);
}

FileHandle FileHandle::createNew(const QString& path, Status* status) {
    return openForWriting(path, O_CREAT | O_EXCL, status);
}

std::optional<QByteArray> FileHandle::readWhole(const QString& path, qint64 limit, Status* status,
                                                FileOps::Links links) {
    // read() writes through its status pointer without a null check, so a local one serves when
    // the caller passed none.
    Status local;
    Status& result = status ? *status : local;
    FileHandle file = openForReading(path, &result, links);
    if (!file.isOpen())
        return std::nullopt;
    struct stat st;
    if (::fstat(file.fd_, &st) != 0) {
        result = {errno, Step::Read};
        return std::nullopt;
    }
    // The limit itself is allowed: with a limit of 1024, a file of 1024 bytes is read and one of
    // 1025 fails.
    if (st.st_size > limit) {
        result = {EFBIG, Step::Read};
        return std::nullopt;
    }
    try {
        QByteArray bytes(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
        const std::ptrdiff_t n = file.read(bytes.data(), static_cast<std::size_t>(bytes.size()), &result);
        if (n < 0)
            return std::nullopt;
        // The buffer has the size fstat gave, so a file that grows meanwhile is cut there. One
        // that shrinks from 100 bytes to 60 gives n = 60, and the uninitialised tail is dropped.
        bytes.truncate(static_cast<qsizetype>(n));
        return bytes;
    } catch (const std::bad_alloc&) {
        result = {ENOMEM, Step::Read};
        return std::nullopt;
    }
}

std::optional<qint64> FileHandle::size(Status* status) const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        *status = {errno, Step::Read};
        return std::nullopt;
    }
    return static_cast<qint64>(st.st_size);
}

namespace {

// Reads through `readSome` (given where it got to and what is left) until `size` bytes or the end.
template <class ReadSome>
std::ptrdiff_t readFully(void* buffer, std::size_t size, Status* status, ReadSome readSome) {
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = readSome(out + done, done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *status = {errno, Step::Read};
            return -1;
        }
        // Zero is the end of the file: the count comes back short, but the status is a success.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    *status = {};
    return static_cast<std::ptrdiff_t>(done);
}

} // namespace

std::ptrdiff_t FileHandle::read(void* buffer, std::size_t size, Status* status) {
    if (const int fault = FileOps::injectedFault(Step::Read, path_)) {
        *status = {fault, Step::Read};
        return -1;
    }
    return readFully(buffer, size, status,
                     [this](char* into, std::size_t, std::size_t left) { return ::read(fd_, into, left); });
}

std::ptrdiff_t FileHandle::readAt(void* buffer, std::size_t size, qint64 offset, Status* status) {
    if (const int fault = FileOps::injectedFault(Step::Read, path_)) {
        *status = {fault, Step::Read};
        return -1;
    }
    // Each round adds what is already done to the offset: for 100 bytes at 4096, a first transfer
    // of 60 is followed by a request for 40 at 4156.
    return readFully(buffer, size, status, [this, offset](char* into, std::size_t done, std::size_t left) {
        return ::pread(fd_, into, left, off_t(offset) + off_t(done));
    });
}

Status FileHandle::writeAll(const void* data, std::size_t size) {
    if (const int fault = FileOps::injectedFault(Step::Write, path_))
        return {fault, Step::Write};
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
        // A failure after some rounds leaves the bytes already written in the file; the status
        // does not say how many.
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
    // Offset 0 with length 0 means the whole file.
    if (fd_ >= 0)
        (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

Status FileHandle::sync() {
    if (const int fault = FileOps::injectedFault(Step::Sync, path_))
        return {fault, Step::Sync};
    // The step is filled in on success too; ok() looks at the error alone.
    return {::fsync(fd_) == 0 ? 0 : errno, Step::Sync};
}

Status FileHandle::close() {
    if (fd_ < 0)
        return {};
    // Emptied before closing, so neither the destructor nor a second close() touches this number
    // again, which may by then belong to another open file.
    const int fd = std::exchange(fd_, -1);
    // The real descriptor is closed even when a fault is injected, so none leaks.
    if (const int fault = FileOps::injectedFault(Step::Close, path_)) {
        ::close(fd);
        return {fault, Step::Close};
    }
    return {::close(fd) == 0 ? 0 : errno, Step::Close};
}
