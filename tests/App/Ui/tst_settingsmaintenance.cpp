// The settings' storage figures, library export, integrity check and repair, About and erasing, over a real
// vault.

#include "AboutAndErase.h"
#include "DisplayTexts.h"
#include "FileDialogs.h"
#include "MainWindow.h"
#include "MaintenanceSection.h"
#include "MessageBoxes.h"
#include "OnboardingView.h"
#include "OperationProgressView.h"
#include "SettingsFixture.h"
#include "SettingsTexts.h"
#include "ViewModelAccess.h"

#include "Translations.h"
#include "VaultError.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

namespace {

// Ends in a slash, so callers append the file name directly. An item's contents lie in its id
// followed by ".vef".
QString blobFolder(const ModelFixture& f) {
    return f.vaultFolder() + QStringLiteral("/blobs.noindex/");
}

// Two notes put into the open vault (through the engine, while the model holds it locked).
bool addTwoNotes(SettingsFixture& s) {
    s.model->lock();
    s.fixture.withEngine([&](Vault& vault) {
        s.fixture.importText(vault, QStringLiteral("a.txt"), QByteArray(1500, 'a'));
        s.fixture.importText(vault, QStringLiteral("b.txt"), QByteArray(2500, 'b'));
    });
    // True only if the vault held nothing before: the count must be exactly two after the unlock
    // has loaded the items.
    return s.fixture.unlock(*s.model) && s.model->items().size() == 2;
}

// The notes need an opened vault, so a failed opening skips them and gives false.
bool withTwoNotes(SettingsFixture& s) {
    return s.openUnlocked() && addTwoNotes(s);
}

// A missing label reads as "(hidden)", just like a hidden row. isVisible is also false while a
// parent is hidden, so the view has to be shown before this is called.
QString shown(const SettingsFixture& s, const QString& name) {
    auto* label = s.child<QLabel>(name);
    return label && SettingsForm::rowOf(label)->isVisible() ? label->text() : QStringLiteral("(hidden)");
}

} // namespace

using namespace Qt::StringLiterals;

// Each test opens its own vault in a SettingsFixture, brings it into some state through the engine
// or by changing files in the blob folder, and then works the settings as a user would. Exports,
// checks and erasing run in the background, so the tests wait for the model's busy,
// checkingIntegrity or phase to change before comparing labels, reports, notices and files.
// Answers to dialogs are queued before the click that asks for them.
class SettingsMaintenanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Counted texts read as the application shows them in English ("1 file", "2 files").
    void initTestCase() { Translations::install(); }

    // Qt Test runs this after each test function and each data row, also after a failure. The
    // queued answers are static, so one left over would reach the next test.
    void cleanup() {
        FileDialogs::clearAnswers();
        MessageBoxes::clearAnswer();
    }

    // Follows the figures through four states: an empty vault, two notes, one of them in the
    // trash, and the other one replaced. The trash and versions rows stay hidden while they have
    // nothing to show.
    void storageFigures() {
        SettingsFixture s;
        QVERIFY(s.openUnlocked());
        s.show();
        QCOMPARE(shown(s, QStringLiteral("storage-files")), QStringLiteral("0"));
        QCOMPARE(shown(s, QStringLiteral("storage-size")), DisplayTexts::byteCount(0));
        QCOMPARE(shown(s, QStringLiteral("storage-trash")), QStringLiteral("(hidden)"));
        QCOMPARE(shown(s, QStringLiteral("storage-versions")), QStringLiteral("(hidden)"));
        // Drops the view before the vault is locked beneath it; the next show builds a new one.
        s.view.reset();

        QVERIFY(addTwoNotes(s));
        s.show();
        QCOMPARE(shown(s, QStringLiteral("storage-files")), QStringLiteral("2"));
        // The plain sizes of the notes, 1500 + 2500, and not what their encrypted files take on
        // disk.
        QCOMPARE(shown(s, QStringLiteral("storage-size")), DisplayTexts::byteCount(4000));
        // A copy, because its size is still needed once the item has left the list. Either note
        // may come first, so the expected figures are worked out from it: if it is the 1500-byte
        // one, 2500 stay in the vault and 1500 go to the trash.
        const VaultItem a = *s.model->item(s.model->items().at(0).id);
        QVERIFY(ModelFixture::finished(s.model->moveToTrash({a})));
        // The view is not shown anew here: the figures must follow the model while the settings
        // are open.
        QCOMPARE(shown(s, QStringLiteral("storage-files")), QStringLiteral("1"));
        QCOMPARE(shown(s, QStringLiteral("storage-size")), DisplayTexts::byteCount(4000 - a.byteSize));
        QCOMPARE(shown(s, QStringLiteral("storage-trash")), DisplayTexts::byteCount(a.byteSize));
        s.view.reset();

        // Replacing a file keeps its earlier contents as a version.
        const VaultItem b = s.model->items().at(0);
        // The item was copied out before this, since the engine call below still needs it while
        // the model is locked.
        s.model->lock();
        const QString replacement = s.fixture.scratch.filePath(QStringLiteral("replacement.txt"));
        TestSupport::writeFile(replacement, QByteArray(10, 'c'));
        s.fixture.withEngine([&](Vault& vault) { vault.replaceContents(b, replacement); });
        QVERIFY(s.fixture.unlock(*s.model));
        s.show();
        // The old contents count as a version and only the new ones as size: if the 2500-byte note
        // was left, versions show 2500 and size 10. The trashed note is in neither.
        QCOMPARE(shown(s, QStringLiteral("storage-versions")), DisplayTexts::byteCount(b.byteSize));
        QCOMPARE(shown(s, QStringLiteral("storage-size")), DisplayTexts::byteCount(10));
    }

    // Goes through a cancelled folder choice, two exports into the same folder, and a click while
    // the model is busy.
    void exportAllFilesTwice() {
        SettingsFixture s;
        QVERIFY(withTwoNotes(s));
        s.show();
        auto* button = s.child<QAbstractButton>(QStringLiteral("settings-export-all"));
        // Clears any notice from the setup, so that one seen later can only come from the export.
        s.model->setNotice(std::nullopt);

        // Cancelled: nothing starts.
        FileDialogs::setNextAnswer(std::nullopt);
        button->click();
        QVERIFY(!s.model->busy());
        QVERIFY(!s.model->notice());
        // The request is recorded even when its answer is a cancel, so the warning text can be
        // checked here.
        QCOMPARE(FileDialogs::answeredRequests().last().message,
                 QStringLiteral("Choose where to write decrypted copies of everything in your vault. Those "
                                "copies are no longer protected."));

        const QString chosen = s.fixture.scratch.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(chosen));
        // The second round finds the first one's export in place. It must report the same two
        // files and must not make a second folder beside "Vault Export".
        for (int round = 0; round < 2; ++round) {
            FileDialogs::setNextAnswer(chosen);
            button->click();
            // The model turns busy within the click, so this needs no waiting; only the end of the
            // export does.
            QVERIFY(s.model->busy());
            QTRY_VERIFY_WITH_TIMEOUT(!s.model->busy(), 20000);
            QCOMPARE(s.model->notice().value_or(QString()), QStringLiteral("Exported 2 files."));
            s.model->setNotice(std::nullopt);
            QCOMPARE(QDir(chosen).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("Vault Export")});
            // A lower bound, because this test leaves open whether the second round overwrites the
            // first one's files or adds to them.
            QVERIFY(QDir(chosen + QStringLiteral("/Vault Export")).entryList(QDir::Files).size() >= 2);
        }

        // While another operation holds the model, the request is dropped.
        s.model->beginBusy();
        FileDialogs::setNextAnswer(chosen);
        button->click();
        // Nothing signals a request that was dropped. Events are let through, then an empty job is
        // run on the work queue, then events again, so an export that had started after all would
        // have had its chance to show a notice.
        QVERIFY(ModelFixture::settle());
        s.fixture.queue->runAndWait([] {});
        QVERIFY(ModelFixture::settle());
        QVERIFY(!s.model->notice());
        // Pairs with beginBusy above, which would otherwise leave the model busy.
        s.model->endBusy();
    }

    // The settings cover the toolbar's figures: the export section shows its own, whose Cancel stops the
    // export before its second file and keeps the first.
    void exportAllFilesStopped() {
        SettingsFixture s;
        QVERIFY(withTwoNotes(s));
        s.show();
        auto* progress = s.child<OperationProgressView>(QStringLiteral("export-progress"));
        QVERIFY(progress);
        QVERIFY(!progress->isVisible());
        const QString chosen = s.fixture.scratch.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(chosen));
        s.model->setNotice(std::nullopt);
        // A failed check inside the callback returns only from the callback. This flag is set on
        // its last line, so it proves that the trap fired and that the checks before it passed.
        bool stopped = false;
        // Armed before the click, so the callback runs when the export comes to its second file.
        // By then one file is done, hence "1 of 2".
        s.fixture.cancelTrap->arm(CancellationFlag::Checkpoint::file, 2, [&] {
            // The text may reach the label a little after the export has reached this point, so it
            // is waited for.
            QTRY_COMPARE(progress->findChild<QLabel*>(QStringLiteral("operation-text"))->text(),
                         QStringLiteral("Exporting 1 of 2"));
            QVERIFY(progress->isVisible());
            QTest::mouseClick(progress->stopButton(), Qt::LeftButton);
            stopped = true;
        });
        FileDialogs::setNextAnswer(chosen);
        s.child<QAbstractButton>(QStringLiteral("settings-export-all"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!s.model->busy(), 20000);
        QVERIFY(stopped);
        QVERIFY(!progress->isVisible());
        QCOMPARE(s.model->notice().value_or(QString()), QStringLiteral("Export stopped. Exported 1 file."));
        // Hidden files are counted too, so a hidden leftover of the second file would make this
        // fail.
        QCOMPARE(QDir(chosen + QStringLiteral("/Vault Export")).entryList(QDir::Files | QDir::Hidden).size(),
                 1);
    }

    // Each row names the damage to do, the check to run and what the report must say. An empty
    // repair text skips the checks of the repair buttons, so the last two values of such a row are
    // not compared.
    void integrityReports_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("deep");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("repair");
        QTest::addColumn<bool>("repairEnabled");
        QTest::addColumn<bool>("dropShown");
        QTest::newRow("clean") << u"none"_s << false
                               << QStringList{QStringLiteral("Everything is consistent (2 files checked).")}
                               << u""_s << false << false;
        QTest::newRow("one orphan") << u"orphan"_s << false
                                    << QStringList{QStringLiteral("1 unreferenced file taking ") +
                                                   DisplayTexts::byteCount(1000)}
                                    << u"Remove Unreferenced Data"_s << true << false;
        // Two files of 1000 and 2000 bytes, reported in one line with their sum of 3000.
        QTest::newRow("two orphans") << u"orphans"_s << false
                                     << QStringList{QStringLiteral("2 unreferenced files taking ") +
                                                    DisplayTexts::byteCount(3000)}
                                     << u"Remove Unreferenced Data"_s << true << false;
        // Repair is off, as there is no unreferenced data to remove; only dropping the entry is
        // offered.
        QTest::newRow("missing contents")
            << u"missing"_s << false << QStringList{QStringLiteral("1 item whose contents are missing")}
            << u"Repair"_s << false << true;
        // The contents are there but damaged, so neither button has anything to do, although the
        // repair button is still shown.
        QTest::newRow("unreadable, deep")
            << u"unreadable"_s << true << QStringList{QStringLiteral("1 item that failed to decrypt")}
            << u"Repair"_s << false << false;
        // The same damage as above goes unnoticed here: the quick check does not decrypt contents,
        // and the file is still in its place.
        QTest::newRow("unreadable, quick check")
            << u"unreadable"_s << false
            << QStringList{QStringLiteral("Everything is consistent (2 files checked).")} << u""_s << false
            << false;
    }

    void integrityReports() {
        QFETCH(QString, damage);
        QFETCH(bool, deep);
        QFETCH(QStringList, lines);
        QFETCH(QString, repair);
        QFETCH(bool, repairEnabled);
        QFETCH(bool, dropShown);
        SettingsFixture s;
        QVERIFY(withTwoNotes(s));
        const QString id = s.model->items().first().id;
        // Matches both "orphan" and "orphans", so the second of these rows gets this file and the
        // next one.
        if (damage.startsWith(u"orphan"))
            TestSupport::writeFile(blobFolder(s.fixture) + QStringLiteral("stray-1.vef"),
                                   QByteArray(1000, 'x'));
        if (damage == u"orphans")
            TestSupport::writeFile(blobFolder(s.fixture) + QStringLiteral("stray-2.vef"),
                                   QByteArray(2000, 'x'));
        if (damage == u"missing")
            QVERIFY(QFile::remove(blobFolder(s.fixture) + id + QStringLiteral(".vef")));
        if (damage == u"unreadable") {
            QByteArray bytes = TestSupport::readFile(blobFolder(s.fixture) + id + QStringLiteral(".vef"));
            // Flips the lowest bit of the last byte, so 0x41 becomes 0x40. The file keeps its name
            // and length, and only decrypting it shows the damage.
            bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1);
            TestSupport::writeFile(blobFolder(s.fixture) + id + QStringLiteral(".vef"), bytes);
        }
        s.show();
        auto* section = s.view->findChild<MaintenanceSection*>();
        // Without a check there is no report; the section does not start one by itself.
        QCOMPARE(section->reportLines(), QStringList());
        QAbstractButton* check = deep ? section->deepCheckButton() : section->checkButton();
        // The buttons change within the click, so the next comparisons do not wait. "Checking…"
        // appears on the ordinary check button even when the deep one was pressed.
        check->click();
        // Checking: both check buttons off, a second press starts nothing; the model is busy meanwhile.
        QCOMPARE(section->checkButton()->text(), QStringLiteral("Checking\u2026"));
        QVERIFY(!section->checkButton()->isEnabled());
        QVERIFY(!section->deepCheckButton()->isEnabled());
        QVERIFY(s.model->busy());
        QTRY_VERIFY_WITH_TIMEOUT(!s.model->checkingIntegrity(), 20000);
        QVERIFY(!s.model->busy());
        QVERIFY(section->checkButton()->isEnabled());
        QCOMPARE(section->checkButton()->text(), QStringLiteral("Check Vault Integrity"));
        QCOMPARE(section->reportLines(), lines);
        if (!repair.isEmpty()) {
            QVERIFY(section->repairButton()->isVisible());
            QCOMPARE(section->repairButton()->text(), repair);
            QCOMPARE(section->repairButton()->isEnabled(), repairEnabled);
            QCOMPARE(section->dropBrokenButton()->isVisible(), dropShown);
        }
        // The report belongs to the model: a new screen shows it again.
        s.view.reset();
        s.show();
        QCOMPARE(s.view->findChild<MaintenanceSection*>()->reportLines(), lines);
    }

    // Three repairs on one vault, each building on the state the last one left: a stray file
    // alone, a stray file beside damaged contents, and contents that are gone.
    void repairs() {
        SettingsFixture s;
        QVERIFY(withTwoNotes(s));
        TestSupport::writeFile(blobFolder(s.fixture) + QStringLiteral("stray-1.vef"), QByteArray(1000, 'x'));
        s.show();
        auto* section = s.view->findChild<MaintenanceSection*>();
        section->checkButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!s.model->checkingIntegrity(), 20000);
        section->repairButton()->click();
        // A repair is followed by a new check, so the buttons go off and the same wait applies as
        // after a check.
        QVERIFY(!section->checkButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!s.model->checkingIntegrity(), 20000);
        QCOMPARE(section->reportLines(),
                 QStringList{QStringLiteral("Everything is consistent (2 files checked).")});
        QCOMPARE(s.model->notice().value_or(QString()),
                 QStringLiteral("Vault checked \u2014 everything is consistent."));
        QVERIFY(!QFile::exists(blobFolder(s.fixture) + QStringLiteral("stray-1.vef")));

        // A deep finding stays reported after a repair, and the vault is not called consistent.
        s.model->setNotice(std::nullopt);
        // The same item is used to the end of the test: first its contents are damaged, then they
        // are deleted.
        const QString id = s.model->items().first().id;
        QByteArray bytes = TestSupport::readFile(blobFolder(s.fixture) + id + QStringLiteral(".vef"));
        bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1);
        TestSupport::writeFile(blobFolder(s.fixture) + id + QStringLiteral(".vef"), bytes);
        // Damaged contents alone leave Repair off; the stray file gives it something to remove.
        TestSupport::writeFile(blobFolder(s.fixture) + QStringLiteral("stray-2.vef"), QByteArray(1000, 'x'));
        section->deepCheckButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!s.model->checkingIntegrity(), 20000);
        QVERIFY(section->repairButton()->isEnabled());
        section->repairButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!s.model->checkingIntegrity(), 20000);
        // The stray file's line is gone, while the deep finding stays, though the repair could do
        // nothing about it.
        QCOMPARE(section->reportLines(), QStringList{QStringLiteral("1 item that failed to decrypt")});
        // The notice was cleared above, so its absence shows that this repair did not announce a
        // consistent vault.
        QVERIFY(!s.model->notice());

        // Missing contents: "Drop Broken Entries" removes the entry.
        QVERIFY(QFile::remove(blobFolder(s.fixture) + id + QStringLiteral(".vef")));
        // The quick check is enough here, since a missing file is noticed without decrypting.
        section->checkButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!s.model->checkingIntegrity(), 20000);
        QVERIFY(section->dropBrokenButton()->isVisible());
        section->dropBrokenButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!s.model->checkingIntegrity(), 20000);
        // One of the two notes is dropped with its entry, so the report below counts 1 file, in
        // the singular.
        QCOMPARE(s.model->items().size(), 1);
        QCOMPARE(section->reportLines(),
                 QStringList{QStringLiteral("Everything is consistent (1 file checked).")});
    }

    // The deep check's figures while it runs, held at its second file by the cancel trap; its Cancel stops
    // it there, and the report says so and lists what the first file showed (both files are damaged, so
    // whichever comes first is found). A new check then runs to its end.
    void deepCheckShowsItsFiguresAndStops() {
        SettingsFixture s;
        QVERIFY(withTwoNotes(s));
        for (const VaultItem& item : s.model->items()) {
            const QString blob = blobFolder(s.fixture) + item.id + QStringLiteral(".vef");
            QByteArray bytes = TestSupport::readFile(blob);
            bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1);
            TestSupport::writeFile(blob, bytes);
        }
        s.show();
        auto* section = s.view->findChild<MaintenanceSection*>();
        auto* progress = s.child<OperationProgressView>(QStringLiteral("integrity-progress"));
        QVERIFY(progress);
        QVERIFY(!progress->isVisible());

        // Set at the end of the callback, so it shows that the trap was reached and the checks
        // inside it passed.
        bool stopped = false;
        s.fixture.cancelTrap->arm(CancellationFlag::Checkpoint::file, 2, [&] {
            QTRY_COMPARE(progress->findChild<QLabel*>(QStringLiteral("operation-text"))->text(),
                         QStringLiteral("Checking the vault 1 of 2"));
            QVERIFY(progress->isVisible());
            // One file of two puts the bar at 500; the same count is given in words for screen
            // readers.
            QCOMPARE(progress->bar()->value(), 500);
            QCOMPARE(progress->bar()->accessibleDescription(), QStringLiteral("Checking the vault 1 of 2"));
            QVERIFY(!section->deepCheckButton()->isEnabled());
            // Findings are held back until the check ends, although the first file has already
            // failed by now.
            QCOMPARE(section->reportLines(), QStringList());
            QTest::mouseClick(progress->stopButton(), Qt::LeftButton);
            stopped = true;
        });
        section->deepCheckButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!s.model->checkingIntegrity(), 20000);
        QVERIFY(stopped);
        QVERIFY(!progress->isVisible());
        QVERIFY(section->deepCheckButton()->isEnabled());
        // Only the first file was read, so one failure is listed of the two there are. The extra
        // parentheses keep the comma in the list from splitting the macro's arguments.
        QCOMPARE(section->reportLines(),
                 (QStringList{QStringLiteral("The check was stopped after 1 file — what it found so far:"),
                              QStringLiteral("1 item that failed to decrypt")}));

        // The full check must replace the stopped report: the count rises from 1 to 2 and the line
        // about stopping is gone.
        section->deepCheckButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!s.model->checkingIntegrity(), 20000);
        QCOMPARE(section->reportLines(), QStringList{QStringLiteral("2 items that failed to decrypt")});
    }

    void about_data() {
        QTest::addColumn<bool>("secureHardware");
        QTest::addColumn<QString>("protection");
        QTest::newRow("device factor in secure hardware")
            << true << QStringLiteral("Secure hardware (TPM 2.0)");
        QTest::newRow("device factor elsewhere") << false << QStringLiteral("Keyring (no secure hardware)");
    }
    void about() {
        QFETCH(bool, secureHardware);
        QFETCH(QString, protection);
        SettingsFixture s;
        // Must come before the vault is opened; the label later tells what holds the device factor
        // of that vault.
        if (secureHardware)
            s.fixture.useSecureHardware();
        QVERIFY(s.openUnlocked());
        s.show();
        QCOMPARE(s.child<QLabel>(QStringLiteral("about-application"))->text(), QStringLiteral("Dovevar"));
        QCOMPARE(s.child<QLabel>(QStringLiteral("about-edition"))->text(), QStringLiteral("Vavivu Rerodiz"));
        // What holds this vault's device factor, read from the vault on the work queue.
        QTRY_COMPARE(s.child<QLabel>(QStringLiteral("about-protection"))->text(), protection);
        QCOMPARE(s.child<QLabel>(QStringLiteral("about-core-version"))->text(), QStringLiteral("0.1.0"));
    }

    // Goes through the whole path of erasing: the question refused, then accepted, a wrong
    // passphrase, a cancelled sheet, and at last the right passphrase.
    void eraseAfterThePassphrase() {
        SettingsFixture s;
        QVERIFY(s.openUnlocked());
        s.show();
        auto* erase = s.child<QAbstractButton>(QStringLiteral("settings-erase"));
        MessageBoxes::setNextAnswer(false);
        erase->click();
        QCOMPARE(MessageBoxes::lastQuestion(), DangerZoneSection::confirmationTitle());
        // Refusing the question ends it there; the passphrase sheet does not open.
        QVERIFY(!s.prompt(QStringLiteral("erase-verify")));

        MessageBoxes::setNextAnswer(true);
        erase->click();
        PassphrasePromptSheet* sheet = s.prompt(QStringLiteral("erase-verify"));
        QVERIFY(sheet);
        QVERIFY(!sheet->actionButton()->isEnabled());
        // Accepting the question only opens the sheet, whose button is off while the field is
        // empty; the vault is still on disk.
        QVERIFY(QFileInfo::exists(s.fixture.vaultFolder()));

        // A wrong passphrase: the line, the text kept, nothing erased; the button is off while checking.
        SettingsFixture::submit(sheet, QStringLiteral("not the one"));
        // The passphrase is checked in the background, so the button is already off here and comes
        // back with the result.
        QVERIFY(!sheet->actionButton()->isEnabled());
        QTRY_COMPARE(sheet->message(), QStringLiteral("That passphrase is not correct."));
        QCOMPARE(sheet->passphrase(), QStringLiteral("not the one"));
        QVERIFY(sheet->actionButton()->isEnabled());
        // Busy with other work: off.
        s.model->beginBusy();
        QVERIFY(!sheet->actionButton()->isEnabled());
        s.model->endBusy();

        // Cancelled and opened again: empty.
        sheet->reject();
        // The sheet may go only after the event loop has run. The old pointer is not to be used
        // after this; the new sheet is fetched below.
        QTRY_VERIFY(!s.prompt(QStringLiteral("erase-verify")));
        MessageBoxes::setNextAnswer(true);
        erase->click();
        sheet = s.prompt(QStringLiteral("erase-verify"));
        QVERIFY(sheet->passphrase().isEmpty());
        QVERIFY(sheet->message().isEmpty());

        SettingsFixture::submit(sheet, s.fixture.passphrase);
        // Reaching needsSetup marks the end of the erasing, so the view and the vault folder are
        // looked at only after it.
        QTRY_COMPARE_WITH_TIMEOUT(s.model->phase(), VaultViewModel::Phase::needsSetup, 20000);
        QVERIFY(!s.view->isVisible());
        QVERIFY(!QFileInfo::exists(s.fixture.vaultFolder()));
    }

    void failedChecksSayWhy() {
        SettingsFixture s;
        QVERIFY(s.openUnlocked());
        s.show();
        MessageBoxes::setNextAnswer(true);
        s.child<QAbstractButton>(QStringLiteral("settings-erase"))->click();
        PassphrasePromptSheet* sheet = s.prompt(QStringLiteral("erase-verify"));
        QVERIFY(sheet);
        // Wrong passphrases count against the unlock throttle, which then says so, even for the right one.
        QString message;
        // Stops as soon as the throttle answers, so the test does not depend on its exact limit,
        // only on its being reached within 8 attempts.
        for (int attempt = 0; attempt < 8 && !message.startsWith(u"Too many"); ++attempt) {
            SettingsFixture::submit(sheet, QStringLiteral("not the one"));
            // The button is off from the moment of submitting until the check ends, so its return
            // means that the message is the one for this attempt.
            QTRY_VERIFY(sheet->actionButton()->isEnabled());
            message = sheet->message();
        }
        // If the throttle never answered, the failure prints the last message seen.
        QVERIFY2(message.startsWith(u"Too many failed attempts."), qPrintable(message));
        SettingsFixture::submit(sheet, s.fixture.passphrase);
        QTRY_VERIFY(sheet->actionButton()->isEnabled());
        QVERIFY(sheet->message().startsWith(u"Too many failed attempts."));
        // The right passphrase was turned away too, so nothing was erased and the vault stays
        // open.
        QCOMPARE(s.model->phase(), VaultViewModel::Phase::unlocked);
        QVERIFY(QFileInfo::exists(s.fixture.vaultFolder()));
    }

    // Uses a real main window, because the switch to the set-up screen is made there and not in
    // the settings.
    void eraseWithoutConfirmationShowsSetUp() {
        SettingsFixture s;
        QVERIFY(s.openUnlocked());
        VaultConfiguration configuration = s.model->configuration();
        // With this off, the question is the only step before erasing, and no passphrase sheet
        // opens.
        configuration.confirmPassphraseForSensitiveActions = false;
        // Waits until the setting is saved, so that the click below already finds it.
        QVERIFY(ModelFixture::finished(s.model->saveConfiguration(configuration)));
        // Declared after the fixture and before the window, so the window goes first, then this,
        // then the model they both use.
        ViewModelAccess access(*s.model);
        MainWindow window(access, {QStringLiteral("dovevar")});
        window.show();
        // A QPointer turns null when its widget is deleted, so the last check shows that the
        // settings are gone and not merely hidden.
        QPointer<SettingsView> view = SettingsView::present(*s.model, &window);
        MessageBoxes::setNextAnswer(true);
        view->findChild<QAbstractButton*>(QStringLiteral("settings-erase"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(s.model->phase(), VaultViewModel::Phase::needsSetup, 20000);
        QVERIFY(!QFileInfo::exists(s.fixture.vaultFolder()));
        // The window may change its screen a little after the model's phase, so this is waited for
        // as well.
        QTRY_VERIFY(qobject_cast<OnboardingView*>(window.rootView()->currentScreen()));
        QTRY_VERIFY(!view);
    }
};

QTEST_MAIN(SettingsMaintenanceTest)
#include "tst_settingsmaintenance.moc"
