#pragma once

#include "ModelEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class VaultViewModel;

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
// afresh into an emptied `scratch` and opened by `passphrase`; with `indexed`, its content indexing has
// finished (every item is indexed without text), else every item waits for it.
ModelEnvironment largeVaultModelEnvironment(const QString& scratch, const QString& passphrase, int itemCount,
                                            int folderCount, bool indexed = false);

// Runs the main loop until `future` has finished or `timeoutMs` have passed; whether it finished.
template <class Future>
bool waitForFuture(const Future& future, qint64 timeoutMs = 300'000) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return future.isFinished();
}

// Runs the main loop until `done` says so, asking every 2 ms.
void waitUntil(const std::function<bool()>& done);

// Unlocks the model with `passphrase` and waits for it; on failure prints why and returns false.
bool unlockForBench(VaultViewModel& model, const QString& passphrase, qint64 timeoutMs = 300'000);

// Keeps the model's content indexing running, as in the first minutes after unlocking an unindexed vault of
// 100,000 items: whenever a run ends, content search is switched off and on again, which empties the search
// index and starts a new run over the whole library.
class IndexingKeeper : public QObject {
public:
    explicit IndexingKeeper(VaultViewModel& model);
    // Switches content search off and on now, so that a run over the whole library begins.
    void restart();
    int restarts() const { return restarts_; }

private:
    VaultViewModel& model_;
    QTimer poll_;
    int restarts_ = 0;
};

// The longest waits of the main loop: a timer asks for a turn every millisecond, and each interval between
// two turns is one sample. A loop with nothing else to do answers within a millisecond or two.
class MainLoopGaps : public QObject {
public:
    MainLoopGaps();
    void start();
    void stop();
    // Intervals longer than one frame (16 ms), the longest, and how long the recording ran.
    int overFrame() const;
    double worstMs() const;
    double recordedSeconds() const { return recorded_; }

private:
    QTimer tick_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    double recorded_ = 0;
    std::vector<double> gapsMs_;
};
