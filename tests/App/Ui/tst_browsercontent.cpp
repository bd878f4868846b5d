// The library window's content area over a real vault: the breadcrumbs, the Trash header with its texts
// and "Put Back All", the choice between the grid, the list and the four empty states, the empty vault's
// buttons, and the watermark behind it all (not behind the sidebar).

#include "BreadcrumbBar.h"
#include "BrowserFixture.h"
#include "ContentArea.h"
#include "ContentUnavailableView.h"
#include "EditionWatermark.h"
#include "EmptyVaultState.h"
#include "LibraryGridModel.h"
#include "LibraryGridView.h"
#include "LibraryListView.h"
#include "LibrarySidebar.h"
#include "LibraryWindow.h"
#include "TrashHeader.h"

#include "ActionButton.h"

#include <QLabel>
#include <QScrollBar>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A folder with a file, an empty folder, a loose file; nothing in the Trash.
void smallLibrary(Vault& vault) {
    // Box gets its file through box.id, while loose.txt names no folder and lands at the top
    // level. Both files are text, so Photos and Videos are empty, which emptyStates relies on.
    const VaultFolder box = vault.createFolder(QStringLiteral("Box"));
    vault.createFolder(QStringLiteral("Empty"));
    BrowserFixture::addItem(vault, QStringLiteral("inside.txt"), box.id);
    BrowserFixture::addItem(vault, QStringLiteral("loose.txt"));
}

// Looks through the whole subtree by object name, not by the text shown. Null when no ActionButton
// has that name.
ActionButton* button(QWidget* in, const QString& name) {
    return in->findChild<ActionButton*>(name);
}

} // namespace

// The tests share one path: open() fills a vault, builds the library window on the fixture's model
// and shows it. They then steer the browser or the model and read the result from the content
// area, mostly through page(), which tells which view was chosen.
class TestBrowserContent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() {
        // The window goes first because it was built on the fixture's model and must not outlive
        // it.
        window.reset();
        f.reset();
    }

    void breadcrumbsFollowThePlaceShown() {
        open(BrowserFixture::sampleLibrary);
        LibraryBrowser& browser = window->browser();
        BreadcrumbBar* bar = area()->breadcrumbs();
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->titles(), QStringList{u"Home"_s});

        browser.setFilter(LibraryFilter::folder(f->idNamed(u"Reports"_s)));
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE(bar->titles(), (QStringList{u"Home"_s, u"Work"_s, u"Reports"_s}));
        // A crumb shows its folder; Home shows the top level.
        QTest::mouseClick(bar->crumbs().at(1), Qt::LeftButton);
        // Crumb 0 is Home, so index 1 is Work, the parent of Reports. The path is cut back to the
        // crumb that was clicked.
        QCOMPARE(browser.state().filter, LibraryFilter::folder(f->idNamed(u"Work"_s)));
        QCOMPARE(bar->titles(), (QStringList{u"Home"_s, u"Work"_s}));

        // A search covers the whole library: the bar goes while it is typed and comes back after.
        browser.setSearchText(u"budget"_s);
        // Only the bar goes; the place stays Work, so clearing the text is enough to bring the
        // path back.
        QVERIFY(!bar->isVisible());
        browser.setSearchText(QString());
        QVERIFY(bar->isVisible());
        QTest::mouseClick(button(bar, u"breadcrumb-home"_s), Qt::LeftButton);
        QVERIFY(browser.state().filter.isHome());
        QCOMPARE(bar->titles(), QStringList{u"Home"_s});

        // Places that are not in the folder tree have no path.
        browser.setFilter(LibraryFilter::tag(u"Tax"_s));
        QVERIFY(!bar->isVisible());
        browser.setFilter(LibraryFilter::of(LibraryFilter::Kind::trash));
        QVERIFY(!bar->isVisible());
    }

    // Zero days stands for no time limit and needs its own sentence. The values are cast because a
    // row's type must match its column's type exactly.
    void theTrashHeaderTellsTheRetention_data() {
        QTest::addColumn<qint64>("days");
        QTest::addColumn<QString>("caption");
        QTest::newRow("30 days") << qint64(30)
                                 << u"Items are erased for good 30 days after you delete them."_s;
        QTest::newRow("until emptied") << qint64(0) << u"Items stay here until you empty the Trash."_s;
    }
    void theTrashHeaderTellsTheRetention() {
        QFETCH(qint64, days);
        QFETCH(QString, caption);
        open(BrowserFixture::sampleLibrary);
        // Works on a copy and changes the one field, so the rest of the configuration is saved as
        // it was.
        VaultConfiguration configuration = f->model->configuration();
        configuration.trashRetentionDays = days;
        QVERIFY(BrowserFixture::finished(f->model->saveConfiguration(configuration)));
        window->browser().setFilter(LibraryFilter::of(LibraryFilter::Kind::trash));
        TrashHeader* header = area()->trashHeader();
        QVERIFY(header->isVisible());
        QCOMPARE(header->caption(), caption);
        QVERIFY(header->putBackAllButton()->isVisible());
        QCOMPARE(header->putBackAllButton()->text(), u"Put Back All"_s);
        QCOMPARE(header->emptyTrashButton()->text(), u"Empty Trash"_s);
        QTest::mouseClick(header->emptyTrashButton(), Qt::LeftButton);
        // The click raises the confirmation in the browser's state, and the test goes no further
        // than that.
        QVERIFY(window->browser().state().confirmingEmptyTrash);
        // Only in the Trash.
        window->browser().setFilter(LibraryFilter::home());
        QVERIFY(!header->isVisible());
    }

    void trashedFoldersAloneBringNoHeader() {
        open(BrowserFixture::sampleLibrary);
        LibraryBrowser& browser = window->browser();
        browser.setFilter(LibraryFilter::of(LibraryFilter::Kind::trash));
        // Puts back the files alone. The header depends on trashed files, so a Trash holding only
        // a folder shows its list without it.
        QVERIFY(BrowserFixture::finished(f->model->putBackItems(f->model->trashedItems())));
        // The folder Scrap is still there: listed, without the header.
        const VisibleLists& lists = browser.lists();
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists.name(0), u"Scrap"_s);
        QVERIFY(!area()->trashHeader()->isVisible());
        QCOMPARE(area()->page(), ContentArea::Page::grid);
        // A search that matches nothing in a Trash that holds something: the empty grid, not "no matches".
        browser.setSearchText(u"zzz"_s);
        // The Trash still holds Scrap, so the place does not count as empty and the grid stays
        // with no rows. In a Trash with nothing in it the same kind of search shows "The Trash is
        // empty".
        QCOMPARE(area()->page(), ContentArea::Page::grid);
        QCOMPARE(window->grid()->gridModel()->rowCount(), 0);
    }

    // In the place column "trash", "photos", "videos" and "home" are fixed words; anything else is
    // looked up as a folder name. The symbol tells the kinds of empty state apart: trash, tray or
    // magnifying glass.
    void emptyStates_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("title");
        QTest::newRow("an empty Trash") << u"trash"_s << QString() << u"trash"_s << u"The Trash is empty"_s;
        // The empty Trash wins over the search, so the typed text does not appear in the title.
        QTest::newRow("a search in an empty Trash")
            << u"trash"_s << u"x"_s << u"trash"_s << u"The Trash is empty"_s;
        QTest::newRow("an empty folder: never its name")
            << u"Empty"_s << QString() << u"tray"_s << u"Nothing in Folder"_s;
        QTest::newRow("no photos") << u"photos"_s << QString() << u"tray"_s << u"Nothing in Photos"_s;
        QTest::newRow("no videos") << u"videos"_s << QString() << u"tray"_s << u"Nothing in Videos"_s;
        // The text is quoted as typed, with a blank on either side of zz.
        QTest::newRow("a search without matches, blanks kept")
            << u"home"_s << u" zz "_s << u"magnifyingglass"_s << u"No matches for “ zz ”"_s;
        // loose.txt is in the vault but is no photo. With text typed the title speaks of the
        // search and not of "Nothing in Photos".
        QTest::newRow("a search in a category")
            << u"photos"_s << u"loose"_s << u"magnifyingglass"_s << u"No matches for “loose”"_s;
    }
    void emptyStates() {
        QFETCH(QString, place);
        QFETCH(QString, search);
        QFETCH(QString, symbol);
        QFETCH(QString, title);
        open(smallLibrary);
        LibraryBrowser& browser = window->browser();
        if (place == u"trash"_s)
            browser.setFilter(LibraryFilter::of(LibraryFilter::Kind::trash));
        else if (place == u"photos"_s)
            browser.setFilter(LibraryFilter::of(LibraryFilter::Kind::photos));
        else if (place == u"videos"_s)
            browser.setFilter(LibraryFilter::of(LibraryFilter::Kind::videos));
        else if (place != u"home"_s)
            browser.setFilter(LibraryFilter::folder(f->idNamed(place)));
        browser.setSearchText(search);
        ContentUnavailableView* state = area()->unavailable();
        QVERIFY(state->isVisible());
        // The empty state takes the grid's place; the two are never on screen together here.
        QVERIFY(!window->grid()->isVisible());
        QCOMPARE(state->symbol(), symbol);
        QCOMPARE(state->title(), title);
        // Something to show brings the grid back.
        browser.setSearchText(QString());
        browser.setFilter(LibraryFilter::home());
        QVERIFY(window->grid()->isVisible());
        QVERIFY(!state->isVisible());
    }

    void aVaultWithFilesOnlyInTheTrashIsEmpty() {
        // The file is tagged "old" and trashed at once, so the vault's only file lies in the
        // Trash.
        open([](Vault& vault) {
            vault.trashItems({BrowserFixture::addItem(vault, u"gone.txt"_s, {}, {u"old"_s})});
        });
        LibraryBrowser& browser = window->browser();
        // The tag belongs to the trashed file and still gives the empty vault: the page is chosen
        // by what the vault holds outside the Trash, before the place is looked at.
        const QList<LibraryFilter> places{LibraryFilter::home(), LibraryFilter::tag(u"old"_s),
                                          LibraryFilter::of(LibraryFilter::Kind::documents),
                                          LibraryFilter::of(LibraryFilter::Kind::all)};
        for (const LibraryFilter& place : places) {
            browser.setFilter(place);
            QCOMPARE(area()->page(), ContentArea::Page::emptyVault);
            QVERIFY(area()->emptyVault()->isVisible());
        }
        // Whatever is typed.
        browser.setSearchText(u"gone"_s);
        QCOMPARE(area()->page(), ContentArea::Page::emptyVault);
        // The Trash still lists the file.
        browser.setSearchText(QString());
        browser.setFilter(LibraryFilter::of(LibraryFilter::Kind::trash));
        QCOMPARE(area()->page(), ContentArea::Page::grid);
        QCOMPARE(window->grid()->gridModel()->rowCount(), 1);
        QVERIFY(area()->trashHeader()->isVisible());
    }

    void theEmptyVaultsButtons_data() {
        QTest::addColumn<qsizetype>("cameras");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("no camera") << qsizetype(0)
                                   << QStringList{u"Add Files…"_s, u"Add Photos…"_s, u"New Folder"_s};
        QTest::newRow("a camera") << qsizetype(1)
                                  << QStringList{u"Add Files…"_s, u"Add Photos…"_s, u"Take Photo…"_s,
                                                 u"New Folder"_s};
    }
    void theEmptyVaultsButtons() {
        QFETCH(qsizetype, cameras);
        QFETCH(QStringList, buttons);
        // Does by hand what open() does, because the camera count has to be set between building
        // the window and showing it.
        f = std::make_unique<BrowserFixture>();
        QVERIFY(f->open());
        window = std::make_unique<LibraryWindow>(*f->model);
        // The row decides the number of cameras, so the test does not depend on the machine it
        // runs on. The count is captured by value.
        window->browser().setVideoDeviceCount([cameras] { return cameras; });
        show();
        EmptyVaultState* state = area()->emptyVault();
        QVERIFY(state->isVisible());
        QCOMPARE(state->findChild<QLabel*>(u"empty-vault-title"_s)->text(), u"Your vault is empty"_s);
        QStringList shown;
        for (ActionButton* each : state->visibleButtons())
            shown.append(each->text());
        // Compares order as well as content: "Take Photo…" belongs between the photos and the
        // folder button.
        QCOMPARE(shown, buttons);
        QCOMPARE(button(state, u"empty-vault-add-files"_s)->look(), ActionButton::Look::prominent);

        LibraryBrowser& browser = window->browser();
        QTest::mouseClick(button(state, u"empty-vault-add-photos"_s), Qt::LeftButton);
        QVERIFY(browser.state().showPhotoPicker);
        QTest::mouseClick(button(state, u"empty-vault-new-folder"_s), Qt::LeftButton);
        // Two conditions: a folder is being created, and it has no parent, which means the top
        // level.
        QVERIFY(browser.state().creatingFolderIn && !browser.state().creatingFolderIn->parent);
        if (cameras > 0) {
            QTest::mouseClick(button(state, u"empty-vault-take-photo"_s), Qt::LeftButton);
            QVERIFY(browser.state().showCamera);
        }
    }

    void putBackAllBringsFoldersThenItemsBack() {
        open([](Vault& vault) {
            BrowserFixture::sampleLibrary(vault);
            // A trashed folder with a file of its own in the Trash too.
            const VaultFolder box = vault.createFolder(u"Box"_s);
            const VaultItem inside = BrowserFixture::addItem(vault, u"inside.txt"_s, box.id);
            // The file is trashed before its folder, so it is an entry of its own in the Trash and
            // still names Box as its folder.
            vault.trashItems({inside});
            vault.trashFolder(box);
            // A trashed file whose folder is no longer in the library.
            VaultItem orphan = BrowserFixture::addItem(vault, u"orphan.txt"_s);
            vault.trashItems({orphan});
            // The local copy was made before trashing and does not have what trashing changed. The
            // stored item is fetched first, so that updateItem() does not write the older state
            // back.
            for (const VaultItem& trashed : vault.trashedItems())
                if (trashed.id == orphan.id)
                    orphan = trashed;
            // A fresh random id, in upper case and without braces, that names no folder in this
            // vault.
            orphan.folderID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            vault.updateItem(orphan);
        });
        LibraryBrowser& browser = window->browser();
        browser.setFilter(LibraryFilter::of(LibraryFilter::Kind::trash));
        // The sample library brings Scrap and "old draft.txt". With Box that makes two folders,
        // and with inside.txt and orphan.txt three files.
        QCOMPARE(f->model->trashedFolders().size(), 2);
        QCOMPARE(f->model->trashedItems().size(), 3);
        QTest::mouseClick(area()->trashHeader()->putBackAllButton(), Qt::LeftButton);
        // Waiting for the files is enough: folders are put back first, so none may be left once
        // the last file is out.
        QTRY_VERIFY(f->model->trashedItems().isEmpty());
        QVERIFY(f->model->trashedFolders().isEmpty());
        QVERIFY(!f->model->errorMessage());
        // inside.txt finds its folder again only because Box came back before it. The orphan has
        // no folder to return to and goes to the top level.
        QCOMPARE(f->itemNamed(u"inside.txt"_s)->folderID, std::optional<QString>(f->idNamed(u"Box"_s)));
        QCOMPARE(f->itemNamed(u"orphan.txt"_s)->folderID, std::optional<QString>());
        QCOMPARE(f->itemNamed(u"old draft.txt"_s)->folderID, std::optional<QString>());
        QCOMPARE(area()->page(), ContentArea::Page::emptyTrash);

        // Nothing at all without an open vault.
        f->model->lock();
        // Without an open vault the future is already finished, so result() does not block.
        QFuture<bool> locked = browser.putBackAll();
        QVERIFY(locked.isFinished());
        QCOMPARE(locked.result(), false);
    }

    void theLayoutChoosesGridOrListAndKeepsTheCursor() {
        open(BrowserFixture::sampleLibrary);
        LibraryBrowser& browser = window->browser();
        const QString holiday = f->idNamed(u"Holiday.jpg"_s);
        browser.setCursor(holiday);
        // The grid has to hold the focus before the switch, otherwise nothing could be seen moving
        // to the list.
        window->grid()->setFocus();
        f->model->setLayout(BrowseLayout::list);
        QCOMPARE(area()->page(), ContentArea::Page::list);
        LibraryListView* list = area()->list();
        QVERIFY(list->isVisible() && !window->grid()->isVisible());
        QCOMPARE(browser.state().cursor, std::optional<QString>(holiday));
        // The cursor kept in the browser's state has to appear as the list's only selected row,
        // not merely be remembered.
        const QModelIndexList selected = list->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().data(Qt::DisplayRole).toString(), u"Holiday.jpg"_s);
        // The focus went along.
        QTRY_VERIFY(list->hasFocus());

        f->model->setLayout(BrowseLayout::grid);
        QCOMPARE(area()->page(), ContentArea::Page::grid);
        QVERIFY(window->grid()->isVisible() && !list->isVisible());
        QCOMPARE(browser.state().cursor, std::optional<QString>(holiday));
        // An empty state wins over either layout.
        f->model->setLayout(BrowseLayout::list);
        browser.setFilter(LibraryFilter::folder(f->idNamed(u"Old"_s)));
        QCOMPARE(area()->page(), ContentArea::Page::nothingIn);
    }

    // The scroll bar shows only when there is something to scroll, and its coming changes no column.
    void theGridScrollsOnlyWhenItMust() {
        open(smallLibrary);
        QTRY_VERIFY(window->grid()->isVisible());
        QVERIFY(!window->grid()->verticalScrollBar()->isVisible());
        const qsizetype columns = window->browser().state().gridColumns;
        // open() replaces the fixture before the window, so the old window has to go first or it
        // would outlive its model.
        window.reset();
        open([](Vault& vault) {
            for (int i = 0; i < 60; ++i)
                BrowserFixture::addItem(vault, u"file %1.txt"_s.arg(i));
        });
        QTRY_VERIFY(window->grid()->verticalScrollBar()->isVisible());
        // Both windows have the same size, so an equal count means the scroll bar took no column
        // away.
        QCOMPARE(window->browser().state().gridColumns, columns);
    }

    // The watermark shows through the grid, the list and the empty states; the sidebar has none.
    void theWatermarkLiesBehindTheContent_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("list");
        QTest::newRow("grid") << u"home"_s << false;
        QTest::newRow("list") << u"home"_s << true;
        QTest::newRow("an empty place") << u"folder:Old"_s << false;
    }
    void theWatermarkLiesBehindTheContent() {
        QFETCH(QString, place);
        QFETCH(bool, list);
        open(BrowserFixture::sampleLibrary);
        window->browser().setFilter(f->filterNamed(place));
        f->model->setLayout(list ? BrowseLayout::list : BrowseLayout::grid);
        // Only direct children count: the mark has to belong to the content area itself and not to
        // one of its views.
        const auto marks = area()->findChildren<EditionWatermark*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(marks.size(), 1);
        // Grabs the area with the mark and again with it hidden. Were a view to paint an opaque
        // background over it, both pictures would be equal and the check would fail.
        const QImage with = area()->grab().toImage();
        marks.first()->setVisible(false);
        QVERIFY(area()->grab().toImage() != with);
        QVERIFY(window->sidebar()->findChildren<EditionWatermark*>().isEmpty());
    }

private:
    // fill runs on the vault before the window is built, so the window starts with the finished
    // contents. A failed QVERIFY leaves only this helper, not the calling test.
    void open(const std::function<void(Vault&)>& fill) {
        f = std::make_unique<BrowserFixture>();
        QVERIFY(f->open(fill));
        window = std::make_unique<LibraryWindow>(*f->model);
        show();
    }
    void show() {
        // A fixed size keeps the column count and the need for a scroll bar comparable between
        // windows.
        window->resize(960, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    ContentArea* area() const { return window->contentArea(); }

    // Declared before the window and so destroyed after it, the same order that cleanup() keeps.
    std::unique_ptr<BrowserFixture> f;
    std::unique_ptr<LibraryWindow> window;
};

QTEST_MAIN(TestBrowserContent)
#include "tst_browsercontent.moc"
