// The calculator disguise: an ordinary calculator whose "=" opens the unlock screen only after the code, by
// mouse and by keyboard.

#include "CalculatorDecoyView.h"
#include "FakeAccessModel.h"
#include "UnlockView.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// Presses the keys of a sequence such as "1 2 op+ 3 eq" by their object names.
void pressAll(CalculatorDecoyView& view, const QString& keys) {
    // Each part is an object name without its "calc-" prefix, so "d1 op+" clicks calc-d1 and then
    // calc-op+.
    for (const QString& id : keys.split(u' ', Qt::SkipEmptyParts)) {
        auto* key = view.findChild<QPushButton*>(QStringLiteral("calc-") + id);
        // A failed check leaves only this function. The test is marked as failed, but the caller
        // carries on with its next line.
        QVERIFY2(key, qPrintable(id));
        QTest::mouseClick(key, Qt::LeftButton);
    }
}

// Types into whatever in the view has the keyboard: "<Return>" and the like press a named key, every other
// character is typed as its text.
void type(CalculatorDecoyView& view, const QString& keys) {
    static const QHash<QString, Qt::Key> named = {{u"Return"_s, Qt::Key_Return},
                                                  {u"Enter"_s, Qt::Key_Enter},
                                                  {u"Backspace"_s, Qt::Key_Backspace},
                                                  {u"Escape"_s, Qt::Key_Escape},
                                                  {u"Delete"_s, Qt::Key_Delete}};
    for (qsizetype i = 0; i < keys.size(); ++i) {
        // Looked up again for each key, because a key may move the focus. Without a focused
        // widget, the view itself gets the key.
        QWidget* target = view.focusWidget() ? view.focusWidget() : &view;
        if (keys.at(i) == u'<') {
            // In "12+3<Escape>4=" the "<" is at 4 and the ">" at 11, so the name is the 6
            // characters from 5. Setting i to 11 lets the loop go on with the "4".
            const qsizetype end = keys.indexOf(u'>', i);
            const QString name = keys.mid(i + 1, end - i - 1);
            QVERIFY2(named.contains(name), qPrintable(name));
            QTest::keyClick(target, named.value(name));
            i = end;
            continue;
        }
        const QChar c = keys.at(i);
        // Qt's key codes for ASCII characters are those of the upper-case letter. Signs such as
        // "÷" lie above that range and are sent as Key_unknown, so the view can recognise them
        // only by their text.
        const Qt::Key key = c.unicode() < 0x80 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, target, key, QString(c), Qt::NoModifier);
    }
}

// Reads the number from the label's accessible name, which the view has to keep in step with what
// it shows.
QString display(CalculatorDecoyView& view) {
    return view.findChild<QLabel*>(QStringLiteral("calc-display"))->accessibleName();
}
} // namespace

// The tests drive the view with a fake model, whose decoyCode they set directly, and judge it by
// two things: the number displayed and whether unlockSheet() exists.
class CalculatorDecoyViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keysCarryTheirIdentifiers() {
        FakeAccessModel model;
        CalculatorDecoyView view(model);
        const QList<QStringList> expected = {{u"clr"_s, u"neg"_s, u"pct"_s, u"op\u00F7"_s},
                                             {u"d7"_s, u"d8"_s, u"d9"_s, u"op\u00D7"_s},
                                             {u"d4"_s, u"d5"_s, u"d6"_s, u"op\u2212"_s},
                                             {u"d1"_s, u"d2"_s, u"d3"_s, u"op+"_s},
                                             {u"d0"_s, u"dot"_s, u"eq"_s}};
        QCOMPARE(CalculatorDecoyView::keyRows(), expected);
        for (const QStringList& row : expected)
            for (const QString& id : row)
                QVERIFY2(view.findChild<QPushButton*>(QStringLiteral("calc-") + id), qPrintable(id));
        // The minus key's identifier ends in the minus sign, not a hyphen.
        QVERIFY(!view.findChild<QPushButton*>(QStringLiteral("calc-op-")));
        QVERIFY(view.findChild<QLabel*>(QStringLiteral("calc-display")));
    }

    void revealsOnlyOnTheCode_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("reveals");
        QTest::addColumn<QString>("display");
        QTest::newRow("the code") << "7305"
                                  << "d7 d3 d0 d5 eq" << true << "0";
        // The two keys change the number but are not part of the sequence compared with the code,
        // which stays 7, 3, 0, 5.
        QTest::newRow("sign and percent add nothing") << "7305"
                                                      << "d7 neg d3 pct d0 d5 eq" << true << "0";
        // Only "05" has been typed since the clear, which is not the code. As a number it shows as
        // 5.
        QTest::newRow("clear restarts the sequence") << "7305"
                                                     << "d7 d3 clr d0 d5 eq" << false << "5";
        QTest::newRow("equals restarts the sequence") << "7305"
                                                      << "d7 d3 eq d0 d5 eq" << false << "5";
        QTest::newRow("a wrong code is a calculation") << "7305"
                                                       << "d7 d3 d0 d6 eq" << false << "7306";
        QTest::newRow("arithmetic") << "7305"
                                    << "d1 d2 op+ d3 eq" << false << "15";
        // An operator does count towards the sequence, so these keys spell "12+3". The same keys
        // give 15 in the row above, where the code is another.
        QTest::newRow("a code with an operator") << "12+3"
                                                 << "d1 d2 op+ d3 eq" << true << "0";
        // With nothing typed and no code set, the two empty values must not count as a match.
        QTest::newRow("no code configured") << ""
                                            << "eq" << false << "0";
    }

    void revealsOnlyOnTheCode() {
        QFETCH(QString, code);
        QFETCH(QString, keys);
        QFETCH(bool, reveals);
        QFETCH(QString, display);
        FakeAccessModel model;
        // An empty code in the row leaves the model's decoyCode as it was created, which stands
        // for no code configured.
        if (!code.isEmpty())
            model.decoyCode = code;
        CalculatorDecoyView view(model);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        pressAll(view, keys);
        QCOMPARE(view.findChild<QLabel*>(QStringLiteral("calc-display"))->accessibleName(), display);
        // The sheet exists exactly when the code was matched, so rows with a plain calculation
        // also prove that nothing opens.
        QCOMPARE(view.unlockSheet() != nullptr, reveals);
        if (reveals) {
            QVERIFY(view.unlockSheet()->findChild<UnlockView*>());
            QVERIFY(view.unlockSheet()->isVisible());
        }
    }

    void typedKeys_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("display");
        QTest::addColumn<bool>("reveals");
        QTest::newRow("digits, plus and equals") << u"12+3="_s << u"15"_s << false;
        QTest::newRow("star, slash and Return") << u"6*7/2<Return>"_s << u"21"_s << false;
        // Worked through as 9÷3 = 3, 3×4 = 12, 12−2 = 10, with the signs themselves typed instead
        // of "/", "*" and "-".
        QTest::newRow("the keypad's signs") << u"9÷3×4−2<Enter>"_s << u"10"_s << false;
        QTest::newRow("hyphen for minus") << u"2-5="_s << u"-3"_s << false;
        // 1,5*2 gives 3. After "=" a leading point begins a new number, so the second part is 0.5
        // + 0.25 = 0.75.
        QTest::newRow("comma or point") << u"1,5*2=.5+.25="_s << u"0.75"_s << false;
        QTest::newRow("percent") << u"50%"_s << u"0.5"_s << false;
        QTest::newRow("Backspace") << u"123<Backspace>"_s << u"12"_s << false;
        // Escape also drops the pending "12+": otherwise "4=" would give 16 and not 4.
        QTest::newRow("Escape clears") << u"12+3<Escape>4="_s << u"4"_s << false;
        QTest::newRow("Delete clears") << u"45<Delete>"_s << u"0"_s << false;
        QTest::newRow("the code") << u"7305<Return>"_s << u"0"_s << true;
        // Backspace takes the 6 out of the typed sequence as well as out of the number, so the 5
        // completes 7305.
        QTest::newRow("the code mended") << u"7306<Backspace>5="_s << u"0"_s << true;
        QTest::newRow("a wrong code") << u"7306<Return>"_s << u"7306"_s << false;
    }

    void typedKeys() {
        QFETCH(QString, keys);
        QFETCH(QString, display);
        QFETCH(bool, reveals);
        FakeAccessModel model;
        model.decoyCode = u"7305"_s;
        CalculatorDecoyView view(model);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        type(view, keys);
        // The leading :: is needed because the fetched column is a local variable that hides the
        // function of the same name.
        QCOMPARE(::display(view), display);
        QCOMPARE(view.unlockSheet() != nullptr, reveals);
    }

    // The display has the keyboard first; Tab goes on to the keys, Space presses the focused key and Return is
    // still "=".
    void keysTakeTheKeyboard() {
        FakeAccessModel model;
        CalculatorDecoyView view(model);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.focusWidget()->objectName(), u"calc-display"_s);
        QTest::keyClick(view.focusWidget(), Qt::Key_Tab);
        QCOMPARE(view.focusWidget()->objectName(), u"calc-clr"_s);
        // Tab follows the rows of keys: from clr over neg, pct and op÷ to d7 takes four steps.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(view.focusWidget(), Qt::Key_Tab);
        QCOMPARE(view.focusWidget()->objectName(), u"calc-d7"_s);
        QTest::keyClick(view.focusWidget(), Qt::Key_Space);
        QCOMPARE(::display(view), u"7"_s);
        // The focus is still on the 7 key. If Return pressed the focused key, the display would
        // end in another 7 instead of showing 7 + 1 = 8.
        type(view, u"+1<Return>"_s);
        QCOMPARE(::display(view), u"8"_s);
    }

    void theCodeIsReadAtEachEquals() {
        FakeAccessModel model;
        model.decoyCode = QStringLiteral("11");
        CalculatorDecoyView view(model);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Changed after the view was built, so a view that had kept the first code would open on
        // 11 and fail the next check.
        model.decoyCode = QStringLiteral("22");
        pressAll(view, QStringLiteral("d1 d1 eq"));
        QVERIFY(!view.unlockSheet());
        // The earlier "=" ended the first sequence, so these keys are compared as "22" and not as
        // "1122".
        pressAll(view, QStringLiteral("d2 d2 eq"));
        QVERIFY(view.unlockSheet());

        // Closing the sheet without unlocking goes back to the calculator, showing "0".
        view.unlockSheet()->reject();
        QTRY_VERIFY(!view.unlockSheet());
        QCOMPARE(view.engine().display, QStringLiteral("0"));
    }

    void zeroOnZeroIsTypedButNotShown() {
        FakeAccessModel model;
        model.decoyCode = QStringLiteral("00");
        CalculatorDecoyView view(model);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        pressAll(view, QStringLiteral("d0 d0"));
        QCOMPARE(view.engine().display, QStringLiteral("0"));
        // The engine keeps the typed keys apart from the number: the second zero leaves the
        // display at "0" but is recorded, so codes with leading zeros can be matched.
        QCOMPARE(view.engine().typed, QStringLiteral("00"));
        pressAll(view, QStringLiteral("eq"));
        QVERIFY(view.unlockSheet());
    }
};

QTEST_MAIN(CalculatorDecoyViewTest)
#include "tst_calculatordecoyview.moc"
