#pragma once

#include "AutoLockTimer.h"
#include "ImportStaging.h"
#include "ModelEnvironment.h"
#include "StandInBiometrics.h"
#include "StandInPlatformEvents.h"
#include "VaultViewModel.h"

#include "Keys/SecureEnclaveCustodian.h"
#include "Keys/SimulatedHardwareKeyAgreement.h"
#include "Keys/SoftwareKeyCustodian.h"
#include "Platform/InMemoryKeychain.h"
#include "TestSupport.h"

#include <QDir>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

// A lock (or any other act of the main thread) that lands at a chosen point of long work: when the work on
// the queue reaches its `n`th checkpoint of a kind, the act is posted to the main thread, and the work waits
// there until its flag has been raised. So the stop lands exactly there, however fast the work runs.
class CheckpointTrap {
public:
    void arm(CancellationFlag::Checkpoint kind, int n, std::function<void()> act) {
        std::lock_guard guard(mutex_);
        kind_ = kind;
        at_ = n;
        seen_ = 0;
        act_ = std::move(act);
    }
    // The model's checkpoint observer; on the work queue.
    void observe(CancellationFlag::Checkpoint kind, const CancellationFlag& flag) {
        std::function<void()> act;
        {
            std::lock_guard guard(mutex_);
            if (at_ == 0 || kind != kind_ || ++seen_ != at_)
                return;
            act = std::move(act_);
            at_ = 0;
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(act), Qt::QueuedConnection);
        // Bounded, so that an act that raises nothing fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!flag.isCancelled() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int seen() const {
        std::lock_guard guard(mutex_);
        return seen_;
    }

private:
    mutable std::mutex mutex_;
    CancellationFlag::Checkpoint kind_ = CancellationFlag::Checkpoint::file;
    int at_ = 0;
    int seen_ = 0;
    std::function<void()> act_;
};

// A view model over a real vault in a scratch folder: a software custodian whose store survives between
// vault operations, two key-derivation iterations, a clock the test moves, settings in a file of their own,
// an in-memory keyring, import staging in the scratch folder, and stand-ins for the platform events, the
// biometrics and the auto-lock timer. The work queue is the fixture's own, so that a test can hold it up.
class ModelFixture {
public:
    ModelFixture() {
        environment.applicationFolder = scratch.filePath(QStringLiteral("app"));
        environment.temporaryFolder = scratch.filePath(QStringLiteral("tmp"));
        environment.runtimeFolder = scratch.filePath(QStringLiteral("run"));
        stagingBefore_ = ImportStaging::setParentFolderForTesting(scratch.filePath(QStringLiteral("cache")));
        const QString store = scratch.filePath(QStringLiteral("custodian.json"));
        environment.makeCustodian = [store] { return std::make_shared<SoftwareKeyCustodian>(store); };
        environment.creationIterations = [] { return std::int64_t(2); };
        environment.restoreIterations = 2;
        environment.clock = [seconds = clockSeconds] { return Timestamp::fromUnixSeconds(*seconds); };
        environment.defaults = std::make_shared<UserDefaults>(std::make_unique<QSettings>(
            scratch.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
        environment.biometrics = biometrics;
        environment.quickUnlockStore = std::make_shared<QuickUnlockStore>(
            keychain, biometrics, environment.defaults, QuickUnlockStore::probeByReading(keychain));
        environment.events = events;
        environment.autoLockTimer = timer;
        environment.workQueue = queue;
        environment.workCheckpoint = [trap = trap](CancellationFlag::Checkpoint kind,
                                                   const CancellationFlag& flag) {
            trap->observe(kind, flag);
        };
        environment.operationCheckpoint = [trap = cancelTrap](CancellationFlag::Checkpoint kind,
                                                              const CancellationFlag& flag) {
            trap->observe(kind, flag);
        };
    }

    ~ModelFixture() {
        queue->stop();
        ImportStaging::setParentFolderForTesting(stagingBefore_);
    }

    // Device factors in simulated secure hardware that every custodian the model makes shares, so that a test
    // can lose them (other fingers enrolled) or change how they unlock. Call before making a model.
    void useSecureHardware() {
        environment.hardware = hardware;
        environment.makeGatedCustodian = [hardware = hardware](SecureEnclaveCustodian::BiometricGate gate) {
            return std::make_shared<SecureEnclaveCustodian>(gate, hardware);
        };
        environment.makeCustodian = [make = environment.makeGatedCustodian] {
            return make(SecureEnclaveCustodian::BiometricGate::required);
        };
    }

    QString vaultFolder() const { return environment.applicationFolder + QStringLiteral("/PrimaryVault"); }
    // The configuration file of the vault as it stands on disk.
    QByteArray storedConfigurationFile() const {
        return TestSupport::readFile(vaultFolder() + QStringLiteral("/config.json"));
    }
    VaultConfiguration storedConfiguration() const {
        return VaultConfiguration::fromJsonData(storedConfigurationFile());
    }
    // Where decrypted copies go: the runtime folder, in memory.
    QString previewFolder() const { return environment.runtimeFolder + QStringLiteral("/preview.noindex"); }
    // Where they went on a computer without one, on the disk.
    QString diskPreviewFolder() const {
        return environment.applicationFolder + QStringLiteral("/preview.noindex");
    }

    // A decrypted copy left in the preview folder, as a viewer would leave it.
    void putInPreview(const QString& name) {
        QDir().mkpath(previewFolder());
        TestSupport::writeFile(previewFolder() + u'/' + name, "plaintext");
    }

    std::unique_ptr<VaultViewModel> makeModel() {
        auto model = std::make_unique<VaultViewModel>(environment);
        model->start();
        return model;
    }

    // Waits for an operation of the model; false when it did not end in time.
    template <class T>
    static bool finished(QFuture<T> future) {
        return QTest::qWaitFor([&] { return future.isFinished(); }, 20000) && settle();
    }
    // Lets the continuations already posted to the main thread run.
    static bool settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return true;
    }

    // Creates the vault through the model and leaves it unlocked.
    bool createUnlocked(VaultViewModel& model) {
        return finished(model.createVault(passphrase, StorageModel::perFile)) &&
               model.phase() == VaultViewModel::Phase::unlocked;
    }
    bool unlock(VaultViewModel& model) {
        return finished(model.unlock(passphrase, std::nullopt, true)) &&
               model.phase() == VaultViewModel::Phase::unlocked;
    }

    // A model over a new vault that `fill` wrote into with the engine, unlocked; null when that failed.
    std::unique_ptr<VaultViewModel> makeUnlocked(const std::function<void(Vault&)>& fill) {
        auto model = makeModel();
        if (!createUnlocked(*model))
            return nullptr;
        model->lock();
        withEngine(fill);
        return unlock(*model) ? std::move(model) : nullptr;
    }

    // Stores `count` files of `size` patterned bytes ("stored-0.bin", ...): long enough work for a stop to
    // land between their chunks.
    static void storeLargeFiles(Vault& vault, int count, qsizetype size) {
        for (int i = 0; i < count; ++i)
            vault.importData(TestSupport::pattern(size, quint32(i)), QStringLiteral("stored-%1.bin").arg(i),
                             QStringLiteral("public.data"));
    }

    // A model over a new vault holding `storeLargeFiles(count, size)`, unlocked and done indexing; null when
    // that failed.
    std::unique_ptr<VaultViewModel> makeUnlockedWithLargeFiles(int count, qsizetype size) {
        auto model = makeUnlocked([&](Vault& vault) { storeLargeFiles(vault, count, size); });
        if (!model || !QTest::qWaitFor([&] { return !model->isIndexing(); }, 20000))
            return nullptr;
        return model;
    }

    // Works on the vault with the engine directly, while the model holds it locked.
    void withEngine(const std::function<void(Vault&)>& body) {
        // The model's own lock of the vault runs first.
        queue->runAndWait([] {});
        std::unique_ptr<Vault> vault = Vault::open(vaultFolder(), environment.makeCustodian());
        vault->unlock(passphrase, std::nullopt, QStringLiteral("test"));
        body(*vault);
        vault->lock();
    }
    VaultItem importText(Vault& vault, const QString& name, const QByteArray& contents) {
        return vault.importData(contents, name, QStringLiteral("public.plain-text"));
    }

    // Holds the work queue until release(), with a job under way (it returns once the job has begun): what is
    // queued meanwhile waits behind it, and only a lock's own job goes ahead of what waits.
    void holdQueue() {
        auto begun = std::make_shared<QSemaphore>();
        queue->run([gate = gate, begun] {
            begun->release();
            gate->acquire();
        });
        QVERIFY(begun->tryAcquire(1, 20000));
    }
    void releaseQueue() { gate->release(); }

    ScratchFolder scratch;
    QString passphrase = QStringLiteral("correct horse battery");
    std::shared_ptr<double> clockSeconds = std::make_shared<double>(1.8e9);
    std::shared_ptr<SimulatedHardwareKeyAgreement> hardware =
        std::make_shared<SimulatedHardwareKeyAgreement>();
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    std::shared_ptr<StandInBiometrics> biometrics = std::make_shared<StandInBiometrics>();
    std::shared_ptr<StandInPlatformEvents> events = std::make_shared<StandInPlatformEvents>();
    std::shared_ptr<StandInAutoLockTimer> timer = std::make_shared<StandInAutoLockTimer>();
    std::shared_ptr<WorkQueue> queue = std::make_shared<WorkQueue>(QStringLiteral("test.work"));
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
    std::shared_ptr<CheckpointTrap> trap = std::make_shared<CheckpointTrap>();
    // The same for the cancel request of the model's long operations.
    std::shared_ptr<CheckpointTrap> cancelTrap = std::make_shared<CheckpointTrap>();
    ModelEnvironment environment;

private:
    QString stagingBefore_;
};
