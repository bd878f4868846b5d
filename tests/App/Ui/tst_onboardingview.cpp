// First-run set-up: the rule table behind Create and the hints, and the screen that follows it.

#include "ActionButton.h"
#include "FakeAccessModel.h"
#include "OnboardingRules.h"
#include "OnboardingView.h"
#include "PassphraseField.h"
#include "RestoreBackupSheet.h"
#include "TextLabel.h"
#include "Translations.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

// The rule table checks OnboardingRules as plain values without a window. The tests after it drive
// OnboardingView as a user would, through its fields and buttons, and read the outcome from the
// fake model or from the visible labels.
class OnboardingViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Counted texts read as the application shows them in English ("1 file", "2 files").
    void initTestCase() { Translations::install(); }

    void rules_data() {
        QTest::addColumn<bool>("hardware");
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("acknowledged");
        QTest::addColumn<bool>("canCreate");
        QTest::addColumn<QString>("lengthHint");
        QTest::addColumn<bool>("weakHint");
        QTest::addColumn<bool>("mismatch");
        const QString longHint =
            QStringLiteral("At least 8 characters. This computer has no secure hardware, so your "
                           "passphrase is doing the work a PIN could leave to the hardware.");
        // An untouched form cannot create a vault, yet it shows no hint and no mismatch.
        QTest::newRow("both empty") << false << ""
                                    << "" << true << false << "" << false << false;
        // Seven characters are one short of the 8 needed without hardware. Both entries match, so
        // length alone stops Create here.
        QTest::newRow("seven without hardware") << false << "Qz7#pLm"
                                                << "Qz7#pLm" << true << false << longHint << false << false;
        // Five characters are one short of 6, and with hardware the hint is the short text. The
        // empty confirmation does not count as a mismatch.
        QTest::newRow("five with hardware")
            << true << "Qz7#p"
            << "" << true << false << "At least 6 characters." << false << false;
        // Eight characters meet the minimum, so the length hint is gone, but the weak hint takes
        // its place and Create stays off.
        QTest::newRow("minimum but very weak") << false << "password"
                                               << "password" << true << false << "" << true << false;
        QTest::newRow("good and acknowledged") << false << "Qz7#pLm!"
                                               << "Qz7#pLm!" << true << true << "" << false << false;
        // Six digits are enough with hardware and bring up no weak hint, so a PIN can be used
        // there.
        QTest::newRow("six digits with hardware") << true << "739146"
                                                  << "739146" << true << true << "" << false << false;
        QTest::newRow("not acknowledged") << false << "Qz7#pLm!"
                                          << "Qz7#pLm!" << false << false << "" << false << false;
        // A filled confirmation beside an empty passphrase is a mismatch, while the passphrase
        // field itself gets no hint.
        QTest::newRow("confirmation typed first") << false << ""
                                                  << "Qz7#pLm!" << true << false << "" << false << true;
        // The reverse case: an empty confirmation still blocks Create, but no mismatch is shown
        // before anything has been typed there.
        QTest::newRow("confirmation empty") << false << "Qz7#pLm!"
                                            << "" << true << false << "" << false << false;
        // Four visible characters: an accented letter as letter plus mark, an emoji, two letters.
        QTest::newRow("composed characters count once")
            << false << QString::fromUtf8("e\u0301\xF0\x9F\x98\x80zq") << "" << true << false << longHint
            << false << false;
        // The key derivation sees the bytes as typed: another normalisation would not unlock later.
        QTest::newRow("other normalisation does not match")
            << false << QString::fromUtf8("Caf\u00e9 horse 7 tree")
            << QString::fromUtf8("Cafe\u0301 horse 7 tree") << true << false << "" << false << true;
        // Ten characters against eight: both are long enough, so the outer spaces are the sole
        // difference.
        QTest::newRow("surrounding spaces count and must match")
            << false << " Qz7#pLm! "
            << "Qz7#pLm!" << true << false << "" << false << true;
        // Six characters and two spaces make exactly 8. Trimmed, the entry would be too short, so
        // this row also shows that spaces count towards the length.
        QTest::newRow("surrounding spaces typed twice") << false << " Qz7#pL "
                                                        << " Qz7#pL " << true << true << "" << false << false;
    }

    void rules() {
        QFETCH(bool, hardware);
        QFETCH(QString, passphrase);
        QFETCH(QString, confirm);
        QFETCH(bool, acknowledged);
        QFETCH(bool, canCreate);
        QFETCH(QString, lengthHint);
        QFETCH(bool, weakHint);
        QFETCH(bool, mismatch);
        // The fourth value is busy, false for the table; the last lines of the test cover busy
        // itself.
        const OnboardingRules rules{passphrase, confirm, acknowledged, false, hardware};
        QCOMPARE(rules.minimumLength(), hardware ? 6 : 8);
        QCOMPARE(rules.canCreate(), canCreate);
        QCOMPARE(rules.lengthHint(), lengthHint);
        QCOMPARE(rules.showsWeakHint(), weakHint);
        QCOMPARE(rules.showsMismatch(), mismatch);
        // The two hints exclude each other: an entry that is too short is told about its length
        // and not about its strength.
        QVERIFY(!(rules.tooShort() && rules.showsWeakHint()));
        // The copy differs in busy alone, so rows that could create a vault a moment ago must now
        // refuse.
        OnboardingRules busy = rules;
        busy.busy = true;
        QVERIFY(!busy.canCreate());
    }

    void screenCreatesWithTheChosenModel() {
        FakeAccessModel model;
        model.phaseValue = AccessModel::Phase::needsSetup;
        OnboardingView view(model);
        view.resize(960, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* pass = view.findChild<QLineEdit*>(QStringLiteral("onboard-pass"));
        auto* confirm = view.findChild<QLineEdit*>(QStringLiteral("onboard-confirm"));
        auto* ack = view.findChild<QCheckBox*>(QStringLiteral("onboard-ack"));
        auto* create = view.findChild<ActionButton*>(QStringLiteral("onboard-create"));
        // The children are found by object name, so renaming one in the view makes this check fail
        // before a null pointer is used.
        QVERIFY(pass && confirm && ack && create);
        QCOMPARE(pass->placeholderText(), QStringLiteral("Passphrase"));
        QVERIFY(!create->isEnabled());

        QTest::keyClicks(pass, QStringLiteral("Qz7#pLm!"));
        QTest::keyClicks(confirm, QStringLiteral("Qz7#pLm!"));
        // Good, matching entries are not enough; ticking the acknowledgement is the step that
        // enables Create.
        QVERIFY(!create->isEnabled());
        ack->click();
        QVERIFY(create->isEnabled());
        // The radio button is picked by its visible text, and the view must then report the
        // matching storage model.
        for (auto* radio : view.findChildren<QRadioButton*>())
            if (radio->text() == u"Encrypted disk image")
                radio->click();
        QCOMPARE(view.storageModel(), StorageModel::encryptedDiskImage);

        // Return in the confirmation field acts like Create. The recorded call pairs the
        // passphrase with the storage model, so both must reach the model as entered.
        QTest::keyClick(confirm, Qt::Key_Return);
        QCOMPARE(model.createCalls.size(), 1);
        QCOMPARE(model.createCalls[0].first, QStringLiteral("Qz7#pLm!"));
        QCOMPARE(model.createCalls[0].second, StorageModel::encryptedDiskImage);

        // While the model works the button shows progress and is disabled; the entries are kept.
        model.busyValue = true;
        model.notify();
        QVERIFY(!create->isEnabled());
        QVERIFY(create->isBusy());
        // Return does not go through the disabled button, so it has to be refused separately while
        // the model is busy; the count stays at 1.
        QTest::keyClick(confirm, Qt::Key_Return);
        QCOMPARE(model.createCalls.size(), 1);
        QCOMPARE(pass->text(), QStringLiteral("Qz7#pLm!"));
    }

    // The card says what will hold the device factor, and follows the model when it learns that this computer
    // has a TPM after the screen was made.
    void deviceCardFollowsTheHardware() {
        FakeAccessModel model;
        model.phaseValue = AccessModel::Phase::needsSetup;
        // The name is set now but biometryAvailable is not, so the card must leave fingerprints
        // out until the last step.
        model.biometry = QStringLiteral("Fingerprint");
        OnboardingView view(model);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* pass = view.findChild<QLineEdit*>(QStringLiteral("onboard-pass"));
        // Labels are searched afresh on each call, since the view may change or replace them. The
        // whole text must be equal and the label visible, so a hidden or partial text does not
        // count.
        const auto shows = [&](const QString& text) {
            const auto labels = view.findChildren<TextLabel*>();
            return std::any_of(labels.begin(), labels.end(),
                               [&](TextLabel* l) { return l->isVisible() && l->text() == text; });
        };
        const QString tpm =
            QStringLiteral("A key held in this computer's TPM is combined with your passphrase, "
                           "so a copy of your data is useless on any other computer.");
        QVERIFY(shows(QStringLiteral("Protected by keyring (no secure hardware)")));
        QVERIFY(
            shows(QStringLiteral("A device key in your login keyring is combined with your passphrase.")));
        QCOMPARE(pass->placeholderText(), QStringLiteral("Passphrase"));

        // The view already exists at this point. After notify() the heading, the explanation and
        // the placeholder must all change, and the placeholder now offers a PIN.
        model.hardwareBacked = true;
        model.notify();
        QVERIFY(shows(QStringLiteral("Protected by secure hardware (TPM 2.0)")));
        QVERIFY(shows(tpm));
        QCOMPARE(pass->placeholderText(), QStringLiteral("Passphrase or 6-digit PIN"));

        model.biometryAvailable = true;
        model.notify();
        // The fingerprint sentence is expected in the same label, directly after the TPM text,
        // because the comparison covers the full string. It begins with the name set in biometry.
        QVERIFY(
            shows(tpm + QStringLiteral(" Fingerprint gates this application; the TPM binds the key to this "
                                       "computer.")));
    }

    void restoreLinkOpensItsSheet() {
        FakeAccessModel model;
        OnboardingView view(model);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // This text is a marker: finding it again at the end shows that opening and cancelling the
        // sheet left the form as it was.
        view.findChild<QLineEdit*>(QStringLiteral("onboard-pass"))->setText(QStringLiteral("kept"));
        for (auto* button : view.findChildren<ActionButton*>())
            if (button->text() == u"Restore from a backup…")
                button->click();
        // The cast also yields null when there is no sheet, so one check covers both that it
        // opened and that it is the right kind.
        QVERIFY(qobject_cast<RestoreBackupSheet*>(view.restoreSheet()));
        view.restoreSheet()->reject();
        // The view may let go of the sheet a little after it is rejected, so the check waits for
        // that.
        QTRY_VERIFY(!view.restoreSheet());
        QCOMPARE(view.findChild<QLineEdit*>(QStringLiteral("onboard-pass"))->text(), QStringLiteral("kept"));
    }
};

QTEST_MAIN(OnboardingViewTest)
#include "tst_onboardingview.moc"
