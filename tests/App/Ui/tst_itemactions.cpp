// The actions on one item or folder over a real vault: the item and folder menus, put back, replace contents,
// export of an item and of a folder (into a safe folder name), Ctrl+E's export of the cursor's entry, and the
// grid's tiles painted by the item cell with these menus.

#include "BrowserFixture.h"
#include "BrowserSheets.h"
#include "FileDialogs.h"
#include "FolderActions.h"
#include "ItemActions.h"
#include "ItemCellDelegate.h"
#include "ItemDetailView.h"
#include "LibraryGridModel.h"
#include "LibraryGridView.h"
#include "LibraryWindow.h"
#include "MessageBoxes.h"
#include "MoveToFolderSheet.h"
#include "RenameSheet.h"
#include "TilePainter.h"

#include "TestSupport.h"

#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The menu's entries as read: titles, "—" for a divider, a trailing "!" on destructive ones.
QStringList entries(const QMenu& menu) {
    QStringList entries;
    for (const QAction* action : menu.actions())
        entries.append(action->isSeparator()
                           ? u"—"_s
                           : action->text() + (ItemActions::isDestructive(action) ? u"!"_s : QString()));
    return entries;
}

// Titles match exactly, the "…" character included, while the "!" that entries() appends is not
// part of them: "Move to Trash" finds the action listed there as "Move to Trash!". Gives null when
// no title matches; the callers trigger the result directly, so a title passed here has to be one
// the menu holds.
QAction* entry(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// The bytes expected in a sample item, derived from its name: "report.pdf" gives "contents of
// report.pdf". The export and replace tests compare against this, so it has to stay in step with
// what the sample library stores.
QByteArray contentsOf(const QString& name) {
    return QByteArray("contents of ") + name.toUtf8();
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and around each row of its data, so
// every row works on its own vault and window. Changes one row makes to the items are not seen by
// the next.
class TestItemActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The fixture opens the vault first because the window is built on the fixture's model. If a
    // check fails here, Qt Test skips the test function for that row.
    void init() {
        f = std::make_unique<BrowserFixture>();
        QVERIFY(f->open([](Vault& vault) {
            BrowserFixture::sampleLibrary(vault);
            // An item whose folder went to the Trash after it.
            const VaultFolder gone = vault.createFolder(u"Gone"_s);
            // The order of the three steps makes the case: the item is trashed on its own while
            // its folder is still live, and the folder follows. Putting the item back later
            // therefore meets a folder that is no longer there to receive it.
            const VaultItem orphan = BrowserFixture::addItem(vault, u"orphan.txt"_s, gone.id);
            vault.trashItems({orphan});
            vault.trashFolder(gone);
        }));
        window = std::make_unique<LibraryWindow>(*f->model);
        window->resize(960, 700);
        window->show();
        // The grid needs a window on screen before its rows have a layout; the tile spacing test
        // reads visualRect().
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Answers and recorded requests are static and would carry over from one test to the next.
        // Starting from an empty list lets a test count the requests, or take the last one, as its
        // own.
        FileDialogs::clearAnswers();
        // The reminder after the unlock; the exports' outcome is a notice of its own.
        f->model->setNotice(std::nullopt);
    }
    void cleanup() {
        // The window refers to the fixture's model, so it has to go first.
        window.reset();
        f.reset();
        FileDialogs::clearAnswers();
    }

    // The four rows are both filters crossed with both selection modes. The expected list changes
    // with inTrash alone, so a menu that reacted to selection mode would fail one row of a pair.
    void theItemMenuDependsOnlyOnTheFilter_data() {
        QTest::addColumn<bool>("inTrash");
        QTest::addColumn<bool>("selectionMode");
        QTest::addColumn<QStringList>("expected");
        const QStringList live{u"Open"_s,    u"Rename…"_s, u"Move to…"_s,      u"Replace Contents…"_s,
                               u"Export…"_s, u"—"_s,       u"Move to Trash!"_s};
        const QStringList trash{u"Put Back"_s, u"—"_s, u"Delete Immediately…!"_s};
        QTest::newRow("home") << false << false << live;
        QTest::newRow("home, selecting") << false << true << live;
        QTest::newRow("trash") << true << false << trash;
        QTest::newRow("trash, selecting") << true << true << trash;
    }
    void theItemMenuDependsOnlyOnTheFilter() {
        QFETCH(bool, inTrash);
        QFETCH(bool, selectionMode);
        QFETCH(QStringList, expected);
        LibraryBrowser& browser = window->browser();
        // The filter is set before the row is looked up, since rowNamed() searches what the
        // browser currently lists.
        browser.setFilter(inTrash ? LibraryFilter::of(LibraryFilter::Kind::trash) : LibraryFilter::home());
        browser.setSelectionMode(selectionMode);
        // The item has to be one that the chosen filter shows: "old draft.txt" lies in the trash,
        // "clip.mov" at the top level.
        const QString name = inTrash ? u"old draft.txt"_s : u"clip.mov"_s;
        // As the grid builds it for a right-click on the tile.
        std::unique_ptr<QMenu> menu(
            window->grid()->contextMenu(int(f->rowNamed(name, &browser)), window->grid()));
        // The grid gives null for an entry without a menu, as theFolderMenus() checks for a search
        // result, so this is ruled out before the menu is read.
        QVERIFY(menu);
        QCOMPARE(entries(*menu), expected);
    }

    void theFolderMenus_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("grid, home") << u"grid"_s
                                    << QStringList{u"Open"_s,           u"Rename…"_s, u"Move to…"_s,
                                                   u"Export Folder…"_s, u"—"_s,       u"Move to Trash!"_s};
        // Each row builds the menu for "Work". This one calls the same function as the first and
        // differs only in the browser's filter, which alone reduces the menu to Put Back.
        QTest::newRow("grid, trash") << u"trash"_s << QStringList{u"Put Back"_s};
        QTest::newRow("sidebar") << u"sidebar"_s
                                 << QStringList{u"New Folder Inside"_s, u"Rename…"_s, u"Export Folder…"_s,
                                                u"—"_s, u"Move to Trash!"_s};
    }
    void theFolderMenus() {
        QFETCH(QString, menu);
        QFETCH(QStringList, expected);
        LibraryBrowser& browser = window->browser();
        if (menu == u"trash"_s)
            browser.setFilter(LibraryFilter::of(LibraryFilter::Kind::trash));
        const VaultFolder work = *f->folderNamed(u"Work"_s);
        std::unique_ptr<QMenu> built(menu == u"sidebar"_s
                                         ? FolderActions::sidebarFolderMenu(browser, work, nullptr)
                                         : FolderActions::folderMenu(browser, work, nullptr));
        QCOMPARE(entries(*built), expected);
        // A folder found by a search has no menu.
        browser.setSearchText(u"Repo"_s);
        // "Repo" matches the start of "Reports", which gives that folder a row among the results.
        // The row number is only right for the current list, so it is asked for after the search
        // text is set.
        QVERIFY(!window->grid()->contextMenu(int(f->rowNamed(u"Reports"_s, &browser)), window->grid()));
    }

    // Triggering an entry writes a field of the browser's state, the window's sheets follow that
    // field, and closing a sheet clears it again. One menu serves three entries in turn, so each
    // part waits until its sheet or field has gone before the next begins.
    void menuEntriesSetTheBrowsersFields() {
        LibraryBrowser& browser = window->browser();
        const VaultItem clip = *f->itemNamed(u"clip.mov"_s);
        std::unique_ptr<QMenu> menu(ItemActions::itemMenu(browser, clip, nullptr));
        entry(*menu, u"Move to…"_s)->trigger();
        // The field is compared without waiting because the trigger sets it at once; the sheet
        // that follows from it appears later and is waited for.
        QCOMPARE(browser.state().movingItems, QList<VaultItem>{clip});
        QTRY_VERIFY(window->sheets().moveItemsSheet());
        window->sheets().moveItemsSheet()->reject();
        // Rejecting the sheet has to empty the field as well, or the state would still ask for a
        // sheet that the user has closed.
        QTRY_VERIFY(browser.state().movingItems.isEmpty());

        entry(*menu, u"Rename…"_s)->trigger();
        QTRY_VERIFY(window->sheets().renameSheet());
        window->sheets().renameSheet()->reject();
        QTRY_VERIFY(!browser.state().renaming);

        entry(*menu, u"Open"_s)->trigger();
        QCOMPARE(browser.state().selection, std::optional<VaultItem>(clip));
        QTRY_VERIFY(window->sheets().detailView());
        QCOMPARE(window->sheets().detailView()->item().id, clip.id);
        // Cleared elsewhere (a lock clears the state with the window): the sheet goes.
        browser.setSelection(std::nullopt);
        QTRY_VERIFY(!window->sheets().detailView());

        browser.setFilter(LibraryFilter::of(LibraryFilter::Kind::trash));
        const VaultItem draft = *f->itemNamed(u"old draft.txt"_s);
        std::unique_ptr<QMenu> trashMenu(ItemActions::itemMenu(browser, draft, nullptr));
        // The answer "no" is prepared before the trigger so that the question does not wait for a
        // person. The field is still set right after trigger(), which shows that the question
        // comes later, and it empties once the question has been answered.
        MessageBoxes::setNextAnswer(false);
        entry(*trashMenu, u"Delete Immediately…"_s)->trigger();
        QCOMPARE(browser.state().confirmingDelete, std::optional<VaultItem>(draft));
        QTRY_VERIFY(!browser.state().confirmingDelete);
    }

    void moveToTrashIsImmediateAndForgetsTheThumbnail() {
        LibraryBrowser& browser = window->browser();
        const VaultItem holiday = *f->itemNamed(u"Holiday.jpg"_s);
        // A small stand-alone image is put in the cache under the item's id. Without it the last
        // check would hold even if moving to the trash left the cache alone.
        f->model->thumbnailCache().setObject(QImage(4, 4, QImage::Format_RGB32), holiday.id, 64);
        std::unique_ptr<QMenu> menu(ItemActions::itemMenu(browser, holiday, nullptr));
        // No answer to a question is prepared, because this entry moves the item without asking.
        entry(*menu, u"Move to Trash"_s)->trigger();
        // The move runs as queued work, so the model is only read once that work has finished.
        f->idle();
        QVERIFY(!f->model->item(holiday.id));
        QVERIFY(!f->model->thumbnailCache().object(holiday.id));
    }

    void putBackSendsAnItemWithoutItsFolderToTheTopLevel() {
        LibraryBrowser& browser = window->browser();
        // Put Back is offered only under the trash filter, so the filter is set before the menu is
        // built.
        browser.setFilter(LibraryFilter::of(LibraryFilter::Kind::trash));
        std::unique_ptr<QMenu> menu(ItemActions::itemMenu(browser, *f->itemNamed(u"orphan.txt"_s), nullptr));
        entry(*menu, u"Put Back"_s)->trigger();
        f->idle();
        const std::optional<VaultItem> back = f->model->item(f->idNamed(u"orphan.txt"_s));
        QVERIFY(back);
        // An empty folder id means the top level. The item must not keep the id of its trashed
        // folder, where no live folder would list it.
        QCOMPARE(back->folderID, std::optional<QString>());
        // The lost folder is handled quietly: the item changes its place and the user sees no
        // error.
        QVERIFY(!f->model->errorMessage());
    }

    void replaceContents_data() {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("a file chosen") << true;
        QTest::newRow("cancelled") << false;
    }
    void replaceContents() {
        QFETCH(bool, chosen);
        LibraryBrowser& browser = window->browser();
        const VaultItem notes = *f->itemNamed(u"2024 taxes.txt"_s);
        // The cached image tells the two rows apart: a replacement has to drop it, since it shows
        // the old contents, while a cancelled dialog has to leave it.
        f->model->thumbnailCache().setObject(QImage(4, 4, QImage::Format_RGB32), notes.id, 64);
        QTemporaryDir scratch;
        const QString replacement = scratch.filePath(u"new.txt"_s);
        TestSupport::writeFile(replacement, "the new contents");
        // An empty answer stands for a cancelled dialog. It has to be set before the trigger,
        // which opens the dialog.
        FileDialogs::setNextAnswer(chosen ? std::optional<QString>(replacement) : std::nullopt);
        std::unique_ptr<QMenu> menu(ItemActions::itemMenu(browser, notes, nullptr));
        entry(*menu, u"Replace Contents…"_s)->trigger();
        f->idle();
        // A cancelled dialog is recorded too, so last() has an entry in both rows.
        const FileDialogs::Request asked = FileDialogs::answeredRequests().last();
        QCOMPARE(asked.kind, FileDialogs::Request::Kind::openFile);
        QCOMPARE(asked.message,
                 u"Choose the new contents for “2024 taxes.txt”. The current version is kept."_s);
        // The record is fetched again because the copy in notes dates from before the replacement.
        // The replaced contents become one earlier version, so the count goes from 0 to 1, or
        // stays 0 when cancelled.
        const VaultItem now = *f->model->item(notes.id);
        QCOMPARE(now.versions.size(), chosen ? 1 : 0);
        QCOMPARE(bool(f->model->thumbnailCache().object(notes.id)), !chosen);
        QByteArray read;
        // The model is locked and the bytes are read through the engine, so the check rests on
        // what the vault stores and not on anything the model holds.
        f->model->lock();
        f->fixture.withEngine(
            [&](Vault& vault) { read = vault.contents(VaultViewModel::storedItem(vault, notes.id)); });
        QCOMPARE(read, chosen ? QByteArray("the new contents") : contentsOf(u"2024 taxes.txt"_s));
    }

    void exportItem_data() {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("a file chosen") << true;
        QTest::newRow("cancelled") << false;
    }
    void exportItem() {
        QFETCH(bool, chosen);
        LibraryBrowser& browser = window->browser();
        QTemporaryDir out;
        // The file is named differently from the suggested "report.pdf", so the test shows that
        // the user's answer decides where the export goes and the suggestion does not.
        const QString target = out.filePath(u"copy.pdf"_s);
        FileDialogs::setNextAnswer(chosen ? std::optional<QString>(target) : std::nullopt);
        std::unique_ptr<QMenu> menu(ItemActions::itemMenu(browser, *f->itemNamed(u"report.pdf"_s), nullptr));
        entry(*menu, u"Export…"_s)->trigger();
        f->idle();
        const FileDialogs::Request asked = FileDialogs::answeredRequests().last();
        QCOMPARE(asked.kind, FileDialogs::Request::Kind::saveFile);
        QCOMPARE(asked.suggestedName, u"report.pdf"_s);
        QCOMPARE(asked.message, u"Exporting decrypts this file to the location you choose."_s);
        QCOMPARE(QFileInfo::exists(target), chosen);
        if (chosen)
            QCOMPARE(TestSupport::readFile(target), contentsOf(u"report.pdf"_s));
        // Cancelling counts as a normal end, so neither row may leave an error.
        QVERIFY(!f->model->errorMessage());
    }

    void exportFolderWritesIntoAFolderNamedLikeIt() {
        LibraryBrowser& browser = window->browser();
        QTemporaryDir out;
        // The answer is the parent directory; the export has to create "Work" inside it.
        FileDialogs::setNextAnswer(out.path());
        std::unique_ptr<QMenu> menu(FolderActions::folderMenu(browser, *f->folderNamed(u"Work"_s), nullptr));
        entry(*menu, u"Export Folder…"_s)->trigger();
        // The notice marks the end of the export, so the files are read only after it. init()
        // cleared the notice left by the unlock; otherwise this wait could end before anything was
        // written.
        QTRY_VERIFY(f->model->notice());
        const FileDialogs::Request asked = FileDialogs::answeredRequests().last();
        QCOMPARE(asked.kind, FileDialogs::Request::Kind::directory);
        QCOMPARE(asked.message, u"Choose where to write the decrypted contents of “Work”."_s);
        QCOMPARE(asked.acceptLabel, u"Export Here"_s);
        QCOMPARE(TestSupport::readFile(out.filePath(u"Work/notes.txt"_s)), contentsOf(u"notes.txt"_s));
        // A folder within the folder keeps its place: "Reports" is written below "Work" with its
        // own files.
        QCOMPARE(TestSupport::readFile(out.filePath(u"Work/Reports/deep budget.txt"_s)),
                 contentsOf(u"deep budget.txt"_s));
        // A file directly in the chosen directory would mean that the contents were spilled there
        // without the folder around them.
        QVERIFY(!QFileInfo::exists(out.filePath(u"notes.txt"_s)));
    }

    void exportFolderDoesNothingWhileBusyOrCancelled_data() {
        QTest::addColumn<bool>("busy");
        QTest::newRow("busy") << true;
        QTest::newRow("cancelled") << false;
    }
    void exportFolderDoesNothingWhileBusyOrCancelled() {
        QFETCH(bool, busy);
        LibraryBrowser& browser = window->browser();
        QTemporaryDir out;
        // The busy row gets a valid directory, so only the busy state can stop its export. The
        // other row is not busy, so only the empty answer can.
        FileDialogs::setNextAnswer(busy ? std::optional<QString>(out.path()) : std::nullopt);
        if (busy)
            f->model->beginBusy();
        browser.exportFolder(*f->folderNamed(u"Work"_s));
        f->idle();
        // Ends the busy state begun above, so that the two calls stay paired before the fixture
        // goes.
        if (busy)
            f->model->endBusy();
        QVERIFY(QDir(out.path()).isEmpty());
        // A finished export leaves a notice, so its absence shows that none ran. Both cases are
        // also silent: no error is set.
        QVERIFY(!f->model->notice());
        QVERIFY(!f->model->errorMessage());
    }

    void theExportedFolderNameIsOnePathComponent_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("component");
        QTest::newRow("plain") << u"Work"_s << u"Work"_s;
        QTest::newRow("parent") << u".."_s << u"Folder"_s;
        QTest::newRow("current") << u"."_s << u"Folder"_s;
        // Traced by its result: slashes turn into "_" and the leading dots go, which leaves
        // "_.._etc". Dots further in stay, since without a slash beside them they no longer name a
        // parent.
        QTest::newRow("climbing") << u"../../etc"_s << u"_.._etc"_s;
        QTest::newRow("inner slash") << u"a/b"_s << u"a_b"_s;
        // A control character is replaced and not dropped, so a name made only of one gives "_"
        // and does not fall back to "Folder".
        QTest::newRow("control") << u"\n"_s << u"_"_s;
    }
    void theExportedFolderNameIsOnePathComponent() {
        QFETCH(QString, name);
        QFETCH(QString, component);
        const QString path = LibraryBrowser::folderExportPath(u"/chosen/place"_s, name);
        // QFileInfo splits the path at its last slash. Had "a/b" been kept as it is,
        // absolutePath() would be "/chosen/place/a" and the first comparison would fail.
        const QFileInfo info(path);
        // Whatever the name, the export lands directly inside the chosen folder.
        QCOMPARE(info.absolutePath(), u"/chosen/place"_s);
        QCOMPARE(info.fileName(), component);
    }

    void exportTheCursorsEntry_data() {
        QTest::addColumn<QString>("cursor");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("kind");
        // The kind is compared only when a request was made, so the -1 is never looked at.
        QTest::newRow("no cursor") << QString() << 0 << -1;
        QTest::newRow("a folder") << u"Work"_s << 1 << int(FileDialogs::Request::Kind::directory);
        QTest::newRow("an item") << u"clip.mov"_s << 1 << int(FileDialogs::Request::Kind::saveFile);
    }
    void exportTheCursorsEntry() {
        QFETCH(QString, cursor);
        QFETCH(int, requests);
        QFETCH(int, kind);
        LibraryBrowser& browser = window->browser();
        if (!cursor.isEmpty())
            browser.setCursor(f->idNamed(cursor));
        // Each dialog is cancelled, so nothing is exported; the test only looks at which dialog
        // was asked for.
        FileDialogs::setNextAnswer(std::nullopt);
        browser.exportCursorTarget();
        // Counted without waiting, because the dialog is asked for within the call. The list was
        // emptied in init(), so the count is that of this call.
        QCOMPARE(FileDialogs::answeredRequests().size(), requests);
        if (requests > 0)
            QCOMPARE(int(FileDialogs::answeredRequests().last().kind), kind);
    }

    void theGridPaintsItsTilesWithTheItemCell() {
        LibraryBrowser& browser = window->browser();
        LibraryGridView* grid = window->grid();
        auto* delegate = qobject_cast<ItemCellDelegate*>(grid->itemDelegate());
        // The cast gives null for a delegate of another class, which would mean that the grid
        // draws its tiles in some other way.
        QVERIFY(delegate);
        const QModelIndex clip = grid->gridModel()->index(int(f->rowNamed(u"clip.mov"_s, &browser)));
        const QModelIndex work = grid->gridModel()->index(int(f->rowNamed(u"Work"_s, &browser)));
        // look() describes a tile without painting it, so the marks can be compared as values and
        // not as pixels.
        QVERIFY(!delegate->look(clip).cursorRing);
        QCOMPARE(delegate->look(clip).selectionBadge, ItemCellDelegate::Badge::none);
        QVERIFY(delegate->look(clip).videoBadge);
        QCOMPARE(delegate->look(work).countText, u"2"_s);
        browser.setCursor(f->idNamed(u"clip.mov"_s));
        browser.setSelectionMode(true);
        browser.toggleSelected(f->idNamed(u"clip.mov"_s));
        // The index is fetched anew, because one taken earlier need not be good after the cursor
        // and the selection have changed the list.
        const QModelIndex now = grid->gridModel()->index(int(f->rowNamed(u"clip.mov"_s, &browser)));
        QVERIFY(delegate->look(now).cursorRing);
        QCOMPARE(delegate->look(now).selectionBadge, ItemCellDelegate::Badge::selected);
        // Tiles keep the grid's spacing: two neighbours' tiles are 20 apart.
        const QRect first = grid->visualRect(grid->gridModel()->index(0));
        const QRect second = grid->visualRect(grid->gridModel()->index(1));
        // QRect::right() is the last column inside the rectangle, hence the -1. Each cell keeps
        // ringRoom free around its tile, so the gap between tiles is the gap between cells plus
        // ringRoom twice. For instance, cells ending at 99 and starting at 112 are 12 apart, and a
        // ringRoom of 4 would make that 20. This needs the first two entries to lie side by side.
        QCOMPARE(second.left() - first.right() - 1 + 2 * TilePainter::ringRoom, int(GridMetrics::spacing));
    }

private:
    // Declared before the window so that it is also destroyed after it, should cleanup() not have
    // run.
    std::unique_ptr<BrowserFixture> f;
    std::unique_ptr<LibraryWindow> window;
};

QTEST_MAIN(TestItemActions)
#include "tst_itemactions.moc"
