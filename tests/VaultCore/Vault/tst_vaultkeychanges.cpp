/*
 * Changes the passphrase, the recovery mode and the device factor of a vault and looks at what
 * header.json holds afterwards. The stored header is read from disk, and its recovery slot is
 * tried with old and new secrets, so the tests do not rest on what the vault object says of
 * itself. Changes that fail, through a wrong passphrase or a failed write, must leave the file,
 * the object's header and its unsaved recovery key as they were. A final test covers the layout of
 * the stored configuration.
 */
#include "Crypto/SymmetricCrypto.h"
#include "Keys/FileThrottleStore.h"
#include "Keys/SoftwareKeyCustodian.h"
#include "Keys/UnlockThrottle.h"
#include "Platform/FileOps.h"
#include "VaultTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

using Case = VaultError::Case;

namespace {

const QString unlockReason = u"Unlock your vault"_qs;
const QString wrongPassphrase = u"not the passphrase"_qs;

// The raw bytes, for tests that nothing was written: they would reveal a rewrite even if the
// parsed headers compared equal.
QByteArray headerBytes(const VaultFixture& f) {
    return TestSupport::readFile(f.inRoot(u"header.json"_qs));
}

VaultHeader storedHeader(const VaultFixture& f) {
    return VaultHeader::fromSerialized(headerBytes(f));
}

// Whether the header's recovery slot opens with the passphrase and the recovery key (none: passphrase alone).
bool recoverySlotOpens(const VaultHeader& header, const QString& passphrase,
                       const std::optional<RecoveryKey>& recoveryKey) {
    // A header without a recovery slot counts as one that does not open, and the optionals may be
    // dereferenced below.
    if (!header.recoverySalt || !header.recoveryWrappedDEK)
        return false;
    // The slot's key depends on the passphrase, the recovery key and the salts and iteration count
    // in the same header, so a slot can be tried only with the header it was stored in.
    const SymmetricKey slotKey = VaultKeyManager::recoverySlotKey(
        passphrase, header.kdfSalt, header.kdfIterations, *header.recoverySalt, recoveryKey);
    // Opening a secret with the wrong key fails with a VaultError, which is the answer "no" here.
    // Exceptions of other types pass through and fail the test.
    try {
        (void)SymmetricCrypto::openSecret(*header.recoveryWrappedDEK, slotKey);
        return true;
    } catch (const VaultError&) {
        return false;
    }
}

// The software custodian's file has one entry at its top level for each enrolment, so the keys
// tell which enrolments exist.
QStringList storedTags(const QString& storePath) {
    return QJsonDocument::fromJson(TestSupport::readFile(storePath)).object().keys();
}

// Lets a data row choose the operation. The two modes in the middle both go through
// setRecoveryMode and differ in whether a new recovery key is issued.
enum class KeyChange { passphrase, recoveryKeyMode, passphraseMode, deviceFactor };

} // namespace

class VaultKeyChangesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void changePassphrase_data();
    void changePassphrase();
    void wrongPassphraseChangesNothing_data();
    void wrongPassphraseChangesNothing();
    void unaidedRecoveryCountsGraphemeClusters_data();
    void unaidedRecoveryCountsGraphemeClusters();
    void newRecoveryKeyRetiresThePreviousOne();
    void unlockMethodChangeDiscardsTheOldEnrollment();
    void failedHeaderWriteLeavesTheVaultAsItWas_data();
    void failedHeaderWriteLeavesTheVaultAsItWas();
    void configurationIsStoredSortedAndIndented();
};

// One row uses a locked object: changing the passphrase needs no open session, since the old
// passphrase is handed over with the call.
void VaultKeyChangesTest::changePassphrase_data() {
    QTest::addColumn<RecoveryMode>("mode");
    QTest::addColumn<bool>("locked");
    QTest::newRow("recovery key, unlocked") << RecoveryMode::recoveryKey << false;
    QTest::newRow("recovery key, locked object") << RecoveryMode::recoveryKey << true;
    QTest::newRow("passphrase, unlocked") << RecoveryMode::passphrase << false;
}

void VaultKeyChangesTest::changePassphrase() {
    QFETCH(RecoveryMode, mode);
    QFETCH(bool, locked);
    VaultFixture f;
    auto vault = f.create(mode);
    // Kept to show later that this key no longer fits. It is dereferenced only where a key was
    // issued, that is in recovery key mode.
    const std::optional<RecoveryKey> firstKey = vault->unsavedRecoveryKey();
    const VaultHeader before = vault->header();
    if (locked)
        vault->lock();
    // Moves the clock on by a minute, so that a modification date that was not renewed would
    // differ from the present time.
    f.advance(60);

    const QString newPassphrase = u"a different passphrase"_qs;
    const std::optional<RecoveryKey> issued = vault->changePassphrase(f.passphrase, newPassphrase);
    QCOMPARE(issued.has_value(), mode == RecoveryMode::recoveryKey);
    QCOMPARE(vault->unsavedRecoveryKey(), issued);
    if (issued)
        QVERIFY(*issued != *firstKey);
    QCOMPARE(f.hardware->lastPromptContext()->reason, u"Change your vault passphrase"_qs);

    const VaultHeader stored = storedHeader(f);
    QCOMPARE(stored, vault->header());
    // The new passphrase takes over the iteration count, the creation date and the device's
    // enrolment; the modification date is what moves.
    QCOMPARE(stored.kdfIterations, before.kdfIterations);
    QCOMPARE(stored.createdAt, before.createdAt);
    QCOMPARE(stored.modifiedAt, f.now());
    QCOMPARE(stored.custodianEnrollment, before.custodianEnrollment);
    QVERIFY(recoverySlotOpens(stored, newPassphrase, issued));
    // The slot needs both secrets of the new pair: the old passphrase fails with the new recovery
    // key, and the new passphrase fails with the old one.
    QVERIFY(!recoverySlotOpens(stored, f.passphrase, issued));
    if (firstKey)
        QVERIFY(!recoverySlotOpens(stored, newPassphrase, firstKey));

    // A fresh object knows just what is on disk, so this shows that the stored header suffices for
    // the new passphrase and refuses the old one.
    auto reopened = f.open();
    QVERIFY_THROWS_VAULT(reopened->unlock(f.passphrase, std::nullopt, unlockReason),
                         VaultError(Case::authenticationFailed));
    reopened->unlock(newPassphrase, std::nullopt, unlockReason);
    QVERIFY(reopened->isUnlocked());
}

void VaultKeyChangesTest::wrongPassphraseChangesNothing_data() {
    QTest::addColumn<KeyChange>("change");
    QTest::addColumn<bool>("locked");
    QTest::newRow("passphrase") << KeyChange::passphrase << false;
    QTest::newRow("passphrase, locked object") << KeyChange::passphrase << true;
    QTest::newRow("new recovery key") << KeyChange::recoveryKeyMode << false;
    QTest::newRow("passphrase recovery") << KeyChange::passphraseMode << false;
    QTest::newRow("unlock method") << KeyChange::deviceFactor << false;
    QTest::newRow("unlock method, locked object") << KeyChange::deviceFactor << true;
}

// A wrong passphrase has to be noticed before anything is written or enrolled, whichever change
// was asked for and, for two of them, also on a locked object.
void VaultKeyChangesTest::wrongPassphraseChangesNothing() {
    QFETCH(KeyChange, change);
    QFETCH(bool, locked);
    VaultFixture f;
    auto vault = f.create();
    if (locked)
        vault->lock();
    const QByteArray fileBefore = headerBytes(f);
    const VaultHeader before = vault->header();
    const std::optional<RecoveryKey> unsaved = vault->unsavedRecoveryKey();
    const QString storePath = f.scratch.filePath(u"other-custodian.json"_qs);
    // Creating the custodian does not write its store. The file would appear with the first
    // enrolment, which makes its absence a usable sign further down.
    auto otherCustodian = std::make_shared<SoftwareKeyCustodian>(storePath);

    // More wrong passphrases than the throttle allows before it locks out.
    for (int attempt = 0; attempt < UnlockThrottle::freeAttempts + 2; ++attempt) {
        const auto error = TestSupport::vaultErrorFrom([&] {
            switch (change) {
            case KeyChange::passphrase:
                vault->changePassphrase(wrongPassphrase, u"whatever comes next"_qs);
                break;
            case KeyChange::recoveryKeyMode:
                vault->setRecoveryMode(wrongPassphrase, RecoveryMode::recoveryKey);
                break;
            case KeyChange::passphraseMode:
                vault->setRecoveryMode(wrongPassphrase, RecoveryMode::passphrase);
                break;
            case KeyChange::deviceFactor:
                vault->changeDeviceFactor(wrongPassphrase, otherCustodian);
                break;
            }
        });
        QVERIFY(error);
        // The same error at each attempt, also beyond the number of free ones: these calls do not
        // run into a lockout.
        QCOMPARE(error->kind(), Case::authenticationFailed);
    }
    QCOMPARE(headerBytes(f), fileBefore);
    QCOMPARE(vault->header(), before);
    QCOMPARE(vault->unsavedRecoveryKey(), unsaved);
    QVERIFY(!QFile::exists(storePath)); // the other custodian was never asked to enrol
    // Wrong passphrases given to a key change are not added to the failed unlocks, so the unlock
    // that follows is not held up.
    QCOMPARE(f.failedAttempts(), 0);

    vault->lock();
    vault->unlock(f.passphrase, std::nullopt, unlockReason);
    QVERIFY(vault->isUnlocked());
}

// Eight characters are the minimum, counted as a reader sees them. The rows with seven are long
// enough in code points or UTF-16 units, apart from the plain letters, so a count of either would
// wrongly accept them.
void VaultKeyChangesTest::unaidedRecoveryCountsGraphemeClusters_data() {
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<bool>("accepted");
    const QString eAcute = u"e\u0301"_qs;                                    // 2 code points, 1 cluster
    const QString thumbsUp = u"\U0001F44D\U0001F3FD"_qs;                     // emoji with skin tone
    // Five code points and eight UTF-16 units, yet one cluster: a single one would pass a minimum
    // of eight units.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_qs; // joined family
    const QString flag = u"\U0001F1E9\U0001F1EA"_qs;                         // regional-indicator pair
    QTest::newRow("7 letters") << u"abcdefg"_qs << false;
    QTest::newRow("8 letters") << u"abcdefgh"_qs << true;
    QTest::newRow("7 with combining marks") << eAcute.repeated(7) << false;
    QTest::newRow("8 with combining marks") << eAcute.repeated(8) << true;
    QTest::newRow("7 emoji with skin tones") << thumbsUp.repeated(7) << false;
    QTest::newRow("8 emoji with skin tones") << thumbsUp.repeated(8) << true;
    QTest::newRow("7 joined emoji") << family.repeated(7) << false;
    // The flags stand next to each other, so eight regional indicators in a row must be split into
    // pairs: 4 + 4 = 8 clusters. With one flag less it is 3 + 4 = 7.
    QTest::newRow("4 flags and 4 letters") << flag.repeated(4) + u"abcd"_qs << true;
    QTest::newRow("3 flags and 4 letters") << flag.repeated(3) + u"abcd"_qs << false;
}

void VaultKeyChangesTest::unaidedRecoveryCountsGraphemeClusters() {
    QFETCH(QString, passphrase);
    QFETCH(bool, accepted);
    VaultFixture f;
    // Set before the vault is created, so that the fixture uses this passphrase to make the vault
    // and to reopen it.
    f.passphrase = passphrase;
    auto vault = f.create(RecoveryMode::recoveryKey);
    const QByteArray fileBefore = headerBytes(f);
    const int promptsBefore = f.hardware->promptCount();

    if (!accepted) {
        // The length is judged before the device is asked, so the count of prompts stays the same
        // and the user is not bothered for a change that cannot succeed.
        QVERIFY_THROWS_VAULT(vault->setRecoveryMode(passphrase, RecoveryMode::passphrase),
                             VaultError::passphraseTooShortForUnaidedRecovery(8));
        QCOMPARE(f.hardware->promptCount(), promptsBefore);
        QCOMPARE(headerBytes(f), fileBefore);
        QCOMPARE(vault->recoveryMode(), RecoveryMode::recoveryKey);
        return;
    }
    QVERIFY(vault->unsavedRecoveryKey()); // the key from creation, never acknowledged, is dropped
    // No key comes back, since in this mode the passphrase alone opens the recovery slot.
    QCOMPARE(vault->setRecoveryMode(passphrase, RecoveryMode::passphrase), std::nullopt);
    QCOMPARE(vault->unsavedRecoveryKey(), std::nullopt);
    QCOMPARE(f.hardware->lastPromptContext()->reason, u"Issue a new recovery key"_qs);
    const VaultHeader stored = storedHeader(f);
    QCOMPARE(stored.recoveryMode, RecoveryMode::passphrase);
    QVERIFY(recoverySlotOpens(stored, passphrase, std::nullopt));

    // The passphrase alone now opens the vault when this computer's factor is gone.
    vault.reset();
    f.loseDeviceFactor();
    auto reopened = f.reopen();
    QVERIFY(reopened->usedRecoverySlot());
}

// Issuing a new recovery key rewrites the recovery slot alone. The key wrapped for the device and
// its salt stay, so the normal way to unlock is untouched.
void VaultKeyChangesTest::newRecoveryKeyRetiresThePreviousOne() {
    VaultFixture f;
    auto vault = f.create(RecoveryMode::recoveryKey);
    const RecoveryKey previous = *vault->unsavedRecoveryKey();
    const VaultHeader before = vault->header();

    const std::optional<RecoveryKey> issued = vault->setRecoveryMode(f.passphrase, RecoveryMode::recoveryKey);
    QVERIFY(issued);
    QVERIFY(*issued != previous);
    QCOMPARE(vault->unsavedRecoveryKey(), issued);
    const VaultHeader stored = storedHeader(f);
    QCOMPARE(stored.wrappedDEK, before.wrappedDEK);
    QCOMPARE(stored.kekSalt, before.kekSalt);
    QVERIFY(recoverySlotOpens(stored, f.passphrase, issued));
    QVERIFY(!recoverySlotOpens(stored, f.passphrase, previous));

    vault->lock();
    // Unlike a change of passphrase, this one needs an unlocked vault, even when the passphrase is
    // right.
    QVERIFY_THROWS_VAULT(vault->setRecoveryMode(f.passphrase, RecoveryMode::recoveryKey),
                         VaultError(Case::vaultLocked));
    // The passphrase is too short as well, but the lock is what gets reported: it is checked
    // first.
    QVERIFY_THROWS_VAULT(vault->setRecoveryMode(u"short"_qs, RecoveryMode::passphrase),
                         VaultError(Case::vaultLocked));

    f.loseDeviceFactor();
    // The device factor is gone, so the recovery slot is the only way in, and the right passphrase
    // does not help with a retired key.
    QVERIFY_THROWS_VAULT(vault->unlock(f.passphrase, previous, unlockReason),
                         VaultError(Case::authenticationFailed));
    vault->unlock(f.passphrase, issued, unlockReason);
    QVERIFY(vault->usedRecoverySlot());
}

void VaultKeyChangesTest::unlockMethodChangeDiscardsTheOldEnrollment() {
    VaultFixture f;
    const QString oldStore = f.scratch.filePath(u"old-custodian.json"_qs);
    const QString newStore = f.scratch.filePath(u"new-custodian.json"_qs);
    auto oldCustodian = std::make_shared<SoftwareKeyCustodian>(oldStore);
    auto newCustodian = std::make_shared<SoftwareKeyCustodian>(newStore);
    // Created directly, not through the fixture, so that the vault uses a custodian whose store
    // the test can read.
    auto vault = Vault::create(f.root(), f.passphrase, oldCustodian, {}, VaultFixture::iterations,
                               RecoveryMode::recoveryKey, f.environment);
    const RecoveryKey recoveryKey = *vault->unsavedRecoveryKey();
    vault->importData("kept", u"a.txt"_qs, u"public.plain-text"_qs);
    const VaultHeader before = vault->header();
    const QString oldTag = QString::fromUtf8(before.custodianEnrollment);
    // The enrolment in the header is the very tag under which the custodian keeps its entry. The
    // checks after the change rely on this.
    QCOMPARE(storedTags(oldStore), QStringList{oldTag});

    vault->changeDeviceFactor(f.passphrase, newCustodian);

    const VaultHeader stored = storedHeader(f);
    QCOMPARE(stored, vault->header());
    QCOMPARE(storedTags(newStore), QStringList{QString::fromUtf8(stored.custodianEnrollment)});
    // The half of the header that depends on the device is new, while the passphrase's salt and
    // the recovery slot are carried over. A recovery key the user has written down therefore stays
    // valid.
    QVERIFY(stored.custodianEnrollment != before.custodianEnrollment);
    QVERIFY(stored.kekSalt != before.kekSalt);
    QCOMPARE(stored.kdfSalt, before.kdfSalt);
    QCOMPARE(stored.recoverySalt, before.recoverySalt);
    QCOMPARE(stored.recoveryWrappedDEK, before.recoveryWrappedDEK);
    QVERIFY(recoverySlotOpens(stored, f.passphrase, recoveryKey));
    QVERIFY(storedTags(oldStore).isEmpty()); // discarded through the vault's own custodian
    QCOMPARE(vault->unsavedRecoveryKey(), recoveryKey);

    vault.reset();
    auto reopened = Vault::open(f.root(), newCustodian, f.environment);
    reopened->unlock(f.passphrase, std::nullopt, unlockReason);
    // Opened by way of the new custodian and not through the recovery slot, which would also have
    // let the passphrase holder in with the recovery key.
    QVERIFY(!reopened->usedRecoverySlot());
    QCOMPARE(reopened->itemCount(), 1);
}

void VaultKeyChangesTest::failedHeaderWriteLeavesTheVaultAsItWas_data() {
    QTest::addColumn<KeyChange>("change");
    QTest::addColumn<int>("step");
    const std::pair<const char*, KeyChange> changes[] = {{"passphrase", KeyChange::passphrase},
                                                         {"new recovery key", KeyChange::recoveryKeyMode},
                                                         {"passphrase recovery", KeyChange::passphraseMode},
                                                         {"unlock method", KeyChange::deviceFactor}};
    // Four changes times two steps make eight rows. A write that fails leaves no complete new
    // file; a rename that fails comes when the new file is written but not yet in place.
    for (const auto& [name, change] : changes) {
        QTest::addRow("%s, write", name) << change << int(FileOps::Step::Write);
        QTest::addRow("%s, rename", name) << change << int(FileOps::Step::Rename);
    }
}

void VaultKeyChangesTest::failedHeaderWriteLeavesTheVaultAsItWas() {
    QFETCH(KeyChange, change);
    QFETCH(int, step);
    VaultFixture f;
    auto vault = f.create(RecoveryMode::recoveryKey);
    const RecoveryKey shownKey = *vault->unsavedRecoveryKey();
    const QByteArray fileBefore = headerBytes(f);
    const VaultHeader before = vault->header();
    const QString newStore = f.scratch.filePath(u"new-custodian.json"_qs);
    auto newCustodian = std::make_shared<SoftwareKeyCustodian>(newStore);

    // Fails the chosen step for paths that contain header.json, which also matches a temporary
    // name built around it. Other files are written as usual, so a new enrolment can be stored
    // before the header fails.
    FileOps::setFaultHook([&](FileOps::Step s, const QString& path) {
        return int(s) == step && path.contains(u"header.json"_qs) ? ENOSPC : 0;
    });
    const auto error = TestSupport::vaultErrorFrom([&] {
        switch (change) {
        case KeyChange::passphrase:
            vault->changePassphrase(f.passphrase, u"the next passphrase"_qs);
            break;
        case KeyChange::recoveryKeyMode:
            vault->setRecoveryMode(f.passphrase, RecoveryMode::recoveryKey);
            break;
        case KeyChange::passphraseMode:
            vault->setRecoveryMode(f.passphrase, RecoveryMode::passphrase);
            break;
        case KeyChange::deviceFactor:
            vault->changeDeviceFactor(f.passphrase, newCustodian);
            break;
        }
    });
    // Removed before the checks: the key changes further down have to write the header, and the
    // hook refers to variables of this function.
    FileOps::setFaultHook({});
    QVERIFY(error);
    // The message names the file and the step that failed, so the two rows of one change expect
    // different texts.
    QCOMPARE(error->plainForm(),
             VaultError::storageFailure(u"Could not write header.json: "_qs +
                                        FileOps::Status{ENOSPC, FileOps::Step(step)}.description())
                 .plainForm());
    QCOMPARE(headerBytes(f), fileBefore);
    QCOMPARE(vault->header(), before);
    // The key the user was shown is still the one on offer. A key made during the failed change
    // must not take its place, as no stored slot would open with it.
    QCOMPARE(vault->unsavedRecoveryKey(), shownKey);
    QVERIFY(recoverySlotOpens(storedHeader(f), f.passphrase, shownKey));
    // Looks for temporary files among the hidden ones too, in the vault's root, where the header
    // lies.
    QVERIFY(!QDir(f.root()).entryList(QDir::Files | QDir::Hidden).join(u' ').contains(u".tmp"_qs));
    // A new enrolment that no stored header names is not left behind.
    QVERIFY(!QFile::exists(newStore) || storedTags(newStore).isEmpty());

    // A later key change stores what this object holds: the old recovery slot, not one made for a key that
    // the user never saw.
    vault->changeDeviceFactor(f.passphrase, f.custodian);
    QVERIFY(recoverySlotOpens(storedHeader(f), f.passphrase, shownKey));
    QCOMPARE(storedHeader(f).recoveryMode, RecoveryMode::recoveryKey);

    // The session still holds the recovery key that matches the slot: without the device factor it stands
    // in for it.
    f.loseDeviceFactor();
    const std::optional<RecoveryKey> reissued =
        vault->setRecoveryMode(f.passphrase, RecoveryMode::recoveryKey);
    // Getting a new key at all shows that the old one was accepted in place of the device factor.
    QVERIFY(reissued);
    QVERIFY(recoverySlotOpens(storedHeader(f), f.passphrase, reissued));
}

void VaultKeyChangesTest::configurationIsStoredSortedAndIndented() {
    VaultFixture f;
    auto vault = f.create();
    VaultConfiguration changed;
    changed.trashRetentionDays = 7;
    changed.autoLockSeconds = 600;
    vault->updateConfiguration(changed);
    QCOMPARE(vault->configuration(), changed);
    const QByteArray stored = TestSupport::readFile(f.inRoot(u"config.json"_qs));
    // The key that sorts first comes directly after the brace, indented by two spaces and with a
    // space on both sides of the colon.
    QVERIFY(stored.startsWith("{\n  \"autoLockSeconds\" : 600,\n"));
    const QStringList keys = QJsonDocument::fromJson(stored).object().keys(); // QJsonObject sorts its keys
    qsizetype last = 0;
    for (const QString& key : keys) {
        // The search text includes the line break and the indent, so a key is found only at the
        // start of a line, at the top level.
        const qsizetype at = stored.indexOf("\n  \"" + key.toUtf8() + "\" : ");
        // The first key is found at 1, just after the brace, and so passes against the initial 0.
        // A key that is not found gives -1 and fails as well as one out of order.
        QVERIFY2(at > last, qPrintable(key));
        last = at;
    }
    vault.reset();
    // Opened but not unlocked: the configuration can be read without the passphrase.
    QCOMPARE(f.open()->configuration(), changed);
}

QTEST_GUILESS_MAIN(VaultKeyChangesTest)
#include "tst_vaultkeychanges.moc"
