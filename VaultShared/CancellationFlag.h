#pragma once

#include <mutex>

// A one-way "stop" signal that one thread sets and a background task polls; it is never reset, so a task
// that needs a fresh flag gets a new object. Shared by reference (std::shared_ptr) between the two sides.
class CancellationFlag {
public:
    CancellationFlag() = default;
    CancellationFlag(const CancellationFlag&) = delete;
    CancellationFlag& operator=(const CancellationFlag&) = delete;

    void cancel();
    bool isCancelled() const;

private:
    bool cancelled_ = false;
    mutable std::mutex lock_;
};
