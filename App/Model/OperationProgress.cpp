/*
 * Keeps two lists: the operations that run, and the snapshot of them last announced to the
 * screens. publish() builds a new snapshot from the first list and emits changed() only when it
 * differs from the second. Beginning, ending, cancelling and clearing publish directly, while the
 * timer picks up the figures that work adds in between. The timer runs only while there is a
 * record.
 */
#include "OperationProgress.h"

#include <algorithm>

OperationTracker::OperationTracker(CancellationFlag::Observer observer, QObject* parent)
    : QObject(parent), observer_(std::move(observer)) {
    timer_.setInterval(publishInterval);
    connect(&timer_, &QTimer::timeout, this, &OperationTracker::publish);
}

OperationTracker::Handle OperationTracker::begin(OperationProgress::Kind kind, const QString& title) {
    // At most one record per kind, so the lookups by kind have one answer. A replaced operation's
    // later end() finds no record with its id and returns.
    running_.removeIf([kind](const Running& running) { return running.kind == kind; });
    Handle handle{nextId_++, std::make_shared<WorkProgress>(observer_)};
    running_.append({handle.id, kind, title, handle.progress});
    timer_.start();
    publish();
    return handle;
}

void OperationTracker::end(const Handle& handle) {
    if (std::none_of(running_.cbegin(), running_.cend(),
                     [&handle](const Running& running) { return running.id == handle.id; }))
        return;
    publish(); // the figures it ended with
    running_.removeIf([&handle](const Running& running) { return running.id == handle.id; });
    if (running_.isEmpty())
        timer_.stop();
    publish();
}

bool OperationTracker::cancel(OperationProgress::Kind kind) {
    const auto found = std::find_if(running_.cbegin(), running_.cend(),
                                    [kind](const Running& running) { return running.kind == kind; });
    if (found == running_.cend() || !found->progress->cancel())
        return false;
    publish(); // no longer cancellable
    return true;
}

void OperationTracker::clear() {
    running_.clear();
    timer_.stop();
    publish();
}

std::optional<OperationProgress> OperationTracker::operation(OperationProgress::Kind kind) const {
    for (const OperationProgress& operation : published_)
        if (operation.kind == kind)
            return operation;
    return std::nullopt;
}

void OperationTracker::publish() {
    QList<OperationProgress> now;
    for (const Running& running : running_) {
        const WorkProgress::Figures figures = running.progress->figures();
        now.append({running.kind, running.title, figures.itemsDone, figures.itemsTotal, figures.bytesDone,
                    figures.bytesTotal, running.progress->isCancellable()});
    }
    if (now == published_)
        return;
    // Stored before the signal, so that a receiver that reads operations() already gets the new
    // figures.
    published_ = std::move(now);
    Q_EMIT changed();
}
