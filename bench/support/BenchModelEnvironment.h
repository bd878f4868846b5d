#pragma once

#include "ModelEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

// Milliseconds a timer has run, to the nanosecond.
inline double elapsedMs(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// The application model's environment for a benchmark, kept inside `scratch`: its application folder
// ("app", where the vault is "app/PrimaryVault"), a software custodian, settings in a file, an in-memory
// keychain and stand-ins for the biometrics, the desktop's events and the auto-lock timer, so that nothing
// outside the scratch folder is touched. New vaults derive their keys with few iterations: benchmarks measure
// other things.
ModelEnvironment benchModelEnvironment(const QString& scratch);

// The same environment over a synthetic library of `itemCount` items and `folderCount` folders, written
// afresh into an emptied `scratch` and opened by `passphrase`.
ModelEnvironment largeVaultModelEnvironment(const QString& scratch, const QString& passphrase, int itemCount,
                                            int folderCount);

// Runs the main loop until `future` has finished or `timeoutMs` have passed; whether it finished.
template <class Future>
bool waitForFuture(const Future& future, qint64 timeoutMs = 300'000) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return future.isFinished();
}
