#include "BenchModelEnvironment.h"

#include "AutoLockTimer.h"
#include "QuickUnlockStore.h"
#include "StandInBiometrics.h"
#include "StandInPlatformEvents.h"
#include "UserDefaults.h"
#include "VaultViewModel.h"
#include "WorkQueue.h"

#include "Keys/SoftwareKeyCustodian.h"
#include "Platform/InMemoryKeychain.h"
#include "support/SyntheticLibrary.h"

#include <QDir>
#include <QEventLoop>
#include <QSettings>

#include <algorithm>
#include <cstdio>

ModelEnvironment benchModelEnvironment(const QString& scratch) {
    ModelEnvironment environment;
    environment.applicationFolder = scratch + QStringLiteral("/app");
    environment.temporaryFolder = scratch + QStringLiteral("/tmp");
    const QString store = scratch + QStringLiteral("/keystore.json");
    // The path is captured by value because the lambda outlives this function. Each call makes a
    // new custodian over the same keystore file.
    environment.makeCustodian = [store] { return std::make_shared<SoftwareKeyCustodian>(store); };
    environment.creationIterations = [] { return std::int64_t(1000); };
    environment.defaults = std::make_shared<UserDefaults>(
        std::make_unique<QSettings>(scratch + QStringLiteral("/settings.ini"), QSettings::IniFormat));
    auto keychain = std::make_shared<InMemoryKeychain>();
    auto biometrics = std::make_shared<StandInBiometrics>();
    environment.biometrics = biometrics;
    environment.quickUnlockStore = std::make_shared<QuickUnlockStore>(
        keychain, biometrics, environment.defaults, QuickUnlockStore::probeByReading(keychain));
    environment.events = std::make_shared<StandInPlatformEvents>();
    environment.autoLockTimer = std::make_shared<StandInAutoLockTimer>();
    environment.workQueue = std::make_shared<WorkQueue>(QStringLiteral("bench.work"));
    environment.contentHelperPath = QStringLiteral(DOVEVAR_CONTENT_HELPER);
    return environment;
}

ModelEnvironment largeVaultModelEnvironment(const QString& scratch, const QString& passphrase, int itemCount,
                                            int folderCount, bool indexed) {
    // Clearing comes first, so no keystore, settings or vault of an earlier run survives. Creating
    // "app" also recreates the scratch folder itself, before anything is written into it.
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch + QStringLiteral("/app"));
    ModelEnvironment environment = benchModelEnvironment(scratch);
    writeLargeVault(scratch + QStringLiteral("/app/PrimaryVault"), passphrase, environment.makeCustodian(),
                    itemCount, 0, 1000, RecoveryMode::recoveryKey, folderCount, indexed);
    return environment;
}

IndexingKeeper::IndexingKeeper(VaultViewModel& model) : model_(model) {
    poll_.setInterval(20);
    QObject::connect(&poll_, &QTimer::timeout, this, [this] {
        if (!model_.isIndexing())
            restart();
    });
    poll_.start();
    if (!model_.isIndexing())
        restart();
}

void IndexingKeeper::restart() {
    model_.setContentSearchEnabled(false);
    model_.setContentSearchEnabled(true);
    ++restarts_;
}

void waitUntil(const std::function<bool()>& done) {
    // The condition is first asked after about 2 ms, even if it already holds, and there is no
    // time limit.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(2);
    loop.exec();
}

bool unlockForBench(VaultViewModel& model, const QString& passphrase, qint64 timeoutMs) {
    // A finished future alone does not count as success: the model must also have reached the
    // unlocked phase.
    if (waitForFuture(model.unlock(passphrase, std::nullopt, true), timeoutMs) &&
        model.phase() == VaultViewModel::Phase::unlocked)
        return true;
    std::fprintf(stderr, "the vault did not unlock: %s\n",
                 qPrintable(model.errorMessage().value_or(QString())));
    return false;
}

MainLoopGaps::MainLoopGaps() {
    tick_.setTimerType(Qt::PreciseTimer);
    tick_.setInterval(1);
    QObject::connect(&tick_, &QTimer::timeout, this, [this] {
        // Ticks at 1, 2 and 20 ms after the start give gaps of 1, 1 and 18 ms, so one counts as
        // over a frame.
        const qint64 now = clock_.nsecsElapsed();
        gapsMs_.push_back(double(now - lastNs_) / 1e6);
        lastNs_ = now;
    });
}

void MainLoopGaps::start() {
    gapsMs_.clear();
    clock_.start();
    lastNs_ = 0;
    tick_.start();
}

void MainLoopGaps::stop() {
    tick_.stop();
    // The stretch since the last tick counts towards the recorded time but adds no gap sample.
    recorded_ = double(clock_.nsecsElapsed()) / 1e9;
}

int MainLoopGaps::overFrame() const {
    return int(std::count_if(gapsMs_.cbegin(), gapsMs_.cend(), [](double gap) { return gap > 16.0; }));
}

double MainLoopGaps::worstMs() const {
    return gapsMs_.empty() ? 0.0 : *std::max_element(gapsMs_.cbegin(), gapsMs_.cend());
}
