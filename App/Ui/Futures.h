#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <utility>

// Continues on the main thread once a model operation has finished, and only while `context` lives (a sheet
// closed meanwhile is simply not called). A failed operation has already told the user through the model's
// error text, so here it ends as a plain completion or a false result.
namespace Futures {

template <class T, class Then>
void onFinished(QFuture<T> future, QObject* context, Then then) {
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

template <class Function>
void whenDone(QFuture<void> future, QObject* context, Function done) {
    onFinished(future, context, [done = std::move(done)](QFuture<void> finished) mutable {
        try {
            finished.waitForFinished();
        } catch (...) {
        }
        done();
    });
}

template <class Function>
void whenDone(QFuture<bool> future, QObject* context, Function done) {
    onFinished(future, context, [done = std::move(done)](QFuture<bool> finished) mutable {
        bool result = false;
        try {
            result = !finished.isCanceled() && finished.resultCount() > 0 && finished.result();
        } catch (...) {
            result = false;
        }
        done(result);
    });
}

} // namespace Futures
