/*
 * One mutex guards the queue, both counters and the stop flag, and one condition variable wakes
 * the worker as well as waiting callers. Each wait compares the number of finished jobs with a
 * target count.
 */
#include "BackgroundWorker.h"

BackgroundWorker::BackgroundWorker() : thread_([this] { run(); }) {}

BackgroundWorker::~BackgroundWorker() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BackgroundWorker::submit(std::function<void()> job) {
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
        ++submitted_;
    }
    // The condition variable is shared, so waking a single thread could reach a waiting caller and
    // leave the worker asleep.
    changed_.notify_all();
}

void BackgroundWorker::waitForCompleted(std::uint64_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return completed_ >= count; });
}

void BackgroundWorker::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return completed_ >= submitted_; });
}

void BackgroundWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return; // stopping, with nothing left to run
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        // Runs with the mutex released, so submit() does not block behind a long job.
        job();
        lock.lock();
        ++completed_;
        changed_.notify_all();
    }
}
