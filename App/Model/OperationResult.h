#pragma once

#include <QFuture>
#include <QPromise>

#include <memory>

// The future that a view-model operation hands its caller: finished on the main thread once the outcome is
// published. Copies share one promise, so each continuation of the operation can finish it.
template <class T>
class OperationResult {
public:
    OperationResult() { promise_->start(); }
    QFuture<T> future() const { return promise_->future(); }
    void finish(T value) const {
        promise_->addResult(std::move(value));
        promise_->finish();
    }
    // An operation that ends at once.
    static QFuture<T> now(T value) {
        const OperationResult result;
        result.finish(std::move(value));
        return result.future();
    }

private:
    std::shared_ptr<QPromise<T>> promise_ = std::make_shared<QPromise<T>>();
};

template <>
class OperationResult<void> {
public:
    OperationResult() { promise_->start(); }
    QFuture<void> future() const { return promise_->future(); }
    void finish() const { promise_->finish(); }

private:
    std::shared_ptr<QPromise<void>> promise_ = std::make_shared<QPromise<void>>();
};
