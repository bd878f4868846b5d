#pragma once

#include <QString>

#include <optional>

// The kernel's table of this process's mounts (/proc/self/mountinfo).
namespace MountTable {

struct Entry {
    QString device; // "major:minor"
    QString type;   // for example "fuse.gocryptfs"
};

// The topmost mount at exactly this path, which must be canonical; none when nothing is mounted there.
std::optional<Entry> find(const QString& mountPoint);

// The canonical form of a path whose last component may be a mount whose file system no longer answers:
// its folder is resolved, the last component is kept as it is unless it resolves itself.
QString canonicalMountPath(const QString& path);

} // namespace MountTable
