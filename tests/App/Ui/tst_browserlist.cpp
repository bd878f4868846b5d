// The list layout over a real vault: the rows' texts and symbols, how a row is laid out, the cursor as the
// list's selection both ways, clicks and double clicks, the list's own keys and the folder menu.

#include "BrowserFixture.h"
#include "ContentArea.h"
#include "LibraryListModel.h"
#include "LibraryListView.h"
#include "LibraryRowDelegate.h"
#include "LibraryWindow.h"

#include "DisplayTexts.h"
#include "TileDrag.h"
#include "Translations.h"

#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The sample library, plus an item with two tags and one with a very long name.
void listLibrary(Vault& vault) {
    BrowserFixture::sampleLibrary(vault);
    // The tags are stored as "Red", then "blue"; rowTexts() expects them joined in just that order
    // and case.
    BrowserFixture::addItem(vault, u"two tags.txt"_s, {}, {u"Red"_s, u"blue"_s});
    BrowserFixture::addItem(vault,
                            u"A very long name that goes on and on and on and on and on and ends here.txt"_s);
}

// Sends one key press straight to the widget and tells whether it was taken. Events start out
// accepted, so the flag is cleared first; otherwise a press nobody touched would count as handled.
// QApplication offers an ignored press to the parent widgets too, so true means that the target or
// one of its ancestors accepted it.
bool handled(QWidget* target, int key, const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    press.setAccepted(false);
    QCoreApplication::sendEvent(target, &press);
    return press.isAccepted();
}

} // namespace

// Tests work on the browser's state and on the list widget in turn and compare the two. The
// private helpers find rows by name in the browser's current lists, so an entry must be shown
// under the current filter and search before it can be clicked, dropped on or asked for its menu.
class TestBrowserList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Counted texts read as the application shows them, with their English plural forms.
    void initTestCase() { Translations::install(); }

    // Runs before each test function and each data row, so a test may trash, move or refile
    // entries without affecting the next one.
    void init() {
        f = std::make_unique<BrowserFixture>();
        QVERIFY(f->open(listLibrary));
        f->model->setLayout(BrowseLayout::list);
        window = std::make_unique<LibraryWindow>(*f->model);
        window->resize(960, 700);
        window->show();
        // Row rectangles and mouse positions are only meaningful once the window is on screen and
        // laid out.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        list = window->contentArea()->list();
        QVERIFY(list->isVisible());
    }
    // The window was built on a reference to the fixture's model, so it has to go before the
    // fixture.
    void cleanup() {
        window.reset();
        f.reset();
    }

    // A filled count marks a folder row and an empty one an item row; rowTexts() picks its checks
    // by that.
    void rowTexts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("tags");
        QTest::addColumn<QString>("count");
        QTest::newRow("a folder counting its subfolders' items")
            << u"Work"_s << u"folder.fill"_s << QString() << u"2 items"_s;
        QTest::newRow("an empty folder") << u"Old"_s << u"folder.fill"_s << QString() << u"0 items"_s;
        QTest::newRow("a PDF with a tag") << u"report.pdf"_s << u"doc.richtext"_s << u"Tax"_s << QString();
        QTest::newRow("a picture") << u"Holiday.jpg"_s << u"photo"_s << u"tax"_s << QString();
        QTest::newRow("a movie without tags") << u"clip.mov"_s << u"film"_s << QString() << QString();
        // A type with no symbol of its own falls back to the plain "doc".
        QTest::newRow("an unknown type") << u"mystery.xyz"_s << u"doc"_s << QString() << QString();
        QTest::newRow("text, tags in their order")
            << u"two tags.txt"_s << u"doc.text"_s << u"Red, blue"_s << QString();
    }
    void rowTexts() {
        QFETCH(QString, name);
        QFETCH(QString, symbol);
        QFETCH(QString, tags);
        QFETCH(QString, count);
        const QModelIndex row = rowNamed(name);
        QVERIFY(row.isValid());
        QCOMPARE(row.data(LibraryListModel::SymbolRole).toString(), symbol);
        QCOMPARE(row.data(LibraryListModel::TagsRole).toString(), tags);
        // Folder rows show a count in place of a size and end here. The rest needs an item, and
        // itemNamed() is dereferenced below.
        if (!count.isEmpty()) {
            QCOMPARE(row.data(LibraryListModel::ItemCountRole).toString(), count);
            QVERIFY(row.data(LibraryListModel::SizeRole).isNull());
            return;
        }
        const VaultItem item = *f->itemNamed(name);
        // The expected size and date come from the DisplayTexts formatters, so this checks which
        // value a row shows, not how it is written.
        QCOMPARE(row.data(LibraryListModel::SizeRole).toString(), DisplayTexts::byteCount(item.byteSize));
        QCOMPARE(row.data(LibraryListModel::DateRole).toString(),
                 DisplayTexts::abbreviatedDate(item.modifiedAt.toDateTime()));
        // A row without tags lays out nothing between the name and the size.
        const LibraryRowDelegate::Layout parts = LibraryRowDelegate::layout(list->visualRect(row), row);
        QCOMPARE(parts.tags.isEmpty(), tags.isEmpty());
        QCOMPARE(parts.size.width(), LibraryRowDelegate::sizeWidth);
        QCOMPARE(parts.date.width(), LibraryRowDelegate::dateWidth);
        QCOMPARE(parts.symbol.width(), LibraryRowDelegate::symbolWidth);
        // The name must end before the column that follows it, which is the tags or, without tags,
        // the size. QRect::right() is the last pixel inside, so a name ending at 199 beside a
        // column starting at 200 passes.
        QVERIFY(parts.name.right() < (tags.isEmpty() ? parts.size : parts.tags).left());
        QCOMPARE(parts.date.right(), parts.background.right() - LibraryRowDelegate::contentPadding);
    }

    void theRowsFollowTheNavigationOrder() {
        const VisibleLists& lists = window->browser().lists();
        // The model has one row for each entry of the browser's lists, in the same order.
        // rowNamed() depends on this when it uses the browser's position as a list row.
        QCOMPARE(list->model()->rowCount(), int(lists.size()));
        for (int row = 0; row < list->model()->rowCount(); ++row)
            QCOMPARE(list->model()->index(row, 0).data(LibraryListModel::IdRole).toString(), lists.id(row));
        // All rows have one height.
        QCOMPARE(list->visualRect(list->model()->index(0, 0)).height(),
                 list->visualRect(list->model()->index(5, 0)).height());
    }

    void aLongNameLosesItsMiddle() {
        const QString name = u"A very long name that goes on and on and on and on and on and ends here.txt"_s;
        const QModelIndex row = rowNamed(name);
        QRect narrow = list->visualRect(row);
        // layout() works from the rectangle it is given, so narrowing a copy is enough and the
        // window keeps its size. setWidth() holds the left edge and moves the right one.
        narrow.setWidth(420);
        const LibraryRowDelegate::Layout parts = LibraryRowDelegate::layout(narrow, row);
        QVERIFY(parts.nameText.size() < name.size());
        QVERIFY(parts.nameText.contains(u'…'));
        QVERIFY(parts.nameText.startsWith(u"A very"_s));
        // Cutting the middle keeps the file extension readable, which cutting the end would lose.
        QVERIFY(parts.nameText.endsWith(u"here.txt"_s));
        QVERIFY(!parts.nameText.contains(u'\n'));
    }

    void theSelectionIsTheCursor() {
        LibraryBrowser& browser = window->browser();
        // The cursor selects its row...
        browser.setCursor(f->idNamed(u"clip.mov"_s));
        QCOMPARE(selectedName(), u"clip.mov"_s);
        // Clearing the cursor clears the selection too, and gives the keys below a known start:
        // the first Down goes to row 0, the second to row 1 and End to the last row.
        browser.setCursor(std::nullopt);
        QCOMPARE(selectedName(), QString());
        // ...and the list's own keys and clicks move the cursor.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(browser.state().cursor, std::optional<QString>(browser.lists().id(0)));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(browser.state().cursor, std::optional<QString>(browser.lists().id(1)));
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(browser.state().cursor,
                 std::optional<QString>(browser.lists().id(browser.lists().size() - 1)));
        click(u"report.pdf"_s);
        QCOMPARE(browser.state().cursor, std::optional<QString>(f->idNamed(u"report.pdf"_s)));
        // A single click opens nothing.
        QVERIFY(!browser.state().selection);
        // Work is a folder, so a click that opened it would have changed the filter from Home.
        click(u"Work"_s);
        QVERIFY(browser.state().filter.isHome());
    }

    void theCursorStaysInView() {
        // This test needs far more rows than fit in the window, so it opens a vault of its own.
        // The window is declared after the fixture and is therefore destroyed before it.
        BrowserFixture many;
        QVERIFY(many.open([](Vault& vault) {
            vault.performBatch([&] {
                // Numbers are padded to three digits, from "row 000.txt" to "row 299.txt".
                for (int i = 0; i < 300; ++i)
                    BrowserFixture::addItem(vault, u"row %1.txt"_s.arg(i, 3, 10, QLatin1Char('0')));
            });
        }));
        many.model->setLayout(BrowseLayout::list);
        LibraryWindow big(*many.model);
        big.resize(960, 700);
        big.show();
        QVERIFY(QTest::qWaitForWindowExposed(&big));
        LibraryListView* rows = big.contentArea()->list();
        QCOMPARE(rows->model()->rowCount(), 300);
        const QModelIndex last = rows->model()->index(299, 0);
        // The last row must start out of view, or the final check would pass without any
        // scrolling.
        QVERIFY(!rows->viewport()->rect().intersects(rows->visualRect(last)));
        big.browser().setCursor(big.browser().lists().id(299));
        // Scrolling may wait for the event loop, so this retries. contains() asks for the whole
        // row, not just a part of it.
        QTRY_VERIFY(rows->viewport()->rect().contains(rows->visualRect(last)));
    }

    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("handled");
        // The casts to int are needed because the column was added as int, and test data must have
        // exactly the column's type.
        QTest::newRow("Space") << int(Qt::Key_Space) << u" "_s << true;
        QTest::newRow("Return") << int(Qt::Key_Return) << u"\r"_s << true;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << u"\r"_s << true;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << QString() << true;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << QString() << true;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << QString() << false;
        // An ordinary item view jumps to a row that starts with the typed letter, which for "r"
        // could be report.pdf. Here the press stays unhandled and the cursor keeps its place.
        QTest::newRow("a letter") << int(Qt::Key_R) << u"r"_s << false;
    }
    void keys() {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(bool, handled);
        LibraryBrowser& browser = window->browser();
        const QString cursor = f->idNamed(u"mystery.xyz"_s);
        browser.setCursor(cursor);
        // The leading :: reaches the helper function, because the fetched bool of the same name
        // hides it here.
        QCOMPARE(::handled(list, key, text), handled);
        // Typed letters choose nothing in the list.
        if (key == Qt::Key_R)
            QCOMPARE(browser.state().cursor, std::optional<QString>(cursor));
    }

    void theKeysActOnTheCursor() {
        LibraryBrowser& browser = window->browser();
        // Return on an item opens it; Space in selection mode picks it.
        browser.setCursor(f->idNamed(u"clip.mov"_s));
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(browser.state().selection->originalName, u"clip.mov"_s);
        // Closes the opened item first, so that selection mode starts from the plain list with the
        // cursor still on clip.mov.
        browser.setSelection(std::nullopt);
        browser.setSelectionMode(true);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(browser.state().selectedIDs, QSet<QString>{f->idNamed(u"clip.mov"_s)});
        browser.setSelectionMode(false);
        // Backspace moves the cursor's item to the Trash.
        QTest::keyClick(list, Qt::Key_Backspace);
        // Trashing finishes later, so the model is polled. The size check keeps an empty item list
        // from passing as success.
        QTRY_VERIFY(f->model->items().size() > 0 && !f->model->item(f->idNamed(u"clip.mov"_s)));
        // So does Delete, the desktop's key for it.
        browser.setCursor(f->idNamed(u"mystery.xyz"_s));
        QTest::keyClick(list, Qt::Key_Delete);
        QTRY_VERIFY(!f->model->item(f->idNamed(u"mystery.xyz"_s)));
        // Return on a folder opens it.
        browser.setCursor(f->idNamed(u"Work"_s));
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(browser.state().filter, LibraryFilter::folder(f->idNamed(u"Work"_s)));
    }

    void doubleClicks() {
        LibraryBrowser& browser = window->browser();
        // A folder found by a search opens, and the search goes on.
        browser.setSearchText(u"Repo"_s);
        doubleClick(u"Reports"_s);
        QCOMPARE(browser.state().filter, LibraryFilter::folder(f->idNamed(u"Reports"_s)));
        QCOMPARE(browser.state().searchText, u"Repo"_s);
        // Opening the folder changed the filter and kept the search, so both are put back before
        // report.pdf can be found in Home.
        browser.setSearchText(QString());
        browser.setFilter(LibraryFilter::home());
        // An item opens, also in selection mode, which it leaves as it was.
        browser.setSelectionMode(true);
        doubleClick(u"report.pdf"_s);
        QCOMPARE(browser.state().selection->originalName, u"report.pdf"_s);
        QVERIFY(browser.state().selectionMode);
        // The double click begins with a single click, and neither of them may pick the item.
        QVERIFY(browser.state().selectedIDs.isEmpty());
        browser.setSelection(std::nullopt);
        browser.setSelectionMode(false);
        // A folder in the Trash opens nothing.
        browser.setFilter(LibraryFilter::of(LibraryFilter::Kind::trash));
        doubleClick(u"Scrap"_s);
        QVERIFY(browser.state().filter.isTrash());
    }

    void aClickInSelectionModeOnlyMovesTheCursor() {
        LibraryBrowser& browser = window->browser();
        browser.setSelectionMode(true);
        // One item is picked beforehand, so the test can tell a click that leaves the picks alone
        // from one that replaces them: Holiday.jpg stays picked after the click, and Space then
        // adds clip.mov to it.
        browser.toggleSelected(f->idNamed(u"Holiday.jpg"_s));
        click(u"clip.mov"_s);
        QCOMPARE(browser.state().cursor, std::optional<QString>(f->idNamed(u"clip.mov"_s)));
        QCOMPARE(browser.state().selectedIDs, QSet<QString>{f->idNamed(u"Holiday.jpg"_s)});
        QVERIFY(!browser.state().selection);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(browser.state().selectedIDs,
                 (QSet<QString>{f->idNamed(u"Holiday.jpg"_s), f->idNamed(u"clip.mov"_s)}));
    }

    // Ids dropped on a folder row are filed there; an item row takes nothing.
    void dropsOfIdsOnRows() {
        const QString clip = f->idNamed(u"clip.mov"_s);
        // The refused drop comes first, while clip.mov is still outside Work; the accepted one
        // then refiles it.
        QVERIFY(!dropIds(rowNamed(u"report.pdf"_s), clip));
        QVERIFY(dropIds(rowNamed(u"Work"_s), clip));
        QTRY_COMPARE(f->itemNamed(u"clip.mov"_s)->folderID, std::optional(f->idNamed(u"Work"_s)));
    }

    void theFolderMenu() {
        LibraryBrowser& browser = window->browser();
        // The caller owns the returned menu, so it is held in a unique_ptr, and each reset()
        // deletes the one before.
        std::unique_ptr<QMenu> menu(list->contextMenuFor(rowNamed(u"Work"_s).row()));
        QVERIFY(menu);
        QCOMPARE(titles(*menu), (QStringList{u"Open"_s, u"Rename…"_s, u"Move to…"_s, u"Export Folder…"_s,
                                             u"Move to Trash"_s}));
        menu.reset(list->contextMenuFor(rowNamed(u"report.pdf"_s).row()));
        QVERIFY(menu);
        QCOMPARE(titles(*menu).first(), u"Open"_s);
        browser.setFilter(LibraryFilter::of(LibraryFilter::Kind::trash));
        menu.reset(list->contextMenuFor(rowNamed(u"Scrap"_s).row()));
        QVERIFY(menu);
        QCOMPARE(titles(*menu), QStringList{u"Put Back"_s});
    }

private:
    // Plays the events of a drag by hand, without a real drag: enter, move, then drop at the
    // centre of the row. As in a real drag, a refused move means that no drop is sent, and the
    // result is false.
    bool dropIds(const QModelIndex& row, const QString& id) {
        // The events keep only a pointer to the data, so it must live until the last one is
        // delivered.
        std::unique_ptr<QMimeData> dragged(TileDrag::payload({id}));
        QMimeData& data = *dragged;
        const QPoint at = list->visualRect(row).center();
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Item views receive drag and mouse events through their viewport, and visualRect() is in
        // viewport coordinates as well.
        QCoreApplication::sendEvent(list->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &move);
        if (!move.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &drop);
        return drop.isAccepted();
    }
    // Gives an invalid index when the name is not in the browser's current lists, so callers check
    // isValid() before using it.
    QModelIndex rowNamed(const QString& name) const {
        const qsizetype row = f->rowNamed(name, &window->browser());
        return row < 0 ? QModelIndex() : list->model()->index(int(row), 0);
    }
    // Reads the widget's own selection, not the browser's cursor, so comparing the two proves that
    // they agree. No selected row gives an empty name.
    QString selectedName() const {
        const QModelIndexList rows = list->selectionModel()->selectedRows();
        return rows.isEmpty() ? QString() : rows.first().data(Qt::DisplayRole).toString();
    }
    void click(const QString& name) {
        const QModelIndex row = rowNamed(name);
        QVERIFY(row.isValid());
        // A row outside the viewport has a rectangle outside it too, so it is scrolled into view
        // before its centre is taken.
        list->scrollTo(row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
    }
    void doubleClick(const QString& name) {
        const QModelIndex row = rowNamed(name);
        QVERIFY(row.isValid());
        list->scrollTo(row);
        const QPoint at = list->visualRect(row).center();
        // A user's double click starts with a plain click, so the row gets that first and its
        // effects are part of the test.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    static QStringList titles(const QMenu& menu) {
        QStringList titles;
        // Separators are actions as well, with no title to compare, so they are left out.
        for (QAction* action : menu.actions())
            if (!action->isSeparator())
                titles.append(action->text());
        return titles;
    }

    // Declared before the window so that, even without cleanup(), members are destroyed in the
    // right order: the window first, then the fixture it refers to.
    std::unique_ptr<BrowserFixture> f;
    std::unique_ptr<LibraryWindow> window;
    // Belongs to the window; it is valid from init() until cleanup() and is set anew for each
    // test.
    LibraryListView* list = nullptr;
};

QTEST_MAIN(TestBrowserList)
#include "tst_browserlist.moc"
