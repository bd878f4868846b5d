#include "FileOps.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace FileOps {

namespace {
std::mutex hookMutex;
FaultHook faultHook;
} // namespace

void setFaultHook(FaultHook hook) {
    std::lock_guard lock(hookMutex);
    faultHook = std::move(hook);
}

int injectedFault(Step step, const QString& path) {
    std::lock_guard lock(hookMutex);
    return faultHook ? faultHook(step, path) : 0;
}

QString describe(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

Status syncFolder(const QString& folder) {
    if (const int fault = injectedFault(Step::SyncFolder, folder))
        return {fault};
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {errno};
    int error = 0;
    if (::fsync(fd) != 0 && errno != EINVAL)
        error = errno;
    ::close(fd);
    return {error};
}

Status replace(const QString& from, const QString& to) {
    if (const int fault = injectedFault(Step::Rename, to))
        return {fault};
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return {errno};
    return syncFolder(QFileInfo(to).absolutePath());
}

Status remove(const QString& path) {
    if (const int fault = injectedFault(Step::Remove, path))
        return {fault};
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return {errno};
    return {};
}

bool exists(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

Status makeFolders(const QString& path, mode_t mode) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QString current;
    const auto parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), mode) != 0 && errno != EEXIST)
            return {errno};
    }
    struct stat st;
    if (::stat(QFile::encodeName(absolute).constData(), &st) != 0)
        return {errno};
    return {S_ISDIR(st.st_mode) ? 0 : ENOTDIR};
}

} // namespace FileOps
