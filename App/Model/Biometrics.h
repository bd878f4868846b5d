#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

// The biometric check that guards the quick unlock: whether one can be made here, what the user calls it, and
// one check at a time. Used on the main thread.
class Biometrics : public QObject {
    Q_OBJECT

public:
    enum class Outcome { success, cancelled, failed };

    using QObject::QObject;

    // A reader with at least one enrolled finger (or the like) is present. Never shows anything.
    virtual bool isAvailable() = 0;
    // The name the texts use for the biometry ("Fingerprint"; "Biometrics" when nothing better is known).
    virtual QString biometryName() const = 0;
    // Starts a check; the future finishes on the main thread. `reason` is what the screen shows while the
    // check waits (verificationStarted hands it on). A second check while one runs fails at once.
    virtual QFuture<Outcome> evaluate(const QString& reason) = 0;
    // Ends the running check with `cancelled`; nothing when none runs.
    virtual void cancel() = 0;

protected:
    // The future of a check that ends at once.
    static QFuture<Outcome> answeredAtOnce(Outcome outcome) {
        QPromise<Outcome> promise;
        promise.start();
        promise.addResult(outcome);
        promise.finish();
        return promise.future();
    }

Q_SIGNALS:
    // A check began and waits for the user, who should be told `reason`; and it ended.
    void verificationStarted(const QString& reason);
    void verificationEnded();
};
