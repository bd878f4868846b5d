#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <optional>

// The one-shot timer that locks an idle vault. Used on the main thread.
class AutoLockTimer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // (Re)arms the timer for `seconds` (> 0) from now.
    virtual void start(std::int64_t seconds) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

Q_SIGNALS:
    void fired();
};

// A QTimer on the main thread's event loop. A QTimer counts at most INT_MAX milliseconds (about 24.8 days),
// so a longer interval runs as several legs that add up to it exactly.
class SystemAutoLockTimer final : public AutoLockTimer {
    Q_OBJECT

public:
    explicit SystemAutoLockTimer(QObject* parent = nullptr);

    void start(std::int64_t seconds) override;
    void stop() override;
    bool isActive() const override { return timer_.isActive(); }
    // Milliseconds still to run after the current leg.
    std::int64_t remainingAfterLeg() const { return remainingMs_; }

private:
    void startLeg();

    QTimer timer_;
    std::int64_t remainingMs_ = 0;
};

// A timer that a test fires by hand; it remembers what it was armed with.
class StandInAutoLockTimer final : public AutoLockTimer {
    Q_OBJECT

public:
    using AutoLockTimer::AutoLockTimer;

    void start(std::int64_t seconds) override { armedSeconds = seconds; }
    void stop() override { armedSeconds.reset(); }
    bool isActive() const override { return armedSeconds.has_value(); }
    // Fires as the real timer would: only when armed, and once.
    void fire() {
        if (!armedSeconds)
            return;
        armedSeconds.reset();
        Q_EMIT fired();
    }

    std::optional<std::int64_t> armedSeconds;
};
