// The model's vault life cycle against the real engine: the recovery key when the device factor is lost,
// quick unlock and its expiry, restoring and replacing from an encrypted backup, destroying and erasing, and
// the backup reminder.

#include "ModelFixture.h"

#include "Platform/FileOps.h"

#include <QProcess>

using Phase = VaultViewModel::Phase;

namespace {

// Seconds in a day, as a double so that fractions of a day work: 30 + 1.0 / kDay days is 30 days
// and one second.
constexpr double kDay = 86400;

// Reads the file from disk without going through the model, so a test can check what was really
// stored instead of what the model believes.
QByteArray storedAt(const ModelFixture& f, const QString& name) {
    return TestSupport::readFile(f.vaultFolder() + u'/' + name);
}

// A vault with two items and an encrypted backup of it; the model is left locked.
QString vaultWithBackup(ModelFixture& f, VaultViewModel& model, const QString& backupPassphrase) {
    // Failures are reported by an empty path, because QVERIFY expands to a plain return and does
    // not fit a function that returns a value. Callers therefore check the path before they go on.
    if (!f.createUnlocked(model))
        return {};
    // The items are imported through the engine while the model is locked. The unlock that follows
    // is what lets the model pick them up before it exports.
    model.lock();
    f.withEngine([&](Vault& vault) {
        f.importText(vault, QStringLiteral("one.txt"), "one");
        f.importText(vault, QStringLiteral("two.txt"), "two");
    });
    if (!f.unlock(model))
        return {};
    const QString backup = f.scratch.filePath(QStringLiteral("vault.vaultbackup"));
    // The export runs asynchronously. Its result is read only after the wait has succeeded, since
    // QFuture::result() would otherwise block until there is one.
    QFuture<bool> exported = model.exportBackup(backup, backupPassphrase);
    if (!ModelFixture::finished(exported) || !exported.result())
        return {};
    model.lock();
    return backup;
}

// Sorted, so that comparisons do not depend on the order in which the model lists its items.
QStringList itemNames(const VaultViewModel& model) {
    QStringList names;
    for (const VaultItem& item : model.items())
        names << item.originalName;
    names.sort();
    return names;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// test of the same name. Each test builds its own ModelFixture, so vault, settings and clock do
// not carry over from one test or row to the next.
class TestLifecycleOperations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recoveryKeyOpensAVaultWhoseDeviceFactorIsLost_data();
    void recoveryKeyOpensAVaultWhoseDeviceFactorIsLost();
    void quickUnlock_data();
    void quickUnlock();
    void restoreAtSetUpPresentsTheNewKey();
    void replaceWithAFailingBackupLeavesTheVaultUntouched_data();
    void replaceWithAFailingBackupLeavesTheVaultUntouched();
    void replaceOpensTheBackupAndForgetsQuickUnlock();
    void replaceThatFailsOnceTheVaultIsGoneForgetsQuickUnlock();
    void busyRefusesTheGuardedOperations();
    void destroyAndEraseEndInSetUp_data();
    void destroyAndEraseEndInSetUp();
    void eraseThatFailsShowsTheErrorAndLocks_data();
    void eraseThatFailsShowsTheErrorAndLocks();
    void backupReminder_data();
    void backupReminder();
    void newVaultHasNeverBeenBackedUp();
    void expiredTrashGoesOnceTheLibraryIsShown();
};

void TestLifecycleOperations::recoveryKeyOpensAVaultWhoseDeviceFactorIsLost_data() {
    QTest::addColumn<bool>("secureHardware");
    QTest::addColumn<QString>("notice");
    QTest::newRow("secure hardware, other fingers enrolled: enrolled again")
        << true
        << "Opened with your recovery key. This computer has been enrolled again, so Fingerprint will work "
           "as "
           "before from now on.";
    // A lost stored factor reads as a failed authentication, which the engine's re-enrolment does not get
    // past: the key stays needed, and the notice says so.
    QTest::newRow("stored factor gone: not enrolled again")
        << false
        << "Opened with your recovery key, but this computer could not be enrolled again \u2014 you will "
           "need "
           "the key next time too. Try unlocking once more, and check that Fingerprint is set up on this "
           "computer.";
}

// Loses the device factor in one of two ways, then unlocks three times: with the passphrase alone,
// which must fail and ask for the key; with passphrase and key, which must open; and with the
// passphrase alone again, which shows whether the computer was really enrolled again as the notice
// claims.
void TestLifecycleOperations::recoveryKeyOpensAVaultWhoseDeviceFactorIsLost() {
    QFETCH(bool, secureHardware);
    QFETCH(QString, notice);
    ModelFixture f;
    if (secureHardware)
        f.useSecureHardware();
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    // The key has to be copied here: dismissing it empties the presentation, and the unlock
    // further down needs it.
    const RecoveryKey key = model->recoveryKeyToPresent()->key;
    model->dismissRecoveryKey();
    QVERIFY(!model->recoveryKeyToPresent().has_value());
    model->lock();
    // An item that was never backed up: the reminder is due at the unlock below.
    f.withEngine([&](Vault& vault) { f.importText(vault, QStringLiteral("one.txt"), "one"); });

    // With secure hardware the set of enrolled biometrics changes; without it the stored factor's
    // file is deleted. Both happen while the model is locked, so the next unlock is the first to
    // meet the loss.
    if (secureHardware)
        f.hardware->changeEnrolledBiometrics();
    else
        QFile::remove(f.scratch.filePath(QStringLiteral("custodian.json")));
    // The passphrase is right, yet it is not enough. The model must stay locked, remember that it
    // needs the key and say so, instead of reporting a wrong passphrase.
    QVERIFY(ModelFixture::finished(model->unlock(f.passphrase, std::nullopt, true)));
    QCOMPARE(model->phase(), Phase::locked);
    QVERIFY(model->needsRecoveryKey());
    QCOMPARE(*model->errorMessage(), VaultError(VaultError::Case::recoveryKeyRequired).errorDescription());

    QVERIFY(ModelFixture::finished(model->unlock(f.passphrase, key, true)));
    QCOMPARE(model->phase(), Phase::unlocked);
    QVERIFY(!model->needsRecoveryKey());
    // The recovery text takes the place of the reminder, which is not given later in the run either.
    QCOMPARE(*model->notice(), notice);
    // Enrolled again, the passphrase alone opens the vault; otherwise the key is asked for again.
    model->setNotice(std::nullopt);
    model->lock();
    QVERIFY(ModelFixture::finished(model->unlock(f.passphrase, std::nullopt, true)));
    QCOMPARE(model->phase(), secureHardware ? Phase::unlocked : Phase::locked);
    // The notice was cleared before this unlock, so one found here would be the backup reminder
    // arriving late.
    if (secureHardware)
        QVERIFY(!model->notice().has_value());
}

void TestLifecycleOperations::quickUnlock_data() {
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("expiryHours");
    QTest::addColumn<double>("typedSecondsAgo"); // negative: none recorded
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<bool>("unlocks");
    QTest::addColumn<bool>("expired");
    // With nothing stored the quick unlock simply returns false. That is neither an expiry nor an
    // error, although a typed unlock was recorded ten seconds ago.
    QTest::newRow("quick unlock off") << false << 0 << 10.0 << false << false << false;
    QTest::newRow("no expiry, no typed unlock recorded") << true << 0 << -1.0 << false << true << false;
    // One hour is 3600 seconds. At 3599 the quick unlock still works and at 3600 it has expired,
    // so the limit itself counts as expired.
    QTest::newRow("within the expiry") << true << 1 << 3599.0 << false << true << false;
    QTest::newRow("exactly at the expiry") << true << 1 << 3600.0 << false << false << true;
    // Without a recorded typed unlock there is nothing to measure the hour from, and the quick
    // unlock counts as expired. With an expiry of 0, as in the second row, the missing record does
    // not matter.
    QTest::newRow("an expiry and no typed unlock recorded") << true << 1 << -1.0 << false << false << true;
    QTest::newRow("biometric check cancelled") << true << 0 << 10.0 << true << false << false;
}

// Prepares the stored passphrase, the expiry, the last typed unlock and the biometric answer, and
// only then makes the model under test, so that it starts out from these conditions.
void TestLifecycleOperations::quickUnlock() {
    QFETCH(bool, stored);
    QFETCH(int, expiryHours);
    QFETCH(double, typedSecondsAgo);
    QFETCH(bool, cancelled);
    QFETCH(bool, unlocks);
    QFETCH(bool, expired);
    ModelFixture f;
    {
        // This model only creates the vault. It is gone at the end of the block, and the quick
        // unlock is tried on a fresh model, as after a restart of the application.
        auto creator = f.makeModel();
        QVERIFY(f.createUnlocked(*creator));
        creator->lock();
    }
    if (stored)
        QVERIFY(f.environment.quickUnlockStore->storeQuickUnlockPassphrase(f.passphrase));
    f.environment.defaults->setQuickUnlockExpiryHours(expiryHours);
    if (typedSecondsAgo < 0)
        f.environment.defaults->removeLastTypedUnlock();
    else
        f.environment.defaults->setLastTypedUnlock(*f.clockSeconds - typedSecondsAgo);
    // Read back from the settings instead of computed, so the comparison at the end also works for
    // rows where no typed unlock is recorded.
    const double lastTyped = f.environment.defaults->lastTypedUnlock();
    if (cancelled)
        f.biometrics->setAnswer(Biometrics::Outcome::cancelled);
    auto model = f.makeModel();

    QFuture<bool> result = model->quickUnlock();
    QVERIFY(ModelFixture::finished(result));
    QCOMPARE(result.result(), unlocks);
    QCOMPARE(model->phase(), unlocks ? Phase::unlocked : Phase::locked);
    QCOMPARE(model->quickUnlockExpired(), expired);
    // Holds for the refused rows too: a quick unlock that is off, expired or cancelled leaves the
    // vault locked without an error message.
    QVERIFY(!model->errorMessage().has_value());
    // The biometric check runs only once the other conditions hold, and is told why.
    QCOMPARE(f.biometrics->evaluations, stored && !expired ? 1 : 0);
    if (f.biometrics->evaluations)
        QCOMPARE(f.biometrics->lastReason, QStringLiteral("Unlock your vault"));
    // A quick unlock is no typed unlock: the expiry keeps counting from the last one.
    QCOMPARE(f.environment.defaults->lastTypedUnlock(), lastTyped);
}

// Makes a backup, erases the vault it came from and restores it through a new model that starts in
// set-up. The restored vault must have the old items but a recovery key of its own.
void TestLifecycleOperations::restoreAtSetUpPresentsTheNewKey() {
    ModelFixture f;
    QString backup;
    std::optional<RecoveryKey> oldKey;
    {
        auto original = f.makeModel();
        backup = vaultWithBackup(f, *original, QStringLiteral("backup passphrase"));
        QVERIFY(!backup.isEmpty());
        // The key is still there to read because nothing has dismissed it; locking the model in
        // vaultWithBackup does not take it away.
        oldKey = original->recoveryKeyToPresent()->key;
        QVERIFY(ModelFixture::finished(original->eraseVault()));
    }
    auto model = f.makeModel();
    QCOMPARE(model->phase(), Phase::needsSetup);
    QFuture<bool> restored = model->restoreBackup(backup, QStringLiteral("backup passphrase"));
    // Checked before the event loop gets to run: the model has to be busy as soon as the call
    // returns, so that a second operation cannot slip in.
    QVERIFY(model->busy());
    QVERIFY(ModelFixture::finished(restored));
    QVERIFY(restored.result());
    QCOMPARE(model->phase(), Phase::unlocked);
    QVERIFY(!model->busy());
    QCOMPARE(itemNames(*model), (QStringList{QStringLiteral("one.txt"), QStringLiteral("two.txt")}));
    QVERIFY(model->recoveryKeyToPresent().has_value());
    QCOMPARE(model->recoveryKeyToPresent()->reason, RecoveryKeyPresentation::Reason::created);
    QVERIFY(!(model->recoveryKeyToPresent()->key == *oldKey));
    QVERIFY(f.timer->isActive());
    // The restored vault opens on this computer with the passphrase of the backup.
    model->lock();
    // The fixture's passphrase is switched to that of the backup, so that its unlock helper uses
    // the one the restored vault was given.
    f.passphrase = QStringLiteral("backup passphrase");
    QVERIFY(f.unlock(*model));
}

void TestLifecycleOperations::replaceWithAFailingBackupLeavesTheVaultUntouched_data() {
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<QString>("passphrase");
    QTest::newRow("wrong backup passphrase") << false << "not the backup passphrase";
    QTest::newRow("damaged backup") << true << "backup passphrase";
}

// Both rows must fail before the existing vault is touched. The test compares the stored header
// byte for byte, then opens the vault with its own passphrase and looks for the two items.
void TestLifecycleOperations::replaceWithAFailingBackupLeavesTheVaultUntouched() {
    QFETCH(bool, damaged);
    QFETCH(QString, passphrase);
    ModelFixture f;
    auto model = f.makeModel();
    const QString backup = vaultWithBackup(f, *model, QStringLiteral("backup passphrase"));
    QVERIFY(!backup.isEmpty());
    if (damaged) {
        // A byte near the end: only a check of the whole backup finds it.
        QByteArray bytes = TestSupport::readFile(backup);
        // XOR with a value other than zero changes the byte whatever it was, for example 0x00 to
        // 0x5a, and the length of the backup stays the same.
        bytes[bytes.size() - 40] = char(bytes[bytes.size() - 40] ^ 0x5a);
        TestSupport::writeFile(backup, bytes);
    }
    // Taken before the replace, as the reference for the comparison after it.
    const QByteArray header = storedAt(f, QStringLiteral("header.json"));
    QFuture<bool> replaced = model->replaceWithBackup(backup, passphrase);
    QVERIFY(ModelFixture::finished(replaced));
    QVERIFY(!replaced.result());
    QVERIFY(model->errorMessage().has_value());
    QCOMPARE(model->phase(), Phase::locked);
    QVERIFY(!model->busy());
    QCOMPARE(storedAt(f, QStringLiteral("header.json")), header);
    QVERIFY(f.unlock(*model));
    QCOMPARE(itemNames(*model), (QStringList{QStringLiteral("one.txt"), QStringLiteral("two.txt")}));
}

void TestLifecycleOperations::replaceOpensTheBackupAndForgetsQuickUnlock() {
    ModelFixture f;
    auto model = f.makeModel();
    const QString backup = vaultWithBackup(f, *model, QStringLiteral("backup passphrase"));
    QVERIFY(!backup.isEmpty());
    // The vault moves on after its backup; the replace brings back the backed-up state.
    f.withEngine([&](Vault& vault) { f.importText(vault, QStringLiteral("later.txt"), "later"); });
    QVERIFY(f.environment.quickUnlockStore->storeQuickUnlockPassphrase(f.passphrase));
    // Made after the passphrase was stored, so this model starts with quick unlock enabled and the
    // test can see the replace switch it off.
    auto fresh = f.makeModel();
    QVERIFY(fresh->quickUnlockEnabled());
    // Set by hand, so that the check below proves the replace clears it; a need for the old
    // vault's key means nothing for the new vault.
    fresh->setNeedsRecoveryKey(true);

    QFuture<bool> replaced = fresh->replaceWithBackup(backup, QStringLiteral("backup passphrase"));
    QVERIFY(ModelFixture::finished(replaced));
    QVERIFY(replaced.result());
    QCOMPARE(fresh->phase(), Phase::unlocked);
    // later.txt was imported after the backup and must be gone.
    QCOMPARE(itemNames(*fresh), (QStringList{QStringLiteral("one.txt"), QStringLiteral("two.txt")}));
    QVERIFY(!fresh->quickUnlockEnabled());
    // The stored passphrase belonged to the replaced vault. It has to leave the store as well as
    // the model's state, or a later model would offer quick unlock with it.
    QVERIFY(!f.environment.quickUnlockStore->hasQuickUnlockPassphrase());
    QVERIFY(!f.environment.defaults->contains(UserDefaults::lastTypedUnlockKey()));
    QVERIFY(!fresh->needsRecoveryKey());
    QCOMPARE(fresh->recoveryKeyToPresent()->reason, RecoveryKeyPresentation::Reason::created);
}

// Covers the gap in a replace between removing the old vault and finishing the new one. Even
// though the operation fails there, the quick unlock data of the vanished vault must go.
void TestLifecycleOperations::replaceThatFailsOnceTheVaultIsGoneForgetsQuickUnlock() {
    ModelFixture f;
    auto model = f.makeModel();
    const QString backup = vaultWithBackup(f, *model, QStringLiteral("backup passphrase"));
    QVERIFY(!backup.isEmpty());
    QVERIFY(f.environment.quickUnlockStore->storeQuickUnlockPassphrase(f.passphrase));
    auto fresh = f.makeModel();
    QVERIFY(fresh->quickUnlockEnabled());

    // The backup checks out and the old vault goes; then writing the new one fails.
    FileOps::setFaultHook([](FileOps::Step step, const QString& path) {
        // Returning an error number makes that step fail, and 0 lets it proceed. Only the rename
        // for header.json is hit, so the earlier steps run normally.
        return step == FileOps::Step::Rename && path.endsWith(u"/header.json") ? EIO : 0;
    });
    QFuture<bool> replaced = fresh->replaceWithBackup(backup, QStringLiteral("backup passphrase"));
    // The outcome is kept in a variable because a failing QVERIFY returns at once. The hook must
    // be cleared first, or it would stay set and break the tests that follow; and it may be
    // cleared only after the wait, since the replace needs to run into it.
    const bool ended = ModelFixture::finished(replaced);
    FileOps::setFaultHook({});
    QVERIFY(ended);
    QVERIFY(!replaced.result());
    QVERIFY(fresh->errorMessage().has_value());
    // Confirms that the failure came late enough: the old vault is gone and no new one has taken
    // its place.
    QVERIFY(!Vault::exists(f.vaultFolder()));
    QVERIFY(!fresh->quickUnlockEnabled());
    QVERIFY(!f.environment.quickUnlockStore->hasQuickUnlockPassphrase());
    QVERIFY(!f.environment.defaults->contains(UserDefaults::lastTypedUnlockKey()));
}

// Holds the model busy by hand and calls each guarded operation. They must return at once, without
// error message, biometric check or change to the vault folder.
void TestLifecycleOperations::busyRefusesTheGuardedOperations() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    model->lock();
    QVERIFY(f.environment.quickUnlockStore->storeQuickUnlockPassphrase(f.passphrase));
    // Made after the passphrase was stored, so the quick unlock is refused because the model is
    // busy and not because it is switched off.
    auto locked = f.makeModel();
    locked->beginBusy();
    // No such file is created. Since no error message appears either, the refusal must come before
    // the backup is looked at.
    const QString backup = f.scratch.filePath(QStringLiteral("none.vaultbackup"));
    for (QFuture<bool> refused : {locked->quickUnlock(), locked->restoreBackup(backup, f.passphrase),
                                  locked->replaceWithBackup(backup, f.passphrase)}) {
        QVERIFY(refused.isFinished());
        QVERIFY(!refused.result());
    }
    // This future carries no result, so a refusal shows only in its being finished already and,
    // after settling, in the folder still being there.
    QVERIFY(locked->destroyVault().isFinished());
    QVERIFY(ModelFixture::settle());
    QVERIFY(QFileInfo::exists(f.vaultFolder()));
    QCOMPARE(f.biometrics->evaluations, 0);
    QVERIFY(!locked->errorMessage().has_value());
    locked->endBusy();
}

void TestLifecycleOperations::destroyAndEraseEndInSetUp_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("destroy from the lock screen") << "destroy";
    QTest::newRow("destroy of the open vault") << "destroy open";
    QTest::newRow("erase of the open vault") << "erase";
    QTest::newRow("erase after the vault locked") << "erase locked";
}

// Runs both ways of removing a vault, each with the vault open and locked. They must end in the
// same clean set-up state and differ only in the notice.
void TestLifecycleOperations::destroyAndEraseEndInSetUp() {
    QFETCH(QString, how);
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    // Produces a report on purpose, so that its absence afterwards shows it was cleared.
    QVERIFY(ModelFixture::finished(model->checkIntegrity(false)));
    QVERIFY(model->integrityReport().has_value());
    QVERIFY(f.environment.quickUnlockStore->storeQuickUnlockPassphrase(f.passphrase));
    // "destroy open" and "erase" keep the vault open; "destroy" and "erase locked" lock it first.
    if (!how.endsWith(u"open") && how != u"erase")
        model->lock();
    const bool destroying = how.startsWith(u"destroy");
    QVERIFY(ModelFixture::finished(destroying ? model->destroyVault() : model->eraseVault()));
    // An empty job is sent through the work queue and waited for, so that the checks below do not
    // run ahead of work queued before it.
    QVERIFY(ModelFixture::finished(f.queue->run([] {})));
    QCOMPARE(model->phase(), Phase::needsSetup);
    QVERIFY(!QFileInfo::exists(f.vaultFolder()));
    QVERIFY(!model->errorMessage().has_value());
    QVERIFY(!model->isVaultOpen());
    QVERIFY(!model->integrityReport().has_value());
    QVERIFY(!f.environment.quickUnlockStore->hasQuickUnlockPassphrase());
    QVERIFY(!f.environment.defaults->contains(UserDefaults::lastTypedUnlockKey()));
    QCOMPARE(model->notice(),
             destroying ? std::optional(QStringLiteral("The vault and everything in it has been destroyed."))
                        : std::nullopt);
    // Set-up makes a new vault in its place.
    QVERIFY(f.createUnlocked(*model));
}

void TestLifecycleOperations::eraseThatFailsShowsTheErrorAndLocks_data() {
    QTest::addColumn<bool>("open");
    QTest::newRow("the open vault") << true;
    QTest::newRow("after the vault locked") << false;
}

// Makes the erase fail halfway and checks that the model ends up locked, without items and with an
// error, whether the vault was open or locked at the start.
void TestLifecycleOperations::eraseThatFailsShowsTheErrorAndLocks() {
    QFETCH(bool, open);
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    model->dismissRecoveryKey();
    if (!open)
        model->lock();
    // The container cannot lose its files (even for root): the folder cannot be removed.
    const QString container = f.vaultFolder() + QStringLiteral("/blobs.noindex");
    // An immutable folder refuses the removal of its entries. The exit code is also nonzero when
    // chattr may not set the flag, and negative when it cannot be started, so the test is skipped
    // in those cases too.
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), container}) != 0)
        QSKIP("this file system cannot mark a folder immutable");
    QFuture<void> erasing = model->eraseVault();
    const bool ended = ModelFixture::finished(erasing);
    // Taken off before the first check, because a failing QVERIFY returns and would leave behind a
    // folder that the clean-up cannot remove.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), container});
    QVERIFY(ended);
    // The vault is locked and partly gone: the model holds it no longer, and says why it locked.
    QCOMPARE(model->phase(), Phase::locked);
    QVERIFY(!model->isVaultOpen());
    QVERIFY(model->items().isEmpty());
    QVERIFY(model->errorMessage().has_value());
    QVERIFY2(model->errorMessage()->contains(QStringLiteral("Could not erase vault")),
             qPrintable(*model->errorMessage()));
    // The extra sentence explains a lock the user did not ask for, so it appears only if the vault
    // was open when the erase began.
    QCOMPARE(model->errorMessage()->endsWith(
                 QStringLiteral(" The vault was locked because erasing it did not finish.")),
             open);
}

void TestLifecycleOperations::backupReminder_data() {
    QTest::addColumn<int>("items");
    QTest::addColumn<double>("backupDaysAgo"); // negative: never backed up
    QTest::addColumn<QString>("reminder");
    QTest::newRow("never backed up") << 1 << -1.0 << "This vault has never been backed up.";
    // One second over the limit, 2592001 seconds, brings the reminder; the next row, at exactly
    // 2592000, does not.
    QTest::newRow("backed up just over 30 days ago")
        << 1 << 30 + 1.0 / kDay << "The last backup of this vault is over a month old.";
    QTest::newRow("backed up exactly 30 days ago") << 1 << 30.0 << "";
    QTest::newRow("empty vault, never backed up") << 0 << -1.0 << "";
    // An export in this run holds the reminder back for the rest of the run, even once its date is old.
    QTest::newRow("backed up in this run, over 30 days ago") << 1 << -2.0 << "";
}

// Sets up the age of the backup, adds the items while the model is locked, and then looks at the
// notice after two unlocks: the first may bring the reminder, the second must not.
void TestLifecycleOperations::backupReminder() {
    QFETCH(int, items);
    QFETCH(double, backupDaysAgo);
    QFETCH(QString, reminder);
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    // Zero or more writes a backup date that many days back into the configuration. -1 does
    // nothing, which leaves the vault without a backup. Below -1 a real export is made in this run
    // and the clock then moves 31 days ahead.
    if (backupDaysAgo >= 0) {
        VaultConfiguration configuration = model->configuration();
        configuration.lastBackupAt = Timestamp::fromUnixSeconds(*f.clockSeconds - backupDaysAgo * kDay);
        QVERIFY(ModelFixture::finished(model->saveConfiguration(configuration)));
    } else if (backupDaysAgo < -1) {
        QFuture<bool> exported = model->exportBackup(f.scratch.filePath(QStringLiteral("b.vaultbackup")),
                                                     QStringLiteral("backup passphrase"));
        QVERIFY(ModelFixture::finished(exported) && exported.result());
        *f.clockSeconds += 31 * kDay;
    }
    model->lock();
    // Importing after the backup step means the model first meets these items at the next unlock.
    // With 0 items the loop adds nothing, and a vault without content needs no reminder.
    f.withEngine([&](Vault& vault) {
        for (int i = 0; i < items; ++i)
            f.importText(vault, QStringLiteral("%1.txt").arg(i), QByteArray::number(i));
    });
    QVERIFY(f.unlock(*model));
    if (reminder.isEmpty())
        QVERIFY(!model->notice().has_value());
    else
        QVERIFY2(model->notice().value_or(QString()).startsWith(reminder),
                 qPrintable(model->notice().value_or(QString())));
    // Once per run of the application at most.
    model->setNotice(std::nullopt);
    model->lock();
    QVERIFY(f.unlock(*model));
    QVERIFY(!model->notice().has_value());
}

void TestLifecycleOperations::newVaultHasNeverBeenBackedUp() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    QVERIFY(ModelFixture::finished(
        model->exportBackup(f.scratch.filePath(QStringLiteral("b.vaultbackup")), QStringLiteral("backup"))));
    // Makes sure there was a date to lose; without it the checks after the second set-up would
    // prove nothing.
    QVERIFY(model->configuration().lastBackupAt.has_value());
    QVERIFY(ModelFixture::finished(model->eraseVault()));
    // The settings of the erased vault carry over, but not its backup date.
    QVERIFY(f.createUnlocked(*model));
    QVERIFY(!model->configuration().lastBackupAt.has_value());
    // The stored configuration is checked as well as the model's copy, since a date left on disk
    // would come back at a later start.
    QVERIFY(!VaultConfiguration::fromJsonData(storedAt(f, QStringLiteral("config.json")))
                 .lastBackupAt.has_value());
}

void TestLifecycleOperations::expiredTrashGoesOnceTheLibraryIsShown() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    model->lock();
    // Declared outside the lambda because its id is needed afterwards to find the item's file.
    VaultItem old;
    f.withEngine([&](Vault& vault) {
        old = f.importText(vault, QStringLiteral("old.txt"), "old");
        f.importText(vault, QStringLiteral("kept.txt"), "kept");
        vault.trashItems({old});
    });
    const QString oldBlob =
        f.vaultFolder() + QStringLiteral("/blobs.noindex/") + old.id + QStringLiteral(".vef");
    // Trashing alone keeps the file, so its absence at the end is the work of the purge.
    QVERIFY(QFile::exists(oldBlob));
    // The default retention is 30 days.
    *f.clockSeconds = Timestamp::now().unixSeconds() + 31 * kDay;

    // The clock now stands 31 days ahead, one more than the retention, so the item just trashed is
    // due. kept.txt is as old but not in the trash, and must stay.
    QVERIFY(f.unlock(*model));
    // The purge follows the unlock on the work queue, and the lists are refreshed after it.
    QVERIFY(QTest::qWaitFor([&] { return model->trashedItems().isEmpty(); }, 20000));
    QCOMPARE(itemNames(*model), QStringList{QStringLiteral("kept.txt")});
    QVERIFY(!QFile::exists(oldBlob));
    QVERIFY(!model->errorMessage().has_value());
    model->lock();
    // Opened again through the engine, to show that the purge reached the stored vault and not
    // just the lists of the model.
    f.withEngine([&](Vault& vault) { QVERIFY(vault.trashedItems().isEmpty()); });
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestLifecycleOperations)
#include "tst_lifecycleoperations.moc"
