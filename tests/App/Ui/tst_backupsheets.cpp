// The three backup sheets: when their primary button may act, what they hand the model, their own failure
// lines, and the working state.

#include "ActionButton.h"
#include "ExportBackupSheet.h"
#include "FakeAccessModel.h"
#include "FileDialogs.h"
#include "InlineError.h"
#include "OperationProgressView.h"
#include "PassphraseField.h"
#include "ReplaceWithBackupSheet.h"
#include "RestoreBackupSheet.h"

#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QtTest>

namespace {
// Fields are picked by their place in findChildren: in the export sheet 0 is the passphrase and 1
// its confirmation, while the restore sheets are only given field 0. A failed QVERIFY returns from
// this helper alone, so the calling test runs on with the field unset.
void type(QDialog& sheet, int fieldIndex, const QString& text) {
    const auto fields = sheet.findChildren<PassphraseField*>();
    QVERIFY(fieldIndex < fields.size());
    fields[fieldIndex]->setText(text);
}

// Tells the sheet's own Cancel from the progress row's stop button, which carries the same text,
// by the object name. Visibility plays no part, so a hidden Cancel is found too. Null when none
// matches.
ActionButton* cancelOf(QDialog& sheet) {
    for (auto* button : sheet.findChildren<ActionButton*>())
        if (button->text() == u"Cancel" && button->objectName() != u"operation-stop")
            return button;
    return nullptr;
}

// The Cancel buttons the sheet shows: its own and its progress row's.
QList<QAbstractButton*> shownCancels(QDialog& sheet) {
    // Goes through QAbstractButton, so a Cancel of another button class would be counted as well.
    // isVisible() needs every ancestor shown, so the list is empty until the sheet itself is on
    // screen.
    QList<QAbstractButton*> shown;
    for (auto* button : sheet.findChildren<QAbstractButton*>())
        if (button->text() == u"Cancel" && button->isVisible())
            shown.append(button);
    return shown;
}
} // namespace

// Each test builds its own model and sheet. With holdResults set, an operation stays open after
// the click until finishHeld(), which leaves room to look at the working state; nextResult is set
// just before that call and decides how the operation ends. Answers for file dialogs are queued
// before the click that asks for them.
class BackupSheetsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The dialog answers are static and outlive a test. Without this a leftover answer would reach
    // the next one, and answeredRequests().value(0) would no longer be the current test's first
    // dialog.
    void cleanup() { FileDialogs::clearAnswers(); }

    // Each refused row breaks one condition. "Qz7#pLm" has seven characters and is refused, and
    // with "!" added it has eight and passes, which pins the length limit. "password" is long
    // enough but rated too weak.
    void exportRules_data() {
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("seven characters") << "Qz7#pLm"
                                          << "Qz7#pLm" << false;
        QTest::newRow("eight rated very weak") << "password"
                                               << "password" << false;
        QTest::newRow("confirmation differs by one") << "Blue horse 7 tree"
                                                     << "Blue horse 7 tre3" << false;
        QTest::newRow("eight, rated above very weak, matching") << "Qz7#pLm!"
                                                                << "Qz7#pLm!" << true;
        // Two empty fields match each other, so a match alone must not enable the button.
        QTest::newRow("empty") << ""
                               << "" << false;
    }

    void exportRules() {
        QFETCH(QString, passphrase);
        QFETCH(QString, confirm);
        QFETCH(bool, enabled);
        FakeAccessModel model;
        ExportBackupSheet sheet(model);
        type(sheet, 0, passphrase);
        type(sheet, 1, confirm);
        // The rule and the button are compared separately, so a button that is not refreshed after
        // typing fails even when canExport() is right.
        QCOMPARE(sheet.canExport(), enabled);
        QCOMPARE(sheet.primaryButton()->isEnabled(), enabled);
    }

    void exportWritesOrSaysItFailed() {
        FakeAccessModel model;
        model.holdResults = true;
        ExportBackupSheet sheet(model);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        type(sheet, 0, QStringLiteral("Qz7#pLm!"));
        type(sheet, 1, QStringLiteral("Qz7#pLm!"));

        // A cancelled save dialog is no failure.
        FileDialogs::setNextAnswer(std::nullopt);
        // std::nullopt plays a dismissed dialog. Nothing may reach the model, and the sheet must
        // stay ready, because the next click relies on the same typed passphrases.
        QTest::mouseClick(sheet.primaryButton(), Qt::LeftButton);
        QVERIFY(model.exportCalls.isEmpty());
        QVERIFY(sheet.localError().isEmpty());
        // value(0) gives an empty request when no dialog was asked for, so that case fails in the
        // comparison instead of reading past the end of the list.
        QCOMPARE(FileDialogs::answeredRequests().value(0).suggestedName, QStringLiteral("Vault.vaultbackup"));

        FileDialogs::setNextAnswer(QStringLiteral("/backups/Vault.vaultbackup"));
        QTest::mouseClick(sheet.primaryButton(), Qt::LeftButton);
        QCOMPARE(model.exportCalls.size(), 1);
        QCOMPARE(model.exportCalls[0].first, QStringLiteral("/backups/Vault.vaultbackup"));
        QCOMPARE(model.exportCalls[0].second, QStringLiteral("Qz7#pLm!"));
        // The result is still held, so this is the state between click and finish. The disabled
        // button keeps a second click from starting another export.
        QVERIFY(sheet.isWorking());
        QCOMPARE(sheet.primaryButton()->text(), QStringLiteral("Exporting…"));
        QVERIFY(!sheet.primaryButton()->isEnabled());

        // Set after the export was started: the fake takes the result when the held call ends, not
        // when it begins.
        model.nextResult = false;
        model.finishHeld();
        // Polls, since the sheet may learn of the result only on a later turn of the event loop.
        QTRY_COMPARE(sheet.localError(), QStringLiteral("Export failed."));
        QVERIFY(sheet.isVisible());
        QCOMPARE(sheet.primaryButton()->text(), QStringLiteral("Choose Location…"));

        // The next attempt clears the line as it starts, and success closes the sheet.
        FileDialogs::setNextAnswer(QStringLiteral("/backups/Vault.vaultbackup"));
        QTest::mouseClick(sheet.primaryButton(), Qt::LeftButton);
        QVERIFY(sheet.localError().isEmpty());
        model.nextResult = true;
        model.finishHeld();
        QTRY_VERIFY(!sheet.isVisible());
        // Accepted tells a finished export from a dismissed sheet, which ends as Rejected.
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
    }

    void cancelClosesWhileWorking() {
        FakeAccessModel model;
        model.holdResults = true;
        // The sheet must live on the heap because WA_DeleteOnClose deletes it. The QPointer turns
        // null at that moment, which is how the test sees that the sheet is gone.
        QPointer<RestoreBackupSheet> sheet = new RestoreBackupSheet(model);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        FileDialogs::setNextAnswer(QStringLiteral("/backups/Vault.vaultbackup"));
        QTest::mouseClick(sheet->fileButton(), Qt::LeftButton);
        type(*sheet, 0, QStringLiteral("x"));
        QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
        QVERIFY(sheet->isWorking());
        // No operation figures were published through setOperation() here, so the sheet's own
        // Cancel stays usable and closes it over the running call. Once figures are published,
        // closing turns into a request to cancel, as sheetsShowProgressAndCancel checks.
        QVERIFY(cancelOf(*sheet)->isEnabled());
        QTest::mouseClick(cancelOf(*sheet), Qt::LeftButton);
        QTRY_VERIFY(!sheet);
        // The operation goes on and ends after the sheet is gone.
        model.finishHeld();
        // Gives queued continuations time to run. One that still used the deleted sheet would show
        // up here.
        QTest::qWait(20);
        QCOMPARE(model.restoreCalls.size(), 1);
    }

    void sheetsShowProgressAndCancel_data() {
        QTest::addColumn<QString>("sheetKind");
        QTest::newRow("export") << u"export"_qs;
        QTest::newRow("restore") << u"restore"_qs;
        QTest::newRow("replace") << u"replace"_qs;
    }

    // While the sheet's operation runs, its figures and one Cancel, which asks the model to stop it, as
    // Escape does; nothing closes the sheet over the running work. A cancelled operation is no failure. A
    // replace past the removal of the old vault takes no cancel. Once the work ends, the sheet's own Cancel
    // is back and closes it.
    void sheetsShowProgressAndCancel() {
        QFETCH(QString, sheetKind);
        FakeAccessModel model;
        model.holdResults = true;
        std::unique_ptr<QDialog> sheet;
        // Replacing reports its progress under the same kind as restoring, so only the export
        // differs.
        const OperationProgress::Kind kind =
            sheetKind == u"export" ? OperationProgress::Kind::backupExport : OperationProgress::Kind::restore;
        // The export needs both passphrases now and asks for its location on the primary click.
        // The other two need a chosen file before their primary button can act.
        if (sheetKind == u"export") {
            sheet = std::make_unique<ExportBackupSheet>(model);
            type(*sheet, 0, QStringLiteral("Qz7#pLm!"));
            type(*sheet, 1, QStringLiteral("Qz7#pLm!"));
        } else {
            if (sheetKind == u"restore")
                sheet = std::make_unique<RestoreBackupSheet>(model);
            else
                sheet = std::make_unique<ReplaceWithBackupSheet>(model);
            FileDialogs::setNextAnswer(QStringLiteral("/backups/Vault.vaultbackup"));
            QTest::mouseClick(static_cast<BackupFileSheet&>(*sheet).fileButton(), Qt::LeftButton);
            type(*sheet, 0, QStringLiteral("x"));
        }
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
        auto* progress = sheet->findChild<OperationProgressView*>();
        QVERIFY(progress);
        QVERIFY(!progress->isVisible());
        // Meant for the export's save dialog; the restore and replace rows already have their
        // file.
        FileDialogs::setNextAnswer(QStringLiteral("/backups/Vault.vaultbackup"));
        ActionButton* primary = sheetKind == u"export"
                                    ? static_cast<ExportBackupSheet&>(*sheet).primaryButton()
                                    : static_cast<BackupFileSheet&>(*sheet).primaryButton();
        QTest::mouseClick(primary, Qt::LeftButton);
        // The sum covers whichever list belongs to the row and also shows that the other two
        // stayed empty.
        QCOMPARE(model.exportCalls.size() + model.restoreCalls.size() + model.replaceCalls.size(), 1);

        // The bar takes the raw 450, while the description turns 450 of 1000 into 45 %. The last
        // value says whether the operation may still be cancelled.
        model.setOperation(kind, OperationProgress{kind, u"Working"_qs, 0, 0, 450, 1000, true});
        QVERIFY(progress->isVisible());
        QCOMPARE(progress->bar()->value(), 450);
        QCOMPARE(progress->bar()->accessibleDescription(), u"Working — 45 %"_qs);
        QVERIFY(progress->stopButton()->isEnabled());
        QCOMPARE(shownCancels(*sheet), QList<QAbstractButton*>{progress->stopButton()});
        if (sheetKind == u"replace") {
            // With the last value false, Escape must neither reach the model nor close the sheet.
            model.setOperation(kind, OperationProgress{kind, u"Working"_qs, 0, 0, 600, 1000, false});
            QVERIFY(!progress->stopButton()->isEnabled());
            QTest::keyClick(sheet.get(), Qt::Key_Escape);
            QVERIFY(model.cancelCalls.isEmpty());
            QVERIFY(sheet->isVisible());
            // Cancellable again, with cancelCalls still empty, so the counts below hold for all
            // three rows.
            model.setOperation(kind, OperationProgress{kind, u"Working"_qs, 0, 0, 600, 1000, true});
        }
        QTest::keyClick(sheet.get(), Qt::Key_Escape);
        QCOMPARE(model.cancelCalls, QList<OperationProgress::Kind>{kind});
        QVERIFY(sheet->isVisible());
        sheet->close(); // the window's close button
        // The list grows by one per route: Escape, the window's close button, then the stop
        // button. Comparing whole lists checks the kind of each request along with the count.
        QCOMPARE(model.cancelCalls, QList<OperationProgress::Kind>(2, kind));
        QVERIFY(sheet->isVisible());
        QTest::mouseClick(progress->stopButton(), Qt::LeftButton);
        QCOMPARE(model.cancelCalls, QList<OperationProgress::Kind>(3, kind));

        // The same false result that gives "Export failed." in exportWritesOrSaysItFailed must
        // leave no message here, because a cancel was asked for first.
        model.setOperation(kind, std::nullopt);
        model.nextResult = false;
        model.finishHeld();
        QTRY_VERIFY(primary->isEnabled()); // ready for another attempt
        QVERIFY(!progress->isVisible());
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->findChild<InlineError*>()->message(), QString());
        QCOMPARE(shownCancels(*sheet), QList<QAbstractButton*>{cancelOf(*sheet)});
        QTest::keyClick(sheet.get(), Qt::Key_Escape);
        QVERIFY(!sheet->isVisible());
        QCOMPARE(sheet->result(), int(QDialog::Rejected));
        // Still three: the last Escape closed the sheet and sent the model no further request.
        QCOMPARE(model.cancelCalls.size(), 3);
    }

    void restoreSheets_data() {
        QTest::addColumn<bool>("replace");
        QTest::newRow("restore at set-up") << false;
        QTest::newRow("replace at the lock screen") << true;
    }

    void restoreSheets() {
        QFETCH(bool, replace);
        FakeAccessModel model;
        model.holdResults = true;
        std::unique_ptr<BackupFileSheet> sheet;
        if (replace)
            sheet = std::make_unique<ReplaceWithBackupSheet>(model);
        else
            sheet = std::make_unique<RestoreBackupSheet>(model);
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
        QCOMPARE(sheet->fileButton()->text(), QStringLiteral("Choose Backup File…"));

        // A one-character passphrase is enough once a file is chosen.
        type(*sheet, 0, QStringLiteral("x"));
        // The passphrase alone is not enough; the file is the other half of the condition.
        QVERIFY(!sheet->canSubmitRestore());
        FileDialogs::setNextAnswer(QStringLiteral("/backups/Old.vaultbackup"));
        QTest::mouseClick(sheet->fileButton(), Qt::LeftButton);
        QCOMPARE(FileDialogs::answeredRequests().value(0).message,
                 QStringLiteral("Choose a Vault backup file"));
        QCOMPARE(sheet->fileButton()->text(), QStringLiteral("Old.vaultbackup"));
        QVERIFY(sheet->canSubmitRestore());
        // Cancelling the file dialog keeps the earlier choice.
        FileDialogs::setNextAnswer(std::nullopt);
        QTest::mouseClick(sheet->fileButton(), Qt::LeftButton);
        QCOMPARE(sheet->chosenPath(), std::optional<QString>(QStringLiteral("/backups/Old.vaultbackup")));

        QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
        // Both sheets run the same steps, and only the list the model records the call in differs.
        const auto& calls = replace ? model.replaceCalls : model.restoreCalls;
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0], qMakePair(QStringLiteral("/backups/Old.vaultbackup"), QStringLiteral("x")));
        QCOMPARE(sheet->primaryButton()->text(), QStringLiteral("Restoring…"));
        QVERIFY(!sheet->primaryButton()->isEnabled());

        model.nextResult = false;
        model.finishHeld();
        const QString failure = replace
                                    ? QStringLiteral("That backup could not be restored.")
                                    : QStringLiteral("Restore failed — wrong passphrase or invalid backup.");
        QTRY_COMPARE(sheet->localError(), failure);
        QCOMPARE(sheet->primaryButton()->text(),
                 replace ? QStringLiteral("Replace and Restore") : QStringLiteral("Restore"));
        // The path outlives the failure, so the retry below starts without choosing the file or
        // typing again.
        QCOMPARE(sheet->chosenPath(), std::optional<QString>(QStringLiteral("/backups/Old.vaultbackup")));

        QTest::mouseClick(sheet->primaryButton(), Qt::LeftButton);
        QVERIFY(sheet->localError().isEmpty());
        model.nextResult = true;
        model.finishHeld();
        QTRY_VERIFY(!sheet->isVisible());
    }
};

// The test class is declared in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(BackupSheetsTest)
#include "tst_backupsheets.moc"
