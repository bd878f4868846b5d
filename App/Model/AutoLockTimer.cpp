/*
 * Counts down a long interval on a QTimer, one leg at a time; `remainingMs_` holds what is left
 * after the running leg, and the signal comes when a leg ends with nothing left.
 */
#include "AutoLockTimer.h"

#include <climits>
#include <limits>

SystemAutoLockTimer::SystemAutoLockTimer(QObject* parent) : AutoLockTimer(parent) {
    timer_.setSingleShot(true);
    // A coarse timer may fire 5 % early; the lock comes when it was set for.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (remainingMs_ > 0)
            startLeg();
        else
            Q_EMIT fired();
    });
}

void SystemAutoLockTimer::start(std::int64_t seconds) {
    constexpr std::int64_t maxSeconds = std::numeric_limits<std::int64_t>::max() / 1000;
    // Saturates before the multiplication could overflow; zero or less gives a leg of 0 ms.
    remainingMs_ =
        seconds <= 0 ? 0 : (seconds > maxSeconds ? std::numeric_limits<std::int64_t>::max() : seconds * 1000);
    startLeg();
}

void SystemAutoLockTimer::startLeg() {
    // For example, 3,000,000,000 ms run as 2,147,483,647 and then 852,516,353.
    const std::int64_t leg = remainingMs_ > INT_MAX ? INT_MAX : remainingMs_;
    remainingMs_ -= leg;
    timer_.start(static_cast<int>(leg));
}

void SystemAutoLockTimer::stop() {
    timer_.stop();
    remainingMs_ = 0;
}
