#pragma once

#include <mutex>
#include <utility>

// A value that is read and replaced only under its own lock.
template <typename T>
class Locked {
public:
    explicit Locked(T value) : storage_(std::move(value)) {}

    T get() const {
        std::lock_guard guard(lock_);
        return storage_;
    }
    void set(T value) {
        std::lock_guard guard(lock_);
        storage_ = std::move(value);
    }
    // Runs `body` on the value with the lock held; keep it short, it blocks every other user.
    template <typename Body>
    auto withLock(Body&& body) {
        std::lock_guard guard(lock_);
        return std::forward<Body>(body)(storage_);
    }

private:
    T storage_;
    mutable std::mutex lock_;
};
