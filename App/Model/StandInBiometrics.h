#pragma once

#include "Biometrics.h"

#include <QPromise>

#include <memory>
#include <optional>

// Biometrics that tests script: available or not, and the outcome of each check, given in advance or when the
// test chooses.
class StandInBiometrics final : public Biometrics {
    Q_OBJECT

public:
    using Biometrics::Biometrics;

    bool isAvailable() override { return available; }
    QString biometryName() const override { return name; }
    QFuture<Outcome> evaluate(const QString& reason) override;
    void cancel() override;

    // Every later check ends with `outcome` on the next turn of the event loop; none keeps checks waiting for
    // answer().
    void setAnswer(std::optional<Outcome> outcome) { answer_ = outcome; }
    // Ends the waiting check with `outcome`.
    void answer(Outcome outcome);
    bool isWaiting() const { return pending_ != nullptr; }

    bool available = true;
    QString name = QStringLiteral("Fingerprint");
    int evaluations = 0;
    QString lastReason;

private:
    std::optional<Outcome> answer_ = Outcome::success;
    std::shared_ptr<QPromise<Outcome>> pending_;
};
