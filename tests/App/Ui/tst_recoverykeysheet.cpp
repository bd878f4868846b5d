// The recovery-key sheet: worded by its reason, closed only through Done once the box is ticked, and the
// three ways to keep the key (the clipboard, a private text file, a printed page).

#include "ActionButton.h"
#include "FileDialogs.h"
#include "Printing.h"
#include "RecoveryKeySheet.h"
#include "SecretClipboard.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPdfDocument>
#include <QPrinter>
#include <QtTest>

namespace {
// Builds the sheet around one fixed key and works it through its buttons, its check box and the
// keyboard, reading the results from where they end up: the clipboard, a saved file or a PDF. File
// dialogs and the printer are given their answers before the click, so no dialog waits for a user.
// The clipboard helper and the dialog answers are shared by the whole process, which is why
// cleanup resets them after a test. Closing is split in two: the sheet reports through its
// callback, and the owner then closes it.
RecoveryKeyPresentation
presentation(RecoveryKeyPresentation::Reason reason = RecoveryKeyPresentation::Reason::created) {
    return RecoveryKeyPresentation::make(
        RecoveryKey::parse(QStringLiteral("0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ")), reason);
}

// Finds a button by the start of its current text and returns the first match, or nullptr. The
// text changes with the state: "Copied" does not begin with "Copy", so a search for either tells
// the two states apart. A button whose text is going to change has to be looked up before the
// click and its pointer kept.
ActionButton* buttonTitled(QWidget& sheet, const QString& prefix) {
    for (auto* button : sheet.findChildren<ActionButton*>())
        if (button->text().startsWith(prefix))
            return button;
    return nullptr;
}
} // namespace

class RecoveryKeySheetTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() {
        FileDialogs::clearAnswers();
        // The instance outlives the test, so the short delay set for the clearing test would
        // otherwise apply to later copies too.
        SecretClipboard::instance().setClearDelay(SecretClipboard::defaultClearDelay);
    }

    void wordingByReason_data() {
        // The reason travels as an int and is cast back to the enum in the test.
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("title");
        QTest::newRow("created") << int(RecoveryKeyPresentation::Reason::created) << "Save your recovery key";
        QTest::newRow("passphrase changed")
            << int(RecoveryKeyPresentation::Reason::passphraseChanged) << "Your recovery key has changed";
        QTest::newRow("rotated") << int(RecoveryKeyPresentation::Reason::rotated) << "Your new recovery key";
    }

    void wordingByReason() {
        QFETCH(int, reason);
        QFETCH(QString, title);
        const auto why = static_cast<RecoveryKeyPresentation::Reason>(reason);
        RecoveryKeySheet sheet(presentation(why), {});
        // Gathers the text of every label, so the wording is checked without tying the test to the
        // layout.
        QStringList texts;
        for (auto* label : sheet.findChildren<QLabel*>())
            texts << label->text();
        QVERIFY(texts.contains(title));
        QVERIFY(texts.contains(RecoveryKeySheet::explanation(why)));
        QVERIFY(texts.contains(QStringLiteral("You will not be shown this key again.")));
        // The key has a label of its own, which shows it with its hyphens, just as it was given to
        // parse.
        auto* key = sheet.findChild<QLabel*>(QStringLiteral("recovery-key-text"));
        QCOMPARE(key->text(), QStringLiteral("0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ"));
        QVERIFY(buttonTitled(sheet, QStringLiteral("Copy")));
        QVERIFY(buttonTitled(sheet, QStringLiteral("Save to File…")));
        QVERIFY(buttonTitled(sheet, QStringLiteral("Print…")));
    }

    void onlyDoneCloses() {
        int acknowledged = 0;
        RecoveryKeySheet sheet(presentation(), [&] { ++acknowledged; });
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto* done = sheet.findChild<ActionButton*>(QStringLiteral("recovery-key-done"));
        auto* saved = sheet.findChild<QCheckBox*>(QStringLiteral("recovery-key-saved-toggle"));
        QVERIFY(!done->isEnabled());
        QVERIFY(!saved->isChecked());

        // Tries Escape, a window close and Return while the box is unticked; none may hide the
        // sheet or count as an acknowledgement.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QVERIFY(sheet.isVisible());
        sheet.close();
        QVERIFY(sheet.isVisible());
        QTest::keyClick(&sheet, Qt::Key_Return);
        QCOMPARE(acknowledged, 0);

        // Ticks, unticks and ticks again, because Done has to follow the box both ways and not
        // stay enabled after the first tick.
        saved->click();
        QVERIFY(done->isEnabled());
        saved->click();
        QVERIFY(!done->isEnabled());
        saved->click();
        QTest::keyClick(&sheet, Qt::Key_Return);
        QCOMPARE(acknowledged, 1);
        // Done only reports; the owner closes the sheet.
        QVERIFY(sheet.isVisible());
        // The one call here that hides the sheet, since close() was ignored above.
        sheet.closeFromOwner();
        QVERIFY(!sheet.isVisible());
    }

    void copyPutsExactlyTheKeyOnTheClipboard() {
        RecoveryKeySheet sheet(presentation(), {});
        // Puts known text there first, so a click that copied nothing could not pass on a leftover
        // key.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::mouseClick(buttonTitled(sheet, QStringLiteral("Copy")), Qt::LeftButton);
        const QString copied = QGuiApplication::clipboard()->text();
        QCOMPARE(copied, QStringLiteral("0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ"));
        // Eight groups of four characters make 32, and the seven hyphens bring it to 39, so no
        // space or line break has come along.
        QCOMPARE(copied.size(), 39);
        QVERIFY(sheet.copiedAt().has_value());
        QVERIFY(buttonTitled(sheet, QStringLiteral("Copied")));
    }

    // The key is marked for clipboard managers and leaves the clipboard when its time is up, also after the
    // sheet has gone, unless the user has copied something else in the meantime.
    void copiedKeyIsClearedInTime_data() {
        QTest::addColumn<bool>("copiedOver");
        QTest::newRow("still there") << false;
        QTest::newRow("copied over") << true;
    }

    void copiedKeyIsClearedInTime() {
        QFETCH(bool, copiedOver);
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Set before the copy, so that this copy is the one timed by it.
        SecretClipboard::instance().setClearDelay(std::chrono::milliseconds(50));
        {
            // The sheet is destroyed at the end of this block, so all that follows shows that the
            // clearing does not depend on it.
            RecoveryKeySheet sheet(presentation(), {});
            QTest::mouseClick(buttonTitled(sheet, QStringLiteral("Copy")), Qt::LeftButton);
        }
        // This format with the value "secret" is the hint by which KDE's clipboard manager knows
        // to keep an entry out of its history.
        QCOMPARE(clipboard->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")),
                 QByteArrayLiteral("secret"));
        // Checked before waiting; otherwise a clearing that was never scheduled would pass the
        // wait below at once.
        QVERIFY(SecretClipboard::instance().isClearPending());
        if (copiedOver)
            clipboard->setText(QStringLiteral("a shopping list"));
        // The pending state has to end in both rows, also when there is nothing left to clear
        // because other text has taken the key's place.
        QTRY_VERIFY(!SecretClipboard::instance().isClearPending());
        QCOMPARE(clipboard->text(), copiedOver ? QStringLiteral("a shopping list") : QString());
    }

    void saveWritesThePrivateTextFile() {
        ScratchFolder scratch;
        RecoveryKeySheet sheet(presentation(), {});
        auto* save = buttonTitled(sheet, QStringLiteral("Save to File…"));

        // First a cancelled dialog: the button keeps its text, as nothing was saved.
        FileDialogs::setNextAnswer(std::nullopt);
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(save->text(), QStringLiteral("Save to File…"));
        // value(0) gives a default request if none was recorded, so a missing dialog fails the
        // comparisons instead of reading past the list.
        const auto request = FileDialogs::answeredRequests().value(0);
        QCOMPARE(request.suggestedName, QStringLiteral("Recovery Key.txt"));
        QCOMPARE(request.message, QStringLiteral("Save this somewhere other than this computer."));

        const QString path = scratch.filePath(QStringLiteral("Recovery Key.txt"));
        FileDialogs::setNextAnswer(path);
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(save->text(), QStringLiteral("Saved"));
        // The literals join into one text, compared byte for byte; it ends without a line break.
        const QByteArray expected =
            "Dovevar recovery key\n"
            "\n"
            "0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ\n"
            "\n"
            "This key opens the vault on this computer if the fingerprints or face enrolled\n"
            "on the device change, which destroys the key the vault is normally tied to.\n"
            "\n"
            "You need your passphrase as well. This key on its own does not open the\n"
            "vault, and neither does the passphrase on its own once the device key is\n"
            "gone. Keep this file somewhere other than the computer holding the vault.";
        QCOMPARE(TestSupport::readFile(path), expected);
        // Qt keeps one hex digit each for owner, current user, group and others. Read and write
        // for the first two give 0x6600, so any access for group or others, or an execute bit,
        // fails the comparison.
        QCOMPARE(QFileInfo(path).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                             QFileDevice::ReadUser | QFileDevice::WriteUser);
    }

    void aFailedSaveIsShown() {
        RecoveryKeySheet sheet(presentation(), {});
        auto* save = buttonTitled(sheet, QStringLiteral("Save to File…"));
        // The parent folder does not exist, so the file cannot be created and the system's own
        // reason has to reach the message.
        FileDialogs::setNextAnswer(QStringLiteral("/nonexistent-folder/Recovery Key.txt"));
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(save->text(), QStringLiteral("Save to File…"));
        // A failed save must not count as saved: no time is recorded and the button keeps its
        // text.
        QVERIFY(!sheet.savedToFileAt());
        QVERIFY2(sheet.saveError().startsWith(QStringLiteral("The recovery key was not saved: ")),
                 qPrintable(sheet.saveError()));
        QVERIFY(sheet.saveError().contains(QStringLiteral("No such file or directory")));
    }

    void printsTheTextWithWideMargins() {
        ScratchFolder scratch;
        RecoveryKeySheet sheet(presentation(), {});
        const QString pdf = scratch.filePath(QStringLiteral("key.pdf"));
        // Sends the next print to a PDF, which can then be read back as text.
        Printing::setNextOutputFile(pdf);
        QTest::mouseClick(buttonTitled(sheet, QStringLiteral("Print…")), Qt::LeftButton);
        QPdfDocument reader;
        QCOMPARE(reader.load(pdf), QPdfDocument::Error::None);
        const QString text = reader.getAllText(0).text();
        QVERIFY2(text.contains(QStringLiteral("Dovevar recovery key")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ")));
        // Read from the shared printer after the job, which still holds the page layout used; 72
        // points are one inch on each side.
        const QMarginsF margins = Printing::sharedPrinter().pageLayout().margins(QPageLayout::Point);
        QCOMPARE(margins, QMarginsF(72, 72, 72, 72));
    }
};

QTEST_MAIN(RecoveryKeySheetTest)
#include "tst_recoverykeysheet.moc"
