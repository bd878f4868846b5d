#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <utility>

// Calls `then(future)` on the main thread, on a later turn of its event loop, once `future` has finished, and
// exactly once; `then` takes the QFuture itself, so that it sees a value and a failure alike (result() or
// waitForFinished() rethrows what the job threw). When `context` is destroyed first, `then` never runs.
//
// QFuture::then(context, ...) is not used for this: Qt 6.4 asserts that its context is still alive when the
// future finishes, which a screen closed while its job runs would break.
template <class T, class Then>
void continueOnMainThread(QFuture<T> future, QObject* context, Then then) {
    QPointer<QObject> guard(context);
    future.then(QtFuture::Launch::Sync, [guard, then = std::move(then)](QFuture<T> finished) mutable {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [guard, then = std::move(then), finished]() mutable {
                if (guard)
                    then(finished);
            },
            Qt::QueuedConnection);
    });
}
