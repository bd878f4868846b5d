#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>

// The one serial queue that every vault call of the application runs on: a worker thread of its own that runs
// the posted jobs one at a time, in the order they were posted. A job's value, or whatever it throws, reaches
// its QFuture unchanged (a VaultError stays a VaultError). No job may ever wait for the main thread.
class WorkQueue final {
public:
    // What a job posted after stop() fails with.
    class Stopped : public std::runtime_error {
    public:
        Stopped() : std::runtime_error("The work queue has stopped.") {}
    };

    // The worker thread starts with the first job.
    explicit WorkQueue(QString label);
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;
    // Lets the posted jobs finish and joins the worker, as stop() does.
    ~WorkQueue();

    // The application's queue, labelled with the application identifier and ".work"; made once, on first use,
    // and safe against a concurrent first use.
    static std::shared_ptr<WorkQueue> shared();

    const QString& label() const { return label_; }

    // Posts `work` (copyable; it captures what it needs by value) and returns the future of its result.
    template <class Work>
    QFuture<std::invoke_result_t<Work&>> run(Work work) {
        return submit(std::move(work), Place::last);
    }
    // The same, ahead of every job still waiting: it runs as soon as the job under way has returned. For the
    // vault's lock, which must not wait behind the work of the vault it closes.
    template <class Work>
    QFuture<std::invoke_result_t<Work&>> runNext(Work work) {
        return submit(std::move(work), Place::next);
    }

    // Runs `work` after every job posted before it and waits here until it has returned; what it throws is
    // rethrown here. Never call it from the worker itself.
    void runAndWait(const std::function<void()>& work);

    // Lets every job posted so far finish, then ends the worker thread and joins it. Later jobs fail with
    // Stopped. Safe to call more than once.
    void stop();
    bool isStopped() const;
    // True on the worker thread, for checks that a piece of code runs where it must.
    bool isWorkerThread() const;

private:
    enum class Place { last, next };

    template <class Work>
    QFuture<std::invoke_result_t<Work&>> submit(Work work, Place place) {
        using T = std::invoke_result_t<Work&>;
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        const bool posted = post(
            [promise, work = std::move(work)]() mutable {
                try {
                    if constexpr (std::is_void_v<T>)
                        work();
                    else
                        promise->addResult(work());
                } catch (...) {
                    promise->setException(std::current_exception());
                }
                promise->finish();
            },
            place);
        if (!posted) {
            promise->setException(std::make_exception_ptr(Stopped()));
            promise->finish();
        }
        return future;
    }

    bool post(std::function<void()> job, Place place);
    void workerLoop();

    const QString label_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread worker_;
    std::thread::id workerId_;
};
