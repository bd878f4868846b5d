#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>
#include <sys/types.h>

// The durability steps of every file write in the engine, on POSIX calls, with one failure point per step so
// that tests can make any step fail and check that nothing already stored is lost.
namespace FileOps {

enum class Step { Open, Read, Write, Sync, Close, Rename, SyncFolder, Remove, Link };

// Returns 0 to let the step run, or an errno value that the step then reports without running.
using FaultHook = std::function<int(Step step, const QString& path)>;
// Installs a hook for the whole process (tests only); an empty function removes it.
void setFaultHook(FaultHook hook);
int injectedFault(Step step, const QString& path);

// Failures that have no errno value of their own; describe() names them.
constexpr int notRegularFile = 0x10000; // a FIFO, device, socket or folder where a file was expected

// The system's description of an errno value ("No space left on device").
QString describe(int error);

// How a step is named in a failure's description ("fsync", "fsync of the folder").
QString stepName(Step step);

// A failure as the layer reports it: the errno value and the step that failed; ok() when there was none.
// The description names both ("No space left on device (during fsync)"), so that a report tells a full disk
// from a flush that failed after every byte was written.
struct Status {
    int error = 0;
    std::optional<Step> step = std::nullopt;
    bool ok() const { return error == 0; }
    QString description() const;
};

// rename(2) of one path over another in the same folder, then fsync of that folder. When that flush fails
// the rename is undone (the previous file, kept under a hidden second name until then, goes back; a file
// that had no predecessor is removed) and the failure is reported: a caller that reports the failure never
// leaves the new contents in place, so what it reports and what it leaves agree. (On a file system without
// hard links an earlier file cannot be kept; the new one then stays, and the failure is still reported.)
Status replace(const QString& from, const QString& to);
Status syncFolder(const QString& folder);
// A second name for an existing file (a hard link under a hidden unique name beside it), through which
// restoreKept() brings the file back after it was replaced. Empty when there is no file or the file system
// has no hard links; the caller removes the name when it no longer needs it.
QString keepAside(const QString& path);
// Makes `to` a second name of the file at `from` (same folder), replacing what `to` named as replace() does:
// a hard link under a hidden temporary name, renamed over `to`, then the folder flushed. No byte is copied.
// On failure `to` is as it was and the temporary name is gone.
Status linkOver(const QString& from, const QString& to);
// Renames a kept file back over `path`, then flushes the folder.
Status restoreKept(const QString& kept, const QString& path);
// unlink(2); a missing file is no error.
Status remove(const QString& path);
bool exists(const QString& path);
// The size of a regular file, not through a link; none for anything else or nothing.
std::optional<std::int64_t> regularFileSize(const QString& path);
// Whether `path` is a folder, a link to one included.
bool isFolder(const QString& path);
// The names in a folder (without "." and ".."), in the order the system lists them, each decoded as
// NativePath does so that every one of them opens; empty when the folder cannot be read.
QStringList entryNames(const QString& folder);
// mkdir -p with the given mode for the folders it creates. `created`, when given, receives the folders that
// did not exist before, outermost first.
Status makeFolders(const QString& path, mode_t mode = 0700, QStringList* created = nullptr);
// Removes the folders that makeFolders() reported as created, innermost first, as long as they are empty.
void removeEmptyFolders(const QStringList& created);

// Whether a path's last component may be a symbolic link to what it names.
enum class Links { follow, refuse };
// makeFolders(), then the folder is brought to mode 0700. It must be a folder of this user: one owned by
// someone else fails with EPERM, a file with ENOTDIR, and with Links::refuse a symbolic link with ELOOP.
Status makePrivateFolder(const QString& path, Links links = Links::refuse, QStringList* created = nullptr);

} // namespace FileOps
