// The library window in the screenshot gallery: the grid with thumbnails, a search with its results,
// selection mode, the drop highlight and the sidebar with a folder under a drag, each in light and dark.

#include "BrowserFixture.h"
#include "BrowserSheets.h"
#include "DropHighlight.h"
#include "FolderNameSheet.h"
#include "LibraryGridModel.h"
#include "LibraryGridView.h"
#include "LibrarySidebar.h"
#include "LibraryWindow.h"
#include "MoveToFolderSheet.h"
#include "OperationProgressView.h"
#include "SidebarListView.h"
#include "UiGallery.h"

#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A photograph-like picture: a sky, a ground and a sun.
QImage landscape(QColor sky, QColor ground, int seed) {
    // RGB32 has no alpha, and a new QImage holds undefined pixels until the gradient below has
    // filled its whole rectangle.
    QImage image(480, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, 360);
    gradient.setColorAt(0, sky.lighter(130));
    gradient.setColorAt(0.6, sky);
    // Two stops so close together draw a hard horizon instead of a blend: 0.6 of 360 is 216 and
    // 0.61 is about 220, so the sky turns into ground within four pixels.
    gradient.setColorAt(0.61, ground);
    gradient.setColorAt(1, ground.darker(140));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(255, 220, 120));
    painter.setPen(Qt::NoPen);
    // Evaluated left to right as 80 + ((seed * 47) % 300). Seeds 0 to 5 put the sun's centre at
    // 80, 127, 174, 221, 268 and 315. The remainder is at most 299, so a disc of radius 40 ends by
    // x = 419, inside the 480 pixels of width.
    painter.drawEllipse(QPoint(80 + seed * 47 % 300, 90), 40, 40);
    return image;
}

} // namespace

// The slots share one fixture and Qt Test runs them in the order they are declared, so a slot that
// changes the library changes what later ones see. Keep those after slots that count rows: grid()
// expects the library just as initTestCase() leaves it.
class TestLibraryGallery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first slot; if a check in here fails, Qt Test runs none of the slots.
    void initTestCase() {
        QVERIFY(f.open([](Vault& vault) {
            const VaultFolder trips = vault.createFolder(QStringLiteral("Trips"));
            vault.createFolder(QStringLiteral("Receipts"));
            // Nested in Trips, so the top level lists two folders, not three. The search, the move
            // sheet's path label and the sidebar's drop target all use this subfolder.
            vault.createFolder(QStringLiteral("Sunsets"), trips.id);
            BrowserFixture::addItem(vault, QStringLiteral("Tax return 2024.pdf"), {}, {QStringLiteral("Tax")},
                                    QStringLiteral("com.adobe.pdf"));
            BrowserFixture::addItem(vault, QStringLiteral("notes.txt"));
        }));
        // A list keeps this order, so the running seed gives a picture the same sun position in
        // each run. Two of the names contain "Sun", which the search slot counts on.
        const QList<std::pair<QString, std::pair<QColor, QColor>>> pictures{
            {u"Sunrise at the lake.png"_s, {QColor(90, 150, 220), QColor(40, 110, 70)}},
            {u"Dunes.png"_s, {QColor(120, 180, 230), QColor(210, 170, 100)}},
            {u"Harbour.png"_s, {QColor(70, 110, 170), QColor(30, 60, 110)}},
            {u"Sunset walk.png"_s, {QColor(230, 130, 90), QColor(80, 60, 70)}},
            {u"Meadow.png"_s, {QColor(150, 200, 240), QColor(90, 160, 60)}},
            {u"Snowfield.png"_s, {QColor(170, 190, 220), QColor(235, 240, 245)}},
        };
        QStringList paths;
        int seed = 0;
        for (const auto& [name, colours] : pictures) {
            const QString path = f.fixture.scratch.filePath(name);
            // save() takes the image format from the file name's suffix, so the names above have
            // to end in one that Qt can write.
            QVERIFY(landscape(colours.first, colours.second, seed++).save(path));
            paths.append(path);
        }
        // The pictures go through the model's own import, unlike the two documents above, and must
        // be in the library before their thumbnails can be asked for.
        QVERIFY(BrowserFixture::finished(f.model->importItems(paths)));
        f.idle();
        // Thumbnails in the cache, so that the first picture shows them.
        for (const VaultItem& item : f.model->items().toList())
            QVERIFY(BrowserFixture::finished(f.model->thumbnail(item)));
        // The cache is keyed by item id. One picture is looked up to show that the awaited
        // thumbnails really stayed there.
        QVERIFY(f.model->thumbnailCache().object(f.itemNamed(QStringLiteral("Dunes.png"))->id));
    }

    void grid() {
        UiGallery::capture(
            QStringLiteral("library-grid"), [&] { return new LibraryWindow(*f.model); },
            [&](QWidget* screen) {
                auto* window = static_cast<LibraryWindow*>(screen);
                // Two top-level folders, the two documents and the six pictures make 10; Sunsets
                // lies inside Trips and is not counted.
                QCOMPARE(window->grid()->gridModel()->rowCount(), 10);
                QVERIFY(window->sidebar()->isVisible());
                QVERIFY(window->sidebar()->list()->selectionModel()->isSelected(
                    window->sidebar()->indexFor(LibraryFilter::home())));
                QCOMPARE(window->searchField()->placeholderText(), LibraryWindow::searchPrompt());
                window->browser().setCursor(f.idNamed(QStringLiteral("Dunes.png")));
            });
    }

    void search() {
        UiGallery::capture(
            QStringLiteral("library-search"), [&] { return new LibraryWindow(*f.model); },
            [&](QWidget* screen) {
                auto* window = static_cast<LibraryWindow*>(screen);
                // Lower case finds "Sunsets", "Sunrise at the lake.png" and "Sunset walk.png", and
                // the folder is found although it lies inside Trips. The rows are compared without
                // waiting, so the search has to take effect within setText().
                window->searchField()->setText(QStringLiteral("sun"));
                // The folder found by name first, then the two pictures.
                QCOMPARE(window->grid()->gridModel()->rowCount(), 3);
                QCOMPARE(window->browser().lists().name(0), QStringLiteral("Sunsets"));
            });
    }

    void selectionMode() {
        UiGallery::capture(
            QStringLiteral("library-selection"),
            [&] {
                auto* window = new LibraryWindow(*f.model);
                // Set while the window is being made, so the preparing step below already starts
                // from the photos.
                window->browser().setFilter(LibraryFilter::of(LibraryFilter::Kind::photos));
                return window;
            },
            [&](QWidget* screen) {
                LibraryBrowser& browser = static_cast<LibraryWindow*>(screen)->browser();
                browser.setSelectionMode(true);
                // Toggling works on the current state: starting with nothing selected, one toggle
                // for each of two items gives the two ids compared below.
                browser.toggleSelected(f.idNamed(QStringLiteral("Harbour.png")));
                browser.toggleSelected(f.idNamed(QStringLiteral("Meadow.png")));
                QCOMPARE(browser.state().selectedIDs.size(), 2);
            });
    }

    void dropHighlight() {
        UiGallery::capture(
            QStringLiteral("library-drop"), [&] { return new LibraryWindow(*f.model); },
            [&](QWidget* screen) {
                auto* window = static_cast<LibraryWindow*>(screen);
                // The state is set directly, with no drag event, so this pictures what the window
                // shows for it and not how a drag leads there.
                window->browser().setDropTargeted(true);
                QVERIFY(window->dropHighlight()->isVisible());
                // Geometry is in the parent's coordinates and rect() starts at 0,0, so equality
                // means the highlight fills the column from its top left corner.
                QCOMPARE(window->dropHighlight()->geometry(), window->detailColumn()->rect());
            });
    }

    // ---- Folder sheets ----
    void folderSheets() {
        // These two captures pass a fourth function, which picks the sheet out of the window. It
        // asks the window again instead of keeping a pointer from the preparing step.
        UiGallery::capture(
            QStringLiteral("library-new-folder"), [&] { return new LibraryWindow(*f.model); },
            [&](QWidget* screen) {
                auto* window = static_cast<LibraryWindow*>(screen);
                // A request that names no parent folder.
                window->browser().setCreatingFolderIn(NewFolderRequest{});
                QVERIFY(window->sheets().newFolderSheet());
            },
            [](QWidget* screen) -> QWidget* {
                return static_cast<LibraryWindow*>(screen)->sheets().newFolderSheet();
            });
        UiGallery::capture(
            QStringLiteral("library-move-items"), [&] { return new LibraryWindow(*f.model); },
            [&](QWidget* screen) {
                auto* window = static_cast<LibraryWindow*>(screen);
                window->browser().setMovingItems(
                    {*f.itemNamed(QStringLiteral("Dunes.png")), *f.itemNamed(QStringLiteral("Harbour.png"))});
                QVERIFY(window->sheets().moveItemsSheet());
                // The whole list is compared, so order counts: Home first, then the folders by
                // name, with a nested one written as its path.
                QCOMPARE(window->sheets().moveItemsSheet()->labels(),
                         (QStringList{u"Home"_s, u"Receipts"_s, u"Trips"_s, u"Trips / Sunsets"_s}));
            },
            [](QWidget* screen) -> QWidget* {
                return static_cast<LibraryWindow*>(screen)->sheets().moveItemsSheet();
            });
    }

    // The sidebar in a folder, with a drag of ids over another folder row and the Trash's line in the footer.
    // Last, since it trashes a file.
    void sidebar() {
        // Waited for before the window is made, so the footer has something in the Trash to report
        // from the start.
        QVERIFY(BrowserFixture::finished(f.model->moveToTrash({*f.itemNamed(QStringLiteral("notes.txt"))})));
        UiGallery::capture(
            QStringLiteral("library-sidebar"),
            [&] {
                auto* window = new LibraryWindow(*f.model);
                window->browser().setFilter(LibraryFilter::folder(f.idNamed(QStringLiteral("Trips"))));
                return window;
            },
            [&](QWidget* screen) {
                auto* window = static_cast<LibraryWindow*>(screen);
                // The folder being viewed and the folder under the drag differ on purpose: the
                // check below shows that marking Sunsets leaves the selection on Trips.
                window->browser().setDropTargetFolder(f.idNamed(QStringLiteral("Sunsets")));
                QVERIFY(window->sidebar()->list()->selectionModel()->isSelected(
                    window->sidebar()->indexFor(LibraryFilter::folder(f.idNamed(QStringLiteral("Trips"))))));
            });
    }

    // Last, as it adds to the library: an import held after its twelfth file, with the toolbar's figures and
    // stop.
    void importProgress() {
        const QString folder = f.fixture.scratch.filePath(u"Holiday"_s);
        QDir().mkpath(folder);
        // The number is padded to three digits, giving page-000.txt to page-239.txt.
        for (int i = 0; i < 240; ++i)
            TestSupport::writeFile(folder + u"/page-%1.txt"_s.arg(i, 3, 10, QLatin1Char('0')),
                                   "page " + QByteArray::number(i));
        bool shot = false;
        // The trap is armed before the import that sets it off. It fires at the thirteenth file
        // checkpoint, when twelve files are done, hence "12 of 240". The callback builds widgets,
        // so it has to run on the GUI thread.
        f.fixture.cancelTrap->arm(CancellationFlag::Checkpoint::file, 13, [&] {
            UiGallery::capture(
                QStringLiteral("library-import-progress"), [&] { return new LibraryWindow(*f.model); },
                [&](QWidget* screen) {
                    auto* progress = screen->findChild<OperationProgressView*>(u"toolbar-progress"_s);
                    // The figures reach the toolbar through the event loop, so both checks retry
                    // instead of looking once.
                    QTRY_VERIFY(progress->isVisible());
                    QTRY_COMPARE(OperationProgressView::text(*progress->record()), u"Importing 12 of 240"_s);
                });
            shot = true;
            // Stops the import once the picture is taken, so the remaining pages are not brought
            // in.
            f.model->cancelOperation(OperationProgress::Kind::import);
        });
        QVERIFY(BrowserFixture::finished(f.model->importItems({folder})));
        // Without this flag the slot would pass even if the trap never fired and no picture was
        // taken.
        QVERIFY(shot);
        f.idle();
    }

private:
    // Made once with the test object, not anew for each slot.
    BrowserFixture f;
};

QTEST_MAIN(TestLibraryGallery)
#include "tst_librarygallery.moc"
