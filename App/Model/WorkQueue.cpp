/*
 * Runs posted jobs one at a time on a single worker thread, started by the first post. mutex_
 * guards the job list, the stop flag and the worker's id, and wake_ rouses the worker. After stop
 * no job is taken in, but those already queued still run.
 */
#include "WorkQueue.h"

#include "Platform/AppIdentifier.h"

#include <pthread.h>

WorkQueue::WorkQueue(QString label) : label_(std::move(label)) {}

WorkQueue::~WorkQueue() {
    stop();
}

std::shared_ptr<WorkQueue> WorkQueue::shared() {
    // A function-local static is made once even when two threads get here first together.
    static const std::shared_ptr<WorkQueue> queue =
        std::make_shared<WorkQueue>(appIdentifier() + QStringLiteral(".work"));
    return queue;
}

bool WorkQueue::post(std::function<void()> job, Place place) {
    std::lock_guard guard(mutex_);
    if (stopping_)
        return false;
    // Jobs posted as next overtake each other: with A and then B posted so, B runs first.
    if (place == Place::next)
        jobs_.push_front(std::move(job));
    else
        jobs_.push_back(std::move(job));
    if (!worker_.joinable()) {
        worker_ = std::thread([this] { workerLoop(); });
        workerId_ = worker_.get_id();
    }
    wake_.notify_one();
    return true;
}

void WorkQueue::runAndWait(const std::function<void()>& work) {
    // The worker would wait for a job that only it can run, and never return.
    if (isWorkerThread())
        throw std::logic_error("WorkQueue::runAndWait called from its own worker");
    run(work).waitForFinished();
}

void WorkQueue::stop() {
    std::thread worker;
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
        wake_.notify_one();
        // The handle is moved out under the lock, so a second stop finds nothing to join.
        worker = std::move(worker_);
    }
    // The join happens without the lock, which the worker needs to finish. A thread cannot join
    // itself, so a stop from within a job detaches.
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
        worker.join();
    else if (worker.joinable())
        worker.detach();
}

bool WorkQueue::isStopped() const {
    std::lock_guard guard(mutex_);
    return stopping_;
}

bool WorkQueue::isWorkerThread() const {
    std::lock_guard guard(mutex_);
    return workerId_ == std::this_thread::get_id();
}

void WorkQueue::workerLoop() {
    // The kernel keeps 15 bytes of a thread's name: the end of the label says the most.
    const QByteArray name = label_.right(15).toUtf8();
    pthread_setname_np(pthread_self(), name.constData());
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The job runs unlocked, so it may post further jobs.
        job();
    }
}
