// The folder sheets, the move sheets and the two Trash confirmations over a real vault, driven through the
// sheets the library window shows for the browser's state.

#include "BrowserFixture.h"
#include "BrowserSheets.h"
#include "FolderNameSheet.h"
#include "LibraryWindow.h"
#include "LibraryWindowFixture.h"
#include "MessageBoxes.h"
#include "MoveToFolderSheet.h"

#include "ActionButton.h"
#include "Translations.h"

#include <QLineEdit>
#include <QListWidget>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Chooses the row with this label and presses Move.
void moveTo(MoveToFolderSheet& sheet, const QString& label) {
    // Matches the whole label, so `Work` does not also find `Work / Reports`.
    const QList<QListWidgetItem*> rows = sheet.destinations()->findItems(label, Qt::MatchExactly);
    // Guards first(), which needs a list that is not empty. A failure here leaves only this
    // helper; the calling test carries on, already marked as failed.
    QCOMPARE(rows.size(), 1);
    sheet.destinations()->setCurrentItem(rows.first());
    sheet.moveButton()->click();
}

} // namespace

// The tests set a field of the browser's state, wait for the window to show the sheet for it, act
// on that sheet and wait for the field to clear. Only then do they let the model finish with
// idle() and look at the vault.
class TestFolderSheets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Counted texts read as the application shows them in English ("1 file", "2 files").
    void initTestCase() { Translations::install(); }

    // A new vault with the sample library for every test and data row, so changes to folders and
    // Trash never carry over.
    void init() { QVERIFY(openLibraryWindow(f, window, BrowserFixture::sampleLibrary)); }
    void cleanup() {
        // The window works on the fixture's model, so it has to go first. The stored answer is
        // cleared as well, or one left unused would answer the next test's question.
        window.reset();
        f.reset();
        MessageBoxes::clearAnswer();
    }

    void newFolder_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("shownAfter"); // empty: Home
        QTest::newRow("the Add menu under a tag") << u"tag"_s << QString();
        QTest::newRow("New Folder Inside Work") << u"Work"_s << u"Work"_s;
    }
    void newFolder() {
        QFETCH(QString, from);
        QFETCH(QString, shownAfter);
        LibraryBrowser& browser = window->browser();
        // Without a parent the request asks for a folder at Home. The tag row leaves it so, which
        // shows that a tag filter does not supply a parent.
        NewFolderRequest request;
        if (from == u"tag"_s)
            browser.setFilter(LibraryFilter::tag(u"Tax"_s));
        else
            request.parent = f->idNamed(from);
        browser.setCreatingFolderIn(request);
        QTRY_VERIFY(window->sheets().newFolderSheet());
        FolderNameSheet* sheet = window->sheets().newFolderSheet();
        QCOMPARE(sheet->field()->text(), u"New Folder"_s);
        QCOMPARE(sheet->confirmButton()->text(), u"Create"_s);
        // A blank name keeps the sheet open and creates nothing.
        sheet->field()->setText(u"   "_s);
        QTest::keyClick(sheet->field(), Qt::Key_Return);
        QVERIFY(sheet->isVisible());
        // The spaces around the name are dropped: the folder is looked up below as `Taxes 2025`.
        sheet->field()->setText(u"  Taxes 2025 "_s);
        sheet->confirmButton()->click();
        QTRY_VERIFY(!browser.state().creatingFolderIn);
        f->idle();
        const std::optional<VaultFolder> made = f->folderNamed(u"Taxes 2025"_s);
        QVERIFY(made);
        // Home has no ID of its own; it is the absent parent. The tag row thus expects nullopt,
        // the other row the ID of Work.
        const std::optional<QString> parent =
            shownAfter.isEmpty() ? std::nullopt : std::optional(f->idNamed(shownAfter));
        QCOMPARE(made->parentID, parent);
        // The library then shows the place that holds the new folder, not the folder itself; for
        // the tag row this means leaving the tag for Home.
        QCOMPARE(browser.state().filter, LibraryFilter::folder(parent));
        QVERIFY(!window->sheets().newFolderSheet());
    }

    void newFolderTwiceGivesTwoNames() {
        LibraryBrowser& browser = window->browser();
        for (int i = 0; i < 2; ++i) {
            browser.setCreatingFolderIn(NewFolderRequest{});
            QTRY_VERIFY(window->sheets().newFolderSheet());
            // The suggested name is accepted unchanged both times, so the second folder meets an
            // existing one with the same name.
            window->sheets().newFolderSheet()->confirmButton()->click();
            QTRY_VERIFY(!browser.state().creatingFolderIn);
            f->idle();
        }
        QStringList names;
        // Collects by prefix because the test does not fix how the second name is made different,
        // only that both folders exist and differ.
        for (const VaultFolder& folder : f->model->folders())
            if (folder.name.startsWith(u"New Folder"_s))
                names.append(folder.name);
        QCOMPARE(names.size(), 2);
        QVERIFY(names[0] != names[1]);
    }

    void renameFolder() {
        LibraryBrowser& browser = window->browser();
        browser.setRenamingFolder(f->folderNamed(u"Old"_s));
        QTRY_VERIFY(window->sheets().folderRenameSheet());
        window->sheets().folderRenameSheet()->field()->setText(u"Older"_s);
        window->sheets().folderRenameSheet()->confirmButton()->click();
        QTRY_VERIFY(!browser.state().renamingFolder);
        f->idle();
        QVERIFY(f->folderNamed(u"Older"_s));
        // The old name must be gone too, otherwise a copy under the new name would pass.
        QVERIFY(!f->folderNamed(u"Old"_s));
    }

    void moveFolderOffersNeitherItselfNorWhatIsBelowIt() {
        LibraryBrowser& browser = window->browser();
        const VaultFolder work = *f->folderNamed(u"Work"_s);
        QCOMPARE(browser.folderPath(f->idNamed(u"Reports"_s)), u"Work / Reports"_s);
        QCOMPARE(browser.folderPath(std::nullopt), QString());
        // An unknown ID gives an empty path like Home does, so callers cannot tell the two apart
        // by the text.
        QCOMPARE(browser.folderPath(u"no such folder"_s), QString());
        QStringList offered;
        for (const VaultFolder& folder : browser.moveFolderCandidates(work))
            offered.append(folder.name);
        offered.sort();
        // Work contains Reports, and moving Work into either would make a loop. Of the three live
        // folders, only Old is left.
        QCOMPARE(offered, (QStringList{u"Old"_s}));

        browser.setMovingFolder(work);
        QTRY_VERIFY(window->sheets().moveFolderSheet());
        MoveToFolderSheet* sheet = window->sheets().moveFolderSheet();
        QCOMPARE(sheet->windowTitle(), u"Move 1 item to…"_s);
        QCOMPARE(sheet->labels(), (QStringList{u"Home"_s, u"Old"_s}));
        QCOMPARE(sheet->chosen(), std::optional<QString>());
        moveTo(*sheet, u"Old"_s);
        QTRY_VERIFY(!browser.state().movingFolder);
        f->idle();
        // Only Work was given a new parent; Reports came along because its path is built through
        // its parents.
        QCOMPARE(browser.folderPath(f->idNamed(u"Reports"_s)), u"Old / Work / Reports"_s);
    }

    void moveItems_data() {
        QTest::addColumn<bool>("destinationTrashedMeanwhile");
        QTest::newRow("moved") << false;
        QTest::newRow("destination erased meanwhile") << true;
    }
    void moveItems() {
        QFETCH(bool, destinationTrashedMeanwhile);
        LibraryBrowser& browser = window->browser();
        browser.setSelectionMode(true);
        browser.toggleSelected(f->idNamed(u"clip.mov"_s));
        browser.toggleSelected(f->idNamed(u"mystery.xyz"_s));
        // itemsToTrash() supplies the current selection, here the two files just toggled, and the
        // same list serves for moving.
        browser.setMovingItems(browser.itemsToTrash());
        QTRY_VERIFY(window->sheets().moveItemsSheet());
        MoveToFolderSheet* sheet = window->sheets().moveItemsSheet();
        QCOMPARE(sheet->windowTitle(), u"Move 2 items to…"_s);
        // Every live folder, by its path.
        QCOMPARE(sheet->labels(), (QStringList{u"Home"_s, u"Old"_s, u"Work"_s, u"Work / Reports"_s}));
        if (destinationTrashedMeanwhile) {
            // Trashed and erased while the sheet was open.
            f->model->trashFolder(*f->folderNamed(u"Reports"_s));
            f->idle();
            // A trashed folder could still be found by its ID. Emptying the Trash removes it for
            // good, which the check on the empty ID confirms.
            f->model->emptyTrash();
            f->idle();
            QVERIFY(f->idNamed(u"Reports"_s).isEmpty());
        }
        // The open sheet still lists the folder as it was when it opened, so in the second row an
        // ID that no longer exists is chosen.
        moveTo(*sheet, u"Work / Reports"_s);
        // Checked before idle(): the browser ends the move and the selection as soon as Move is
        // pressed, whatever the model later makes of it.
        QVERIFY(browser.state().movingItems.isEmpty());
        QVERIFY(!browser.state().selectionMode);
        QVERIFY(browser.state().selectedIDs.isEmpty());
        f->idle();
        QTRY_VERIFY(!window->sheets().moveItemsSheet());
        const std::optional<QString> folder = f->model->item(f->idNamed(u"clip.mov"_s))->folderID;
        // When the destination is gone the file must end up without a folder ID, not with one that
        // leads nowhere, and the model must report an error.
        QCOMPARE(folder,
                 destinationTrashedMeanwhile ? std::nullopt : std::optional(f->idNamed(u"Reports"_s)));
        QCOMPARE(bool(f->model->errorMessage()), destinationTrashedMeanwhile);
    }

    void trashFolderTitle_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("title");
        QTest::newRow("none") << 0 << u"Move “Old” and 0 files inside it to the Trash?"_s;
        QTest::newRow("one") << 1 << u"Move “Old” and 1 file inside it to the Trash?"_s;
        QTest::newRow("three") << 3 << u"Move “Old” and 3 files inside it to the Trash?"_s;
    }
    void trashFolderTitle() {
        QFETCH(int, files);
        QFETCH(QString, title);
        LibraryBrowser& browser = window->browser();
        const VaultFolder old = *f->folderNamed(u"Old"_s);
        // The files are written directly through the engine while the model is locked; unlocking
        // makes the model load them. With no files to add, the open model can stay as it is.
        if (files > 0) {
            f->model->lock();
            f->fixture.withEngine([&](Vault& vault) {
                for (int i = 0; i < files; ++i)
                    BrowserFixture::addItem(vault, u"file %1.txt"_s.arg(i), old.id);
            });
            QVERIFY(f->fixture.unlock(*f->model));
        }
        QCOMPARE(browser.trashFolderTitle(), QString());
        // The answer has to be set before the question is raised. False declines it, so this test
        // reads the title and leaves the folder alone.
        MessageBoxes::setNextAnswer(false);
        browser.setTrashingFolder(old);
        // The browser's title is there as soon as the field is set, and the message box must later
        // ask with the very same text. For one file that is “1 file”, which needs the translations
        // installed in initTestCase().
        QCOMPARE(browser.trashFolderTitle(), title);
        QTRY_VERIFY(!browser.state().trashingFolder);
        QCOMPARE(MessageBoxes::lastQuestion(), title);
    }

    void trashFolderConfirmation_data() {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("Move to Trash") << true;
        QTest::newRow("Cancel") << false;
    }
    void trashFolderConfirmation() {
        QFETCH(bool, confirmed);
        LibraryBrowser& browser = window->browser();
        const VaultFolder work = *f->folderNamed(u"Work"_s);
        MessageBoxes::setNextAnswer(confirmed);
        // Work holds items, so trashing it asks first.
        browser.moveFolderToTrash(work);
        // The folder is not trashed yet: the call has only recorded which folder to ask about, and
        // the box clears the field once answered.
        QVERIFY(browser.state().trashingFolder);
        QTRY_VERIFY(!browser.state().trashingFolder);
        f->idle();
        QCOMPARE(bool(f->folderNamed(u"Work"_s)), !confirmed);
        // Whatever lies in the folder shares its fate: after a confirmation neither the folder nor
        // `notes.txt` is found by name, after a cancel both are.
        QCOMPARE(bool(f->model->item(f->idNamed(u"notes.txt"_s))), !confirmed);
    }

    void emptyTrashConfirmation_data() {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("Empty Trash") << true;
        QTest::newRow("Cancel") << false;
    }
    void emptyTrashConfirmation() {
        QFETCH(bool, confirmed);
        LibraryBrowser& browser = window->browser();
        MessageBoxes::setNextAnswer(confirmed);
        browser.setConfirmingEmptyTrash(true);
        QTRY_VERIFY(!browser.state().confirmingEmptyTrash);
        QCOMPARE(MessageBoxes::lastQuestion(),
                 u"Permanently erase everything in the Trash? This cannot be undone."_s);
        f->idle();
        // After a cancel both lists must still hold something, so this relies on the sample
        // library having a trashed item and a trashed folder.
        QCOMPARE(f->model->trashedItems().isEmpty(), confirmed);
        QCOMPARE(f->model->trashedFolders().isEmpty(), confirmed);
    }

    void aSheetClosedByCancelClearsItsFieldOnly() {
        LibraryBrowser& browser = window->browser();
        browser.setMovingFolder(f->folderNamed(u"Old"_s));
        QTRY_VERIFY(window->sheets().moveFolderSheet());
        window->sheets().moveFolderSheet()->reject();
        QTRY_VERIFY(!browser.state().movingFolder);
        f->idle();
        // Old began at Home, so an absent parent shows that cancelling moved nothing.
        QCOMPARE(f->folderNamed(u"Old"_s)->parentID, std::optional<QString>());
    }

private:
    // Declared before the window, so that even without cleanup() the window would be destroyed
    // first.
    std::unique_ptr<BrowserFixture> f;
    std::unique_ptr<LibraryWindow> window;
};

QTEST_MAIN(TestFolderSheets)
#include "tst_foldersheets.moc"
