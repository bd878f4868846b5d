#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

#include <utility>

// Calls `then(future)` on the main thread, on a later turn of its event loop, once `future` has finished, and
// exactly once; `then` takes the QFuture itself, so that it sees a value and a failure alike (result() or
// waitForFinished() rethrows what the job threw). When `context` is destroyed first, `then` never runs.
//
// QFuture::then() is not used for this. Qt 6.4 runs a continuation attached just as another thread finishes
// the future twice: once where it is attached, and once more, already moved from, on the finishing thread,
// which crashes there. A watcher learns of the end through the future's own locked list of listeners.
template <class T, class Then>
void continueOnMainThread(QFuture<T> future, QObject* context, Then then) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QPointer<QObject> guard(context);
    auto* watcher = new QFutureWatcher<T>();
    if (watcher->thread() != app->thread())
        watcher->moveToThread(app->thread());
    QObject::connect(watcher, &QFutureWatcherBase::finished, app,
                     [watcher, guard, then = std::move(then)]() mutable {
                         const QFuture<T> finished = watcher->future();
                         watcher->disconnect();
                         watcher->deleteLater();
                         if (guard)
                             then(finished);
                     });
    watcher->setFuture(std::move(future));
}
