#include "FingerprintCheck.h"

#include "FingerprintBiometrics.h"

#include "Platform/HardwareKeyAgreement.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>

FingerprintCheck::FingerprintCheck(const QDBusConnection& bus, std::chrono::milliseconds patience)
    : bus_(bus), patience_(patience) {}

bool FingerprintCheck::isAvailable() {
    return FingerprintBiometrics(bus_).isAvailable();
}

std::optional<int> FingerprintCheck::verify(const AuthenticationContext& context) {
    const auto stopped = [&context] { return context.stop && context.stop->isCancelled(); };
    if (stopped())
        return AuthenticationErrorCode::appCancel;
    // A finger matched moments ago (the quick unlock's own check) stands for this one, as the context allows.
    const std::optional<std::chrono::steady_clock::time_point> matched = FingerprintBiometrics::lastMatch();
    if (matched && context.reuseDuration > 0 &&
        std::chrono::steady_clock::now() - *matched < std::chrono::duration<double>(context.reuseDuration))
        return std::nullopt;
    // Made here, so that the daemon's answers arrive in this thread's loop.
    FingerprintBiometrics reader(bus_);
    if (!reader.isAvailable())
        return AuthenticationErrorCode::biometryNotAvailable;
    QEventLoop loop;
    QFutureWatcher<Biometrics::Outcome> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    QTimer patience;
    patience.setSingleShot(true);
    QObject::connect(&patience, &QTimer::timeout, &reader, &Biometrics::cancel);
    // The flag is raised on another thread and wakes nobody: it is read while the reader waits.
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, &reader, [&reader, &stopped] {
        if (stopped())
            reader.cancel();
    });
    watcher.setFuture(reader.evaluate(context.reason));
    patience.start(patience_);
    if (context.stop)
        stopWatch.start(stopPoll);
    if (!watcher.isFinished())
        loop.exec();
    switch (watcher.result()) {
    case Biometrics::Outcome::success:
        return std::nullopt;
    case Biometrics::Outcome::cancelled:
        return stopped() ? AuthenticationErrorCode::appCancel : AuthenticationErrorCode::systemCancel;
    case Biometrics::Outcome::failed:
        break;
    }
    return AuthenticationErrorCode::authenticationFailed;
}
