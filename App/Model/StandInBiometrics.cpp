/*
 * Runs one scripted check at a time: evaluate() leaves a promise waiting, and answer() finishes
 * it, called by the test, by cancel() or by a queued timer.
 */
#include "StandInBiometrics.h"

#include <QTimer>

QFuture<Biometrics::Outcome> StandInBiometrics::evaluate(const QString& reason) {
    // A check started while another waits fails at once and is not counted in `evaluations`.
    if (pending_)
        return answeredAtOnce(Outcome::failed);
    auto promise = std::make_shared<QPromise<Outcome>>();
    promise->start();
    QFuture<Outcome> future = promise->future();
    ++evaluations;
    lastReason = reason;
    pending_ = promise;
    Q_EMIT verificationStarted(reason);
    if (answer_) {
        const Outcome outcome = *answer_;
        QTimer::singleShot(0, this, [this, promise, outcome] {
            // By the time the timer fires this check may be over and another waiting, which must
            // not get its answer.
            if (pending_ == promise)
                answer(outcome);
        });
    }
    return future;
}

void StandInBiometrics::answer(Outcome outcome) {
    if (!pending_)
        return;
    const std::shared_ptr<QPromise<Outcome>> promise = std::move(pending_);
    // Cleared before the promise finishes, so that a continuation can start the next check.
    pending_.reset();
    promise->addResult(outcome);
    promise->finish();
    Q_EMIT verificationEnded();
}

void StandInBiometrics::cancel() {
    answer(Outcome::cancelled);
}
