#pragma once

#include "CancellationFlag.h"

#include <atomic>
#include <cstdint>
#include <exception>

// How far one long operation is, and the user's request to stop it. The work adds to it as it goes (from the
// thread it runs on); the owner reads the figures from any thread and may cancel at any moment. The work
// stops at its next file or chunk by throwing WorkCancelled, and each operation turns that into its own
// defined outcome. Counters only: reporting costs an atomic add per file and per chunk.
class WorkProgress {
public:
    struct Figures {
        std::int64_t itemsDone = 0;
        std::int64_t itemsTotal = -1; // -1: not known (yet)
        std::int64_t bytesDone = 0;
        std::int64_t bytesTotal = -1;
        bool operator==(const Figures&) const = default;
    };

    // `observer` runs at each of the work's checkpoints before the cancel request is read (see
    // CancellationFlag): a test cancels there at a point it chooses.
    explicit WorkProgress(CancellationFlag::Observer observer = {}) : flag_(std::move(observer)) {}
    WorkProgress(const WorkProgress&) = delete;
    WorkProgress& operator=(const WorkProgress&) = delete;

    // Adds to the totals; the first addition makes them known. Work that discovers its size as it goes (a
    // queue of imports, a folder's files) adds each part when it learns it.
    void addToTotals(std::int64_t items, std::int64_t bytes);
    void addDone(std::int64_t items, std::int64_t bytes) {
        itemsDone_.fetch_add(items, std::memory_order_relaxed);
        bytesDone_.fetch_add(bytes, std::memory_order_relaxed);
    }
    Figures figures() const;

    // Raises the cancel request unless closeCancel() came first; whether it did raise it.
    bool cancel();
    bool isCancelled() const { return flag_.isCancelled(); }
    // Past a point of no return (the vault a restore replaces is being removed), the work takes no cancel:
    // false when one came first, and the work must stop here.
    bool closeCancel();
    bool isCancellable() const { return gate_.load(std::memory_order_acquire) == Gate::open; }
    // At a checkpoint: throws WorkCancelled once cancelled.
    void checkpoint(CancellationFlag::Checkpoint checkpoint) const;

private:
    enum class Gate { open, cancelled, closed };
    CancellationFlag flag_;
    std::atomic<Gate> gate_ = Gate::open;
    std::atomic<std::int64_t> itemsDone_ = 0;
    std::atomic<std::int64_t> itemsTotal_ = -1;
    std::atomic<std::int64_t> bytesDone_ = 0;
    std::atomic<std::int64_t> bytesTotal_ = -1;
};

// What work throws where its owner cancelled it. Not a VaultError: nothing failed.
class WorkCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};
