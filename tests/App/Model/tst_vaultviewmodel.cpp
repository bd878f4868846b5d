// The view model's state and life cycle against the real engine: start-up phases, create and unlock, the lock
// and what it empties, the auto-lock timer and the busy count, the platform events, locks that arrive while
// work is under way, termination, and the configuration saves.

#include "ModelFixture.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include "Platform/FileOps.h"

#include <sys/stat.h>

using Phase = VaultViewModel::Phase;

namespace {

bool isPrivateFolder(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           (st.st_mode & 0777) == 0700;
}

} // namespace

class TestVaultViewModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startFindsThePhase_data();
    void startFindsThePhase();
    void createThenUnlockAdoptsTheVault();
    void unlockFailuresByCase();
    void lockEmptiesWhatItMustAndKeepsTheConfiguration();
    void autoLockLocksWhenIdleAndDefersWhileBusy();
    void autoLockIsArmedOnlyWithAPositiveInterval();
    void platformEventsObeyTheirSettings_data();
    void platformEventsObeyTheirSettings();
    void sleepIsAllowedOnceTheVaultIsLocked();
    void lockDuringUnlockIsHonouredWhenItEnds();
    void lockDuringCreateKeepsTheRecoveryKeyForTheNextUnlock();
    void resultAfterLockIsDroppedAndItsFileDeleted();
    void terminationWaitsForQueuedWorkAndLocks();
    void configurationSavesLandInCallOrder();
    void persistFailureIsPresentedSaveFailureIsNot();
    void refreshSortsAndCounts();
    void eraseRunsOnTheQueueAndClearsQuickUnlock();
    void backupReminderOncePerRun();
    void secureHardwareIsAskedOnTheWorkQueue();
};

void TestVaultViewModel::startFindsThePhase_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("phase");
    QTest::addColumn<bool>("error");
    QTest::newRow("empty folder") << "empty" << int(Phase::needsSetup) << false;
    QTest::newRow("existing header") << "vault" << int(Phase::locked) << false;
    QTest::newRow("support folder cannot be made") << "blocked" << int(Phase::needsSetup) << true;
}

void TestVaultViewModel::startFindsThePhase() {
    QFETCH(QString, situation);
    QFETCH(int, phase);
    QFETCH(bool, error);
    ModelFixture f;
    if (situation == u"vault") {
        auto creator = f.makeModel();
        QVERIFY(f.createUnlocked(*creator));
        creator->lock();
    } else if (situation == u"blocked") {
        // A file where a parent folder must be: refused even for root.
        TestSupport::writeFile(f.scratch.filePath(QStringLiteral("file")), "x");
        f.environment.applicationFolder = f.scratch.filePath(QStringLiteral("file/app"));
    }
    // Copies that a run which ended abruptly left behind, in memory and (without a runtime folder) on disk.
    f.putInPreview(QStringLiteral("left.txt"));
    const QString onDisk = f.diskPreviewFolder() + QStringLiteral("/left.txt");
    if (situation != u"blocked") {
        QDir().mkpath(f.diskPreviewFolder());
        TestSupport::writeFile(onDisk, "plaintext");
    }
    VaultViewModel model(f.environment);
    QCOMPARE(model.phase(), Phase::loading);
    model.start();
    QVERIFY(!QFileInfo::exists(f.previewFolder()));
    QVERIFY(!QFileInfo::exists(onDisk));
    QCOMPARE(int(model.phase()), phase);
    QCOMPARE(model.errorMessage().has_value(), error);
    if (error)
        QVERIFY2(model.errorMessage()->contains(QStringLiteral("file/app")),
                 qPrintable(*model.errorMessage()));
    QVERIFY(!model.notice().has_value());
    // Start-up runs once: a second call leaves the phase alone.
    model.start();
    QCOMPARE(int(model.phase()), phase);
}

void TestVaultViewModel::createThenUnlockAdoptsTheVault() {
    ModelFixture f;
    auto model = f.makeModel();
    QCOMPARE(model->phase(), Phase::needsSetup);
    QSignalSpy phases(model.get(), &VaultViewModel::phaseChanged);
    QVERIFY(f.createUnlocked(*model));
    QVERIFY(!model->busy());
    QVERIFY(model->recoveryKeyToPresent().has_value());
    QCOMPARE(model->recoveryKeyToPresent()->reason, RecoveryKeyPresentation::Reason::created);
    QCOMPARE(f.environment.defaults->lastTypedUnlock(), *f.clockSeconds);
    QVERIFY(f.timer->isActive());
    QCOMPARE(*f.timer->armedSeconds, model->configuration().autoLockSeconds);

    model->lock();
    QCOMPARE(model->phase(), Phase::locked);
    QVERIFY(!f.timer->isActive());
    *f.clockSeconds += 50;
    QVERIFY(f.unlock(*model));
    QCOMPARE(f.environment.defaults->lastTypedUnlock(), *f.clockSeconds);
    QVERIFY(!model->needsRecoveryKey());
    QCOMPARE(phases.count(), 3);
}

void TestVaultViewModel::unlockFailuresByCase() {
    ModelFixture f;
    {
        auto creator = f.makeModel();
        QVERIFY(f.createUnlocked(*creator));
        creator->lock();
    }
    auto model = f.makeModel();
    QVERIFY(ModelFixture::finished(model->unlock(QStringLiteral("wrong passphrase"), std::nullopt, true)));
    QCOMPARE(model->phase(), Phase::locked);
    QCOMPARE(*model->errorMessage(), VaultError(VaultError::Case::authenticationFailed).errorDescription());
    QVERIFY(!model->busy());

    // The device factor gone: the vault asks for its recovery key, aloud only for a typed unlock.
    QFile::remove(f.scratch.filePath(QStringLiteral("custodian.json")));
    model->setErrorMessage(std::nullopt);
    QVERIFY(
        ModelFixture::finished(model->unlock(f.passphrase, std::nullopt, false, AuthenticationContext{})));
    QVERIFY(model->needsRecoveryKey());
    QVERIFY(!model->errorMessage().has_value());
    QVERIFY(ModelFixture::finished(model->unlock(f.passphrase, std::nullopt, true)));
    QCOMPARE(*model->errorMessage(), VaultError(VaultError::Case::recoveryKeyRequired).errorDescription());

    // A busy model refuses silently.
    model->beginBusy();
    QVERIFY(ModelFixture::finished(model->unlock(f.passphrase, std::nullopt, true)));
    model->setErrorMessage(std::nullopt);
    QVERIFY(ModelFixture::finished(model->unlock(f.passphrase, std::nullopt, true)));
    QVERIFY(!model->errorMessage().has_value());
    model->endBusy();
}

void TestVaultViewModel::lockEmptiesWhatItMustAndKeepsTheConfiguration() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    VaultConfiguration configuration = model->configuration();
    configuration.autoLockSeconds = 45;
    QVERIFY(ModelFixture::finished(model->saveConfiguration(configuration)));
    model->lock();
    f.withEngine([&](Vault& vault) {
        f.importText(vault, QStringLiteral("note.txt"), "a note");
        vault.createFolder(QStringLiteral("Letters"));
    });
    QVERIFY(f.unlock(*model));
    QCOMPARE(model->items().size(), 1);
    QCOMPARE(model->folders().size(), 1);
    model->thumbnailCache().setObject(QImage(4, 4, QImage::Format_RGB32), model->items().first().id, 64);
    f.putInPreview(QStringLiteral("note.txt"));

    QSignalSpy items(model.get(), &VaultViewModel::itemsChanged);
    model->lock();
    QCOMPARE(model->phase(), Phase::locked);
    QVERIFY(model->items().isEmpty());
    QVERIFY(model->contentMatches().isEmpty());
    QCOMPARE(items.count(), 1);
    QCOMPARE(model->thumbnailCache().count(), 0);
    QVERIFY(!QFileInfo::exists(f.previewFolder()));
    QCOMPARE(model->configuration().autoLockSeconds, 45);
    // Folder names and counts stay until the next refresh.
    QCOMPARE(model->folders().size(), 1);
    QVERIFY(!model->isVaultOpen());
}

void TestVaultViewModel::autoLockLocksWhenIdleAndDefersWhileBusy() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    QVERIFY(f.timer->isActive());
    f.timer->fire();
    QTRY_COMPARE(model->phase(), Phase::locked);

    QVERIFY(f.unlock(*model));
    model->beginBusy();
    model->beginBusy(); // two operations overlap
    f.timer->fire();
    ModelFixture::settle();
    QCOMPARE(model->phase(), Phase::unlocked);
    model->endBusy();
    QCOMPARE(model->phase(), Phase::unlocked); // the other still runs
    QVERIFY(model->busy());
    model->endBusy();
    QCOMPARE(model->phase(), Phase::locked);
    QVERIFY(!model->busy());

    // Fired while not unlocked: nothing.
    f.timer->armedSeconds = 5;
    f.timer->fire();
    ModelFixture::settle();
    QCOMPARE(model->phase(), Phase::locked);
}

void TestVaultViewModel::autoLockIsArmedOnlyWithAPositiveInterval() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    VaultConfiguration configuration = model->configuration();
    configuration.autoLockSeconds = 0;
    QVERIFY(ModelFixture::finished(model->saveConfiguration(configuration)));
    model->scheduleAutoLock();
    QVERIFY(!f.timer->isActive());
    configuration.autoLockSeconds = std::numeric_limits<std::int64_t>::max();
    QVERIFY(ModelFixture::finished(model->saveConfiguration(configuration)));
    model->scheduleAutoLock();
    QCOMPARE(*f.timer->armedSeconds, std::numeric_limits<std::int64_t>::max());
}

void TestVaultViewModel::platformEventsObeyTheirSettings_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("setting");
    QTest::addColumn<bool>("locks");
    QTest::newRow("focus lost, lock on focus loss") << "focus" << true << true;
    QTest::newRow("focus lost, no lock on focus loss") << "focus" << false << false;
    QTest::newRow("hidden, lock on background") << "hide" << true << true;
    QTest::newRow("hidden, no lock on background") << "hide" << false << false;
    QTest::newRow("screen locked") << "screen" << false << true;
    QTest::newRow("sleep") << "sleep" << false << true;
}

void TestVaultViewModel::platformEventsObeyTheirSettings() {
    QFETCH(QString, event);
    QFETCH(bool, setting);
    QFETCH(bool, locks);
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    VaultConfiguration configuration = model->configuration();
    configuration.lockOnFocusLoss = setting;
    configuration.lockOnBackground = setting;
    QVERIFY(ModelFixture::finished(model->saveConfiguration(configuration)));
    // Also in the middle of an operation.
    model->beginBusy();
    if (event == u"focus")
        f.events->loseFocus();
    else if (event == u"hide")
        f.events->hide();
    else if (event == u"screen")
        f.events->lockScreen();
    else
        f.events->sleep();
    // The lock comes on a later turn of the main loop.
    QCOMPARE(model->phase(), Phase::unlocked);
    ModelFixture::settle();
    QCOMPARE(model->phase(), locks ? Phase::locked : Phase::unlocked);
    model->endBusy();
}

void TestVaultViewModel::sleepIsAllowedOnceTheVaultIsLocked() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    f.holdQueue();
    f.events->sleep();
    QTRY_COMPARE(model->phase(), Phase::locked);
    // The vault's own lock waits on the queue, and so does the computer.
    QTest::qWait(50);
    QCOMPARE(f.events->sleepAllowed, 0);
    f.releaseQueue();
    QTRY_COMPARE(f.events->sleepAllowed, 1);
    // While locked, sleep locks nothing but is still let through.
    f.events->sleep();
    QTRY_COMPARE(f.events->sleepAllowed, 2);
}

void TestVaultViewModel::lockDuringUnlockIsHonouredWhenItEnds() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    model->lock();
    f.holdQueue();
    QFuture<void> unlocking = model->unlock(f.passphrase, std::nullopt, true);
    QVERIFY(model->busy());
    f.events->lockScreen();
    ModelFixture::settle();
    f.releaseQueue();
    QVERIFY(ModelFixture::finished(unlocking));
    QCOMPARE(model->phase(), Phase::locked);
    QVERIFY(!model->isVaultOpen());
    QVERIFY(model->items().isEmpty());
    QVERIFY(!model->busy());
    // The next unlock is an ordinary one.
    QVERIFY(f.unlock(*model));
}

void TestVaultViewModel::lockDuringCreateKeepsTheRecoveryKeyForTheNextUnlock() {
    ModelFixture f;
    auto model = f.makeModel();
    f.holdQueue();
    QFuture<void> creating = model->createVault(f.passphrase, StorageModel::perFile);
    f.events->sleep();
    ModelFixture::settle();
    f.releaseQueue();
    QVERIFY(ModelFixture::finished(creating));
    QCOMPARE(model->phase(), Phase::locked);
    QVERIFY(!model->recoveryKeyToPresent().has_value());

    QVERIFY(f.unlock(*model));
    QVERIFY(model->recoveryKeyToPresent().has_value());
    QCOMPARE(model->recoveryKeyToPresent()->reason, RecoveryKeyPresentation::Reason::created);
    // A lock takes it off the screen again, until the next unlock.
    const RecoveryKey key = model->recoveryKeyToPresent()->key;
    model->lock();
    QVERIFY(!model->recoveryKeyToPresent().has_value());
    // It is the vault's own key: without the device factor it opens the recovery slot.
    QVERIFY(ModelFixture::finished(f.queue->run([] {})));
    std::unique_ptr<Vault> vault = Vault::open(f.vaultFolder(), std::make_shared<SoftwareKeyCustodian>());
    vault->unlock(f.passphrase, key, QStringLiteral("test"));
    QVERIFY(vault->usedRecoverySlot());
    vault->lock();
}

void TestVaultViewModel::resultAfterLockIsDroppedAndItsFileDeleted() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    model->lock();
    f.withEngine([&](Vault& vault) { f.importText(vault, QStringLiteral("secret.txt"), "plaintext"); });
    QVERIFY(f.unlock(*model));

    // The normal path leaves a copy in the preview folder.
    QFuture<std::optional<QString>> copy = model->temporaryFile(model->items().first());
    QVERIFY(ModelFixture::finished(copy));
    QVERIFY(copy.result().has_value());
    QCOMPARE(TestSupport::readFile(*copy.result()), QByteArray("plaintext"));
    QCOMPARE(QFileInfo(*copy.result()).path(), f.previewFolder());
    QVERIFY(isPrivateFolder(f.previewFolder()));

    // A preview folder that others could enter is made private before anything is decrypted into it.
    model->clearPreviewFolder();
    QDir().mkpath(f.previewFolder());
    ::chmod(QFile::encodeName(f.previewFolder()).constData(), 0755);
    QVERIFY(ModelFixture::finished(model->temporaryFile(model->items().first())));
    QVERIFY(isPrivateFolder(f.previewFolder()));

    // A copy that is made after the lock is deleted, and the lock shows no error for it.
    f.holdQueue();
    QFuture<std::optional<QString>> late = model->temporaryFile(model->items().first());
    model->lock();
    // Something recreates the preview folder before the decryption runs.
    QDir().mkpath(f.previewFolder());
    f.releaseQueue();
    QVERIFY(ModelFixture::finished(late));
    QVERIFY(!late.result().has_value());
    QVERIFY(QDir(f.previewFolder()).isEmpty());
    QVERIFY(!model->errorMessage().has_value());
}

void TestVaultViewModel::terminationWaitsForQueuedWorkAndLocks() {
    ModelFixture f;
    auto model =
        f.makeUnlocked([&](Vault& vault) { f.importText(vault, QStringLiteral("open.txt"), "plaintext"); });
    QVERIFY(model);
    f.putInPreview(QStringLiteral("shown.txt"));
    // A preview copy still queued when the quit comes runs while the quit waits for the queue (the gate in
    // front of it opens once the quit has begun) and stops at the vault's stop flag. The job after it counts
    // what the folder then holds.
    f.holdQueue();
    model->temporaryFile(model->items().first());
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto copies = std::make_shared<std::atomic<qsizetype>>(0);
    f.queue->run([finished, copies, folder = f.previewFolder()] {
        copies->store(QDir(folder).entryList(QDir::Files).size());
        finished->store(true);
    });
    connect(
        model.get(), &VaultViewModel::phaseChanged, model.get(), [&] { f.releaseQueue(); },
        Qt::DirectConnection);
    f.events->terminate();
    // Returned only after the queued work and the vault's lock had run, and then emptied the preview folder.
    QVERIFY(finished->load());
    QCOMPARE(copies->load(), 1); // the viewer's: the queued copy was never made
    QCOMPARE(model->phase(), Phase::locked);
    QVERIFY(model->items().isEmpty());
    QVERIFY(!QFileInfo::exists(f.previewFolder()));
    QVERIFY(f.queue->isStopped());
    QFuture<void> refused = f.queue->run([] {});
    QVERIFY_THROWS_EXCEPTION(WorkQueue::Stopped, refused.waitForFinished());
    // The vault is whole and opens again.
    std::unique_ptr<Vault> vault = Vault::open(f.vaultFolder(), f.environment.makeCustodian());
    vault->unlock(f.passphrase, std::nullopt, QStringLiteral("test"));
    vault->lock();
}

void TestVaultViewModel::configurationSavesLandInCallOrder() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    f.holdQueue();
    VaultConfiguration first = model->configuration();
    first.contentSearchEnabled = false;
    model->persistConfiguration(first);
    QCOMPARE(model->configuration().contentSearchEnabled, false); // published at once
    VaultConfiguration second = model->configuration();
    second.imageTextSearchEnabled = true;
    QFuture<void> saved = model->saveConfiguration(second);
    // Written into the vault open at the call, though a lock comes before the writes run.
    model->lock();
    f.releaseQueue();
    QVERIFY(ModelFixture::finished(saved));
    QVERIFY(ModelFixture::finished(f.queue->run([] {})));
    const VaultConfiguration stored = VaultConfiguration::fromJsonData(
        TestSupport::readFile(f.vaultFolder() + QStringLiteral("/config.json")));
    QCOMPARE(stored.contentSearchEnabled, false);
    QCOMPARE(stored.imageTextSearchEnabled, true);

    // Without an open vault nothing is published or written.
    VaultConfiguration third = model->configuration();
    third.autoLockSeconds = 7;
    model->persistConfiguration(third);
    QVERIFY(ModelFixture::finished(model->saveConfiguration(third)));
    QVERIFY(model->configuration().autoLockSeconds != 7);
}

void TestVaultViewModel::persistFailureIsPresentedSaveFailureIsNot() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    // The configuration file's folder cannot take a new file.
    FileOps::setFaultHook([](FileOps::Step step, const QString& path) {
        return step == FileOps::Step::Open && path.contains(u"config") ? ENOSPC : 0;
    });
    VaultConfiguration changed = model->configuration();
    changed.autoLockSeconds = 99;
    QVERIFY(ModelFixture::finished(model->saveConfiguration(changed)));
    QVERIFY(!model->errorMessage().has_value());
    QCOMPARE(model->configuration().autoLockSeconds, 99);
    changed.autoLockSeconds = 98;
    model->persistConfiguration(changed);
    QTRY_VERIFY(model->errorMessage().has_value());
    QCOMPARE(model->configuration().autoLockSeconds, 98);
    FileOps::setFaultHook({});
}

void TestVaultViewModel::refreshSortsAndCounts() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    model->lock();
    f.withEngine([&](Vault& vault) {
        for (const char* name : {"b.txt", "a.txt", "A.txt"}) {
            VaultItem item = f.importText(vault, QString::fromLatin1(name), QByteArray(name) + "!");
            // b: work; a: work, Travel; A: work, apple
            item.tags = QStringList{QStringLiteral("work")};
            if (name[0] == 'a')
                item.tags << QStringLiteral("Travel");
            else if (name[0] == 'A')
                item.tags << QStringLiteral("apple");
            vault.updateItem(item);
        }
    });
    QVERIFY(f.unlock(*model));
    model->setSortOrder(VaultViewModel::SortOrder::nameAZ);
    QVERIFY(ModelFixture::finished(model->refresh()));
    QStringList names;
    for (const VaultItem& item : model->items())
        names << item.originalName;
    QCOMPARE(names, (QStringList{QStringLiteral("a.txt"), QStringLiteral("A.txt"), QStringLiteral("b.txt")}));
    QCOMPARE(model->tagCounts().value(QStringLiteral("work")), 3);
    QCOMPARE(model->tagCounts().value(QStringLiteral("apple")), 1);
    QCOMPARE(model->allTags(),
             (QStringList{QStringLiteral("apple"), QStringLiteral("Travel"), QStringLiteral("work")}));
    QCOMPARE(model->categoryCounts().value(MediaCategory::document), 3);
    // The choice is saved with the vault and adopted at the next unlock.
    QTRY_COMPARE(VaultConfiguration::fromJsonData(
                     TestSupport::readFile(f.vaultFolder() + QStringLiteral("/config.json")))
                     .listSortOrder,
                 std::optional<QString>(QStringLiteral("nameAZ")));
}

void TestVaultViewModel::eraseRunsOnTheQueueAndClearsQuickUnlock() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    QVERIFY(f.environment.quickUnlockStore->storeQuickUnlockPassphrase(f.passphrase));
    f.holdQueue();
    QFuture<void> erasing = model->eraseVault();
    // Nothing touches the vault on the main thread while the queue is busy.
    QCOMPARE(model->phase(), Phase::unlocked);
    f.releaseQueue();
    QVERIFY(ModelFixture::finished(erasing));
    QCOMPARE(model->phase(), Phase::needsSetup);
    QVERIFY(!QFileInfo::exists(f.vaultFolder()));
    QVERIFY(!f.environment.quickUnlockStore->hasQuickUnlockPassphrase());
    QVERIFY(!f.environment.defaults->contains(UserDefaults::lastTypedUnlockKey()));
    QVERIFY(!f.timer->isActive());
}

void TestVaultViewModel::backupReminderOncePerRun() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    QVERIFY(!model->notice().has_value()); // an empty vault needs no reminder
    model->lock();
    f.withEngine([&](Vault& vault) { f.importText(vault, QStringLiteral("one.txt"), "1"); });
    QVERIFY(f.unlock(*model));
    QVERIFY(model->notice().has_value());
    QVERIFY(model->notice()->startsWith(QStringLiteral("This vault has never been backed up.")));
    model->setNotice(std::nullopt);
    model->lock();
    QVERIFY(f.unlock(*model));
    QVERIFY(!model->notice().has_value());
}

void TestVaultViewModel::secureHardwareIsAskedOnTheWorkQueue() {
    // Hardware that notes where it is asked: the first question may wait for a TPM.
    class WatchedHardware : public SimulatedHardwareKeyAgreement {
    public:
        explicit WatchedHardware(std::shared_ptr<WorkQueue> queue) : queue_(std::move(queue)) {}
        bool isAvailable() const override {
            ++asked;
            if (!queue_->isWorkerThread())
                askedOffTheQueue = true;
            return true;
        }
        mutable std::atomic<int> asked{0};
        mutable std::atomic<bool> askedOffTheQueue{false};

    private:
        std::shared_ptr<WorkQueue> queue_;
    };
    ModelFixture f;
    auto hardware = std::make_shared<WatchedHardware>(f.queue);
    f.environment.hardware = hardware;
    f.holdQueue();
    auto model = f.makeModel();
    QSignalSpy published(model.get(), &VaultViewModel::secureHardwareAvailableChanged);
    ModelFixture::settle();
    QVERIFY(!model->secureHardwareAvailable());
    f.releaseQueue();
    QTRY_VERIFY(model->secureHardwareAvailable());
    QCOMPARE(published.count(), 1);
    QCOMPARE(hardware->asked.load(), 1);
    QVERIFY(!hardware->askedOffTheQueue);
}

QTEST_GUILESS_MAIN(TestVaultViewModel)
#include "tst_vaultviewmodel.moc"
