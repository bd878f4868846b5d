// The can't-get-in sheet: three choices, each closing the sheet and then calling only its own callback;
// erasing only after the confirmation word.

#include "ActionButton.h"
#include "CantGetInSheet.h"

#include <QLineEdit>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// Collects the names of the callbacks that ran, in order, with a note on whether the sheet was
// already hidden at that moment.
struct Calls {
    QStringList order;
    // Set after the sheet is built, since the sheet needs its callbacks first. While it is null
    // the entries carry no note, which is enough for a test that expects no entries at all.
    CantGetInSheet* sheet = nullptr;
    std::function<void()> record(const QString& name) {
        // The callback keeps a pointer to this object and reads `sheet` only when it runs. A
        // `Calls` must therefore stay where it is and outlive the sheet, which is why the tests
        // declare it first.
        return [this, name] {
            // The sheet has asked to close before the callback runs.
            order.append(name + (sheet && !sheet->isVisible() ? QStringLiteral(" after close") : QString()));
        };
    }
};
} // namespace

class CantGetInSheetTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Letter case and surrounding spaces or tabs do not matter; anything else added to the word
    // does, including a line break at the end.
    void confirmation_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("confirms");
        QTest::newRow("exact") << "ERASE" << true;
        QTest::newRow("lower case") << "erase" << true;
        QTest::newRow("mixed case") << "eRaSe" << true;
        QTest::newRow("spaces and tabs around") << " ERASE\t" << true;
        QTest::newRow("full stop") << "ERASE." << false;
        QTest::newRow("letter added") << "ERASED" << false;
        QTest::newRow("space inside") << "ER ASE" << false;
        QTest::newRow("line break kept") << "ERASE\n" << false;
        QTest::newRow("empty") << "" << false;
    }

    void confirmation() {
        QFETCH(QString, typed);
        QFETCH(bool, confirms);
        // The rule is checked by itself first, then the same text goes through the sheet, so the
        // button cannot follow a different rule from confirmsErase().
        QCOMPARE(CantGetInSheet::confirmsErase(typed), confirms);

        Calls calls;
        CantGetInSheet sheet({}, {}, calls.record(QStringLiteral("destroy")));
        calls.sheet = &sheet;
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QVERIFY(!sheet.isEraseExpanded());
        QVERIFY(!sheet.findChild<QLineEdit*>(QStringLiteral("destroy-confirm-field"))->isVisible());
        // The first click only opens the confirmation part. Nothing may be called yet, whatever
        // the row.
        QTest::mouseClick(sheet.findChild<ActionButton*>(QStringLiteral("cantgetin-erase")), Qt::LeftButton);
        QVERIFY(sheet.isEraseExpanded());
        QVERIFY(calls.order.isEmpty());

        auto* field = sheet.findChild<QLineEdit*>(QStringLiteral("destroy-confirm-field"));
        auto* erase = sheet.findChild<ActionButton*>(QStringLiteral("destroy-confirm-button"));
        field->setText(typed);
        QCOMPARE(erase->isEnabled(), confirms);
        // Clicked in every row: a disabled button ignores the click, so a text that does not
        // confirm must leave the list empty.
        QTest::mouseClick(erase, Qt::LeftButton);
        QCOMPARE(calls.order, confirms ? QStringList{QStringLiteral("destroy after close")} : QStringList{});
    }

    void eachChoiceCallsItsOwnCallback() {
        // Each choice closes its sheet, so each gets a new one with its own record. Comparing the
        // whole list also shows that neither of the other two callbacks ran.
        for (const int choice : {0, 1}) {
            Calls calls;
            CantGetInSheet sheet(calls.record(QStringLiteral("recovery key")),
                                 calls.record(QStringLiteral("backup")),
                                 calls.record(QStringLiteral("destroy")));
            calls.sheet = &sheet;
            sheet.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sheet));
            QTest::mouseClick(choice == 0 ? sheet.recoveryKeyChoice() : sheet.backupChoice(), Qt::LeftButton);
            QCOMPARE(calls.order, QStringList{choice == 0 ? QStringLiteral("recovery key after close")
                                                          : QStringLiteral("backup after close")});
        }
    }

    void cancelAndEscapeCallNothing() {
        // All four combinations of opened or not and Escape or Cancel. In the opened ones the
        // confirmation word is already typed, so leaving must not erase even when erasing was one
        // click away.
        for (const bool expanded : {false, true}) {
            for (const bool escape : {false, true}) {
                Calls calls;
                CantGetInSheet sheet(calls.record(QStringLiteral("recovery key")),
                                     calls.record(QStringLiteral("backup")),
                                     calls.record(QStringLiteral("destroy")));
                sheet.show();
                QVERIFY(QTest::qWaitForWindowExposed(&sheet));
                if (expanded) {
                    QTest::mouseClick(sheet.findChild<ActionButton*>(QStringLiteral("cantgetin-erase")),
                                      Qt::LeftButton);
                    sheet.findChild<QLineEdit*>(QStringLiteral("destroy-confirm-field"))->setText(u"ERASE"_s);
                }
                if (escape) {
                    QTest::keyClick(&sheet, Qt::Key_Escape);
                } else {
                    // The Cancel button is found by its text among the sheet's buttons; if none
                    // matched, nothing would be clicked and the visibility check below would fail.
                    for (auto* button : sheet.findChildren<ActionButton*>())
                        if (button->text() == u"Cancel")
                            QTest::mouseClick(button, Qt::LeftButton);
                }
                QVERIFY(!sheet.isVisible());
                QCOMPARE(sheet.result(), int(QDialog::Rejected));
                QVERIFY(calls.order.isEmpty());
            }
        }
    }
};

QTEST_MAIN(CantGetInSheetTest)
#include "tst_cantgetinsheet.moc"
