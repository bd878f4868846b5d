#pragma once

#include "Biometrics.h"

#include <QDBusConnection>
#include <QPromise>

#include <chrono>
#include <memory>
#include <optional>

// Biometrics through the fingerprint daemon (fprintd, "net.reactivated.Fprint" on the system bus): available
// when its default reader has an enrolled finger of this user, and a check is a verification against any of
// them. Without the bus or the daemon nothing is available, and nothing is printed.
class FingerprintBiometrics final : public Biometrics {
    Q_OBJECT

public:
    static constexpr int callTimeoutMs = 5000;

    explicit FingerprintBiometrics(const QDBusConnection& bus = QDBusConnection::systemBus(),
                                   QObject* parent = nullptr);
    ~FingerprintBiometrics() override;

    bool isAvailable() override;
    QString biometryName() const override { return QStringLiteral("Fingerprint"); }
    // When a check of this process last matched a finger, on the steady clock; none before the first.
    static std::optional<std::chrono::steady_clock::time_point> lastMatch();
    QFuture<Outcome> evaluate(const QString& reason) override;
    void cancel() override;

private Q_SLOTS:
    void onVerifyStatus(const QString& result, bool done);

private:
    std::optional<QString> defaultDevice();
    bool callDevice(const QString& method, const QVariantList& arguments);
    void finish(Outcome outcome);

    QDBusConnection bus_;
    QString device_;
    std::shared_ptr<QPromise<Outcome>> pending_;
};
