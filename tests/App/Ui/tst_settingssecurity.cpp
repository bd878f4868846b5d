// The settings' security flows over a real vault in simulated secure hardware: the unlock method and quick
// unlock with the biometrics stand-in, the passphrase change and the recovery mode.

#include "ChangePassphraseSheet.h"
#include "InlineError.h"
#include "RecoverySection.h"
#include "SettingsFixture.h"
#include "TextLabel.h"
#include "UnlockMethodRows.h"

#include "Platform/HardwareKeyAgreement.h"
#include "VaultError.h"

#include <QPointer>

namespace {

// Looks the picker up on each call instead of keeping a pointer, so it still works after a test
// has destroyed the view and shown a new one.
QComboBox* methodPicker(const SettingsFixture& s) {
    return s.child<QComboBox>(QStringLiteral("settings-unlock-method"));
}
// Asks the row around the control, since the label and the control are meant to appear and
// disappear together. isVisible() is also false when a parent is hidden.
bool rowShown(QWidget* control) {
    return SettingsForm::rowOf(control)->isVisible();
}

// Picks a method and, when a sheet opens, confirms it with the passphrase; the sheet's message, or "" when
// it closed.
QString changeMethod(SettingsFixture& s, int mode, const QString& passphrase) {
    SettingsFixture::choose(methodPicker(s), mode);
    // The sheet may be deleted once it closes. The QPointer then turns null, so the checks below
    // do not touch a dead object.
    QPointer<PassphrasePromptSheet> sheet = s.prompt(QStringLiteral("quick-unlock-verify"));
    if (!sheet)
        return QStringLiteral("(no sheet)");
    SettingsFixture::submit(sheet, passphrase);
    // One change at a time.
    if (sheet && sheet->actionButton()->isEnabled())
        return QStringLiteral("(enabled while working)");
    // Ends as soon as the sheet is gone or has stopped working, or after 20 seconds. The texts in
    // parentheses match no message the tests expect, so a flow that gets stuck fails the caller's
    // comparison and says where.
    if (!QTest::qWaitFor([&] { return !sheet || !sheet->isWorking(); }, 20000))
        return QStringLiteral("(still working)");
    ModelFixture::settle();
    // Read after settling, so a sheet that is just closing has had time to go. A sheet still
    // visible means the change was refused, and its message tells why.
    const bool open = sheet && sheet->isVisible();
    const QString message = open ? sheet->message() : QString();
    // Dismisses a refused sheet so that the next call starts with none open.
    if (open)
        sheet->reject();
    ModelFixture::settle();
    return message;
}

} // namespace

using namespace Qt::StringLiterals;

// Every test works on a vault of its own. What the computer offers, a fingerprint reader or secure
// hardware, is set on the fixture before the vault is opened or the sheet is shown. Passphrase
// work runs in the background, so the tests submit a sheet, wait for it to answer or disappear,
// and then look at the model, the stored configuration and the rows on screen.
class SettingsSecurityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Shows the same unlocked vault twice, first without a reader and then with one, and finally
    // turns quick unlock off while the screen is open.
    void unlockRowsFollowTheBiometrics() {
        SettingsFixture s;
        QVERIFY(s.openUnlocked());
        QVERIFY(s.fixture.environment.quickUnlockStore->storeQuickUnlockPassphrase(s.fixture.passphrase));
        // The old model is destroyed before the new one is made; a plain assignment would build
        // the second while the first was still alive. The new model then has to find the
        // passphrase stored above by itself.
        s.model.reset();
        s.model = s.fixture.makeModel();
        QVERIFY(s.fixture.unlock(*s.model));
        QVERIFY(s.model->quickUnlockEnabled());
        s.show();
        // No reader: neither the method nor the expiry, even with a stored passphrase.
        QVERIFY(!rowShown(methodPicker(s)));
        QVERIFY(!rowShown(s.child<QComboBox>(QStringLiteral("settings-quick-unlock-expiry"))));
        // The view is dropped and built again after the reader appears, so the second half checks
        // a freshly loaded screen.
        s.view.reset();

        s.fixture.biometrics->available = true;
        s.show();
        QVERIFY(rowShown(methodPicker(s)));
        auto* expiry = s.child<QComboBox>(QStringLiteral("settings-quick-unlock-expiry"));
        QVERIFY(rowShown(expiry));
        QCOMPARE(expiry->currentText(), QStringLiteral("Never"));
        QCOMPARE(methodPicker(s)->currentText(), QStringLiteral("Fingerprint only"));
        // Goes through the model and not the picker: the open screen has to follow on its own,
        // hiding the expiry row and moving the picker back to the method that is left.
        s.model->disableQuickUnlock();
        QVERIFY(!rowShown(expiry));
        QCOMPARE(methodPicker(s)->currentText(), QStringLiteral("Passphrase + Fingerprint"));
    }

    // Walks the picker through its three values. 0 is the passphrase without the fingerprint gate,
    // 1 adds the gate on the device factor, and 2 has quick unlock on as well. Each step starts
    // from where the last one ended, so the order matters.
    void unlockMethodFlows() {
        SettingsFixture s;
        // The hardware and the reader are in place before the vault is opened; the vault then
        // starts with method 1, the gated one.
        s.fixture.useSecureHardware();
        s.fixture.biometrics->available = true;
        QVERIFY(s.openUnlocked());
        s.show();
        QComboBox* picker = methodPicker(s);
        QCOMPARE(SettingsForm::value(picker), 1);
        auto* rows = s.view->findChild<UnlockMethodRows*>();
        QVERIFY(rows);

        // The method in force opens nothing.
        SettingsFixture::choose(picker, 1);
        QVERIFY(!s.prompt(QStringLiteral("quick-unlock-verify")));

        // The sheet for quick unlock: its texts, off while empty, a wrong passphrase said so.
        SettingsFixture::choose(picker, 2);
        PassphrasePromptSheet* sheet = s.prompt(QStringLiteral("quick-unlock-verify"));
        QVERIFY(sheet);
        // Choice 2 was picked, yet the picker shows 1 again while the sheet is open: it displays
        // the method in force, and nothing changes until the passphrase is confirmed.
        QCOMPARE(SettingsForm::value(picker), 1);
        QCOMPARE(sheet->actionButton()->text(), QStringLiteral("Turn On"));
        QVERIFY(!sheet->actionButton()->isEnabled());
        const auto texts = sheet->findChildren<TextLabel*>();
        QVERIFY(std::any_of(texts.begin(), texts.end(), [](TextLabel* l) {
            return l->text() ==
                   QStringLiteral(
                       "It is stored on this computer behind Fingerprint so you can unlock without "
                       "typing it.");
        }));
        // Closes this sheet first, because changeMethod() picks the value again and expects a
        // sheet of its own.
        sheet->reject();
        QCOMPARE(changeMethod(s, 2, QStringLiteral("not it")),
                 QStringLiteral("That passphrase is not correct."));
        QVERIFY(!s.model->quickUnlockEnabled());

        // 1 -> 2: quick unlock on, with the expiry row.
        QCOMPARE(changeMethod(s, 2, s.fixture.passphrase), QString());
        QVERIFY(s.model->quickUnlockEnabled());
        QCOMPARE(SettingsForm::value(picker), 2);
        QVERIFY(rowShown(s.child<QComboBox>(QStringLiteral("settings-quick-unlock-expiry"))));

        // 2 -> 0: one re-enrolment without the gate; the stored passphrase goes with it.
        SettingsFixture::choose(picker, 0);
        // Opened once just to read its button: this step alters the gate, so it says "Change"
        // where adding quick unlock said "Turn On". After the rejection method 2 is still in
        // force, and changeMethod() runs the real change.
        sheet = s.prompt(QStringLiteral("quick-unlock-verify"));
        QCOMPARE(sheet->actionButton()->text(), QStringLiteral("Change"));
        sheet->reject();
        QCOMPARE(changeMethod(s, 0, s.fixture.passphrase), QString());
        QVERIFY(!s.model->quickUnlockEnabled());
        QVERIFY(!s.model->configuration().deviceFactorRequiresBiometrics);
        // The gate has to be gone from the stored configuration as well as from the model, or the
        // next unlock would ask for the fingerprint again.
        QVERIFY(!s.stored().deviceFactorRequiresBiometrics);
        QCOMPARE(SettingsForm::value(picker), 0);
        QVERIFY(!rowShown(s.child<QComboBox>(QStringLiteral("settings-quick-unlock-expiry"))));

        // 0 -> 2: the gate first, then quick unlock.
        QCOMPARE(changeMethod(s, 2, s.fixture.passphrase), QString());
        // Choosing 2 from 0 takes two changes under a single confirmation, so both results are
        // checked: the gate flag and quick unlock.
        QVERIFY(s.model->configuration().deviceFactorRequiresBiometrics);
        QVERIFY(s.model->quickUnlockEnabled());

        // 2 -> 1 with a wrong passphrase: quick unlock is already off, the gate unchanged.
        QCOMPARE(changeMethod(s, 1, QStringLiteral("not it")),
                 QStringLiteral("That passphrase is not correct."));
        QVERIFY(!s.model->quickUnlockEnabled());
        // The picker ends on 1 despite the refusal, since a vault with the gate on and quick
        // unlock off is exactly method 1.
        QCOMPARE(SettingsForm::value(picker), 1);

        // A dismissed prompt and a device factor that is gone each get their own words (the passphrase check
        // before quick unlock asks the gated device factor; without it this vault needs its recovery key).
        s.fixture.hardware->setPromptAnswer(AuthenticationErrorCode::userCancel);
        // The passphrase given here is the right one, so the message can come only from the
        // dismissed prompt and must not claim that the passphrase was wrong.
        QCOMPARE(changeMethod(s, 2, s.fixture.passphrase),
                 QStringLiteral("Fingerprint was cancelled. Your passphrase was not checked."));
        s.fixture.hardware->setPromptAnswer(AuthenticationErrorCode::authenticationFailed);
        QCOMPARE(changeMethod(s, 2, s.fixture.passphrase),
                 VaultError(VaultError::Case::recoveryKeyRequired).errorDescription());
        QCOMPARE(SettingsForm::value(picker), 1);
        QVERIFY(!s.model->quickUnlockEnabled());
        // All these refusals were told inside the sheet; none may also be left in the model as an
        // error to show.
        QVERIFY(!s.model->errorMessage());
    }

    // The caption says what holds the device key: the TPM, which the fingerprint only gates, or the keyring,
    // which the fingerprint does not guard at all.
    void captionNamesWhatHoldsTheKey_data() {
        QTest::addColumn<bool>("secureHardware");
        QTest::addColumn<QString>("caption");
        QTest::newRow("secure hardware")
            << true
            << u"You type the passphrase, and Fingerprint is asked for before this computer's secure "
               u"hardware "
               u"(TPM 2.0) uses the key it holds. Fingerprint gates this application; the TPM binds the key "
               u"to this computer. Should the TPM be cleared, open the vault with your recovery key and "
               u"passphrase, and this computer is enrolled again automatically."_s;
        QTest::newRow("keyring")
            << false
            << u"You type the passphrase. The device key combined with it is kept in your "
               u"login keyring, which Fingerprint does not guard: no secure hardware "
               u"holds it."_s;
    }
    void captionNamesWhatHoldsTheKey() {
        QFETCH(bool, secureHardware);
        QFETCH(QString, caption);
        SettingsFixture s;
        // Chosen before the vault is opened, so that the device key is held by the simulated
        // hardware from the start. Otherwise it goes to the keyring.
        if (secureHardware)
            s.fixture.useSecureHardware();
        s.fixture.biometrics->available = true;
        QVERIFY(s.openUnlocked());
        s.show();
        // Both rows start on the same method, so the captions differ only by what holds the key.
        QCOMPARE(SettingsForm::value(methodPicker(s)), 1);
        const auto captions = s.view->section(u"Security"_s)->findChildren<TextLabel*>();
        // The caption may arrive after the sheet is shown, so it is polled for. The labels are
        // collected once and their texts read anew on each try.
        QTRY_VERIFY(std::any_of(captions.begin(), captions.end(),
                                [&](TextLabel* l) { return l->isVisible() && l->text() == caption; }));
    }

    // The shortest passphrase allowed is 6 characters when secure hardware and a recovery key are
    // both present, and 8 otherwise. The rows stand on either side of these limits, then vary one
    // other condition at a time. The current passphrase "x" is wrong on purpose: the button asks
    // only that something is entered, and the vault checks it later.
    void passphraseRules_data() {
        QTest::addColumn<bool>("hardware");
        QTest::addColumn<bool>("passphraseRecovery");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("enabled");
        const QString six = QStringLiteral("Qz7#pL");
        QTest::newRow("6 with secure hardware and a recovery key")
            << true << false << u"x"_s << six << six << true;
        // The hardware does not help here: with passphrase-only recovery the minimum is 8 again,
        // so the six characters accepted in the row above are refused.
        QTest::newRow("6 in passphrase-only recovery") << true << true << u"x"_s << six << six << false;
        QTest::newRow("6 without secure hardware") << false << false << u"x"_s << six << six << false;
        // One character below the limit of 8; the next row adds a single "K" and is accepted.
        QTest::newRow("7 without secure hardware")
            << false << false << u"x"_s << u"Qz7#pLw"_s << u"Qz7#pLw"_s << false;
        QTest::newRow("8 without secure hardware")
            << false << false << u"x"_s << u"Qz7#pLwK"_s << u"Qz7#pLwK"_s << true;
        // Each of these lies outside the Basic Multilingual Plane and takes two UTF-16 units, so
        // the QString has a size() of 12 for six characters.
        const QString emoji = QStringLiteral("\U0001F98A\U0001F331\U0001F680\U0001F3B2\U0001F9ED\U0001F30B");
        QTest::newRow("six emoji") << true << false << u"x"_s << emoji << emoji << true;
        const QString accents = QStringLiteral("E\u03011c\u0327#n\u03039");
        QTest::newRow("six characters, three of them accented letters")
            << true << false << u"x"_s << accents << accents << true;
        // At 11 characters this is well over the minimum of 8, so the length is not what keeps the
        // button off.
        QTest::newRow("a deny-listed passphrase")
            << false << false << u"x"_s << u"password123"_s << u"password123"_s << false;
        // The confirmation is compared exactly. Trimming it would let a passphrase through that
        // the user typed in two different ways.
        QTest::newRow("a trailing space in the confirmation")
            << true << false << u"x"_s << six << six + u' ' << false;
        QTest::newRow("no current passphrase") << true << false << u""_s << six << six << false;
    }

    void passphraseRules() {
        QFETCH(bool, hardware);
        QFETCH(bool, passphraseRecovery);
        QFETCH(QString, current);
        QFETCH(QString, fresh);
        QFETCH(QString, confirm);
        QFETCH(bool, enabled);
        SettingsFixture s;
        if (hardware)
            s.fixture.useSecureHardware();
        QVERIFY(s.openUnlocked());
        if (passphraseRecovery) {
            // The switch must be finished before the sheet opens, since the sheet's minimum length
            // depends on the recovery mode.
            QVERIFY(ModelFixture::finished(
                s.model->setRecoveryMode(s.fixture.passphrase, RecoveryMode::passphrase)));
            s.model->setNotice(std::nullopt);
        }
        s.show();
        s.child<QAbstractButton>(QStringLiteral("settings-change-passphrase"))->click();
        auto* sheet = s.view->findChild<ChangePassphraseSheet*>();
        QVERIFY(sheet);
        // Polled, because the sheet may learn the vault's rules shortly after it opens. Waiting
        // here also ensures that the button is judged by the final minimum.
        QTRY_COMPARE(sheet->minimumLength(), hardware && !passphraseRecovery ? 6 : 8);
        sheet->findChild<QLineEdit*>(QStringLiteral("change-current"))->setText(current);
        sheet->findChild<QLineEdit*>(QStringLiteral("change-new"))->setText(fresh);
        sheet->findChild<QLineEdit*>(QStringLiteral("change-confirm"))->setText(confirm);
        // Filling the fields is enough to update the button; no change is started in this test.
        QCOMPARE(sheet->changeButton()->isEnabled(), enabled);
    }

    void passphraseChange_data() {
        QTest::addColumn<bool>("recoveryKeyMode");
        QTest::newRow("recovery key") << true;
        QTest::newRow("passphrase only") << false;
    }

    // Tries a wrong current passphrase, corrects it in the same sheet, and then proves the change
    // by locking the vault and opening it with the new passphrase.
    void passphraseChange() {
        QFETCH(bool, recoveryKeyMode);
        SettingsFixture s;
        QVERIFY(s.openUnlocked());
        if (!recoveryKeyMode)
            QVERIFY(ModelFixture::finished(
                s.model->setRecoveryMode(s.fixture.passphrase, RecoveryMode::passphrase)));
        s.model->setNotice(std::nullopt);
        s.show();
        const auto open = [&] {
            s.child<QAbstractButton>(QStringLiteral("settings-change-passphrase"))->click();
            return s.view->findChild<ChangePassphraseSheet*>();
        };
        ChangePassphraseSheet* sheet = open();
        const QString fresh = QStringLiteral("a brand new passphrase");
        sheet->findChild<QLineEdit*>(QStringLiteral("change-current"))->setText(QStringLiteral("not it"));
        sheet->findChild<QLineEdit*>(QStringLiteral("change-new"))->setText(fresh);
        sheet->findChild<QLineEdit*>(QStringLiteral("change-confirm"))->setText(fresh);
        sheet->changeButton()->click();
        // Off as soon as the change starts, so a second click cannot start another one while the
        // first is running.
        QVERIFY(!sheet->changeButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(sheet->localError(), QStringLiteral("Current passphrase is incorrect."),
                                  20000);
        // The button needs all three fields filled, so its being on again also shows that a
        // refusal leaves the entries in place. The retry below therefore replaces only the current
        // passphrase.
        QVERIFY(sheet->changeButton()->isEnabled());
        // The same refusal is worded twice: the sheet names the field that was wrong, while the
        // model keeps the vault's general message.
        QCOMPARE(*s.model->errorMessage(),
                 VaultError(VaultError::Case::authenticationFailed).errorDescription());
        s.model->setErrorMessage(std::nullopt);

        sheet->findChild<QLineEdit*>(QStringLiteral("change-current"))->setText(s.fixture.passphrase);
        sheet->changeButton()->click();
        // Waits until the sheet can no longer be found under the view. From here on the local
        // pointer must not be used.
        QTRY_VERIFY_WITH_TIMEOUT(!s.view->findChild<ChangePassphraseSheet*>(), 20000);
        // With a recovery key in use, changing the passphrase brings a new key that the user has
        // to be shown. A vault that opens with the passphrase alone has none to present.
        if (recoveryKeyMode)
            QCOMPARE(s.model->recoveryKeyToPresent()->reason,
                     RecoveryKeyPresentation::Reason::passphraseChanged);
        else
            QVERIFY(!s.model->recoveryKeyToPresent());
        s.model->dismissRecoveryKey();
        s.model->lock();
        // unlock() uses the fixture's passphrase, so this has to be set first; the unlock then
        // succeeds only if the vault took the new one.
        s.fixture.passphrase = fresh;
        QVERIFY(s.fixture.unlock(*s.model));
    }

    void failedChangeSaysWhy() {
        // Not the passphrase: the real reason, as the alert gives it.
        const QString lockedOut = VaultError::lockedOut(30).errorDescription();
        // A lockout passes through unchanged, so a user who has to wait is not told that the
        // passphrase was wrong. Only the authentication failure is reworded, and with no message
        // at all the text falls back to the one for a locked vault.
        QCOMPARE(ChangePassphraseSheet::failureText(lockedOut, true), lockedOut);
        QCOMPARE(ChangePassphraseSheet::failureText(
                     VaultError(VaultError::Case::authenticationFailed).errorDescription(), true),
                 QStringLiteral("Current passphrase is incorrect."));
        QCOMPARE(ChangePassphraseSheet::failureText(std::nullopt, false),
                 VaultError(VaultError::Case::vaultLocked).errorDescription());
    }

    // Follows one vault from a recovery key to the passphrase alone and back, then replaces the
    // key once more. It ends by opening the vault directly to see which key still works.
    void recoveryModes() {
        SettingsFixture s;
        QVERIFY(s.openUnlocked());
        s.show();
        auto* section = s.view->findChild<RecoverySection*>();
        auto* status = s.child<QLabel>(QStringLiteral("recovery-status"));
        auto* replace = s.child<QAbstractButton>(QStringLiteral("recovery-replace"));
        auto* toPassphrase = s.child<QAbstractButton>(QStringLiteral("recovery-switch"));
        QCOMPARE(status->text(), QStringLiteral("This vault is protected by a recovery key."));
        QCOMPARE(replace->text(), QStringLiteral("Replace Recovery Key\u2026"));
        QVERIFY(toPassphrase->isVisible());

        // Passphrase-only needs 8 characters: "short12" is refused by the vault, the field emptied.
        s.model->lock();
        // Without secure hardware the change sheet refuses these 7 characters, so the vault is
        // changed directly, with the model locked meanwhile.
        s.fixture.withEngine(
            [&](Vault& vault) { vault.changePassphrase(s.fixture.passphrase, QStringLiteral("short12")); });
        // The fixture must follow each direct change, as the next unlock and the sheets below use
        // its passphrase.
        s.fixture.passphrase = QStringLiteral("short12");
        QVERIFY(s.fixture.unlock(*s.model));
        s.model->dismissRecoveryKey();
        // Destroying the view leaves the section and the widgets found above dangling, so they are
        // looked up again before use.
        s.view.reset();
        s.show();
        section = s.view->findChild<RecoverySection*>();
        s.child<QAbstractButton>(QStringLiteral("recovery-switch"))->click();
        PassphrasePromptSheet* sheet = s.prompt(QStringLiteral("recovery-verify"));
        QVERIFY(sheet);
        QCOMPARE(sheet->actionButton()->text(), QStringLiteral("Switch"));
        SettingsFixture::submit(sheet, s.fixture.passphrase);
        QVERIFY(!sheet->actionButton()->isEnabled());
        // A refused switch does not close the sheet, so the end of the work is read from the
        // model's busy state.
        QTRY_VERIFY_WITH_TIMEOUT(!s.model->busy(), 20000);
        QVERIFY(sheet->isVisible());
        QVERIFY(sheet->passphrase().isEmpty());
        // Here the refusal goes to the model's error, with the minimum of 8 that applies once no
        // recovery key helps to protect the vault.
        QCOMPARE(*s.model->errorMessage(),
                 VaultError::passphraseTooShortForUnaidedRecovery(8).errorDescription());
        s.model->setErrorMessage(std::nullopt);
        sheet->reject();
        ModelFixture::settle();

        // The same detour with a passphrase long enough for the switch to succeed.
        s.model->lock();
        s.fixture.withEngine([&](Vault& vault) {
            vault.changePassphrase(s.fixture.passphrase, QStringLiteral("long enough now"));
        });
        s.fixture.passphrase = QStringLiteral("long enough now");
        QVERIFY(s.fixture.unlock(*s.model));
        s.model->dismissRecoveryKey();
        s.view.reset();
        s.show();
        s.child<QAbstractButton>(QStringLiteral("recovery-switch"))->click();
        sheet = s.prompt(QStringLiteral("recovery-verify"));
        SettingsFixture::submit(sheet, s.fixture.passphrase);
        QTRY_VERIFY_WITH_TIMEOUT(!s.prompt(QStringLiteral("recovery-verify")), 20000);
        // The vault now has no recovery key, so there must be none to present; a notice tells the
        // user about the new mode.
        QVERIFY(!s.model->recoveryKeyToPresent());
        QVERIFY(s.model->notice()->startsWith(u"This vault now opens with your passphrase alone"));
        section = s.view->findChild<RecoverySection*>();
        // The section may read the new mode a little after the sheet has closed, so the texts and
        // buttons are checked once it has caught up.
        QTRY_COMPARE(section->shownMode(), RecoveryMode::passphrase);
        status = s.child<QLabel>(QStringLiteral("recovery-status"));
        QCOMPARE(status->text(), QStringLiteral("This vault opens with your passphrase alone."));
        QCOMPARE(s.child<QAbstractButton>(QStringLiteral("recovery-replace"))->text(),
                 QStringLiteral("Set Up a Recovery Key\u2026"));
        QVERIFY(!s.child<QAbstractButton>(QStringLiteral("recovery-switch"))->isVisible());

        // A recovery key again, then a rotated one: the first no longer opens the vault, the second does.
        QList<RecoveryKey> keys;
        // The first round leaves the passphrase-only mode, the second replaces the key just made.
        // Both go through the same button and are reported as rotated.
        for (int round = 0; round < 2; ++round) {
            s.child<QAbstractButton>(QStringLiteral("recovery-replace"))->click();
            sheet = s.prompt(QStringLiteral("recovery-verify"));
            QCOMPARE(sheet->actionButton()->text(), QStringLiteral("Generate"));
            SettingsFixture::submit(sheet, s.fixture.passphrase);
            QTRY_VERIFY_WITH_TIMEOUT(!s.prompt(QStringLiteral("recovery-verify")), 20000);
            QCOMPARE(s.model->recoveryKeyToPresent()->reason, RecoveryKeyPresentation::Reason::rotated);
            // The key is copied out before it is dismissed, because the model no longer presents
            // it afterwards.
            keys << s.model->recoveryKeyToPresent()->key;
            s.model->dismissRecoveryKey();
        }
        QTRY_COMPARE(section->shownMode(), RecoveryMode::recoveryKey);
        QVERIFY(keys[0].formatted() != keys[1].formatted());
        s.model->lock();
        // Waits for the queued work, including the lock, so that the model's engine is done with
        // the vault before the test opens the same folder itself.
        s.fixture.queue->runAndWait([] {});
        // With the device factor lost, only the passphrase with a current recovery key opens the vault.
        QVERIFY(QFile::remove(s.fixture.scratch.filePath(QStringLiteral("custodian.json"))));
        // Opens the vault afresh with a new custodian for each key, so that nothing from the model
        // or from an earlier attempt can help. A refusal arrives as a VaultError, whose reason is
        // logged before false is returned.
        const auto opens = [&](const RecoveryKey& key) {
            std::unique_ptr<Vault> vault =
                Vault::open(s.fixture.vaultFolder(), s.fixture.environment.makeCustodian());
            try {
                vault->unlock(s.fixture.passphrase, key, QStringLiteral("test"));
            } catch (const VaultError& error) {
                qInfo() << error.plainForm();
                return false;
            }
            // Locked again after success, so that the test does not leave the vault open.
            vault->lock();
            return true;
        };
        // The replaced key is tried first and must fail with the right passphrase beside it; the
        // current one then shows that the vault itself still opens.
        QVERIFY(!opens(keys[0]));
        QVERIFY(opens(keys[1]));
    }
};

// Generates main() for this test program; the moc include after it is needed because the Q_OBJECT
// class lives in this .cpp file.
QTEST_MAIN(SettingsSecurityTest)
#include "tst_settingssecurity.moc"
