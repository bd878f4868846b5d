#include "BenchModelEnvironment.h"

#include "AutoLockTimer.h"
#include "QuickUnlockStore.h"
#include "StandInBiometrics.h"
#include "StandInPlatformEvents.h"
#include "UserDefaults.h"
#include "WorkQueue.h"

#include "Keys/SoftwareKeyCustodian.h"
#include "Platform/InMemoryKeychain.h"
#include "support/SyntheticLibrary.h"

#include <QDir>
#include <QSettings>

ModelEnvironment benchModelEnvironment(const QString& scratch) {
    ModelEnvironment environment;
    environment.applicationFolder = scratch + QStringLiteral("/app");
    environment.temporaryFolder = scratch + QStringLiteral("/tmp");
    const QString store = scratch + QStringLiteral("/keystore.json");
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
                                            int folderCount) {
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch + QStringLiteral("/app"));
    ModelEnvironment environment = benchModelEnvironment(scratch);
    writeLargeVault(scratch + QStringLiteral("/app/PrimaryVault"), passphrase, environment.makeCustodian(),
                    itemCount, 0, 1000, RecoveryMode::recoveryKey, folderCount);
    return environment;
}
