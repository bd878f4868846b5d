#pragma once

#include "Platform/BiometricCheck.h"

#include <QDBusConnection>

#include <chrono>

// The fingerprint daemon's check for the secure hardware (FingerprintBiometrics), run on the calling thread
// in an event loop of its own: the hardware asks on the work queue, which never waits for the main thread. A
// check that nobody answers ends, as cancelled by the system, after `patience`; one whose context's stop flag
// is raised (the vault locks) ends within `stopPoll`, as cancelled by the application, so that the work
// queue moves on. A finger matched by any check of this process within the context's reuse duration answers
// it without asking again.
class FingerprintCheck final : public BiometricCheck {
public:
    static constexpr std::chrono::milliseconds defaultPatience{30000};
    static constexpr std::chrono::milliseconds stopPoll{20};

    explicit FingerprintCheck(const QDBusConnection& bus = QDBusConnection::systemBus(),
                              std::chrono::milliseconds patience = defaultPatience);

    bool isAvailable() override;
    std::optional<int> verify(const AuthenticationContext& context) override;

private:
    QDBusConnection bus_;
    std::chrono::milliseconds patience_;
};
