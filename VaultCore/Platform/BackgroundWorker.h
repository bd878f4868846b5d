#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A second thread for work that overlaps the caller's own, such as fingerprinting the chunks that the caller
// encrypts. Jobs run one at a time in the order they were given. Jobs must not throw. Destroying the worker
// runs the jobs still queued and joins the thread, so buffers a job reads may be released right after it.
class BackgroundWorker {
public:
    BackgroundWorker();
    ~BackgroundWorker();
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    void submit(std::function<void()> job);
    // Returns once the first `count` jobs given have finished.
    void waitForCompleted(std::uint64_t count);
    // Returns once every job given has finished.
    void waitUntilIdle();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    std::uint64_t submitted_ = 0;
    std::uint64_t completed_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};
