// The security settings against the real engine: the outcome of a passphrase check and its wording, the
// unlock method, quick unlock on and off, the recovery mode, the passphrase change (with the stored
// quick-unlock passphrase following it), and the hand-off of recovery keys.

#include "ModelFixture.h"

#include "Keys/UnlockThrottle.h"

#include <stdexcept>

// QTest::addColumn and QFETCH need the type known to Qt's meta-type system. The macro has to stand
// at global scope, before the first use.
Q_DECLARE_METATYPE(std::exception_ptr)

using Kind = PassphraseCheckOutcome::Kind;
using Reason = RecoveryKeyPresentation::Reason;

namespace {

// Looks into the keyring directly, without the biometric check and the model, so a test sees what
// is really stored; nullopt means no item.
std::optional<QString> storedQuickUnlockPassphrase(const ModelFixture& f) {
    const KeychainQuery query = QuickUnlockStore::quickUnlockQuery();
    const std::optional<SecureBytes> item =
        f.keychain->item(InMemoryKeychain::Kind::dataProtection, query.service, query.account);
    if (!item)
        return std::nullopt;
    return QString::fromUtf8(item->toByteArray());
}

template <class T>
T resultOf(QFuture<T> future) {
    // QFuture::result() would block on an unfinished future and hang the test. QVERIFY is no help
    // here, because on failure it returns without a value, so the timeout becomes an exception.
    if (!ModelFixture::finished(future))
        throw std::runtime_error("the operation did not end");
    return future.result();
}

} // namespace

// There is no init() here: the tests that need a model each build a ModelFixture of their own, so
// failed attempts, clock changes and scripted keyring answers end with the test.
class TestSecurityOperations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void outcomeMapping_data();
    void outcomeMapping();
    void confirmPassphraseChecksTheVaultOnDisk();
    void confirmationsCountTowardsTheLockOut();
    void unlockMethodChange();
    void quickUnlockOnAndOff();
    void quickUnlockRefusedByTheKeyringChangesNothing();
    void recoveryModeSwitches();
    void passphraseChange_data();
    void passphraseChange();
    void keyChangeEndingAfterALockShowsItsKeyAtTheNextUnlock();
};

// The errors travel as std::exception_ptr, the form that PassphraseCheckOutcome::fromError()
// takes. Three groups are covered: the two cases with a kind of their own, other vault errors, and
// exceptions from elsewhere.
void TestSecurityOperations::outcomeMapping_data() {
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    // Takes the expected text from the error itself, so those rows check that the description is
    // passed on unchanged, whatever its wording.
    const auto sentence = [](const VaultError& error) { return error.errorDescription(); };
    QTest::newRow("wrong passphrase")
        << std::make_exception_ptr(VaultError(VaultError::Case::authenticationFailed))
        << int(Kind::wrongPassphrase) << "That passphrase is not correct.";
    // "Fingerprint" is not part of the error: it is the name that outcomeMapping() passes to
    // text(), which puts it into the sentence.
    QTest::newRow("biometric prompt dismissed")
        << std::make_exception_ptr(VaultError(VaultError::Case::deviceFactorCancelled))
        << int(Kind::biometricsCancelled) << "Fingerprint was cancelled. Your passphrase was not checked.";
    QTest::newRow("device factor unavailable")
        << std::make_exception_ptr(VaultError(VaultError::Case::deviceFactorUnavailable)) << int(Kind::failed)
        << sentence(VaultError(VaultError::Case::deviceFactorUnavailable));
    QTest::newRow("locked out") << std::make_exception_ptr(VaultError::lockedOut(60)) << int(Kind::failed)
                                << sentence(VaultError::lockedOut(60));
    QTest::newRow("storage failure") << std::make_exception_ptr(
                                            VaultError::storageFailure(QStringLiteral("disk")))
                                     << int(Kind::failed)
                                     << sentence(VaultError::storageFailure(QStringLiteral("disk")));
    // An exception that is not a VaultError is shown with its what() text.
    QTest::newRow("another error") << std::make_exception_ptr(std::runtime_error("The disk went away."))
                                   << int(Kind::failed) << "The disk went away.";
}

void TestSecurityOperations::outcomeMapping() {
    QFETCH(std::exception_ptr, error);
    QFETCH(int, kind);
    QFETCH(QString, text);
    const PassphraseCheckOutcome outcome = PassphraseCheckOutcome::fromError(error);
    QCOMPARE(int(outcome.kind), kind);
    QCOMPARE(outcome.text(QStringLiteral("Fingerprint")), text);
}

void TestSecurityOperations::confirmPassphraseChecksTheVaultOnDisk() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    model->lock();
    // No open vault is needed, and neither the busy flag nor the error text is touched.
    model->beginBusy();
    // Busy is set before the checks: a confirmation still runs then, unlike setRecoveryMode(),
    // which refuses while the model is busy. Afterwards the flag must still be set, so the check
    // may not clear a flag that belongs to another operation.
    QCOMPARE(resultOf(model->confirmPassphrase(f.passphrase)).kind, Kind::confirmed);
    QCOMPARE(resultOf(model->confirmPassphrase(QStringLiteral("wrong one"))).kind, Kind::wrongPassphrase);
    QVERIFY(!model->errorMessage().has_value());
    QVERIFY(model->busy());
    model->endBusy();
}

void TestSecurityOperations::confirmationsCountTowardsTheLockOut() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    // The loop runs one time more than freeAttempts, because the condition is <=. With 3 free
    // attempts it would make 4 tries, and the last one starts the delay. That try is itself still
    // checked, so it too reports a wrong passphrase.
    for (std::int64_t attempt = 0; attempt <= UnlockThrottle::freeAttempts; ++attempt)
        QCOMPARE(resultOf(model->confirmPassphrase(QStringLiteral("wrong one"))).kind, Kind::wrongPassphrase);
    // Locked out: not even the right passphrase is tried, and the outcome says for how long.
    const auto delay = std::int64_t(UnlockThrottle::baseDelay);
    // The fixture's clock has not moved since the last wrong attempt, so the time left is still
    // the whole base delay and the full sentence can be compared.
    QCOMPARE(resultOf(model->confirmPassphrase(f.passphrase)),
             PassphraseCheckOutcome::failed(VaultError::lockedOut(delay).errorDescription()));
    // Turning on quick unlock passes the same lock-out, so it cannot be used to go on trying
    // passphrases. The passphrase is right here, and still nothing is switched on.
    QCOMPARE(resultOf(model->enableQuickUnlock(f.passphrase)).kind, Kind::failed);
    QVERIFY(!model->quickUnlockEnabled());
    QVERIFY(!model->errorMessage().has_value());
    *f.clockSeconds += double(delay);
    // The clock stands exactly at the end of the delay, and that is already late enough: the right
    // passphrase is checked again.
    QCOMPARE(resultOf(model->confirmPassphrase(f.passphrase)).kind, Kind::confirmed);
}

void TestSecurityOperations::unlockMethodChange() {
    ModelFixture f;
    f.useSecureHardware();
    auto model = f.makeModel();
    // No vault has been created yet, so the call must end with a plain failure before the
    // passphrase matters.
    const PassphraseCheckOutcome closed =
        resultOf(model->setDeviceFactorRequiresBiometrics(false, QStringLiteral("anything")));
    QCOMPARE(closed, PassphraseCheckOutcome::failed(QStringLiteral("The vault is not open.")));

    QVERIFY(f.createUnlocked(*model));
    // Put into the store directly, to have something that the change of method must remove, and
    // that a refused change must leave alone.
    QVERIFY(f.environment.quickUnlockStore->storeQuickUnlockPassphrase(f.passphrase));
    // A wrong passphrase must change nothing: both the configuration and the stored passphrase are
    // looked at afterwards.
    QCOMPARE(resultOf(model->setDeviceFactorRequiresBiometrics(false, QStringLiteral("wrong one"))).kind,
             Kind::wrongPassphrase);
    QVERIFY(model->configuration().deviceFactorRequiresBiometrics);
    QVERIFY(f.environment.quickUnlockStore->hasQuickUnlockPassphrase());

    QCOMPARE(resultOf(model->setDeviceFactorRequiresBiometrics(false, f.passphrase)).kind, Kind::confirmed);
    QVERIFY(!model->configuration().deviceFactorRequiresBiometrics);
    // The model's copy and the one on disk are compared separately: a change made in memory alone
    // would be gone at the next start.
    QVERIFY(!f.storedConfiguration().deviceFactorRequiresBiometrics);
    // Passphrase only: the stored quick-unlock passphrase goes.
    QVERIFY(!f.environment.quickUnlockStore->hasQuickUnlockPassphrase());
    QVERIFY(!model->quickUnlockEnabled());
    QVERIFY(!model->errorMessage().has_value());
    // The new enrolment opens the vault.
    model->lock();
    // Changing the method enrols the vault anew, so an unlock from the locked state is what proves
    // that the written enrolment works.
    QVERIFY(f.unlock(*model));
}

void TestSecurityOperations::quickUnlockOnAndOff() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    *f.clockSeconds += 100;
    QCOMPARE(resultOf(model->enableQuickUnlock(QStringLiteral("wrong one"))).kind, Kind::wrongPassphrase);
    QVERIFY(!model->quickUnlockEnabled());
    QCOMPARE(resultOf(model->enableQuickUnlock(f.passphrase)).kind, Kind::confirmed);
    QVERIFY(model->quickUnlockEnabled());
    QCOMPARE(storedQuickUnlockPassphrase(f), f.passphrase);
    // The clock was moved 100 s on after the vault was created, so a time left over from then
    // would be 100 s short. Enabling counts as typing the passphrase and starts the expiry afresh.
    QCOMPARE(f.environment.defaults->lastTypedUnlock(), *f.clockSeconds);

    // Switching off asks for no passphrase and is done when the call returns; the item must leave
    // the keyring along with the flag.
    model->disableQuickUnlock();
    QVERIFY(!model->quickUnlockEnabled());
    QVERIFY(!storedQuickUnlockPassphrase(f).has_value());
}

void TestSecurityOperations::quickUnlockRefusedByTheKeyringChangesNothing() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    // Noted before the clock moves on, so that a time recorded by the refused attempt would differ
    // by 100 s.
    const double lastTyped = f.environment.defaults->lastTypedUnlock();
    *f.clockSeconds += 100;
    // No passphrase is stored yet, so the store goes through add. The passphrase check itself
    // passes, and the failure comes from the step after it.
    f.keychain->answer(InMemoryKeychain::Operation::add, InMemoryKeychain::Kind::dataProtection,
                       KeychainStatus::interactionNotAllowed);
    QCOMPARE(
        resultOf(model->enableQuickUnlock(f.passphrase)),
        PassphraseCheckOutcome::failed(QStringLiteral("Could not store the passphrase in the keyring.")));
    QVERIFY(!model->quickUnlockEnabled());
    QCOMPARE(f.environment.defaults->lastTypedUnlock(), lastTyped);
}

void TestSecurityOperations::recoveryModeSwitches() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    // Clears a key still waiting from the creation, so that recoveryKeyToPresent() below speaks
    // for the switch of mode alone.
    model->dismissRecoveryKey();

    model->beginBusy();
    // The passphrase is right, so busy is the one reason for the refusal. It is a quiet one:
    // false, with no error text.
    QVERIFY(!resultOf(model->setRecoveryMode(f.passphrase, RecoveryMode::passphrase)));
    QVERIFY(!model->errorMessage().has_value());
    model->endBusy();

    // A wrong passphrase is reported through errorMessage(), which confirmPassphrase() leaves
    // alone, and the busy flag must be down again after the failure.
    QVERIFY(!resultOf(model->setRecoveryMode(QStringLiteral("wrong one"), RecoveryMode::passphrase)));
    QCOMPARE(*model->errorMessage(), VaultError(VaultError::Case::authenticationFailed).errorDescription());
    QVERIFY(!model->busy());

    // Passphrase mode has no recovery key to show; the notice tells the user that an earlier key
    // is now void.
    QVERIFY(resultOf(model->setRecoveryMode(f.passphrase, RecoveryMode::passphrase)));
    QVERIFY(!model->recoveryKeyToPresent().has_value());
    QCOMPARE(*model->notice(),
             QStringLiteral("This vault now opens with your passphrase alone if this computer's "
                            "biometrics change. Any recovery key you had no longer works."));

    // Going back makes a new key, since the old one was given up with the switch; it is presented
    // with the reason "rotated".
    QVERIFY(resultOf(model->setRecoveryMode(f.passphrase, RecoveryMode::recoveryKey)));
    QCOMPARE(model->recoveryKeyToPresent()->reason, Reason::rotated);
    QVERIFY(!model->busy());
}

void TestSecurityOperations::passphraseChange_data() {
    QTest::addColumn<bool>("recoveryKeyMode");
    QTest::addColumn<bool>("quickUnlock");
    QTest::addColumn<bool>("keyringRefuses");
    QTest::newRow("recovery-key mode") << true << false << false;
    QTest::newRow("passphrase mode") << false << false << false;
    QTest::newRow("quick unlock on: the new passphrase is stored") << true << true << false;
    // Here the change of passphrase must succeed even though the keyring refuses. The old stored
    // passphrase would no longer open the vault, so it has to go.
    QTest::newRow("quick unlock on, the keyring refuses: quick unlock goes off") << true << true << true;
}

void TestSecurityOperations::passphraseChange() {
    QFETCH(bool, recoveryKeyMode);
    QFETCH(bool, quickUnlock);
    QFETCH(bool, keyringRefuses);
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    // A new vault starts in recovery-key mode, so a switch is needed just for the other mode.
    if (!recoveryKeyMode)
        QVERIFY(resultOf(model->setRecoveryMode(f.passphrase, RecoveryMode::passphrase)));
    if (quickUnlock)
        QCOMPARE(resultOf(model->enableQuickUnlock(f.passphrase)).kind, Kind::confirmed);
    // Scripted after quick unlock was turned on, which goes through add. The item now exists, so
    // following the new passphrase goes through update.
    if (keyringRefuses)
        f.keychain->answer(InMemoryKeychain::Operation::update, InMemoryKeychain::Kind::dataProtection,
                           KeychainStatus::interactionNotAllowed);

    QVERIFY(
        !resultOf(model->changePassphrase(QStringLiteral("wrong one"), QStringLiteral("new passphrase"))));
    QCOMPARE(*model->errorMessage(), VaultError(VaultError::Case::authenticationFailed).errorDescription());

    QFuture<bool> changing = model->changePassphrase(f.passphrase, QStringLiteral("new passphrase"));
    // The flag is up as soon as the call returns, before the event loop has run, so no second
    // operation can slip in between.
    QVERIFY(model->busy());
    QVERIFY(resultOf(changing));
    QVERIFY(!model->busy());
    if (recoveryKeyMode)
        QCOMPARE(model->recoveryKeyToPresent()->reason, Reason::passphraseChanged);
    else
        QVERIFY(!model->recoveryKeyToPresent().has_value());
    QCOMPARE(model->quickUnlockEnabled(), quickUnlock && !keyringRefuses);
    // The keyring holds the new passphrase or nothing; the old one must not remain, even when the
    // update was refused.
    QCOMPARE(storedQuickUnlockPassphrase(f),
             quickUnlock && !keyringRefuses ? std::optional(QStringLiteral("new passphrase")) : std::nullopt);

    model->lock();
    // This branch leaves f.passphrase at the old value: quick unlock takes the passphrase from the
    // keyring, so success shows that the stored one is the new one.
    if (quickUnlock && !keyringRefuses) {
        // The lock screen's quick unlock now opens the vault.
        QVERIFY(resultOf(model->quickUnlock()));
    } else {
        // The fixture unlocks with its own copy of the passphrase, which has to follow the change.
        f.passphrase = QStringLiteral("new passphrase");
        QVERIFY(f.unlock(*model));
    }
}

void TestSecurityOperations::keyChangeEndingAfterALockShowsItsKeyAtTheNextUnlock() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    model->dismissRecoveryKey();
    // Holding the queue fixes the order of a race: the change is requested, the model locks, and
    // after that the work runs. Without it the change might end before the lock.
    f.holdQueue();
    QFuture<bool> changing = model->changePassphrase(f.passphrase, QStringLiteral("new passphrase"));
    model->lock();
    f.releaseQueue();
    // The lock does not undo the change: it ends with success, and the new passphrase is the one
    // that opens the vault below.
    QVERIFY(resultOf(changing));
    QVERIFY(!model->busy());
    // The new recovery key must not appear while the vault is locked, but it may not be lost
    // either, since the user has not seen it; it waits for the next unlock.
    QVERIFY(!model->recoveryKeyToPresent().has_value());
    QVERIFY(!model->errorMessage().has_value());
    f.passphrase = QStringLiteral("new passphrase");
    QVERIFY(f.unlock(*model));
    QCOMPARE(model->recoveryKeyToPresent()->reason, Reason::passphraseChanged);
}

QTEST_GUILESS_MAIN(TestSecurityOperations)
#include "tst_securityoperations.moc"
