// The lock screen: when an attempt may start, exactly one unlock per submit, what is cleared afterwards,
// quick unlock, the recovery-key entry and the can't-get-in ways out.

#include "ActionButton.h"
#include "CantGetInSheet.h"
#include "FakeAccessModel.h"
#include "PassphraseField.h"
#include "ReplaceWithBackupSheet.h"
#include "SymbolIcons.h"
#include "UnlockView.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <algorithm>

namespace {
// Eight groups of four joined by dashes, 32 characters in all, with I, L, O and U absent. This is
// also the exact form that formatted() gives back, so tests can type variants of it and compare
// the parsed key with this one string.
const QString validKey = QStringLiteral("0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ");

// Holds the model and the view built on it. The model is declared first so that it is destroyed
// last: the view is constructed with a reference to it. Tests set the model's fields before open()
// when the view should find them at construction, and call notify() when they change them later.
struct Screen {
    FakeAccessModel model;
    std::unique_ptr<UnlockView> view;

    // Call this before any finder below, since they all go through the view pointer. A failed
    // QVERIFY in here marks the test as failed but returns from open() alone, not from the test
    // that called it. The wait for exposure comes before any check of visibility or focus, which
    // mean little until the window is on screen.
    void open() {
        view = std::make_unique<UnlockView>(model);
        view->resize(640, 600);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    // The finders look the widget up by object name on each call and yield null when no child has
    // that name. Renaming a widget in the view therefore breaks these tests at run time, not at
    // compile time.
    QLineEdit* passphrase() const { return view->findChild<QLineEdit*>(QStringLiteral("unlock-pass")); }
    QLineEdit* recoveryKey() const {
        return view->findChild<QLineEdit*>(QStringLiteral("unlock-recovery-key"));
    }
    ActionButton* unlock() const { return view->findChild<ActionButton*>(QStringLiteral("unlock-button")); }
    ActionButton* quick() const {
        return view->findChild<ActionButton*>(QStringLiteral("quick-unlock-button"));
    }
    ActionButton* cantGetIn() const {
        return view->findChild<ActionButton*>(QStringLiteral("unlock-destroy"));
    }
    // A label with exactly this text is on screen.
    bool shows(const QString& text) const {
        // The text and the visibility must hold for the same label. A label that carries the text
        // but is hidden, itself or through a parent, does not count.
        const auto labels = view->findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(),
                           [&](QLabel* label) { return label->text() == text && label->isVisible(); });
    }
    // Matches by the opening words, so the rest of the message may change freely. The first label
    // that starts this way decides the answer, and no such label counts as no error.
    bool keyErrorShown() const {
        for (auto* label : view->findChildren<QLabel*>())
            if (label->text().startsWith(u"That is not a complete recovery key"))
                return label->isVisible();
        return false;
    }
};
} // namespace

// Qt Test runs the private slots in the order of declaration. A slot with a partner ending in
// _data runs once for each row of that partner, and each run here builds its own Screen, so
// nothing carries over between rows.
class UnlockViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initialLook() {
        Screen s;
        s.open();
        QVERIFY(s.passphrase()->text().isEmpty());
        // Focus comes with the activation of the window, which passes through the event loop, so
        // this check retries instead of reading once.
        QTRY_VERIFY(s.passphrase()->hasFocus());
        QVERIFY(!s.unlock()->isEnabled());
        QCOMPARE(s.unlock()->text(), QStringLiteral("Unlock"));
        QCOMPARE(SymbolIcons::symbolOf(s.unlock()), QStringLiteral("lock.open"));
        QVERIFY(s.cantGetIn()->isVisible());
        // With the model left at its defaults there is no quick unlock: the button is hidden, and
        // the call count below shows that opening the screen did not start one either.
        QVERIFY(!s.quick()->isVisible());
        QVERIFY(!s.recoveryKey()->isVisible());
        QCOMPARE(s.model.quickUnlockCalls, 0);
        QVERIFY(s.shows(QStringLiteral("Unlock with your passphrase")));
    }

    // The fingerprint is named only where a TPM holds a key for it to gate.
    void subtitleNamesTheFingerprintOnlyWithSecureHardware_data() {
        QTest::addColumn<bool>("hardware");
        QTest::addColumn<bool>("biometry");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("symbol");
        // Shared by the two rows in which one of the conditions is missing. The symbol changes
        // together with the subtitle, so each row checks both.
        const QString plain = QStringLiteral("Unlock with your passphrase");
        QTest::newRow("TPM and a finger") << true << true
                                          << QStringLiteral("Unlock with your passphrase and "
                                                            "Fingerprint")
                                          << QStringLiteral("touchid");
        QTest::newRow("TPM, no finger") << true << false << plain << QStringLiteral("lock.open");
        QTest::newRow("a finger, no TPM") << false << true << plain << QStringLiteral("lock.open");
    }
    void subtitleNamesTheFingerprintOnlyWithSecureHardware() {
        QFETCH(bool, hardware);
        QFETCH(bool, biometry);
        QFETCH(QString, subtitle);
        QFETCH(QString, symbol);
        Screen s;
        s.model.hardwareBacked = hardware;
        s.model.biometryAvailable = biometry;
        // The name is set in every row, also where there is no finger or no TPM. The plain
        // subtitle must therefore come from the two flags and not from a missing name.
        s.model.biometry = QStringLiteral("Fingerprint");
        s.open();
        QVERIFY(s.shows(subtitle));
        QCOMPARE(SymbolIcons::symbolOf(s.unlock()), symbol);
    }

    // The columns give the state of the model, the text typed into both fields and the expected
    // result. The key error is expected in one row alone, the one with a key that is begun but
    // incomplete; an empty key field blocks the unlock silently.
    void enablement_data() {
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<bool>("needsKey");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("keyError");
        QTest::newRow("empty") << "" << false << "" << false << false << false;
        QTest::newRow("one character") << "a" << false << "" << false << true << false;
        // A space is a passphrase like any other character, so the text must not be trimmed before
        // it is tested for emptiness.
        QTest::newRow("one space") << " " << false << "" << false << true << false;
        QTest::newRow("busy") << "secret" << false << "" << true << false << false;
        QTest::newRow("key needed, none typed") << "secret" << true << "" << false << false << false;
        QTest::newRow("key needed, four characters") << "secret" << true << "0123" << false << false << true;
        QTest::newRow("grouped key") << "secret" << true << validKey << false << true << false;
        QTest::newRow("lower case") << "secret" << true << validKey.toLower() << false << true << false;
        QTest::newRow("spaces for dashes")
            << "secret" << true << QString(validKey).replace(u'-', u' ') << false << true << false;
        QTest::newRow("several lines")
            << "secret" << true << QString(validKey).replace(u'-', u'\n') << false << true << false;
        // Letters missing from the key alphabet are read as the characters they resemble: OIL3
        // becomes 0113 and RSTU becomes RSTV. The row checks that such a key is accepted; the
        // value it turns into is not compared here.
        QTest::newRow("I L O U read as 1 1 0 V")
            << "secret" << true << "OIL3-4567-89AB-CDEF-GHJK-MNPQ-RSTU-WXYZ" << false << true << false;
        // A complete key does not stand in for the passphrase. The button stays disabled, and no
        // key error shows because the key itself is fine.
        QTest::newRow("key but no passphrase") << "" << true << validKey << false << false << false;
    }

    void enablement() {
        QFETCH(QString, passphrase);
        QFETCH(bool, needsKey);
        QFETCH(QString, key);
        QFETCH(bool, busy);
        QFETCH(bool, enabled);
        QFETCH(bool, keyError);
        Screen s;
        s.model.needsRecoveryKeyValue = needsKey;
        s.model.busyValue = busy;
        s.open();
        s.passphrase()->setText(passphrase);
        s.recoveryKey()->setText(key);
        // The view's own answer and the state of the button are compared with the same expected
        // value, so the two cannot drift apart.
        QCOMPARE(s.view->canUnlock(), enabled);
        QCOMPARE(s.unlock()->isEnabled(), enabled);
        QCOMPARE(s.keyErrorShown(), keyError);
        QCOMPARE(s.unlock()->isBusy(), busy);
        // Return obeys the same rule.
        QTest::keyClick(s.passphrase(), Qt::Key_Return);
        // The key press goes to the field even when the button is disabled, so this proves that
        // the rule is applied on the Return path too and not just by greying out the button.
        QCOMPARE(s.model.unlockCalls.size(), enabled ? 1 : 0);
    }

    void oneUnlockPerSubmit_data() {
        QTest::addColumn<int>("path");
        QTest::newRow("button") << 0;
        QTest::newRow("Return in the passphrase") << 1;
        QTest::newRow("Return in the recovery key") << 2;
    }

    // The path selects how the form is submitted: 0 clicks the button, 1 presses Return in the
    // passphrase, 2 presses Return in the recovery key.
    void oneUnlockPerSubmit() {
        QFETCH(int, path);
        Screen s;
        s.model.needsRecoveryKeyValue = true;
        // Holds the outcome back until finishHeld(), so the recorded call can be examined while
        // the attempt is still pending.
        s.model.holdResults = true;
        s.open();
        QTest::keyClicks(s.passphrase(), QStringLiteral("secret"));
        // Typed in lower case on purpose. The model must receive the key in its standard form,
        // while the field must still show what was typed once the attempt has failed.
        s.recoveryKey()->setText(validKey.toLower());
        if (path == 0)
            QTest::mouseClick(s.unlock(), Qt::LeftButton);
        else
            QTest::keyClick(path == 1 ? s.passphrase() : s.recoveryKey(), Qt::Key_Return);
        // If one Return were handled both by the field and by the button, this count would be 2.
        QCOMPARE(s.model.unlockCalls.size(), 1);
        QCOMPARE(s.model.unlockCalls[0].passphrase, QStringLiteral("secret"));
        QVERIFY(s.model.unlockCalls[0].recoveryKey.has_value());
        QCOMPARE(s.model.unlockCalls[0].recoveryKey->formatted(), validKey);

        // Failure: the passphrase is emptied, the key kept while the model still asks for it.
        s.model.finishHeld();
        QTRY_VERIFY(s.passphrase()->text().isEmpty());
        QCOMPARE(s.recoveryKey()->text(), validKey.toLower());
    }

    void passphraseClearedAfterSuccess() {
        Screen s;
        // Runs when the fake reports an operation and plays the part of a successful unlock: it
        // moves the phase on and tells the view. The capture by reference holds because the hook
        // lives inside the same Screen.
        s.model.onOperation = [&](const QString& operation) {
            if (operation == u"unlock") {
                s.model.phaseValue = AccessModel::Phase::unlocked;
                s.model.notify();
            }
        };
        s.open();
        QTest::keyClicks(s.passphrase(), QStringLiteral("secret"));
        QTest::keyClick(s.passphrase(), Qt::Key_Return);
        QCOMPARE(s.model.unlockCalls.size(), 1);
        // The model did not ask for a recovery key, so the call must carry none at all.
        QVERIFY(!s.model.unlockCalls[0].recoveryKey);
        QTRY_VERIFY(s.passphrase()->text().isEmpty());
    }

    void busyScreen() {
        Screen s;
        s.model.quickUnlockEnabledValue = true;
        s.model.biometryAvailable = true;
        s.model.busyValue = true;
        s.open();
        s.passphrase()->setText(QStringLiteral("secret"));
        QVERIFY(!s.unlock()->isEnabled());
        QVERIFY(s.unlock()->isBusy());
        QVERIFY(!s.quick()->isEnabled());
        QVERIFY(s.cantGetIn()->isEnabled());
        // Calls submit() directly, past the disabled button, to show that it refuses by itself
        // while the model is busy.
        s.view->submit();
        QVERIFY(s.model.unlockCalls.isEmpty());
        // The way out must remain open during an operation, so the click has to produce the sheet
        // even though both unlock buttons are disabled.
        QTest::mouseClick(s.cantGetIn(), Qt::LeftButton);
        QVERIFY(s.view->cantGetInSheet());
    }

    void quickUnlock() {
        Screen s;
        s.model.quickUnlockEnabledValue = true;
        s.model.biometryAvailable = true;
        s.model.biometry = QStringLiteral("Fingerprint");
        s.open();
        // Started once when the screen appears, and again by its button.
        QCOMPARE(s.model.quickUnlockCalls, 1);
        QVERIFY(s.quick()->isVisible());
        QCOMPARE(s.quick()->text(), QStringLiteral("Unlock with Fingerprint"));
        QCOMPARE(SymbolIcons::symbolOf(s.quick()), QStringLiteral("touchid"));
        QTest::mouseClick(s.quick(), Qt::LeftButton);
        QCOMPARE(s.model.quickUnlockCalls, 2);

        // Setting a field of the fake does not reach the view by itself; notify() makes it read
        // the model again. Expiry changes the subtitle but leaves the button in place.
        s.model.quickUnlockExpiredValue = true;
        s.model.notify();
        QVERIFY(s.shows(QStringLiteral("Fingerprint has expired. Enter your passphrase to continue.")));
        QVERIFY(s.quick()->isVisible());

        // Recovery-key entry hides it.
        s.model.needsRecoveryKeyValue = true;
        s.model.notify();
        QVERIFY(!s.quick()->isVisible());
        QCOMPARE(s.unlock()->text(), QStringLiteral("Unlock with Recovery Key"));
        QCOMPARE(SymbolIcons::symbolOf(s.unlock()), QStringLiteral("key.horizontal"));
    }

    // Quick unlock needs both the setting and a usable sensor. With the setting alone it is
    // neither started on opening nor offered as a button.
    void noQuickUnlockWithoutBiometrics() {
        Screen s;
        s.model.quickUnlockEnabledValue = true;
        s.model.biometryAvailable = false;
        s.open();
        QCOMPARE(s.model.quickUnlockCalls, 0);
        QVERIFY(!s.quick()->isVisible());
    }

    void cantGetInChoices() {
        Screen s;
        s.open();
        QTest::mouseClick(s.cantGetIn(), Qt::LeftButton);
        auto* sheet = qobject_cast<CantGetInSheet*>(s.view->cantGetInSheet());
        QVERIFY(sheet);
        // The choice acts through the model: it sets the need for a recovery key, and the view
        // shows the key field in response.
        QTest::mouseClick(sheet->recoveryKeyChoice(), Qt::LeftButton);
        QVERIFY(s.model.needsRecoveryKeyValue);
        QVERIFY(s.recoveryKey()->isVisible());

        // The sheet goes away through the event loop. The next one is opened after the view has
        // let go of this one, otherwise the lookup below could return the old sheet.
        QTRY_VERIFY(!s.view->cantGetInSheet());
        QTest::mouseClick(s.cantGetIn(), Qt::LeftButton);
        sheet = qobject_cast<CantGetInSheet*>(s.view->cantGetInSheet());
        QTest::mouseClick(sheet->backupChoice(), Qt::LeftButton);
        QVERIFY(qobject_cast<ReplaceWithBackupSheet*>(s.view->replaceSheet()));
        // The backup sheet is dismissed so that it does not stay over the screen while the third
        // choice is tried.
        s.view->replaceSheet()->reject();

        QTRY_VERIFY(!s.view->cantGetInSheet());
        QTest::mouseClick(s.cantGetIn(), Qt::LeftButton);
        sheet = qobject_cast<CantGetInSheet*>(s.view->cantGetInSheet());
        // Erasing takes three steps in this order: choose it, enter the word, confirm. The model
        // must have been told to destroy exactly once at the end.
        QTest::mouseClick(sheet->findChild<ActionButton*>(QStringLiteral("cantgetin-erase")), Qt::LeftButton);
        sheet->findChild<QLineEdit*>(QStringLiteral("destroy-confirm-field"))
            ->setText(QStringLiteral("erase"));
        QTest::mouseClick(sheet->findChild<ActionButton*>(QStringLiteral("destroy-confirm-button")),
                          Qt::LeftButton);
        QCOMPARE(s.model.destroyCalls, 1);
    }

    void recoveryKeyEntryHasAWayBack() {
        // A vault that opens with the passphrase alone has no key to give.
        Screen s;
        s.model.needsRecoveryKeyValue = true;
        s.open();
        // An incomplete key is left in the field before going back. It must not block the later
        // attempt, nor be sent with it.
        s.recoveryKey()->setText(QStringLiteral("0123"));
        auto* back = s.view->findChild<ActionButton*>(QStringLiteral("unlock-without-key"));
        QVERIFY(back && back->isVisible());
        QTest::mouseClick(back, Qt::LeftButton);
        // Going back clears the request in the model as well as hiding the field, so the
        // passphrase alone is enough again.
        QVERIFY(!s.model.needsRecoveryKeyValue);
        QVERIFY(!s.recoveryKey()->isVisible());
        QTest::keyClicks(s.passphrase(), QStringLiteral("secret"));
        QTest::keyClick(s.passphrase(), Qt::Key_Return);
        QCOMPARE(s.model.unlockCalls.size(), 1);
        QVERIFY(!s.model.unlockCalls[0].recoveryKey);
    }
};

// Supplies main() with an application object for the widgets. The moc output is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(UnlockViewTest)
#include "tst_unlockview.moc"
