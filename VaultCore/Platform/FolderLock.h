#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>
#include <utility>

// An exclusive lock (flock(2)) on a folder, held while the object lives. It belongs to the process: other
// processes are kept out, while further holds in this process share the one lock (the folder is let go when
// the last of them ends). The kernel drops it when the process ends, however it ends, so a crash never leaves
// a folder locked; a child made by fork() holds none of its parent's. Advisory: it keeps out whoever asks for
// it, which every process that opens a vault does.
class FolderLock {
public:
    enum class Outcome {
        acquired,
        heldElsewhere, // another process holds it
        unavailable,   // the folder cannot be opened, or its file system has no such locks
    };

    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    FolderLock(FolderLock&& other) noexcept : key_(std::exchange(other.key_, std::nullopt)) {}
    FolderLock& operator=(FolderLock&& other) noexcept;
    ~FolderLock() { release(); }

    // Takes the lock without waiting; `lock` holds it when the outcome is `acquired`.
    static Outcome tryAcquire(const QString& folder, FolderLock* lock);
    bool isHeld() const { return key_.has_value(); }
    void release();

    // The folder's identity on its file system.
    using Key = std::pair<dev_t, ino_t>;

private:
    std::optional<Key> key_;
};
