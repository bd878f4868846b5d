// The window over the real application model and a real vault in a scratch folder: set-up, the recovery key,
// the library, Ctrl+L, the lock screen and the calculator disguise, as a user goes through them.

#include "ActionButton.h"
#include "CalculatorDecoyView.h"
#include "MainWindow.h"
#include "ModelFixture.h"
#include "OnboardingView.h"
#include "RecoveryKeySheet.h"
#include "UnlockView.h"
#include "ViewModelAccess.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QtTest>

namespace {
// Milliseconds, for the waits that follow creating a vault or trying a passphrase. The QTRY macros
// otherwise give up after five seconds.
constexpr int slow = 30000;

// Null when another screen is showing, so the result serves both as the test for a screen and as
// access to it. Fetch it again after a change of screen instead of keeping the old pointer.
template <class Screen>
Screen* shown(MainWindow& window) {
    return qobject_cast<Screen*>(window.rootView()->currentScreen());
}
} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void setUpRecoveryKeyLockAndUnlock() {
        ModelFixture fixture;
        // With no biometrics on offer, the passphrase is the way in, and no such prompt can get
        // between the steps.
        fixture.biometrics->available = false;
        std::unique_ptr<VaultViewModel> model = fixture.makeModel();
        // The access object refers to the model and the window to the access object. Declared in
        // this order, they are destroyed in the reverse one.
        ViewModelAccess access(*model);
        MainWindow window(access, {QStringLiteral("dovevar")});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // First run: set-up.
        QTRY_VERIFY(shown<OnboardingView>(window));
        QVERIFY(!window.command(QStringLiteral("Lock Vault"))->isEnabled());
        auto* setup = shown<OnboardingView>(window);
        QTest::keyClicks(setup->findChild<QLineEdit*>(QStringLiteral("onboard-pass")), fixture.passphrase);
        QTest::keyClicks(setup->findChild<QLineEdit*>(QStringLiteral("onboard-confirm")), fixture.passphrase);
        // The create button is checked only once both fields match and the box is ticked.
        setup->findChild<QCheckBox*>(QStringLiteral("onboard-ack"))->click();
        auto* create = setup->findChild<ActionButton*>(QStringLiteral("onboard-create"));
        QVERIFY(create->isEnabled());
        QTest::mouseClick(create, Qt::LeftButton);

        // The new vault is open and its recovery key is shown once.
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), VaultViewModel::Phase::unlocked, slow);
        QTRY_VERIFY(window.rootView()->recoveryKeySheet());
        RecoveryKeySheet* sheet = window.rootView()->recoveryKeySheet();
        QTRY_VERIFY(sheet->isVisible());
        sheet->copyKey();
        const QString key = QGuiApplication::clipboard()->text();
        QCOMPARE(key.size(), 39);
        // The copied text is the formatted key. The model must still hold the key to present at
        // this point, as the optional is dereferenced.
        QCOMPARE(key, model->recoveryKeyToPresent()->key.formatted());
        auto* done = sheet->findChild<ActionButton*>(QStringLiteral("recovery-key-done"));
        // The sheet cannot be finished until the user states that the key is saved; the click on
        // the box below is what enables the button.
        QVERIFY(!done->isEnabled());
        sheet->findChild<QCheckBox*>(QStringLiteral("recovery-key-saved-toggle"))->click();
        QTest::mouseClick(done, Qt::LeftButton);
        QTRY_VERIFY(!window.rootView()->recoveryKeySheet());
        QVERIFY(window.command(QStringLiteral("Lock Vault"))->isEnabled());

        // Ctrl+L locks at once and shows the lock screen; the closed sheet gave the window the keyboard back.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(model->phase(), VaultViewModel::Phase::locked);
        QTRY_VERIFY(shown<UnlockView>(window));
        QVERIFY(!window.command(QStringLiteral("Lock Vault"))->isEnabled());

        // A wrong passphrase: the error alert, the field emptied, still locked.
        auto* unlock = shown<UnlockView>(window);
        auto* pass = unlock->findChild<QLineEdit*>(QStringLiteral("unlock-pass"));
        QTest::keyClicks(pass, QStringLiteral("not the passphrase"));
        QTest::keyClick(pass, Qt::Key_Return);
        // The refusal comes from a real attempt to open the vault, hence the long wait. While the
        // alert is up the model still holds its message, which the comparison below dereferences.
        QTRY_VERIFY_WITH_TIMEOUT(window.rootView()->errorAlert(), slow);
        QCOMPARE(window.rootView()->errorAlert()->text(), QStringLiteral("Something went wrong"));
        QCOMPARE(window.rootView()->errorAlert()->informativeText(), *model->errorMessage());
        QTRY_VERIFY(pass->text().isEmpty());
        QCOMPARE(model->phase(), VaultViewModel::Phase::locked);
        window.rootView()->errorAlert()->button(QMessageBox::Ok)->click();
        // Closing the alert clears the model's error. Waiting for it keeps the next attempt from
        // starting with the old error still set.
        QTRY_VERIFY(!model->errorMessage());

        // The right one opens the vault again.
        QTest::keyClicks(pass, fixture.passphrase);
        QTest::keyClick(pass, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), VaultViewModel::Phase::unlocked, slow);
        QTRY_VERIFY(!shown<UnlockView>(window));
    }

    void calculatorDisguiseAfterALock() {
        ModelFixture fixture;
        fixture.biometrics->available = false;
        std::unique_ptr<VaultViewModel> model = fixture.makeModel();
        QVERIFY(fixture.createUnlocked(*model));
        VaultConfiguration configuration = model->configuration();
        configuration.disguiseMode = DisguiseMode::calculatorDecoy;
        configuration.decoyUnlockCode = QStringLiteral("2468");
        // Waits until the configuration is saved, so that the lock further down already finds the
        // disguise in place.
        QVERIFY(ModelFixture::finished(model->saveConfiguration(configuration)));

        ViewModelAccess access(*model);
        // A new vault leaves a recovery key to present. Dismissing it before the window exists
        // keeps the recovery-key sheet from opening over the window and taking the keyboard from
        // Ctrl+L.
        access.dismissRecoveryKey();
        MainWindow window(access, {QStringLiteral("dovevar")});
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
        QTRY_VERIFY(shown<CalculatorDecoyView>(window));

        auto* calculator = shown<CalculatorDecoyView>(window);
        // The digits typed one by one form the code 2468 and the equals key submits it. The unlock
        // sheet must be there right after that last click, as the next check does not retry.
        for (const QString& key : {QStringLiteral("d2"), QStringLiteral("d4"), QStringLiteral("d6"),
                                   QStringLiteral("d8"), QStringLiteral("eq")})
            QTest::mouseClick(calculator->findChild<QPushButton*>(QStringLiteral("calc-") + key),
                              Qt::LeftButton);
        QVERIFY(calculator->unlockSheet());
        auto* pass = calculator->unlockSheet()->findChild<QLineEdit*>(QStringLiteral("unlock-pass"));
        QTest::keyClicks(pass, fixture.passphrase);
        QTest::keyClick(pass, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(model->phase(), VaultViewModel::Phase::unlocked, slow);

        // A fresh launch holds the default configuration: the lock screen comes first, not the disguise.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(model->phase(), VaultViewModel::Phase::locked);
        window.close();
        // An empty job run to its end lets work queued before it finish before a second model is
        // made over the same fixture.
        fixture.queue->runAndWait([] {});
        std::unique_ptr<VaultViewModel> relaunched = fixture.makeModel();
        ViewModelAccess again(*relaunched);
        MainWindow second(again, {QStringLiteral("dovevar")});
        second.show();
        // The saved disguise cannot apply yet: the new model has not been unlocked, so it shows
        // the ordinary lock screen although the vault's configuration asks for the calculator.
        QTRY_VERIFY(shown<UnlockView>(second));
    }
};

QTEST_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
