/*
 * Changes names and folders on disk through POSIX calls and reports the errno value of what
 * failed. At its centre, replace() keeps a hidden hard link to the old file, renames the new one
 * into place, flushes the folder, and tries to undo the rename if the flush fails. linkOver()
 * prepares a temporary link and hands it to replace(), while keepAside() and restoreKept() offer
 * callers an undo that spans a longer piece of work. replace() flushes only the folder, so the new
 * file's contents must be synced before it is called. Renames, removals and folder flushes first
 * consult one process-wide fault hook, guarded by a mutex.
 */
#include "FileOps.h"

#include "NativePath.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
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
    // The hook runs with this mutex held, and the mutex is not recursive: a hook must not call
    // setFaultHook() or anything that asks for a fault itself, such as remove().
    std::lock_guard lock(hookMutex);
    return faultHook ? faultHook(step, path) : 0;
}

QString describe(int error) {
    // This value lies outside the errno range, so strerror has no text for it.
    if (error == notRegularFile)
        return QStringLiteral("Not a regular file");
    return QString::fromLocal8Bit(std::strerror(error));
}

QString stepName(Step step) {
    switch (step) {
    case Step::Open:
        return QStringLiteral("open");
    case Step::Read:
        return QStringLiteral("read");
    case Step::Write:
        return QStringLiteral("write");
    case Step::Sync:
        return QStringLiteral("fsync");
    case Step::Close:
        return QStringLiteral("close");
    case Step::Rename:
        return QStringLiteral("rename");
    case Step::SyncFolder:
        return QStringLiteral("fsync of the folder");
    case Step::Remove:
        return QStringLiteral("remove");
    case Step::Link:
        return QStringLiteral("link");
    }
    return {};
}

QString Status::description() const {
    QString text = describe(error);
    if (step)
        text += QStringLiteral(" (during ") + stepName(*step) + QLatin1Char(')');
    return text;
}

Status syncFolder(const QString& folder) {
    if (const int fault = injectedFault(Step::SyncFolder, folder))
        return {fault, Step::SyncFolder};
    const int fd = ::open(NativePath::encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {errno, Step::SyncFolder};
    int error = 0;
    // fsync answers EINVAL where the file system cannot flush a folder. That counts as success, or
    // every replace() there would fail.
    if (::fsync(fd) != 0 && errno != EINVAL)
        error = errno;
    ::close(fd);
    return {error, Step::SyncFolder};
}

namespace {

bool isSymbolicLink(const QString& path) {
    struct stat st;
    return ::lstat(NativePath::encode(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A hidden unique name beside `path`: ".name.<kind>-<token>", the form the unlock's clean-up knows.
QString hiddenPathFor(const QString& path, QLatin1StringView kind) {
    const QFileInfo info(path);
    // The random token keeps names for the same file apart. Written in base 36, a token of 71
    // becomes "1z", so "/a/b.txt" with kind "keep" gives "/a/.b.txt.keep-1z".
    const quint64 token = QRandomGenerator::system()->generate64();
    return info.absolutePath() + QLatin1String("/.") + info.fileName() + QLatin1Char('.') + kind +
           QLatin1Char('-') + QString::number(token, 36);
}

QString keptPathFor(const QString& path) {
    return hiddenPathFor(path, QLatin1StringView("keep"));
}

} // namespace

Status replace(const QString& from, const QString& to) {
    // Asked before anything is touched, so an injected failure leaves both names as they were.
    if (const int fault = injectedFault(Step::Rename, to))
        return {fault, Step::Rename};
    const QByteArray target = NativePath::encode(to);
    // The previous file stays reachable under a second name until the folder is flushed, so that a failed
    // flush can put it back. A file system without hard links gives up only that undo.
    enum class Previous { none, kept, unknown } previous = Previous::none;
    const QString kept = keptPathFor(to);
    const QByteArray keptNative = NativePath::encode(kept);
    // One link() call both looks for an old file and keeps it: success means kept, ENOENT means
    // there was none, and any other error leaves it unknown whether a file was there.
    if (::link(target.constData(), keptNative.constData()) == 0)
        previous = Previous::kept;
    else if (errno != ENOENT)
        previous = Previous::unknown;

    if (::rename(NativePath::encode(from).constData(), target.constData()) != 0) {
        // Saved first, because the unlink below may change errno.
        const int error = errno;
        if (previous == Previous::kept)
            ::unlink(keptNative.constData());
        return {error, Step::Rename};
    }
    const Status synced = syncFolder(QFileInfo(to).absolutePath());
    // With Previous::unknown neither undo runs: unlinking the target could leave nothing where an
    // earlier file had been.
    if (!synced.ok()) {
        // The rename may or may not outlive a crash; undone, the folder shows what the failure report
        // implies.
        if (previous == Previous::kept)
            ::rename(keptNative.constData(), target.constData());
        else if (previous == Previous::none)
            ::unlink(target.constData());
        return synced;
    }
    if (previous == Previous::kept)
        ::unlink(keptNative.constData());
    return {};
}

QString keepAside(const QString& path) {
    const QString kept = keptPathFor(path);
    // Every failure gives the same empty string, so a caller cannot tell a missing file from a
    // file system without hard links.
    if (::link(NativePath::encode(path).constData(), NativePath::encode(kept).constData()) != 0)
        return {};
    return kept;
}

Status linkOver(const QString& from, const QString& to) {
    const QString temporary = hiddenPathFor(to, QLatin1StringView("tmp"));
    if (const int fault = injectedFault(Step::Link, to))
        return {fault, Step::Link};
    // link() cannot replace an existing name, hence the temporary one, which replace() then
    // renames over `to`. The name `from` stays in place throughout.
    if (::link(NativePath::encode(from).constData(), NativePath::encode(temporary).constData()) != 0)
        return {errno, Step::Link};
    const Status status = replace(temporary, to);
    // A failure, or a rename that changed nothing because `to` already named the same file, leaves the
    // temporary name.
    if (exists(temporary))
        remove(temporary);
    return status;
}

Status restoreKept(const QString& kept, const QString& path) {
    if (const int fault = injectedFault(Step::Rename, path))
        return {fault, Step::Rename};
    if (::rename(NativePath::encode(kept).constData(), NativePath::encode(path).constData()) != 0)
        return {errno, Step::Rename};
    // If this flush fails, the failure is reported but the rename stays: unlike replace(), nothing
    // is undone here.
    return syncFolder(QFileInfo(path).absolutePath());
}

Status remove(const QString& path) {
    if (const int fault = injectedFault(Step::Remove, path))
        return {fault, Step::Remove};
    // With ENOENT accepted, clean-up code can call this without checking first. The folder is not
    // flushed, so the removal may not outlive a crash.
    if (::unlink(NativePath::encode(path).constData()) != 0 && errno != ENOENT)
        return {errno, Step::Remove};
    return {};
}

bool isFolder(const QString& path) {
    struct stat st;
    return ::stat(NativePath::encode(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QStringList entryNames(const QString& folder) {
    QStringList names;
    DIR* dir = ::opendir(NativePath::encode(folder).constData());
    // An unreadable folder and an empty one both give an empty list.
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(NativePath::decode(name));
    }
    ::closedir(dir);
    return names;
}

bool exists(const QString& path) {
    // lstat looks at the link itself, so a dangling symbolic link exists. Any lstat failure, a
    // denied search permission included, reads as absent.
    struct stat st;
    return ::lstat(NativePath::encode(path).constData(), &st) == 0;
}

std::optional<std::int64_t> regularFileSize(const QString& path) {
    struct stat st;
    if (::lstat(NativePath::encode(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

Status makeFolders(const QString& path, mode_t mode, QStringList* created) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QString current;
    const auto parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Works from the root down. For "/a/b/c" where only "/a" exists, the first mkdir gives EEXIST,
    // the next two succeed, and `created` receives "/a/b" and "/a/b/c". After a failure it still
    // lists the folders made so far, which removeEmptyFolders() can take back.
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = NativePath::encode(current);
        if (::mkdir(native.constData(), mode) == 0) {
            if (created)
                created->append(current);
        } else if (errno != EEXIST) {
            return {errno};
        }
    }
    // EEXIST may also have meant a file, so the final path is checked. stat follows links, so a
    // link to a folder passes.
    struct stat st;
    if (::stat(NativePath::encode(absolute).constData(), &st) != 0)
        return {errno};
    return {S_ISDIR(st.st_mode) ? 0 : ENOTDIR};
}

// Goes backwards because a parent can only be removed after its children: "/a/b/c" goes before
// "/a/b". Failures are not reported.
void removeEmptyFolders(const QStringList& created) {
    // rmdir(2) fails, and keeps the folder, when it holds anything.
    for (auto folder = created.crbegin(); folder != created.crend(); ++folder)
        ::rmdir(NativePath::encode(*folder).constData());
}

Status makePrivateFolder(const QString& path, Links links, QStringList* created) {
    const Status made = makeFolders(path, 0700, created);
    if (!made.ok())
        return made;
    // The mode is changed through a descriptor of the folder that was checked, so that a swap of the path in
    // between cannot make the change land elsewhere.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(NativePath::encode(path).constData(), flags);
    // Opening a symbolic link with both O_DIRECTORY and O_NOFOLLOW can fail with ENOTDIR, as a
    // plain file does; the second look at the path tells them apart, so that a link is reported as
    // ELOOP.
    if (fd < 0)
        return {errno == ENOTDIR && links == Links::refuse && isSymbolicLink(path) ? ELOOP : errno};
    struct stat st;
    int error = 0;
    // The owner is checked before the mode is changed, so a folder of another user is refused
    // untouched. The mask 07777 includes the set-id and sticky bits: both 0755 and 02700 differ
    // from 0700 and are corrected.
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISDIR(st.st_mode))
        error = ENOTDIR;
    else if (st.st_uid != ::geteuid())
        error = EPERM;
    else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        error = errno;
    ::close(fd);
    return {error};
}

} // namespace FileOps
