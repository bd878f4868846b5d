// The browser's visible lists, counts, cursor, activation and type-to-select over a real library.

#include "BrowserFixture.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using Kind = VisibleLists::Kind;
using Move = GridCursor::Move;

// The test data of cursorMoves stores a Move in a column, which needs it as a meta type. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(GridCursor::Move)

namespace {

// QCOMPARE wants the same type on both sides, and the cursor in the browser's state is an optional
// string. This wraps a plain id to match it.
std::optional<QString> some(const QString& id) {
    return id;
}

// Takes a copy and sorts that, so the caller's list keeps its order. Used on both sides of a
// comparison when the order is not what the row is about.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

} // namespace

// The two fixtures at the end are opened once and shared by most tests, which run in the order
// they are declared. A test that uses them therefore sets the filter it needs, and clears its
// search text before it ends. Tests that lock the vault or trash entries of the sample library
// open a fixture of their own.
class TestVisibleLists : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all other slots.
    void initTestCase() {
        QVERIFY(library.open(BrowserFixture::sampleLibrary));
        QVERIFY(tenItems.open([](Vault& vault) {
            // The number is padded to two digits, giving "item 00" to "item 09", so sorting by
            // name agrees with sorting by number.
            for (int i = 0; i < 10; ++i)
                BrowserFixture::addItem(vault, QStringLiteral("item %1").arg(i, 2, 10, QLatin1Char('0')));
        }));
        tenItems.browser->setFilter(LibraryFilter::of(LibraryFilter::Kind::all));
    }

    // Filters are written as short strings that the fixture's filterNamed() turns into real ones.
    // Folders have two columns because they come in two kinds: those found by a query and those
    // that are simply children of the current place. In every row at least one of these two is
    // empty.
    void listsByFilterAndQuery_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("matchingFolders");
        QTest::addColumn<QStringList>("visibleFolders");
        QTest::addColumn<QStringList>("items");
        // The six items that lie directly in Home. Two more, notes.txt and deep budget.txt, sit in
        // folders and appear in other rows, which makes the eight that countsIgnoreTheSearch
        // expects.
        const QStringList home{u"  spaced.txt"_s, u"2024 taxes.txt"_s, u"Holiday.jpg"_s,
                               u"clip.mov"_s,     u"mystery.xyz"_s,    u"report.pdf"_s};
        QTest::newRow("Home: top level only")
            << u"home"_s << u""_s << QStringList() << QStringList{u"Old"_s, u"Work"_s} << home;
        // A query replaces the child folders by matching folders from any depth: Old and Work
        // vanish although they lie in Home, and Reports appears although it lies inside Work.
        QTest::newRow("Home, query in capitals: deep folder and item, no Home folders")
            << u"home"_s << u"REPORT"_s << QStringList{u"Reports"_s} << QStringList()
            << QStringList{u"report.pdf"_s};
        QTest::newRow("Home, query finds an item three levels down")
            << u"home"_s << u"budget"_s << QStringList() << QStringList()
            << QStringList{u"deep budget.txt"_s};
        QTest::newRow("folder: its subfolders and its own items")
            << u"folder:Work"_s << u""_s << QStringList() << QStringList{u"Reports"_s}
            << QStringList{u"notes.txt"_s};
        // The query leaves the chosen folder behind: Holiday.jpg is in Home, not in Work, and is
        // still found.
        QTest::newRow("folder, query: the whole library") << u"folder:Work"_s << u"holi"_s << QStringList()
                                                          << QStringList() << QStringList{u"Holiday.jpg"_s};
        // Tax and tax are two different tags when used as a filter. This row and the next have the
        // same letters but yield different items.
        QTest::newRow("tag: exact spelling")
            << u"tag:Tax"_s << u""_s << QStringList() << QStringList() << QStringList{u"report.pdf"_s};
        QTest::newRow("tag: other spelling")
            << u"tag:tax"_s << u""_s << QStringList() << QStringList() << QStringList{u"Holiday.jpg"_s};
        // The filter still keeps Holiday.jpg out, because its tag is spelled tax. Within what
        // remains, the query matches the tag of report.pdf in any case; the name of that item does
        // not contain it.
        QTest::newRow("tag, query: the tag test ignores case")
            << u"tag:Tax"_s << u"TAX"_s << QStringList() << QStringList() << QStringList{u"report.pdf"_s};
        // The first item matches by its name, the other two by their tags.
        QTest::newRow("all, query: names and tags")
            << u"all"_s << u"tax"_s << QStringList() << QStringList()
            << QStringList{u"2024 taxes.txt"_s, u"Holiday.jpg"_s, u"report.pdf"_s};
        // Two spaces are searched for as they stand. One name contains two in a row; a trimmed
        // query would be empty and would list all of Home, and one space would also find 2024
        // taxes.txt.
        QTest::newRow("blanks are a query")
            << u"home"_s << u"  "_s << QStringList() << QStringList() << QStringList{u"  spaced.txt"_s};
        QTest::newRow("category: photos")
            << u"photos"_s << u""_s << QStringList() << QStringList() << QStringList{u"Holiday.jpg"_s};
        QTest::newRow("category: videos")
            << u"videos"_s << u""_s << QStringList() << QStringList() << QStringList{u"clip.mov"_s};
        // A category gathers items from every depth, so the two items that lie in folders are
        // listed along with those in Home.
        QTest::newRow("category: an unknown type is a document")
            << u"documents"_s << u""_s << QStringList() << QStringList()
            << QStringList{u"  spaced.txt"_s, u"2024 taxes.txt"_s, u"deep budget.txt"_s,
                           u"mystery.xyz"_s,  u"notes.txt"_s,      u"report.pdf"_s};
        // The category limits the items but not the folders. Holiday.jpg and clip.mov also contain
        // an o and are left out because they are a photo and a video.
        QTest::newRow("category, query: matching folders too")
            << u"documents"_s << u"o"_s << QStringList{u"Old"_s, u"Reports"_s, u"Work"_s} << QStringList()
            << QStringList{u"notes.txt"_s, u"report.pdf"_s};
        QTest::newRow("trash: folders and items")
            << u"trash"_s << u""_s << QStringList() << QStringList{u"Scrap"_s}
            << QStringList{u"old draft.txt"_s};
        QTest::newRow("trash, query: by name")
            << u"trash"_s << u"DRAFT"_s << QStringList() << QStringList() << QStringList{u"old draft.txt"_s};
        // The item deep budget.txt does match this text but lies outside the trash, and the filter
        // keeps it out even though a query is set.
        QTest::newRow("trash, query: never by tag, folders hidden")
            << u"trash"_s << u"budget"_s << QStringList() << QStringList() << QStringList();
    }
    void listsByFilterAndQuery() {
        QFETCH(QString, filter);
        QFETCH(QString, query);
        QFETCH(QStringList, matchingFolders);
        QFETCH(QStringList, visibleFolders);
        QFETCH(QStringList, items);
        library.browser->setFilter(library.filterNamed(filter));
        library.browser->setSearchText(query);
        // Sorted on both sides, since the order of search results has its own test below.
        QCOMPARE(sorted(library.names(Kind::matchingFolder)), sorted(matchingFolders));
        // Child folders come sorted by name.
        QCOMPARE(library.names(Kind::folder), visibleFolders);
        QCOMPARE(sorted(library.names(Kind::item)), sorted(items));
        // The fixture is shared, so the query must not remain for the next row or test.
        library.browser->setSearchText(QString());
    }

    void searchResultsListFoldersBeforeItemsInLibraryOrder() {
        library.browser->setFilter(LibraryFilter::home());
        library.browser->setSearchText(QStringLiteral("re"));
        // A reference to the browser's current lists. It is used up before the search text changes
        // below, which replaces them.
        const VisibleLists& lists = library.browser->lists();
        QCOMPARE(lists.kind(0), Kind::matchingFolder);
        QCOMPARE(lists.name(0), QStringLiteral("Reports"));
        // Items keep the model's order.
        QList<qsizetype> positions;
        // Starts at 1 because row 0 is the folder. The positions of the items in the model must
        // rise from row to row, whatever their names are.
        for (qsizetype row = 1; row < lists.size(); ++row)
            positions.append(library.model->library()->itemPosition(lists.id(row)));
        QVERIFY(std::is_sorted(positions.cbegin(), positions.cend()));
        library.browser->setSearchText(QString());
    }

    void countsIgnoreTheSearch() {
        BrowserFixture& f = library;
        f.browser->setSearchText(QStringLiteral("zzz"));
        // Home counts everything outside the trash, 8, although its list shows the 6 items at the
        // top. The photo, the video and the 6 documents below add up to the same number.
        QCOMPARE(f.browser->count(LibraryFilter::home()), 8);
        QCOMPARE(f.browser->count(LibraryFilter::of(LibraryFilter::Kind::all)), 8);
        // Counts the items in subfolders too: the list of Work shows notes.txt alone, yet the
        // count is 2.
        QCOMPARE(f.browser->count(LibraryFilter::folder(f.folderNamed(QStringLiteral("Work"))->id)), 2);
        QCOMPARE(f.browser->count(LibraryFilter::tag(QStringLiteral("Tax"))), 1);
        QCOMPARE(f.browser->count(LibraryFilter::tag(QStringLiteral("absent"))), 0);
        QCOMPARE(f.browser->count(LibraryFilter::of(LibraryFilter::Kind::photos)), 1);
        QCOMPARE(f.browser->count(LibraryFilter::of(LibraryFilter::Kind::documents)), 6);
        // Trashed folders are not counted.
        QCOMPARE(f.browser->count(LibraryFilter::of(LibraryFilter::Kind::trash)), 1);
        f.browser->setSearchText(QString());
    }

    void contentMatchesAddItemsOutsideTheTrash() {
        const auto snapshot = library.model->library();
        const QString clip = library.itemNamed(QStringLiteral("clip.mov"))->id;
        const QString draft = library.itemNamed(QStringLiteral("old draft.txt"))->id;
        // In every order the match is the item itself, not the one at its place in the vault's order.
        for (const LibraryOrder order :
             {LibraryOrder::dateNewest, LibraryOrder::nameAZ, LibraryOrder::sizeLargest}) {
            // The query matches no name or tag, so whatever is listed comes from the ids in the
            // last argument. Of the three, clip is added, draft is left out because it is in the
            // trash, and the unknown id is ignored, which leaves a size of 1.
            const auto all =
                VisibleLists::derive(std::make_shared<const LibrarySnapshot>(snapshot->resorted(order)),
                                     LibraryFilter::of(LibraryFilter::Kind::all), QStringLiteral("zzz"),
                                     {clip, draft, QStringLiteral("no such item")});
            QCOMPARE(all->size(), 1);
            QCOMPARE(all->id(0), clip);
        }
        // Content matches add nothing to the trash, not even for draft, which does lie there.
        const auto trash = VisibleLists::derive(snapshot, LibraryFilter::of(LibraryFilter::Kind::trash),
                                                QStringLiteral("zzz"), {clip, draft});
        QVERIFY(trash->isEmpty());
    }

    void memoSharesOneDerivationAndNarrowsAlike() {
        VisibleListsMemo memo;
        const auto snapshot = library.model->library();
        const LibraryFilter all = LibraryFilter::of(LibraryFilter::Kind::all);
        const auto first = memo.lists(snapshot, all, QStringLiteral("t"), {}, 0);
        // Compares the shared pointers, not the contents: the same arguments must give the very
        // same object and not an equal second one.
        QCOMPARE(memo.lists(snapshot, all, QStringLiteral("t"), {}, 0), first);
        // Each query extends the one before, from t to ta, tax and taxe, so the memo may filter
        // its last result. Whatever way it takes, the entries and their order must equal those of
        // a derivation from scratch.
        for (const QString& query : {QStringLiteral("ta"), QStringLiteral("tax"), QStringLiteral("taxe")}) {
            const auto narrowed = memo.lists(snapshot, all, query, {}, 0);
            const auto fresh = VisibleLists::derive(snapshot, all, query, {});
            QCOMPARE(narrowed->navigationOrder(), fresh->navigationOrder());
        }
        // New content matches are a new derivation, not a narrowing of the old one.
        const QString clip = library.itemNamed(QStringLiteral("clip.mov"))->id;
        // The text again extends the last query, but the ids and the number that goes with them
        // have changed. Narrowing the old result would lose clip.mov, which does not match the
        // text; the right answer is 2024 taxes.txt and clip.mov, hence 2.
        QCOMPARE(memo.lists(snapshot, all, QStringLiteral("taxes"), {clip}, 1)->size(), 2);
    }

    void unicodeCaseAndComposition() {
        BrowserFixture f;
        QVERIFY(f.open([](Vault& vault) {
            BrowserFixture::addItem(vault, QStringLiteral("\u00C9t\u00E9.txt"));
            BrowserFixture::addItem(vault, QStringLiteral("Stra\u00DFe.txt"));
        }));
        f.browser->setFilter(LibraryFilter::of(LibraryFilter::Kind::all));
        // The first query uses the single character for the accented e in lower case, the second a
        // capital E followed by a combining accent. Both must find the name, so case and
        // composition are evened out before comparing.
        for (const QString& query : {QStringLiteral("\u00E9t\u00E9"), QStringLiteral("E\u0301TE\u0301")}) {
            f.browser->setSearchText(query);
            QCOMPARE(f.names(Kind::item), QStringList{QStringLiteral("\u00C9t\u00E9.txt")});
        }
        // Lower-casing keeps the sharp s: it is found as itself, not as "ss".
        f.browser->setSearchText(QStringLiteral("STRA\u00DFE"));
        QCOMPARE(f.names(Kind::item), QStringList{QStringLiteral("Stra\u00DFe.txt")});
        f.browser->setSearchText(QStringLiteral("STRASSE"));
        QVERIFY(f.names(Kind::item).isEmpty());
        f.browser->setSearchText(QStringLiteral("STRA\u00DFE"));
        QCOMPARE(f.names(Kind::item), QStringList{QStringLiteral("Stra\u00DFe.txt")});
    }

    void withoutAnOpenVaultNothingIsShown() {
        BrowserFixture f;
        QVERIFY(f.open(BrowserFixture::sampleLibrary));
        // Locking takes the library away, and idle() lets the outstanding work finish before the
        // lists are read. They must still be there to read, just empty.
        f.model->lock();
        f.idle();
        QVERIFY(f.browser->lists().isEmpty());
    }

    void filtersCompareByCaseAndPayload() {
        QVERIFY(!(LibraryFilter::home() == LibraryFilter::of(LibraryFilter::Kind::all)));
        QVERIFY(!(LibraryFilter::home() == LibraryFilter::folder(QStringLiteral("A"))));
        QVERIFY(LibraryFilter::folder(QStringLiteral("A")) == LibraryFilter::folder(QStringLiteral("A")));
        // Tags that differ in case are different filters, in line with the two tag rows of
        // listsByFilterAndQuery.
        QVERIFY(!(LibraryFilter::tag(QStringLiteral("Tax")) == LibraryFilter::tag(QStringLiteral("tax"))));
        QVERIFY(qHash(LibraryFilter::home()) != qHash(LibraryFilter::folder(QString())));
        // Each request gets an id of its own, so asking twice for a new folder gives two distinct
        // requests.
        QVERIFY(NewFolderRequest().id != NewFolderRequest().id);
        // A new browser starts at Home with nothing chosen.
        LibraryBrowser fresh(*library.model);
        QVERIFY(fresh.state().filter.isHome());
        QVERIFY(fresh.state().searchText.isEmpty() && !fresh.state().cursor && !fresh.state().selection);
    }

    // Ten items, rows 0-3, 4-7, 8-9 in four columns.
    void cursorMoves_data() {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("from"); // -1: no cursor, -2: a cursor no longer shown
        QTest::addColumn<Move>("move");
        QTest::addColumn<int>("to");
        // Down adds the number of columns: 5 + 4 = 9, which exists.
        QTest::newRow("down into a short last row") << 4 << 5 << Move::down << 9;
        // 6 + 4 = 10 is past the end, but there is still a row below, so the cursor goes to its
        // last entry, 9.
        QTest::newRow("down with nothing below") << 4 << 6 << Move::down << 9;
        // Row 8 already lies in the last line of the grid. With no line below, the cursor stays
        // and does not jump to 9.
        QTest::newRow("down in the last row stays") << 4 << 8 << Move::down << 8;
        QTest::newRow("down on the last stays") << 4 << 9 << Move::down << 9;
        QTest::newRow("down a row") << 4 << 2 << Move::down << 6;
        QTest::newRow("up a row") << 4 << 6 << Move::up << 2;
        QTest::newRow("up in the first row stays") << 4 << 2 << Move::up << 2;
        QTest::newRow("left on the first stays") << 4 << 0 << Move::left << 0;
        QTest::newRow("right on the last stays") << 4 << 9 << Move::right << 9;
        // Left and right step by one through the list and take no notice of the edge of the grid.
        QTest::newRow("right crosses into the next row") << 4 << 3 << Move::right << 4;
        QTest::newRow("left crosses into the row above") << 4 << 4 << Move::left << 3;
        QTest::newRow("first") << 4 << 6 << Move::first << 0;
        QTest::newRow("last") << 4 << 1 << Move::last << 9;
        QTest::newRow("one column: up by one") << 1 << 3 << Move::up << 2;
        QTest::newRow("one column: down by one") << 1 << 3 << Move::down << 4;
        // Without a cursor, the moves right, down and first enter at the start, while left, up and
        // last enter at the end.
        QTest::newRow("no cursor: right") << 4 << -1 << Move::right << 0;
        QTest::newRow("no cursor: down") << 4 << -1 << Move::down << 0;
        QTest::newRow("no cursor: first") << 4 << -1 << Move::first << 0;
        QTest::newRow("no cursor: left") << 4 << -1 << Move::left << 9;
        QTest::newRow("no cursor: up") << 4 << -1 << Move::up << 9;
        QTest::newRow("no cursor: last") << 4 << -1 << Move::last << 9;
        // A cursor whose entry is not in the lists is treated like no cursor at all; it does not
        // count from some earlier place.
        QTest::newRow("stale cursor: right") << 4 << -2 << Move::right << 0;
        QTest::newRow("stale cursor: up") << 4 << -2 << Move::up << 9;
    }
    void cursorMoves() {
        QFETCH(int, columns);
        QFETCH(int, from);
        QFETCH(Move, move);
        QFETCH(int, to);
        LibraryBrowser& browser = *tenItems.browser;
        // The browser does not lay out the grid itself. It has to be told the number of columns,
        // on which up and down depend.
        browser.setGridColumns(columns);
        const VisibleLists& lists = browser.lists();
        // The rows of the table assume ten entries, so this stops the test if the shared fixture
        // no longer has them.
        QCOMPARE(lists.size(), 10);
        // Turns the code from the table into a cursor: 0 and above is a row of the lists, -2 an id
        // that none of them has, -1 no cursor. setCursor() takes the unknown id as it is.
        browser.setCursor(from >= 0    ? std::optional<QString>(lists.id(from))
                          : from == -2 ? std::optional<QString>(QStringLiteral("gone"))
                                       : std::nullopt);
        browser.moveCursor(move);
        QCOMPARE(browser.state().cursor, std::optional<QString>(lists.id(to)));
    }

    void noEntriesLeaveTheCursorAlone() {
        LibraryBrowser& browser = *tenItems.browser;
        browser.setFilter(LibraryFilter::tag(QStringLiteral("none")));
        browser.setCursor(QStringLiteral("gone"));
        for (Move move : {Move::left, Move::right, Move::up, Move::down, Move::first, Move::last})
            browser.moveCursor(move);
        // With no entries there is nowhere to go, so none of the moves touches the cursor, not
        // even one that points to nothing.
        QCOMPARE(browser.state().cursor, std::optional<QString>(QStringLiteral("gone")));
        // Choosing another filter drops the cursor. The fixture is left at Home, where all ten
        // items lie.
        browser.setFilter(LibraryFilter::home());
        QVERIFY(!browser.state().cursor);
    }

    void typeToSelect() {
        BrowserFixture& f = library;
        LibraryBrowser& browser = *f.browser;
        browser.setFilter(LibraryFilter::home());
        // Without a cursor the search for the typed prefix begins at the first entry.
        browser.setCursor(std::nullopt);
        QVERIFY(browser.selectByTypedPrefix(QStringLiteral("R")));
        QCOMPARE(browser.state().cursor, some(f.idNamed(QStringLiteral("report.pdf"))));
        // Only the cursor's own entry begins with r: it stays, and the press counts.
        QVERIFY(browser.selectByTypedPrefix(QStringLiteral("r")));
        QCOMPARE(browser.state().cursor, some(f.idNamed(QStringLiteral("report.pdf"))));
        QVERIFY(browser.selectByTypedPrefix(QStringLiteral("2")));
        QCOMPARE(browser.state().cursor, some(f.idNamed(QStringLiteral("2024 taxes.txt"))));
        // No entry begins with q. The call says so by returning false and leaves the cursor where
        // it was.
        QVERIFY(!browser.selectByTypedPrefix(QStringLiteral("q")));
        QCOMPARE(browser.state().cursor, some(f.idNamed(QStringLiteral("2024 taxes.txt"))));
        // From the last entry the search starts again at the first: the folder Old.
        browser.moveCursor(Move::last);
        QVERIFY(browser.selectByTypedPrefix(QStringLiteral("o")));
        QCOMPARE(browser.state().cursor, some(f.idNamed(QStringLiteral("Old"))));
        browser.setFilter(LibraryFilter::tag(QStringLiteral("none")));
        QVERIFY(!browser.selectByTypedPrefix(QStringLiteral("o")));
        browser.setFilter(LibraryFilter::home());
    }

    void returnSpaceAndDeleteDecisions() {
        // Has its own fixture because it moves items and folders to the trash, which would upset
        // the counts and lists of the shared library.
        BrowserFixture f;
        QVERIFY(f.open([](Vault& vault) {
            BrowserFixture::sampleLibrary(vault);
            // Shell holds nothing but the empty folder Inner, and Empty holds nothing at all. The
            // last part of the test depends on this difference.
            const VaultFolder shell = vault.createFolder(QStringLiteral("Shell"));
            vault.createFolder(QStringLiteral("Inner"), shell.id);
            vault.createFolder(QStringLiteral("Empty"));
        }));
        LibraryBrowser& browser = *f.browser;

        // In the trash: Return on a folder does nothing, on an item opens it; Delete asks, on a folder does
        // nothing.
        browser.setFilter(LibraryFilter::of(LibraryFilter::Kind::trash));
        browser.setCursor(f.idNamed(QStringLiteral("Scrap")));
        browser.activateCursor();
        browser.deleteCursorTarget();
        QVERIFY(browser.state().filter.isTrash());
        // A folder waiting here means that the browser is asking for confirmation. Delete on a
        // folder in the trash must not start that question.
        QVERIFY(!browser.state().trashingFolder);
        browser.setCursor(f.idNamed(QStringLiteral("old draft.txt")));
        browser.activateCursor();
        // The selection is the opened item, as distinct from the cursor and from the ids ticked in
        // selection mode.
        QCOMPARE(browser.state().selection->originalName, QStringLiteral("old draft.txt"));
        // Closes the opened item again before Delete is tried on the same cursor.
        browser.setSelection(std::nullopt);
        browser.deleteCursorTarget();
        QCOMPARE(browser.state().confirmingDelete->originalName, QStringLiteral("old draft.txt"));
        browser.cancelDelete();
        QVERIFY(!browser.state().confirmingDelete);

        // Return on a folder found by the search opens it and keeps the search.
        browser.setFilter(LibraryFilter::home());
        browser.setSearchText(QStringLiteral("Repo"));
        browser.setCursor(f.idNamed(QStringLiteral("Reports")));
        browser.activateCursor();
        QCOMPARE(browser.state().filter, LibraryFilter::folder(f.folderNamed(QStringLiteral("Reports"))->id));
        // Opening a folder changes the filter, and the cursor goes with the old place.
        QVERIFY(!browser.state().cursor);
        QCOMPARE(browser.state().searchText, QStringLiteral("Repo"));
        browser.setSearchText(QString());

        // Space on a folder opens it, in selection mode too; on an item in selection mode it only toggles.
        browser.setFilter(LibraryFilter::home());
        browser.setSelectionMode(true);
        browser.setCursor(f.idNamed(QStringLiteral("Work")));
        browser.toggleCursorItem();
        QCOMPARE(browser.state().filter, LibraryFilter::folder(f.folderNamed(QStringLiteral("Work"))->id));
        browser.setCursor(f.idNamed(QStringLiteral("notes.txt")));
        browser.toggleCursorItem();
        // The id is ticked while the opened item stays empty: in this mode the key marks the item
        // and does not open it. A second press takes the mark away again.
        QCOMPARE(browser.state().selectedIDs, QSet<QString>{f.idNamed(QStringLiteral("notes.txt"))});
        QVERIFY(!browser.state().selection);
        browser.toggleCursorItem();
        QVERIFY(browser.state().selectedIDs.isEmpty());

        // Delete in selection mode acts on the cursor alone: this item goes to the trash.
        browser.toggleCursorItem();
        browser.deleteCursorTarget();
        // The move to the trash is finished in the background, so the test waits before it looks
        // at the item.
        f.idle();
        QVERIFY(f.itemNamed(QStringLiteral("notes.txt"))->isDeleted());
        browser.setSelectionMode(false);

        // A folder holding only an empty folder asks first; an empty folder goes at once.
        browser.setFilter(LibraryFilter::home());
        browser.setCursor(f.idNamed(QStringLiteral("Shell")));
        browser.deleteCursorTarget();
        QCOMPARE(browser.state().trashingFolder->name, QStringLiteral("Shell"));
        // Taking the pending folder away answers the question with no, and Shell stays where it
        // is.
        browser.setTrashingFolder(std::nullopt);
        // Work still contains the folder Reports even though notes.txt was trashed above, so it
        // asks as well.
        browser.setCursor(f.idNamed(QStringLiteral("Work")));
        browser.deleteCursorTarget();
        QCOMPARE(browser.state().trashingFolder->name, QStringLiteral("Work"));
        browser.setTrashingFolder(std::nullopt);
        browser.setCursor(f.idNamed(QStringLiteral("Empty")));
        browser.deleteCursorTarget();
        f.idle();
        // For an empty folder no question is pending. The folder has left the normal list and
        // turns up among the trashed ones, so it can still be found there.
        QVERIFY(!browser.state().trashingFolder);
        QVERIFY(!f.folderNamed(QStringLiteral("Empty")));
        QVERIFY(std::any_of(f.model->trashedFolders().cbegin(), f.model->trashedFolders().cend(),
                            [](const VaultFolder& folder) { return folder.name == u"Empty"; }));
    }

    void largeLibrariesDeriveOffThisThread() {
        BrowserFixture& f = tenItems;
        LibraryBrowser& browser = *f.browser;
        browser.setFilter(LibraryFilter::of(LibraryFilter::Kind::all));
        const QString fifth = f.idNamed(QStringLiteral("item 05"));
        // Set before the limit is lowered and before the spy exists, so the lists are still
        // derived at once and this change of the cursor is not counted.
        browser.setCursor(fifth);
        // A limit of 0 entries sends even this library of ten to the background.
        browser.setBackgroundDerivationFrom(0);
        QStringList shown;
        // Notes which text the lists belong to each time they change. The lambda writes to a local
        // variable while the browser lives on after the test, hence the disconnect further down.
        const QMetaObject::Connection watching = connect(&browser, &LibraryBrowser::listsChanged, this,
                                                         [&] { shown.append(browser.lists().searchText()); });
        QSignalSpy cursorMoves(&browser, &LibraryBrowser::cursorChanged);

        // Typed faster than the derivations end: the lists shown stay until the newest text's are ready, and
        // no older text's lists are ever shown (the newest text's may be shown again once its content
        // matches come).
        browser.setSearchText(QStringLiteral("item 0"));
        // Read straight after the text was set: the browser still shows the ten entries of the
        // previous, empty search.
        QCOMPARE(browser.lists().searchText(), QString());
        QCOMPARE(browser.lists().size(), 10);
        browser.setSearchText(QStringLiteral("item 05"));
        QTRY_COMPARE(browser.lists().searchText(), QStringLiteral("item 05"));
        // Compared as a set because the same text may be announced more than once. Lists for "item
        // 0" arriving in between would add a second member.
        QCOMPARE(QSet<QString>(shown.cbegin(), shown.cend()), QSet<QString>{QStringLiteral("item 05")});
        QCOMPARE(browser.lists().navigationOrder(), QStringList{fifth});
        QCOMPARE(browser.state().cursor, some(fifth));
        // Item 05 is in the old lists and in the new ones, so the cursor must not be dropped and
        // set again on the way.
        QCOMPARE(cursorMoves.count(), 0);

        // Lists without the cursor's entry take the cursor with them when they come.
        browser.setSearchText(QStringLiteral("nothing like it"));
        // The text has changed but the old lists are still shown, and the cursor stays with them.
        // It goes when the empty lists arrive, with a single signal.
        QCOMPARE(browser.state().cursor, some(fifth));
        QTRY_VERIFY(browser.lists().isEmpty());
        QVERIFY(!browser.state().cursor);
        QCOMPARE(cursorMoves.count(), 1);

        disconnect(watching);
        // Puts the normal limit back, so that later tests can read the lists right after a change.
        // The size check below relies on this already: it does not wait.
        browser.setBackgroundDerivationFrom(LibraryBrowser::defaultBackgroundDerivation);
        browser.setSearchText(QString());
        QCOMPARE(browser.lists().size(), 10);
    }

    void cursorFollowsTheEntryThatTakesItsPlace() {
        BrowserFixture& f = tenItems;
        LibraryBrowser& browser = *f.browser;
        browser.setFilter(LibraryFilter::home());
        // The names count rows from 0, so this is the fourth entry and the next one the fifth.
        const QString third = browser.lists().id(3);
        const QString fourth = browser.lists().id(4);
        browser.setCursor(third);
        QVERIFY(BrowserFixture::finished(f.model->moveToTrash({*f.model->item(third)})));
        // The entry from row 4 has moved up to row 3, where the cursor was, and takes it over.
        QCOMPARE(browser.state().cursor, some(fourth));
        // The last entry removed: the new last.
        const QString last = browser.lists().id(browser.lists().size() - 1);
        const QString beforeLast = browser.lists().id(browser.lists().size() - 2);
        browser.setCursor(last);
        QVERIFY(BrowserFixture::finished(f.model->moveToTrash({*f.model->item(last)})));
        // There is no entry after the last one, so the cursor falls back to the one before it.
        QCOMPARE(browser.state().cursor, some(beforeLast));
        // Nothing left: no cursor.
        QVERIFY(BrowserFixture::finished(f.model->moveToTrash(browser.lists().visibleItemRecords())));
        QVERIFY(!browser.state().cursor);
    }

    void escapeLeavesSelectionModeThenDropsTheCursor() {
        LibraryBrowser& browser = *library.browser;
        browser.setCursor(std::nullopt);
        // With no selection mode and no cursor there is nothing to leave. The result false tells
        // the caller that the key was not used.
        QVERIFY(!browser.handleEscape());
        browser.setCursor(library.idNamed(QStringLiteral("Old")));
        browser.setSelectionMode(true);
        // Any id will do, since the test only needs the set of ticked ids to be filled before
        // Escape clears it.
        browser.toggleSelected(QStringLiteral("x"));
        QVERIFY(browser.handleEscape());
        QVERIFY(!browser.state().selectionMode && browser.state().selectedIDs.isEmpty());
        // One press undoes one step: the first ends the selection mode and keeps the cursor, the
        // second drops the cursor.
        QVERIFY(browser.state().cursor);
        QVERIFY(browser.handleEscape());
        QVERIFY(!browser.state().cursor);
    }

private:
    // The sample library. Tests change its filter, query and cursor but leave its contents alone,
    // which the fixed counts and lists depend on.
    BrowserFixture library;
    // Ten plain items for cursor moves and background derivation, until
    // cursorFollowsTheEntryThatTakesItsPlace empties it.
    BrowserFixture tenItems;
};

// Generates main() for this test. The include below brings in the moc output, needed because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestVisibleLists)
#include "tst_visiblelists.moc"
