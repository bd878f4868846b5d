// The passphrase entry: masked until the eye reveals it, the caller's text both ways, its identifier on the
// entry alone, Return to its own submit action or on to the window's default button.

#include "PassphraseField.h"
#include "SymbolIcons.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

// Drives the field only as its owner would, by real key and mouse events, and then reads the
// entry, the reveal button and the signals back. The first slot walks one shown field through
// typing, revealing, hiding and a programmatic set, so its checks build on one another and their
// order matters. The others build their own widgets, and the last is run once for each row of its
// data slot.
class PassphraseFieldTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void masksUntilRevealed() {
        PassphraseField field(QStringLiteral("Passphrase"), QStringLiteral("unlock-pass"));
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        QCOMPARE(field.entry()->echoMode(), QLineEdit::Password);
        QCOMPARE(SymbolIcons::symbolOf(field.revealButton()), QStringLiteral("eye"));
        // Nothing here hands over the focus, so the field has to do it by itself; the check polls
        // because focus can arrive some time after the window is exposed.
        QTRY_VERIFY(field.entry()->hasFocus());

        QTest::keyClicks(field.entry(), QStringLiteral("secret words"));
        QCOMPARE(field.text(), QStringLiteral("secret words"));
        QTest::mouseClick(field.revealButton(), Qt::LeftButton);
        QCOMPARE(field.entry()->echoMode(), QLineEdit::Normal);
        QCOMPARE(SymbolIcons::symbolOf(field.revealButton()), QStringLiteral("eye.slash"));
        QCOMPARE(field.text(), QStringLiteral("secret words"));
        QTest::mouseClick(field.revealButton(), Qt::LeftButton);
        QCOMPARE(field.entry()->echoMode(), QLineEdit::Password);
        QCOMPARE(field.text(), QStringLiteral("secret words"));

        // The spy is created after the typing, so its count covers setText alone: one programmatic
        // change, one signal.
        QSignalSpy changed(&field, &PassphraseField::textChanged);
        field.setText(QStringLiteral("set by the screen"));
        QCOMPARE(field.entry()->text(), QStringLiteral("set by the screen"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(field.entry()->placeholderText(), QStringLiteral("Passphrase"));
    }

    void identifierIsOnTheEntryOnly() {
        PassphraseField named(QStringLiteral("Passphrase"), QStringLiteral("onboard-pass"));
        QCOMPARE(named.entry()->objectName(), QStringLiteral("onboard-pass"));
        // An identifier on the button as well would make a lookup by object name ambiguous.
        QVERIFY(named.revealButton()->objectName().isEmpty());
        PassphraseField anonymous(QStringLiteral("Backup passphrase"));
        QVERIFY(anonymous.entry()->objectName().isEmpty());
    }

    void returnGoesToTheSubmitActionOrTheDefaultButton_data() {
        QTest::addColumn<bool>("withAction");
        QTest::newRow("submit action") << true;
        QTest::newRow("no action") << false;
    }

    void returnGoesToTheSubmitActionOrTheDefaultButton() {
        QFETCH(bool, withAction);
        QDialog dialog;
        int submitted = 0;
        // Without an action this stays an empty std::function, which the field has to treat as no
        // action at all.
        std::function<void()> submit;
        if (withAction)
            submit = [&] { ++submitted; };
        // The dialog is the parent and deletes the field and the button; the dialog is declared
        // first, so both counters' targets exist while keys are handled.
        auto* field = new PassphraseField(QStringLiteral("Passphrase"), {}, submit, &dialog);
        auto* defaultButton = new QPushButton(QStringLiteral("Default"), &dialog);
        defaultButton->setDefault(true);
        QSignalSpy clicked(defaultButton, &QPushButton::clicked);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(field);
        layout->addWidget(defaultButton);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(field->entry(), Qt::Key_Return);
        // One Return, one action: never both.
        QCOMPARE(submitted, withAction ? 1 : 0);
        QCOMPARE(clicked.count(), withAction ? 0 : 1);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(PassphraseFieldTest)
#include "tst_passphrasefield.moc"
