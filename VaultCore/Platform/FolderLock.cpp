#include "FolderLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folders this process holds: the descriptor that carries each lock, and how many holds share it.
struct Held {
    int fd = -1;
    int holds = 0;
    pid_t process = 0; // a child made by fork() finds its parent's entries here, and owns none of them
};

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<FolderLock::Key, Held>& registry() {
    static std::map<FolderLock::Key, Held> held;
    return held;
}

} // namespace

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        release();
        key_ = std::exchange(other.key_, std::nullopt);
    }
    return *this;
}

FolderLock::Outcome FolderLock::tryAcquire(const QString& folder, FolderLock* lock) {
    // Close-on-exec: a helper started while the lock is held (the disk-image tool's volume daemon) must not
    // inherit the descriptor and keep the folder locked after this process is gone.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Outcome::unavailable;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return Outcome::unavailable;
    }
    const Key key{st.st_dev, st.st_ino};
    {
        std::lock_guard guard(registryMutex());
        const auto found = registry().find(key);
        if (found != registry().end() && found->second.process == ::getpid()) {
            ::close(fd);
            ++found->second.holds;
        } else {
            if (found != registry().end()) {
                ::close(found->second.fd); // the parent's lock stays with the parent
                registry().erase(found);
            }
            int result;
            do {
                result = ::flock(fd, LOCK_EX | LOCK_NB);
            } while (result != 0 && errno == EINTR);
            if (result != 0) {
                const int error = errno;
                ::close(fd);
                return error == EWOULDBLOCK ? Outcome::heldElsewhere : Outcome::unavailable;
            }
            registry()[key] = Held{fd, 1, ::getpid()};
        }
    }
    lock->release();
    lock->key_ = key;
    return Outcome::acquired;
}

void FolderLock::release() {
    if (!key_)
        return;
    const Key key = *std::exchange(key_, std::nullopt);
    std::lock_guard guard(registryMutex());
    const auto found = registry().find(key);
    if (found == registry().end() || found->second.process != ::getpid())
        return;
    if (--found->second.holds == 0) {
        ::close(found->second.fd);
        registry().erase(found);
    }
}
