// The library window over a real vault: the import destination, the folder check, the menu notifications,
// the window's own actions (rename, delete permanently, bulk trash), file drops, and the grid's columns,
// keys and scrolling.

#include "BrowserFixture.h"
#include "DropHighlight.h"
#include "ItemCellDelegate.h"
#include "LibraryGridModel.h"
#include "LibraryGridView.h"
#include "LibrarySidebar.h"
#include "LibraryWindow.h"
#include "LibraryWindowFixture.h"
#include "MenuNotifications.h"
#include "MessageBoxes.h"
#include "SidebarListView.h"
#include "TileDrag.h"
#include "Translations.h"

#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Lets an id be compared with an optional one, and gives the conditionals below a type: `intoWork
// ? some(work) : std::nullopt` compiles because nullopt converts to the optional, while a plain
// QString and nullopt share no type.
std::optional<QString> some(const QString& id) {
    return id;
}

// The file in the vault folder that holds the contents of the item with this id. deletePermanently
// puts an obstacle at this path to make the engine fail.
QString blobFile(const ModelFixture& f, const QString& id) {
    return f.vaultFolder() + QStringLiteral("/blobs.noindex/") + id + QStringLiteral(".vef");
}

// Sends a drag that enters the window and is dropped on it; true when the window took the drag.
bool dragAndDrop(QWidget& window, QMimeData& data, bool drop = true) {
    const QPoint centre = window.rect().center();
    // The events carry only a pointer to the mime data. sendEvent delivers before it returns, so
    // data that lives on the caller's stack is still there when the window reads it.
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    // A refused enter ends the drag here, as no drop would follow it on a real desktop. With
    // `drop` false the drag stays over the window, and the result speaks for the enter alone.
    if (!enter.isAccepted() || !drop)
        return enter.isAccepted();
    QDropEvent dropped(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &dropped);
    return dropped.isAccepted();
}

} // namespace

// Each test function, and each row of a data-driven one, runs between init and cleanup on a new
// fixture and window, so a test may trash, rename or import without putting anything back.
class TestLibraryWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Counted texts read as the application shows them in English ("1 file", "2 files").
    void initTestCase() { Translations::install(); }

    // Fills both members. When this fails, Qt Test skips the test function, so the tests use `f`
    // and `window` without checking them.
    void init() { QVERIFY(openLibraryWindow(f, window, BrowserFixture::sampleLibrary)); }
    // The window goes before the fixture because it works on the fixture's model. Clearing the
    // answer keeps one that no question used up from answering a question of the next test.
    void cleanup() {
        window.reset();
        f.reset();
        MessageBoxes::clearAnswer();
    }

    // The filter column is a key into the map in the test, since the id of Work is known only once
    // that run's vault exists. Only the folder row expects the import to land in a folder.
    void importDestinationFollowsTheFilter_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("intoWork");
        QTest::newRow("Home") << u"home"_s << false;
        QTest::newRow("a folder") << u"Work"_s << true;
        QTest::newRow("all") << u"all"_s << false;
        QTest::newRow("photos") << u"photos"_s << false;
        QTest::newRow("a tag") << u"tag"_s << false;
        QTest::newRow("the trash") << u"trash"_s << false;
    }
    void importDestinationFollowsTheFilter() {
        QFETCH(QString, filter);
        QFETCH(bool, intoWork);
        LibraryBrowser& browser = window->browser();
        const QString work = f->folderNamed(QStringLiteral("Work"))->id;
        // Starts from Work so that the other rows show the destination being taken back. Without
        // this step they would expect nullopt where nothing had set a destination before.
        browser.setFilter(LibraryFilter::folder(work));
        const std::map<QString, LibraryFilter> filters{
            {u"home"_s, LibraryFilter::home()},
            {u"Work"_s, LibraryFilter::folder(work)},
            {u"all"_s, LibraryFilter::of(LibraryFilter::Kind::all)},
            {u"photos"_s, LibraryFilter::of(LibraryFilter::Kind::photos)},
            {u"tag"_s, LibraryFilter::tag(QStringLiteral("Tax"))},
            {u"trash"_s, LibraryFilter::of(LibraryFilter::Kind::trash)}};
        // Through the sidebar, as a user chooses.
        window->sidebar()->list()->setCurrentIndex(window->sidebar()->indexFor(filters.at(filter)));
        QCOMPARE(browser.state().filter, filters.at(filter));
        // No destination means the top level. The tag row, for instance, goes from Work to the
        // filter for Tax, and both this value and the folderID of the dropped file end as nullopt.
        QCOMPARE(f->model->importDestination(), intoWork ? some(work) : std::nullopt);

        // A file dropped now lands there.
        const QString path = f->fixture.scratch.filePath(QStringLiteral("dropped.txt"));
        TestSupport::writeFile(path, "dropped");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        // The drop only starts the import. The file appears in the model later, so the next step
        // polls for it for up to 20 seconds before its folder is read.
        QVERIFY(dragAndDrop(*window, data));
        QVERIFY(
            QTest::qWaitFor([&] { return f->itemNamed(QStringLiteral("dropped.txt")).has_value(); }, 20000));
        QCOMPARE(f->itemNamed(QStringLiteral("dropped.txt"))->folderID, intoWork ? some(work) : std::nullopt);
    }

    void anOpenFolderThatLeavesReturnsHome() {
        LibraryBrowser& browser = window->browser();
        // A copy, because the folder is trashed below and its id is still compared before that.
        const VaultFolder work = *f->folderNamed(QStringLiteral("Work"));
        browser.setFilter(LibraryFilter::folder(work.id));
        // Trashing a folder other than the open one has to leave the filter alone. Without this
        // step, a browser that went Home after any trashed folder would pass as well.
        QVERIFY(BrowserFixture::finished(f->model->trashFolder(*f->folderNamed(QStringLiteral("Old")))));
        QCOMPARE(browser.state().filter, LibraryFilter::folder(work.id));
        QVERIFY(BrowserFixture::finished(f->model->trashFolder(work)));
        QVERIFY(browser.state().filter.isHome());
        // The destination has to go together with the filter, or the next import would still be
        // sent to the folder that was just trashed.
        QCOMPARE(f->model->importDestination(), std::optional<QString>());
    }

    // The application menu reaches the browser through posted notifications. Their effect is read
    // straight after each post, with no waiting, so they have to be handled before post returns.
    void menuNotifications() {
        LibraryBrowser& browser = window->browser();
        browser.setFilter(LibraryFilter::tag(QStringLiteral("Tax")));
        MenuNotifications::post(MenuNotifications::newFolder());
        // With a tag chosen there is no open folder, so the request exists but has no parent and
        // the folder would be made at the top level.
        QVERIFY(browser.state().creatingFolderIn && !browser.state().creatingFolderIn->parent);
        // Kept to show that a second request, made while the first is still open, is a new one
        // with its own id and not the old one with another parent.
        const QUuid first = browser.state().creatingFolderIn->id;
        const QString work = f->folderNamed(QStringLiteral("Work"))->id;
        browser.setFilter(LibraryFilter::folder(work));
        MenuNotifications::post(MenuNotifications::newFolder());
        QCOMPARE(browser.state().creatingFolderIn->parent, some(work));
        QVERIFY(browser.state().creatingFolderIn->id != first);

        MenuNotifications::post(MenuNotifications::takePhoto());
        // Take Photo changes nothing until the device count is replaced by one that answers 1. The
        // second post then sets showCamera without a real camera being needed for the count.
        QVERIFY(!browser.state().showCamera);
        browser.setVideoDeviceCount([] { return qsizetype(1); });
        MenuNotifications::post(MenuNotifications::takePhoto());
        QVERIFY(browser.state().showCamera);
        MenuNotifications::post(MenuNotifications::addPhotos());
        QVERIFY(browser.state().showPhotoPicker);
    }

    void theSearchFieldSearchesAsTyped() {
        QLineEdit* search = window->searchField();
        QCOMPARE(search->placeholderText(), QStringLiteral("Search name, tag, or contents"));
        // The leading spaces must arrive unchanged in both the model's query and the browser's
        // state; a search that trimmed its text would give "x" here.
        QTest::keyClicks(search, QStringLiteral("  x"));
        QCOMPARE(f->model->activeContentQuery(), QStringLiteral("  x"));
        QCOMPARE(window->browser().state().searchText, QStringLiteral("  x"));
        // clear() emits textChanged but not textEdited, so a window that followed only what is
        // typed would keep the old search text in its state.
        search->clear();
        QVERIFY(window->browser().state().searchText.isEmpty());
        // A click on a folder found by the search ends the search in the field too.
        search->setText(QStringLiteral("Repo"));
        // The search ends in the browser this time, not in the field, so this checks the way back:
        // the field has to follow the state.
        window->browser().openMatchingFolder(*f->folderNamed(QStringLiteral("Reports")));
        QVERIFY(search->text().isEmpty());
    }

    void renameItem() {
        LibraryBrowser& browser = window->browser();
        const VaultItem report = *f->itemNamed(QStringLiteral("report.pdf"));
        // The rename runs as a future. finished waits for it, so the lookups by the new name see
        // the model after the change.
        QVERIFY(BrowserFixture::finished(browser.renameItem(report, QStringLiteral("tax report.pdf"))));
        const VaultItem renamed = *f->itemNamed(QStringLiteral("tax report.pdf"));
        QCOMPARE(renamed.tags, report.tags);
        // Deleted meanwhile: the error is shown and nothing else changes.
        const VaultItem draft = *f->itemNamed(QStringLiteral("old draft.txt"));
        // `draft` was copied before this, so the rename below asks for an item whose id the vault
        // no longer has.
        QVERIFY(BrowserFixture::finished(f->model->emptyTrash()));
        const auto failed = browser.renameItem(draft, QStringLiteral("new.txt"));
        QVERIFY(BrowserFixture::finished(failed));
        // The future still finishes when the rename fails: its result is false and the reason is
        // left in the model's errorMessage.
        QVERIFY(!failed.result());
        QVERIFY(f->model->errorMessage());
    }

    // The rows cover the three outcomes: deleted, confirmed but failed in the engine, and refused.
    // A refusal combined with an engine failure is left out because the engine is not asked to
    // delete anything then.
    void deletePermanently_data() {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("failure");
        QTest::newRow("confirmed") << true << false;
        QTest::newRow("confirmed, the engine fails") << true << true;
        QTest::newRow("cancelled") << false << false;
    }
    void deletePermanently() {
        QFETCH(bool, confirm);
        QFETCH(bool, failure);
        LibraryBrowser& browser = window->browser();
        const VaultItem draft = *f->itemNamed(QStringLiteral("old draft.txt"));
        if (failure) {
            // A directory that is not empty takes the place of the item's file. Deleting a plain
            // file fails on it, and so does removing an empty directory, which makes the engine
            // report an error.
            QVERIFY(QFile::remove(blobFile(f->fixture, draft.id)));
            QVERIFY(QDir().mkpath(blobFile(f->fixture, draft.id) + QStringLiteral("/inside")));
        }
        // Puts a small picture in the cache under the item's id, so that the end of the test can
        // tell whether the deletion dropped it.
        f->model->thumbnailCache().setObject(QImage(4, 4, QImage::Format_RGB32), draft.id, 1);
        browser.setFilter(LibraryFilter::of(LibraryFilter::Kind::trash));
        browser.setCursor(draft.id);
        // The answer has to be in place before the key press, because the question takes it as
        // soon as it is asked.
        MessageBoxes::setNextAnswer(confirm);
        QTest::keyClick(window->grid(), Qt::Key_Backspace);
        // The state stops confirming once the question has been answered, whichever way. Only then
        // is lastQuestion sure to be the text of this question.
        QTRY_VERIFY(!browser.state().confirmingDelete);
        QCOMPARE(MessageBoxes::lastQuestion(),
                 QStringLiteral("Delete this file permanently? This cannot be undone."));
        // Waits for the work that the answer started. The checks below would otherwise read the
        // model before the deletion had succeeded or failed.
        f->idle();
        // Confirmed gives an empty trash and no error. Confirmed with a failure keeps the item and
        // sets the error. Cancelled keeps the item with no error.
        const bool gone = confirm && !failure;
        QCOMPARE(f->model->trashedItems().isEmpty(), gone);
        QCOMPARE(f->model->errorMessage().has_value(), failure);
        // The thumbnail goes as soon as the deletion is confirmed, even when the engine then fails
        // and the item stays. Only a refusal keeps it.
        QCOMPARE(f->model->thumbnailCache().object(draft.id).has_value(), !confirm);
    }

    void bulkTrashMovesOnlyLiveItemsAndCountsOnlyThem() {
        LibraryBrowser& browser = window->browser();
        browser.setSelectionMode(true);
        // This item is already in the trash. It may be selected, but it is not something a bulk
        // trash can move.
        browser.toggleSelected(f->itemNamed(QStringLiteral("old draft.txt"))->id);
        // Nothing selected would move: nothing is asked.
        browser.requestBulkTrash();
        QVERIFY(!browser.state().confirmingBulkDelete);

        // The selection now holds two ids, of which one would move: the question below says 1 file
        // while selectedIDs still has 2.
        browser.toggleSelected(f->itemNamed(QStringLiteral("clip.mov"))->id);
        MessageBoxes::setNextAnswer(false);
        browser.requestBulkTrash();
        QTRY_VERIFY(!browser.state().confirmingBulkDelete);
        QCOMPARE(MessageBoxes::lastQuestion(), QStringLiteral("Move 1 selected file to the Trash?"));
        // A refusal changes nothing: selection mode stays on and both ids stay selected, so the
        // next toggle adds a third to them.
        QVERIFY(browser.state().selectionMode);
        QCOMPARE(browser.state().selectedIDs.size(), 2);

        browser.toggleSelected(f->itemNamed(QStringLiteral("report.pdf"))->id);
        MessageBoxes::setNextAnswer(true);
        browser.requestBulkTrash();
        QTRY_VERIFY(!browser.state().selectionMode);
        // Three ids are selected, the trashed draft, clip.mov and report.pdf, and the question
        // counts the last two. This also covers the plural form of the text.
        QCOMPARE(MessageBoxes::lastQuestion(), QStringLiteral("Move 2 selected files to the Trash?"));
        QVERIFY(browser.state().selectedIDs.isEmpty());
        // Selection mode ends when the answer is given, which may be before the files have moved,
        // so the engine is waited for first.
        f->idle();
        QVERIFY(f->itemNamed(QStringLiteral("clip.mov"))->isDeleted());
        QVERIFY(f->itemNamed(QStringLiteral("report.pdf"))->isDeleted());
        // The draft that was in the trash from the start plus the two files moved now.
        QCOMPARE(f->model->trashedItems().size(), 3);
    }

    void dropsImportLocalFilesOnly() {
        LibraryBrowser& browser = window->browser();
        const QString one = f->fixture.scratch.filePath(QStringLiteral("one.txt"));
        const QString two = f->fixture.scratch.filePath(QStringLiteral("two.txt"));
        TestSupport::writeFile(one, "one");
        TestSupport::writeFile(two, "two");

        // The browser's own drags carry ids: no highlight, not taken; nor is text.
        std::unique_ptr<QMimeData> ids(TileDrag::payload({f->itemNamed(QStringLiteral("clip.mov"))->id}));
        // Only the enter is sent. The payload is held by a unique_ptr in the test because no QDrag
        // exists here to take ownership of it.
        QVERIFY(!dragAndDrop(*window, *ids, false));
        QMimeData text;
        // The same id as plain text, to show that text naming an item is not taken for one.
        text.setText(f->itemNamed(QStringLiteral("clip.mov"))->id);
        QVERIFY(!dragAndDrop(*window, text, false));
        QVERIFY(!browser.state().dropTargeted);
        QMimeData link;
        link.setUrls({QUrl(QStringLiteral("https://example.com/page.html"))});
        QVERIFY(!dragAndDrop(*window, link, false));

        // Files show the highlight while over the window.
        QMimeData files;
        // One link among two local files: a drag is taken as soon as it has a local file in it,
        // and the link is sorted out later, at the import.
        files.setUrls({QUrl::fromLocalFile(one), QUrl(QStringLiteral("https://example.com/page.html")),
                       QUrl::fromLocalFile(two)});
        QVERIFY(dragAndDrop(*window, files, false));
        QVERIFY(browser.state().dropTargeted);
        QVERIFY(window->dropHighlight()->isVisible());
        // Leaving has to undo what the enter showed, since a drag that moves away sends no drop
        // that could do it.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(window.get(), &leave);
        QVERIFY(!window->dropHighlight()->isVisible());

        // Dropped: the two files are imported, the link is left out.
        const qsizetype before = f->model->items().size();
        // A whole new drag, enter and drop, because the previous one has left the window.
        QVERIFY(dragAndDrop(*window, files));
        QVERIFY(!browser.state().dropTargeted);
        // Exactly two more: a link that was imported as well would give `before + 3` and run into
        // the timeout.
        QTRY_COMPARE_WITH_TIMEOUT(f->model->items().size(), before + 2, 20000);
        QVERIFY(f->itemNamed(QStringLiteral("one.txt")) && f->itemNamed(QStringLiteral("two.txt")));
    }

    void aDropDuringAnImportJoinsIt() {
        const QString one = f->fixture.scratch.filePath(QStringLiteral("first.txt"));
        const QString two = f->fixture.scratch.filePath(QStringLiteral("second.txt"));
        TestSupport::writeFile(one, "first");
        TestSupport::writeFile(two, "second");
        QMimeData first;
        first.setUrls({QUrl::fromLocalFile(one)});
        QMimeData second;
        second.setUrls({QUrl::fromLocalFile(two)});
        // Holding the queue keeps the first import from finishing, so the second drop is sure to
        // arrive while it runs. Without this, two tiny files could be imported one after the
        // other.
        f->fixture.holdQueue();
        QVERIFY(dragAndDrop(*window, first));
        // Waits until the first drop is counted before the second is sent. The total then goes
        // from 1 to 2, and a separate second import would show 1 again.
        QTRY_COMPARE(f->model->importProgress().total, 1);
        QVERIFY(dragAndDrop(*window, second));
        // One drain takes both.
        QTRY_COMPARE(f->model->importProgress().total, 2);
        f->fixture.releaseQueue();
        QTRY_VERIFY_WITH_TIMEOUT(
            f->itemNamed(QStringLiteral("first.txt")) && f->itemNamed(QStringLiteral("second.txt")), 20000);
    }

    void stagedCopiesGoOnlyAfterTheirOwnImport() {
        LibraryBrowser& browser = window->browser();
        const QString running = f->fixture.scratch.filePath(QStringLiteral("running.txt"));
        const QString staged = f->fixture.scratch.filePath(QStringLiteral("camera shot.txt"));
        TestSupport::writeFile(running, "running");
        TestSupport::writeFile(staged, "staged");
        f->fixture.holdQueue();
        // This import comes first and is held by the queue, so that the staged file has a running
        // import to join.
        browser.importDropped({running});
        QTRY_COMPARE(f->model->importProgress().total, 1);
        QStringList discarded;
        browser.importStaged({staged}, std::nullopt, [&](const QStringList& paths) {
            // By now the vault holds the copy.
            QVERIFY(f->itemNamed(QStringLiteral("camera shot.txt")));
            // A failed QVERIFY returns only from this callback. `discarded` then stays empty, so
            // the comparison at the end fails too.
            discarded = paths;
        });
        // The staged copy joined the running import; nothing is discarded while it waits.
        QTest::qWait(50);
        // The callback belongs to the staged file's own import. Running it now would give up the
        // staged copy before the vault had read it.
        QVERIFY(discarded.isEmpty());
        f->fixture.releaseQueue();
        QTRY_COMPARE_WITH_TIMEOUT(discarded, QStringList{staged}, 20000);
    }

    // Each further column takes 152 pixels: 172, 324, 476 and 628 give one to four columns, and
    // 323 is one pixel short of the second. At 40 not even one tile fits, but the count stays at 1
    // and does not fall to 0.
    void gridColumnsFollowTheWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("40") << 40 << 1;
        QTest::newRow("172") << 172 << 1;
        QTest::newRow("323") << 323 << 1;
        QTest::newRow("324") << 324 << 2;
        QTest::newRow("476") << 476 << 3;
        QTest::newRow("628") << 628 << 4;
    }
    void gridColumnsFollowTheWidth() {
        QFETCH(int, width);
        QFETCH(int, columns);
        // A browser and grid of their own, so that the width can be set directly and no layout of
        // a window decides it.
        LibraryBrowser browser(*f->model);
        LibraryGridView grid(browser);
        grid.resize(700, 500);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // Adds what the frame and scroll bar take, so that the measured width comes out as asked.
        // If 700 pixels outside measure 684 inside, the row for 324 resizes the grid to 340.
        grid.resize(width + (grid.width() - grid.measuredWidth()), 500);
        QTRY_COMPARE(grid.measuredWidth(), width);
        QCOMPARE(browser.state().gridColumns, columns);
        // The columns counted are the columns shown: the first row holds exactly that many tiles.
        if (width >= 172) {
            const int top = grid.visualRect(grid.gridModel()->index(0)).top();
            QCOMPARE(grid.visualRect(grid.gridModel()->index(columns - 1)).top(), top);
            // At 324 pixels tiles 0 and 1 share a top and tile 2 lies lower. The library has to
            // show more tiles than there are columns, so at least five at 628.
            QVERIFY(grid.visualRect(grid.gridModel()->index(columns)).top() > top);
        }
    }

    void gridKeys_data() {
        QTest::addColumn<bool>("empty");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<bool>("handled");
        // These keys count as handled even when the grid is empty. A key event that is not
        // accepted goes on to the parent widget.
        const std::initializer_list<std::pair<QString, int>> always{
            {u"left"_s, Qt::Key_Left},    {u"right"_s, Qt::Key_Right},   {u"up"_s, Qt::Key_Up},
            {u"down"_s, Qt::Key_Down},    {u"home"_s, Qt::Key_Home},     {u"end"_s, Qt::Key_End},
            {u"space"_s, Qt::Key_Space},  {u"return"_s, Qt::Key_Return}, {u"backspace"_s, Qt::Key_Backspace},
            {u"delete"_s, Qt::Key_Delete}};
        for (const auto& [name, key] : always)
            QTest::newRow(qPrintable(QStringLiteral("empty grid: %1").arg(name)))
                << true << key << QString() << false << true;
        // The column holds int and Qt Test checks the type of each value streamed into a row,
        // hence the casts from Qt::Key.
        QTest::newRow("escape without mode or cursor")
            << true << int(Qt::Key_Escape) << QString() << false << false;
        QTest::newRow("a letter, nothing shown") << true << int(Qt::Key_R) << u"r"_s << false << false;
        QTest::newRow("a digit, nothing shown") << true << int(Qt::Key_2) << u"2"_s << false << false;
        QTest::newRow("escape with a cursor") << false << int(Qt::Key_Escape) << QString() << false << true;
        QTest::newRow("a letter that matches") << false << int(Qt::Key_R) << u"R"_s << false << true;
        QTest::newRow("a digit that matches") << false << int(Qt::Key_2) << u"2"_s << false << true;
        QTest::newRow("a letter that matches nothing") << false << int(Qt::Key_Q) << u"q"_s << false << false;
        // The same letter as in the matching row but held down: typing to find a tile reacts to
        // the first press and leaves the repeats unhandled.
        QTest::newRow("a repeated letter") << false << int(Qt::Key_R) << u"r"_s << true << false;
        QTest::newRow("punctuation") << false << int(Qt::Key_Period) << u"."_s << false << false;
    }
    void gridKeys() {
        QFETCH(bool, empty);
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(bool, autoRepeat);
        QFETCH(bool, handled);
        LibraryBrowser& browser = window->browser();
        if (empty)
            browser.setFilter(LibraryFilter::tag(QStringLiteral("none")));
        else
            browser.setCursor(f->idNamed(QStringLiteral("Old")));
        // Read after the filter is set, since choosing a filter may itself change the cursor.
        const auto cursor = browser.state().cursor;
        // Built by hand because QTest::keyClick can neither mark a press as a repeat nor tell
        // whether it was accepted.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text, autoRepeat);
        QCoreApplication::sendEvent(window->grid(), &press);
        QCOMPARE(press.isAccepted(), handled);
        if (empty)
            QCOMPARE(browser.state().cursor, cursor);
    }

    void theGridKeepsTheCursorInView() {
        BrowserFixture many;
        QVERIFY(many.open([](Vault& vault) {
            vault.performBatch([&] {
                // The number is padded to three digits, as in "tile 007.jpg", so that sorting by
                // name gives the order of the numbers.
                for (int i = 0; i < 500; ++i)
                    BrowserFixture::addItem(vault,
                                            QStringLiteral("tile %1.jpg").arg(i, 3, 10, QLatin1Char('0')), {},
                                            {}, QStringLiteral("public.jpeg"));
            });
        }));
        // Declared after `many` and so destroyed before it, while the model it works on still
        // exists.
        LibraryWindow big(*many.model);
        big.resize(960, 700);
        big.show();
        QVERIFY(QTest::qWaitForWindowExposed(&big));
        LibraryGridView* grid = big.grid();
        QCOMPARE(grid->gridModel()->rowCount(), 500);
        const QModelIndex last = grid->gridModel()->index(499);
        // The last tile has to start out of view, or its being in view after End would prove
        // nothing.
        QVERIFY(!grid->viewport()->rect().intersects(grid->visualRect(last)));
        // Only tiles in view ask for thumbnails.
        QTRY_VERIFY(grid->tileDelegate()->thumbnailRequests() > 0);
        // Two delays give late requests time to arrive before they are counted. Requests for all
        // 500 tiles would go far beyond the limit of 40.
        QTest::qWait(2 * LibraryGridView::thumbnailDelayMilliseconds);
        QVERIFY(grid->tileDelegate()->thumbnailRequests() <= 40);

        QTest::keyClick(grid, Qt::Key_End);
        // Rows count from 0, so 499 is the last of the 500.
        QCOMPARE(big.browser().state().cursor, some(big.browser().lists().id(499)));
        QTRY_VERIFY(grid->viewport()->rect().contains(grid->visualRect(last)));
        // The tile is in view before the scroll has come to rest.
        QTRY_VERIFY(!grid->findChild<QPropertyAnimation*>());
        // Clearing the cursor does not scroll.
        const int value = grid->verticalScrollBar()->value();
        QTest::keyClick(grid, Qt::Key_Escape);
        // Longer than one scroll animation takes, so a scroll started by Escape would have moved
        // the bar by now.
        QTest::qWait(2 * LibraryGridView::scrollMilliseconds);
        QCOMPARE(grid->verticalScrollBar()->value(), value);
    }

    void clicksOnTiles() {
        LibraryBrowser& browser = window->browser();
        LibraryGridView* grid = window->grid();
        // A folder found by the search: the search ends and the folder opens.
        browser.setSearchText(QStringLiteral("Repo"));
        // Lets the grid lay out the new list first. visualRect would otherwise give the place of a
        // tile from before the change, and the click would miss.
        QCoreApplication::processEvents();
        QTest::mouseClick(
            grid->viewport(), Qt::LeftButton, {},
            grid->visualRect(grid->gridModel()->index(int(f->rowNamed(QStringLiteral("Reports"), &browser))))
                .center());
        QVERIFY(browser.state().searchText.isEmpty());
        QCOMPARE(browser.state().filter,
                 LibraryFilter::folder(f->folderNamed(QStringLiteral("Reports"))->id));
        // A folder in the trash: only the cursor moves.
        browser.setFilter(LibraryFilter::of(LibraryFilter::Kind::trash));
        QCoreApplication::processEvents();
        QTest::mouseClick(
            grid->viewport(), Qt::LeftButton, {},
            grid->visualRect(grid->gridModel()->index(int(f->rowNamed(QStringLiteral("Scrap"), &browser))))
                .center());
        QVERIFY(browser.state().filter.isTrash());
        // The click on a trashed folder still moves the cursor, while the check before shows that
        // the filter stays on the trash.
        QCOMPARE(browser.state().cursor, some(f->idNamed(QStringLiteral("Scrap"))));
        // The caller gets the menu without it being shown, so its entries can be read directly. It
        // is deleted below, before the grid that is its parent.
        QMenu* menu = grid->contextMenu(int(f->rowNamed(QStringLiteral("Scrap"), &browser)), grid);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Put Back"));
        delete menu;
        // An item in selection mode toggles and opens nothing.
        browser.setFilter(LibraryFilter::home());
        browser.setSelectionMode(true);
        QCoreApplication::processEvents();
        // Looked up after the filter and mode have changed, because the row of an item depends on
        // the list being shown.
        const int clip = int(f->rowNamed(QStringLiteral("clip.mov"), &browser));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->gridModel()->index(clip)).center());
        QCOMPARE(browser.state().selectedIDs, QSet<QString>{f->idNamed(QStringLiteral("clip.mov"))});
        QCOMPARE(browser.state().cursor, some(f->idNamed(QStringLiteral("clip.mov"))));
        // The click has reached the selected ids and the cursor, but `selection` stays empty: no
        // item was opened.
        QVERIFY(!browser.state().selection);
    }

private:
    // Declared before the window, so that even without cleanup the window would be destroyed
    // first.
    std::unique_ptr<BrowserFixture> f;
    std::unique_ptr<LibraryWindow> window;
};

QTEST_MAIN(TestLibraryWindow)
#include "tst_librarywindow.moc"
