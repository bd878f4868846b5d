#pragma once

#include <QFuture>
#include <QObject>

#include <exception>
#include <utility>

// Continues on the main thread once a model operation has finished, and only while `context` lives. A failed
// operation has already told the user through the model's error text, so here it only ends as a void
// completion or a false result.
namespace Futures {

template <typename Function>
void whenDone(QFuture<void> future, QObject* context, Function&& done) {
    future.then(context, [done = std::forward<Function>(done)](QFuture<void> finished) mutable {
        try {
            finished.waitForFinished();
        } catch (...) {
        }
        done();
    });
}

template <typename Function>
void whenDone(QFuture<bool> future, QObject* context, Function&& done) {
    future.then(context, [done = std::forward<Function>(done)](QFuture<bool> finished) mutable {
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
