// The library sidebar over a real vault: its rows, order, titles, counts and folder tree; the rows following
// the filter; the rows built again only when the folders or tags change; the footer's lines; filing by
// dragging ids onto folder rows, Home and the Trash, with what did not move reported; and file drops left to
// the window.

#include "BrowserFixture.h"
#include "DisplayTexts.h"
#include "ItemRoles.h"
#include "LibraryGridView.h"
#include "LibrarySidebar.h"
#include "LibraryWindow.h"
#include "SidebarDelegate.h"
#include "SidebarFooter.h"
#include "SidebarListView.h"
#include "SidebarModel.h"
#include "TileDrag.h"
#include "Translations.h"

#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

using Kind = SidebarModel::RowKind;

// Gives both arms of a conditional a common type: "cond ? std::nullopt : some(id)" compiles, while
// std::nullopt beside a plain QString does not.
std::optional<QString> some(const QString& id) {
    return id;
}

// Folders A, A/B (B holding x.txt), c and an empty folder Empty; items: y.jpg at the top level tagged
// "Tag1", a trashed z.txt.
void treeLibrary(Vault& vault) {
    // The parent's id is needed to nest B, so A has to be created first. The tests rely on the
    // totals here: two live items, one trashed, and one tag in use.
    const VaultFolder a = vault.createFolder(u"A"_s);
    const VaultFolder b = vault.createFolder(u"B"_s, a.id);
    vault.createFolder(u"c"_s);
    vault.createFolder(u"Empty"_s);
    // Two levels down, so that A's count of 1 can come only from its subfolder.
    BrowserFixture::addItem(vault, u"x.txt"_s, b.id);
    BrowserFixture::addItem(vault, u"y.jpg"_s, {}, {u"Tag1"_s}, u"public.jpeg"_s);
    vault.trashItems({BrowserFixture::addItem(vault, u"z.txt"_s)});
}

// "header:Library", "All Items", ... with folders as "name@depth".
QStringList rowsOf(const SidebarModel& model) {
    // The prefix on headers and the depth on folders let one string comparison check kind, order
    // and nesting together. B inside A becomes "B@1", while A itself is "A@0".
    QStringList rows;
    for (int at = 0; at < model.rowCount(); ++at) {
        const SidebarModel::Row& row = model.row(at);
        if (row.kind == Kind::header)
            rows.append(u"header:"_s + row.title);
        else if (row.kind == Kind::folder)
            rows.append(row.title + u'@' + QString::number(row.depth));
        else
            rows.append(row.title);
    }
    return rows;
}

// A drag of `data` onto the centre of a row or tile of a view; true when the drop was taken.
bool dropOnView(QAbstractItemView& list, const QModelIndex& index, QMimeData& data) {
    // visualRect() is in viewport coordinates, which is also what the events need as they are sent
    // to the viewport. The view has to be shown and the row laid out, or the centre means nothing.
    const QPoint at = list.visualRect(index).center();
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &enter);
    // A refusal ends the drag here, as nothing further may be sent to a target that did not
    // accept. The caller still owns the data, so one payload can serve several drops.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &move);
    if (!move.isAccepted())
        return false;
    // The drop event takes a floating-point position, while enter and move take whole pixels.
    QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &drop);
    return drop.isAccepted();
}

} // namespace

// Each test function, and each row of a data-driven one, gets its own vault and sidebar from
// init(). Tests may therefore trash, move and rename freely without regard to their order.
class TestLibrarySidebar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Counted texts read as the application shows them in English ("1 file", "2 files").
    void initTestCase() { Translations::install(); }

    void init() {
        // The fixture comes first, since the sidebar is built on its browser.
        f = std::make_unique<BrowserFixture>();
        QVERIFY(f->open(treeLibrary));
        sidebar = std::make_unique<LibrarySidebar>(*f->browser);
        sidebar->resize(LibrarySidebar::idealWidth, 600);
        sidebar->show();
        // Clicks, drags and the visibility checks need a window that is really on screen with its
        // rows laid out.
        QVERIFY(QTest::qWaitForWindowExposed(sidebar.get()));
    }
    void cleanup() {
        // The sidebar refers to the fixture's browser, so it has to go before the fixture does.
        sidebar.reset();
        f.reset();
    }

    void rowsInOrderWithTheFolderTree() {
        const SidebarModel& model = *sidebar->sidebarModel();
        // Folders sort without regard to case: by character code "Empty" would come before "c". B
        // follows its parent directly, ahead of the next top-level folder.
        QCOMPARE(rowsOf(model),
                 (QStringList{u"header:Library"_s, u"All Items"_s, u"Photos"_s, u"Videos"_s, u"Documents"_s,
                              u"header:Folders"_s, u"Home"_s, u"A@0"_s, u"B@1"_s, u"c@0"_s, u"Empty@0"_s,
                              u"header:Tags"_s, u"Tag1"_s, u"Trash"_s}));
        // Symbols, and counts of 0 shown, not hidden; a folder counts the items of its subfolders.
        const auto count = [&](const LibraryFilter& filter) {
            // Goes from the filter to its row and from there to the count, so the checks don't
            // depend on row numbers.
            return model.data(model.index(model.rowOf(filter)), SidebarModel::CountRole);
        };
        // x.txt and y.jpg; the trashed z.txt counts in the Trash row alone.
        QCOMPARE(count(LibraryFilter::of(LibraryFilter::Kind::all)).toLongLong(), 2);
        QCOMPARE(count(LibraryFilter::of(LibraryFilter::Kind::photos)).toLongLong(), 1);
        // Compared as a QVariant because toLongLong() also turns an invalid value into 0, which
        // would hide the difference between a count of zero and no count.
        QCOMPARE(count(LibraryFilter::of(LibraryFilter::Kind::videos)), QVariant(qint64(0)));
        // A has no items of its own; this is x.txt inside B.
        QCOMPARE(count(LibraryFilter::folder(f->idNamed(u"A"_s))).toLongLong(), 1);
        QCOMPARE(count(LibraryFilter::folder(f->idNamed(u"c"_s))), QVariant(qint64(0)));
        QCOMPARE(count(LibraryFilter::of(LibraryFilter::Kind::trash)).toLongLong(), 1);
        QVERIFY(!model.data(model.index(0), SidebarModel::CountRole).isValid());
        QCOMPARE(model.data(model.index(model.rowOf(LibraryFilter::home())), SidebarModel::SymbolRole),
                 QVariant(u"house"_s));
        QCOMPARE(model.row(model.rowOf(LibraryFilter::of(LibraryFilter::Kind::all))).symbol,
                 u"square.grid.2x2"_s);
        QCOMPARE(model.row(model.rowOf(LibraryFilter::folder(f->idNamed(u"B"_s)))).symbol, u"folder"_s);
        // A folder filter is made from an id alone and its title is the general word; the folder's
        // name comes from the model's row.
        QCOMPARE(LibraryFilter::folder(f->idNamed(u"B"_s)).title(), u"Folder"_s);
        // Section headers are neither chosen nor dragged; only folder rows are dragged.
        QCOMPARE(model.flags(model.index(0)), Qt::NoItemFlags);
        QVERIFY(
            !model.flags(model.index(model.rowOf(LibraryFilter::home()))).testFlag(Qt::ItemIsDragEnabled));
        QVERIFY(model.flags(model.index(model.rowOf(LibraryFilter::folder(f->idNamed(u"B"_s)))))
                    .testFlag(Qt::ItemIsDragEnabled));
    }

    // A folder row has the folder menu with "New Folder Inside"; other rows have none.
    void folderRowsHaveTheirMenu() {
        SidebarListView& list = *sidebar->list();
        const SidebarModel& model = *sidebar->sidebarModel();
        // The menu is made without a parent, so the caller owns it and has to delete it.
        std::unique_ptr<QMenu> menu(
            list.contextMenu(model.index(model.rowOf(LibraryFilter::folder(f->idNamed(u"B"_s)))), nullptr));
        QVERIFY(menu);
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() ? u"-"_s : action->text());
        QCOMPARE(texts, (QStringList{u"New Folder Inside"_s, u"Rename…"_s, u"Export Folder…"_s, u"-"_s,
                                     u"Move to Trash"_s}));
        // The first entry asks for a new folder inside this one.
        menu->actions().first()->trigger();
        QVERIFY(f->browser->state().creatingFolderIn);
        QCOMPARE(f->browser->state().creatingFolderIn->parent, std::optional(f->idNamed(u"B"_s)));
        for (const LibraryFilter& other :
             {LibraryFilter::home(), LibraryFilter::of(LibraryFilter::Kind::trash)})
            QVERIFY(!std::unique_ptr<QMenu>(list.contextMenu(model.index(model.rowOf(other)), nullptr)));
    }

    void theTagsSectionComesAndGoes() {
        const SidebarModel& model = *sidebar->sidebarModel();
        // y.jpg is the only tagged item, so clearing its tags leaves the section with no rows and
        // its header has to go too.
        QVERIFY(BrowserFixture::finished(f->model->saveTags(f->idNamed(u"y.jpg"_s), {})));
        QVERIFY(!rowsOf(model).contains(u"header:Tags"_s));
        QCOMPARE(rowsOf(model).last(), u"Trash"_s);
        QVERIFY(BrowserFixture::finished(f->model->saveTags(f->idNamed(u"y.jpg"_s), {u"b"_s, u"a"_s})));
        const QStringList rows = rowsOf(model);
        // Saved as b, a and listed as a, b: the sidebar sorts tags itself. Trash stays last and is
        // not part of the section.
        QCOMPARE(rows.mid(rows.indexOf(u"header:Tags"_s)),
                 (QStringList{u"header:Tags"_s, u"a"_s, u"b"_s, u"Trash"_s}));
    }

    void rowsAndFilterFollowEachOther() {
        SidebarListView& list = *sidebar->list();
        LibraryBrowser& browser = *f->browser;
        QVERIFY(list.selectionModel()->isSelected(sidebar->indexFor(LibraryFilter::home())));
        const LibraryFilter b = LibraryFilter::folder(f->idNamed(u"B"_s));
        // From the list to the browser: making a row current sets the filter.
        list.setCurrentIndex(sidebar->indexFor(b));
        QCOMPARE(browser.state().filter, b);
        // And back: a filter set elsewhere moves the current row. The single selected index shows
        // that the row chosen before was let go.
        browser.setFilter(LibraryFilter::tag(u"Tag1"_s));
        QCOMPARE(list.currentIndex(), sidebar->indexFor(LibraryFilter::tag(u"Tag1"_s)));
        QCOMPARE(list.selectionModel()->selectedIndexes().size(), 1);
        // A click on a header chooses nothing.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          list.visualRect(list.model()->index(0, 0)).center());
        // The filter is still the tag from before the click, so a click on a header doesn't clear
        // it either.
        QCOMPARE(browser.state().filter, LibraryFilter::tag(u"Tag1"_s));
    }

    void rowsAreBuiltOnlyWhenFoldersOrTagsChange() {
        SidebarModel& model = *sidebar->sidebarModel();
        // Attached after init() has built the rows, so the first build is not counted.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        // Moving an item changes counts only.
        QVERIFY(
            BrowserFixture::finished(f->model->moveItems({*f->itemNamed(u"y.jpg"_s)}, f->idNamed(u"c"_s))));
        // A reset makes a view drop its selection and current row, which is why a mere change of
        // counts must arrive as dataChanged.
        QCOMPARE(resets.size(), 0);
        QVERIFY(!changes.isEmpty());
        QCOMPARE(model
                     .data(model.index(model.rowOf(LibraryFilter::folder(f->idNamed(u"c"_s)))),
                           SidebarModel::CountRole)
                     .toLongLong(),
                 1);
        // A new folder is a new row.
        QVERIFY(BrowserFixture::finished(f->model->createFolder(u"a2"_s, std::nullopt)));
        // Exactly one rebuild for one change. The reset clears the view's selection, so the
        // sidebar has to select the row for the current filter again afterwards.
        QCOMPARE(resets.size(), 1);
        QVERIFY(rowsOf(model).contains(u"a2@0"_s));
        // The current row survives the rebuild.
        QVERIFY(sidebar->list()->selectionModel()->isSelected(sidebar->indexFor(LibraryFilter::home())));
    }

    void footerTexts_data() {
        // Columns hold qint64, and QFETCH needs the exact type, so the numbers below are wrapped
        // instead of being left as int.
        QTest::addColumn<qint64>("files");
        QTest::addColumn<qint64>("trashed");
        QTest::addColumn<qint64>("versions");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("empty") << qint64(0) << qint64(0) << qint64(0) << u"0 files · Zero KB"_s << QString();
        // Ends before the size, since the line is compared by its start; the empty case above
        // spells out the whole line.
        QTest::newRow("one") << qint64(1) << qint64(2048) << qint64(0) << u"1 file · "_s
                             << u"2 KB in Trash"_s;
        QTest::newRow("two, versions")
            << qint64(2) << qint64(0) << qint64(2048) << u"2 files · "_s << u"2 KB in versions"_s;
        // 2048 and 3000 bytes are shown as whole kilobytes, 2 KB and 3 KB, with Trash ahead of
        // versions.
        QTest::newRow("both") << qint64(3) << qint64(2048) << qint64(3000) << u"3 files · "_s
                              << u"2 KB in Trash · 3 KB in versions"_s;
    }
    void footerTexts() {
        QFETCH(qint64, files);
        QFETCH(qint64, trashed);
        QFETCH(qint64, versions);
        QFETCH(QString, first);
        QFETCH(QString, second);
        // Ten bytes for each file is just a size that is zero when there are no files, which
        // yields "Zero KB" in the empty row.
        QVERIFY(SidebarFooter::filesLine(files, files * 10).startsWith(first));
        // A figure of zero is left out together with its separator: 2048 trashed and 0 in versions
        // gives "2 KB in Trash" and no dot.
        QCOMPARE(SidebarFooter::storageLine(trashed, versions), second);
        QCOMPARE(SidebarFooter::indexingLine(12), u"Indexing 12…"_s);
    }

    void footerFollowsTheLibrary() {
        SidebarFooter& footer = *sidebar->footer();
        const LibrarySnapshot& library = *f->model->library();
        // The trashed file counts only in the Trash figure.
        QCOMPARE(footer.filesLabel()->text(), u"2 files · "_s + DisplayTexts::byteCount(library.liveBytes));
        QVERIFY(footer.storageLabel()->isVisible());
        QVERIFY(footer.storageLabel()->text().endsWith(u" in Trash"_s));
        QVERIFY(BrowserFixture::finished(f->model->emptyTrash()));
        // With neither trashed files nor old versions to report, the line is hidden instead of
        // showing zeros.
        QVERIFY(!footer.storageLabel()->isVisible());
        QVERIFY(BrowserFixture::finished(f->model->moveToTrash({*f->itemNamed(u"x.txt"_s)})));
        // Two live files less x.txt leaves one, which also takes the singular.
        QVERIFY(footer.filesLabel()->text().startsWith(u"1 file · "_s));
        QVERIFY(!footer.indexingRow()->isVisible());
    }

    void theIndexingLineComesAndGoes() {
        // The sidebar goes first, because the next line destroys the browser it refers to.
        sidebar.reset();
        f = std::make_unique<BrowserFixture>();
        QVERIFY(f->open([](Vault& vault) {
            vault.performBatch([&] {
                // Indexing must still be under way when the footer is first looked at; with a
                // handful of files it could be over before that.
                for (int i = 0; i < 300; ++i)
                    BrowserFixture::addItem(vault, QStringLiteral("doc-%1.txt").arg(i));
            });
        }));
        // Built on the model alone, with no sidebar around it. As a local it is gone before
        // cleanup() destroys the fixture.
        SidebarFooter footer(*f->model);
        footer.show();
        QTRY_VERIFY(footer.indexingRow()->isVisible());
        // The number is not compared, as it changes while the files are being read.
        QVERIFY(footer.indexingLabel()->text().startsWith(u"Indexing "_s));
        QCOMPARE(footer.indexingRow()->toolTip(), u"Reading file contents so search can look inside them."_s);
        // Allows a minute, as reading 300 files may take longer than the five seconds QTRY_VERIFY
        // waits by default.
        QTRY_VERIFY_WITH_TIMEOUT(!footer.indexingRow()->isVisible(), 60000);
    }

    void canMove_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("allowed");
        // An empty destination stands for Home. A is already at the top level, so the move would
        // change nothing and is not allowed; dropping B on its own parent is refused likewise.
        QTest::newRow("top level onto Home") << u"A"_s << QString() << false;
        QTest::newRow("subfolder onto Home") << u"B"_s << QString() << true;
        QTest::newRow("onto itself") << u"A"_s << u"A"_s << false;
        // Allowing this would put A inside its own subfolder and cut both off from the top level.
        QTest::newRow("onto its child") << u"A"_s << u"B"_s << false;
        QTest::newRow("onto its parent") << u"B"_s << u"A"_s << false;
        QTest::newRow("onto a sibling") << u"c"_s << u"A"_s << true;
        QTest::newRow("into another's subfolder") << u"c"_s << u"B"_s << true;
    }
    void canMove() {
        QFETCH(QString, folder);
        QFETCH(QString, destination);
        QFETCH(bool, allowed);
        // Home is passed on as no folder at all, not as an empty id.
        const std::optional<QString> into =
            destination.isEmpty() ? std::nullopt : some(f->idNamed(destination));
        QCOMPARE(f->browser->canMove(*f->folderNamed(folder), into), allowed);
    }

    void refusedDropsMoveNothing_data() {
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QString>("destination");
        QTest::newRow("a folder onto its own row") << QStringList{u"A"_s} << u"A"_s;
        QTest::newRow("a folder onto its child") << QStringList{u"A"_s} << u"B"_s;
        QTest::newRow("a folder onto its parent") << QStringList{u"B"_s} << u"A"_s;
        // The same cases as canMove() are repeated here through a drop, together with things that
        // are not movable at all.
        QTest::newRow("a top-level folder onto Home") << QStringList{u"A"_s} << QString();
        QTest::newRow("a trashed item") << QStringList{u"z.txt"_s} << u"c"_s;
        QTest::newRow("other text") << QStringList{u"hello"_s} << u"c"_s;
    }
    void refusedDropsMoveNothing() {
        QFETCH(QStringList, dropped);
        QFETCH(QString, destination);
        QStringList ids;
        for (const QString& name : dropped)
            ids.append(f->idNamed(name).isEmpty() ? name : f->idNamed(name));
        // The generation changes when the library does, so an equal number afterwards shows that
        // nothing was altered, whatever part of it one might look at.
        const std::uint64_t generation = f->model->library()->generation;
        QVERIFY(!f->browser->moveDropped(ids, destination.isEmpty() ? std::nullopt
                                                                    : some(f->idNamed(destination))));
        // Work started in spite of the refusal would finish here and show up in the comparison.
        f->idle();
        QCOMPARE(f->model->library()->generation, generation);
    }

    void aDropFilesItemsAndFoldersTogether() {
        // An item and its own folder's parent onto another folder: both move.
        qsizetype moved = -1;
        // The call returns whether the drop was taken; the number moved arrives later through the
        // callback. Of three ids "junk" matches nothing and is skipped, so 2 is reported.
        QVERIFY(f->browser->moveDropped({f->idNamed(u"x.txt"_s), f->idNamed(u"B"_s), u"junk"_s},
                                        f->idNamed(u"c"_s), [&](qsizetype count) { moved = count; }));
        QTRY_COMPARE(moved, 2);
        // x.txt lands in c itself and does not stay in B, since it was dropped in its own right.
        QCOMPARE(f->itemNamed(u"x.txt"_s)->folderID, some(f->idNamed(u"c"_s)));
        QCOMPARE(f->folderNamed(u"B"_s)->parentID, some(f->idNamed(u"c"_s)));
        // A subfolder onto Home goes to the top level.
        QVERIFY(f->browser->moveDropped({f->idNamed(u"B"_s)}, std::nullopt));
        f->idle();
        QCOMPARE(f->folderNamed(u"B"_s)->parentID, std::optional<QString>());
        // The unknown id in the first drop is passed over without an error message.
        QVERIFY(!f->model->errorMessage());
    }

    void aDropReportsWhatStayed() {
        // A folder named like one already at the destination stays; the item dropped with it moves.
        QVERIFY(BrowserFixture::finished(f->model->createFolder(u"c"_s, f->idNamed(u"A"_s))));
        // A now holds B and this folder, in name order, so the new one is last; the next check
        // guards that assumption.
        const VaultFolder innerC = f->model->library()->subfolders(f->idNamed(u"A"_s)).constLast();
        QCOMPARE(innerC.name, u"c"_s);
        qsizetype moved = -1;
        // At the top level the inner c would meet the other c and has to stay, while x.txt has no
        // such clash. One refusal doesn't hold up the rest, so 1 is reported.
        QVERIFY(f->browser->moveDropped({innerC.id, f->idNamed(u"x.txt"_s)}, std::nullopt,
                                        [&](qsizetype count) { moved = count; }));
        QTRY_COMPARE(moved, 1);
        QCOMPARE(f->itemNamed(u"x.txt"_s)->folderID, std::optional<QString>());
        // Checked on its own before the message is dereferenced. It names the folder that stayed.
        QVERIFY(f->model->errorMessage());
        QVERIFY2(f->model->errorMessage()->startsWith(u"“c” was not moved: "_s),
                 qPrintable(*f->model->errorMessage()));
    }

    void dropsOnTheTrash() {
        LibraryBrowser& browser = *f->browser;
        // An empty folder goes at once, with the dropped item.
        QVERIFY(browser.dropOnTrash({f->idNamed(u"Empty"_s), f->idNamed(u"y.jpg"_s)}));
        f->idle();
        QVERIFY(!f->folderNamed(u"Empty"_s));
        // y.jpg joins z.txt, which was there from the start; the removed folder does not count as
        // an item.
        QCOMPARE(f->model->trashedItems().size(), 2);
        QVERIFY(!browser.state().trashingFolder);
        // A folder holding only an empty subfolder asks first and trashes nothing yet.
        QVERIFY(BrowserFixture::finished(f->model->createFolder(u"inner"_s, f->idNamed(u"c"_s))));
        QVERIFY(browser.dropOnTrash({f->idNamed(u"c"_s)}));
        QCOMPARE(browser.state().trashingFolder->name, u"c"_s);
        f->idle();
        // Checked after the browser has gone idle, so a move to the Trash started without an
        // answer would be seen.
        QVERIFY(f->folderNamed(u"c"_s));
        // Setting no folder dismisses the question without trashing anything.
        browser.setTrashingFolder(std::nullopt);
        // Nothing live: refused.
        QVERIFY(!browser.dropOnTrash({f->idNamed(u"z.txt"_s), u"junk"_s}));
    }

    void eachNonEmptyFolderDroppedOnTheTrashIsAskedAbout() {
        LibraryBrowser& browser = *f->browser;
        QVERIFY(BrowserFixture::finished(f->model->createFolder(u"inner"_s, f->idNamed(u"c"_s))));
        QVERIFY(browser.dropOnTrash({f->idNamed(u"c"_s), f->idNamed(u"A"_s), f->idNamed(u"Empty"_s)}));
        // The first asked now, the other after it; the empty one went at once.
        QCOMPARE(browser.state().trashingFolder->name, u"A"_s);
        QCOMPARE(browser.foldersWaitingForTrash().size(), 1);
        f->idle();
        QVERIFY(!f->folderNamed(u"Empty"_s));
        // Dismissing the first question lets the next one come up. That happens a little later,
        // hence the retry below.
        browser.setTrashingFolder(std::nullopt);
        QTRY_VERIFY(browser.state().trashingFolder.has_value());
        QCOMPARE(browser.state().trashingFolder->name, u"c"_s);
        QVERIFY(browser.foldersWaitingForTrash().isEmpty());
        // Neither question was answered with a yes, so both folders are still there.
        QVERIFY(f->folderNamed(u"A"_s) && f->folderNamed(u"c"_s));
    }

    // A subfolder dropped with its parent goes to the Trash with it, and is not asked about afterwards.
    void aSubfolderDroppedWithItsParentIsAskedAboutFromTheCurrentLibrary() {
        LibraryBrowser& browser = *f->browser;
        QVERIFY(BrowserFixture::finished(f->model->createFolder(u"inner"_s, f->idNamed(u"c"_s))));
        // Makes inner itself non-empty, so that it needs a question of its own and waits behind c.
        QVERIFY(BrowserFixture::finished(f->model->createFolder(u"deeper"_s, f->idNamed(u"inner"_s))));
        QVERIFY(browser.dropOnTrash({f->idNamed(u"c"_s), f->idNamed(u"inner"_s)}));
        QCOMPARE(browser.state().trashingFolder->name, u"c"_s);
        QCOMPARE(browser.foldersWaitingForTrash().size(), 1);
        // Answers the open question for c, which takes inner along with it.
        QVERIFY(BrowserFixture::finished(browser.trashFolder()));
        f->idle();
        QVERIFY(!f->folderNamed(u"c"_s) && !f->folderNamed(u"inner"_s));
        // The waiting entry is checked against the library as it is now: inner is gone, so it is
        // dropped from the queue and no question follows.
        QVERIFY(!browser.state().trashingFolder);
        QVERIFY(browser.foldersWaitingForTrash().isEmpty());
    }

    void dragsOfIdsOntoRows() {
        SidebarListView& list = *sidebar->list();
        LibraryBrowser& browser = *f->browser;
        // The payload is owned here and reused for all the drops below; the events only point to
        // it.
        std::unique_ptr<QMimeData> dragged(TileDrag::payload({f->idNamed(u"y.jpg"_s)}));
        QMimeData& item = *dragged;
        // While a drag is over a folder row, that row is marked; leaving clears it.
        const QModelIndex a = sidebar->indexFor(LibraryFilter::folder(f->idNamed(u"A"_s)));
        const QPoint at = list.visualRect(a).center();
        // Sent by hand because dropOnView() would go straight on to the drop, leaving no moment to
        // look at the mark.
        QDragEnterEvent enter(at, Qt::MoveAction, &item, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list.viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, &item, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list.viewport(), &move);
        QVERIFY(move.isAccepted());
        QCOMPARE(browser.state().dropTargetFolderID, some(f->idNamed(u"A"_s)));
        // The mark is held in the browser's state and the model passes it on to the row through
        // this role.
        QVERIFY(a.data(SidebarModel::DropTargetRole).toBool());
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(list.viewport(), &leave);
        QCOMPARE(browser.state().dropTargetFolderID, std::optional<QString>());

        // Text that names the item, dragged in from another program, moves nothing.
        QMimeData text;
        // The same id as the payload holds, but as plain text. An id counts only in the form that
        // TileDrag::payload() gives it.
        text.setText(f->idNamed(u"y.jpg"_s));
        QVERIFY(!dropOnView(list, a, text));

        // Onto a folder row, a category row (refused), Home and the Trash.
        QVERIFY(dropOnView(list, a, item));
        f->idle();
        QCOMPARE(f->itemNamed(u"y.jpg"_s)->folderID, some(f->idNamed(u"A"_s)));
        // Photos is a kind of file and not a place, so nothing can be moved there.
        QVERIFY(!dropOnView(list, sidebar->indexFor(LibraryFilter::of(LibraryFilter::Kind::photos)), item));
        // The item lies in A by now, so this is a real move back to the top level.
        QVERIFY(dropOnView(list, sidebar->indexFor(LibraryFilter::home()), item));
        f->idle();
        QCOMPARE(f->itemNamed(u"y.jpg"_s)->folderID, std::optional<QString>());
        QVERIFY(dropOnView(list, sidebar->indexFor(LibraryFilter::of(LibraryFilter::Kind::trash)), item));
        f->idle();
        // A trashed item is still found by name; it is marked as deleted, not removed.
        QVERIFY(f->itemNamed(u"y.jpg"_s)->isDeleted());
    }

    void filesDraggedOverTheSidebarGoToTheWindow() {
        // The window brings its own sidebar and its own browser, so the checks below read
        // window.browser() and not the fixture's.
        sidebar.reset();
        LibraryWindow window(*f->model);
        window.resize(960, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SidebarListView& list = *window.sidebar()->list();
        const QString path = f->fixture.scratch.filePath(u"dropped.txt"_s);
        TestSupport::writeFile(path, "dropped");
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(path)});
        // Files often come with their path as text too; the sidebar must not take that text for
        // ids.
        files.setText(path);
        const QModelIndex a = window.sidebar()->indexFor(LibraryFilter::folder(f->idNamed(u"A"_s)));
        // Sent to the window as the platform does, at a point over the folder row.
        const QPoint at = list.viewport()->mapTo(&window, list.visualRect(a).center());
        QWidget* under = window.childAt(at);
        // Confirms that nothing lies over the list at this point, so a real drag would reach the
        // same widget.
        QVERIFY(under == list.viewport());
        QDragEnterEvent enter(list.visualRect(a).center(), Qt::CopyAction, &files, Qt::LeftButton,
                              Qt::NoModifier);
        // Qt offers a drag enter to the widget's parents in turn until one accepts it, so the
        // list's refusal lets the window have it.
        QApplication::sendEvent(list.viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(window.browser().state().dropTargeted);
        // The folder row under the pointer is not marked: files belong to the window as a whole.
        QCOMPARE(window.browser().state().dropTargetFolderID, std::optional<QString>());
    }

    void dragsOfIdsOntoFolderTiles() {
        sidebar.reset();
        LibraryWindow window(*f->model);
        window.resize(960, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        LibraryGridView& grid = *window.grid();
        const auto tile = [&](const QString& name) {
            // Looked up afresh on each use, as a row or index kept from earlier may be out of date
            // after a change. The row depends on what this window lists, so its own browser is
            // passed.
            return grid.model()->index(int(f->rowNamed(name, &window.browser())), 0);
        };
        std::unique_ptr<QMimeData> dragged(TileDrag::payload({f->idNamed(u"y.jpg"_s)}));
        QMimeData& item = *dragged;
        // An item's tile is not a place to put things, here not even for the item itself.
        QVERIFY(!dropOnView(grid, tile(u"y.jpg"_s), item));
        // The folder tile under the drag is marked until the drag leaves.
        const QPoint over = grid.visualRect(tile(u"c"_s)).center();
        QDragEnterEvent enter(over, Qt::MoveAction, &item, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid.viewport(), &enter);
        QDragMoveEvent move(over, Qt::MoveAction, &item, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid.viewport(), &move);
        QVERIFY(tile(u"c"_s).data(ItemRoles::isDropTarget).toBool());
        QVERIFY(!tile(u"A"_s).data(ItemRoles::isDropTarget).toBool());
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(grid.viewport(), &leave);
        QVERIFY(!tile(u"c"_s).data(ItemRoles::isDropTarget).toBool());
        QVERIFY(dropOnView(grid, tile(u"c"_s), item));
        // A drop ends the drag without a leave event, so the mark has to be cleared on this path
        // too.
        QVERIFY(!tile(u"c"_s).data(ItemRoles::isDropTarget).toBool());
        f->idle();
        QCOMPARE(f->itemNamed(u"y.jpg"_s)->folderID, some(f->idNamed(u"c"_s)));
        // A folder found by a search takes nothing.
        window.browser().setSearchText(u"Emp"_s);
        // Makes sure that row 0 is the folder found by the search, or the refusal below would
        // prove nothing.
        QCOMPARE(window.browser().lists().kind(0), VisibleLists::Kind::matchingFolder);
        std::unique_ptr<QMimeData> folder(TileDrag::payload({f->idNamed(u"A"_s)}));
        // Moving A into Empty would otherwise be allowed, so the refusal comes from the tile being
        // a search result.
        QVERIFY(!dropOnView(grid, grid.model()->index(0, 0), *folder));
    }

private:
    // Declared before the sidebar, so that it is also destroyed after it if cleanup() has not run.
    std::unique_ptr<BrowserFixture> f;
    std::unique_ptr<LibrarySidebar> sidebar;
};

QTEST_MAIN(TestLibrarySidebar)
#include "tst_librarysidebar.moc"
