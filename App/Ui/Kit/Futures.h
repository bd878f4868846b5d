#pragma once

#include "MainThreadContinuation.h"

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <utility>

// Continues on the main thread once a model operation has finished, and only while `context` lives (a sheet
// closed meanwhile is simply not called). A failed operation has already told the user through the model's
// error text, so here it ends as a plain completion or a false result.
namespace Futures {

// A future that has already finished with `value`: the answer of an action that had nothing to do.
template <class T>
QFuture<T> ready(T value) {
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

template <class Function>
void whenDone(QFuture<void> future, QObject* context, Function done) {
    continueOnMainThread(future, context, [done = std::move(done)](QFuture<void> finished) mutable {
        try {
            finished.waitForFinished();
        } catch (...) {
        }
        done();
    });
}

template <class Function>
void whenDone(QFuture<bool> future, QObject* context, Function done) {
    continueOnMainThread(future, context, [done = std::move(done)](QFuture<bool> finished) mutable {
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
