#pragma once

#include <atomic>
#include <functional>

// A one-way "stop" signal: raised once, from any thread (a lock, a termination, a newer request), and read by
// the work it stops, which polls it at its checkpoints: between files, and between the chunks of a large
// file. It is never lowered, so work that needs a fresh flag gets a new object. Shared by std::shared_ptr.
class CancellationFlag {
public:
    enum class Checkpoint {
        file,  // before the next file, item or entry
        chunk, // before the next piece of one file
    };
    // Runs, on the polling thread, at each checkpoint before the flag is read: a seam through which a test
    // has the flag raised at a known point of the work (the work waits there until the observer returns).
    using Observer = std::function<void(Checkpoint, const CancellationFlag&)>;

    explicit CancellationFlag(Observer observer = {}) : observer_(std::move(observer)) {}
    CancellationFlag(const CancellationFlag&) = delete;
    CancellationFlag& operator=(const CancellationFlag&) = delete;

    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // What work asks at a checkpoint: whether to stop there.
    bool stopsAt(Checkpoint checkpoint) const;

private:
    const Observer observer_;
    std::atomic<bool> cancelled_ = false;
};
