// The library window's content area in the screenshot gallery, light and dark: the list layout, the Trash
// with its header, and each empty state.

#include "BreadcrumbBar.h"
#include "BrowserFixture.h"
#include "ContentArea.h"
#include "ContentUnavailableView.h"
#include "LibraryListView.h"
#include "LibraryWindow.h"
#include "TrashHeader.h"
#include "UiGallery.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Fills one vault with nested folders, tagged and typed items and trashed entries, then pictures
// the library window over it in several states. Each picture goes through UiGallery::capture,
// which gets a name, a callback that builds the window in the wanted state and a callback that
// checks the content area. The vault is opened once and shared, so a layout set on its model stays
// for later tests until one sets it again. The empty vault and empty Trash pictures use a second,
// unfilled vault.
void galleryLibrary(Vault& vault) {
    const VaultFolder trips = vault.createFolder(u"Trips"_s);
    // Nested under Trips so that listInAFolder() has a three-step path to show: Home, Trips,
    // Sunsets.
    const VaultFolder sunsets = vault.createFolder(u"Sunsets"_s, trips.id);
    // Nothing is ever filed here; emptyStates() relies on this folder staying empty.
    vault.createFolder(u"Receipts"_s);
    const VaultFolder old = vault.createFolder(u"Old drafts"_s);
    BrowserFixture::addItem(vault, u"First attempt.txt"_s, old.id);
    BrowserFixture::addItem(vault, u"Tax return 2024.pdf"_s, {}, {u"Tax"_s, u"2024"_s}, u"com.adobe.pdf"_s);
    BrowserFixture::addItem(vault, u"Harbour at dawn.jpg"_s, {}, {u"Holiday"_s}, u"public.jpeg"_s);
    BrowserFixture::addItem(vault, u"Sailing.mov"_s, {}, {}, u"com.apple.quicktime-movie"_s);
    BrowserFixture::addItem(vault, u"Interview recording.m4a"_s, {}, {}, u"com.apple.m4a-audio"_s);
    BrowserFixture::addItem(vault, u"Notes from the meeting with the architects about the new kitchen.txt"_s);
    BrowserFixture::addItem(vault, u"Backup of old photos.zip"_s, {}, {}, u"public.zip-archive"_s);
    BrowserFixture::addItem(vault, u"Sunset over the bay.jpg"_s, sunsets.id, {}, u"public.jpeg"_s);
    BrowserFixture::addItem(vault, u"Itinerary.pdf"_s, trips.id, {u"Travel"_s}, u"com.adobe.pdf"_s);
    vault.trashItems({BrowserFixture::addItem(vault, u"Draft letter.txt"_s, {}, {u"Letters"_s}),
                      BrowserFixture::addItem(vault, u"Blurry photo.jpg"_s, {}, {}, u"public.jpeg"_s)});
    // The folder goes to the Trash after "First attempt.txt" was filed in it, so the Trash holds a
    // folder with content beside the two loose items.
    vault.trashFolder(old);
}

} // namespace

class TestBrowserContentGallery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(f.open(galleryLibrary)); }

    void list() {
        // The layout belongs to the model, not to the window, so it is set before the window is
        // built.
        f.model->setLayout(BrowseLayout::list);
        UiGallery::capture(
            u"library-list"_s, [&] { return new LibraryWindow(*f.model); },
            [&](QWidget* screen) {
                // The cast holds because the callback above returned a LibraryWindow.
                auto* window = static_cast<LibraryWindow*>(screen);
                QCOMPARE(window->contentArea()->page(), ContentArea::Page::list);
                // With the cursor on a row and the focus in the list, the picture can show a
                // selected row.
                window->browser().setCursor(f.idNamed(u"Harbour at dawn.jpg"_s));
                window->contentArea()->list()->setFocus();
            });
    }

    void listInAFolder() {
        f.model->setLayout(BrowseLayout::list);
        UiGallery::capture(
            u"library-list-folder"_s,
            [&] {
                auto* window = new LibraryWindow(*f.model);
                window->browser().setFilter(LibraryFilter::folder(f.idNamed(u"Sunsets"_s)));
                return window;
            },
            [&](QWidget* screen) {
                auto* window = static_cast<LibraryWindow*>(screen);
                // The inner parentheses are needed: QCOMPARE is a macro and would take the commas
                // between the braces as separating its own arguments.
                QCOMPARE(window->contentArea()->breadcrumbs()->titles(),
                         (QStringList{u"Home"_s, u"Trips"_s, u"Sunsets"_s}));
            });
    }

    void trash_data() {
        QTest::addColumn<bool>("list");
        QTest::newRow("grid") << false;
        QTest::newRow("list") << true;
    }
    void trash() {
        QFETCH(bool, list);
        // Both rows set the layout. Without this the grid row would inherit the list layout that
        // listInAFolder() left on the shared model.
        f.model->setLayout(list ? BrowseLayout::list : BrowseLayout::grid);
        UiGallery::capture(
            list ? u"library-trash-list"_s : u"library-trash"_s,
            [&] {
                auto* window = new LibraryWindow(*f.model);
                window->browser().setFilter(LibraryFilter::of(LibraryFilter::Kind::trash));
                return window;
            },
            [&](QWidget* screen) {
                // isVisible() is true only while the header and its ancestors up to the window are
                // shown, so a header that merely exists does not pass.
                QVERIFY(static_cast<LibraryWindow*>(screen)->contentArea()->trashHeader()->isVisible());
            });
    }

    void emptyStates_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("title");
        // The expected title has the general word "Folder", although the folder shown is called
        // Receipts.
        QTest::newRow("nothing in a folder")
            << u"library-nothing-in"_s << QString() << u"Nothing in Folder"_s;
        QTest::newRow("no matches") << u"library-no-matches"_s << u"kitchen sink"_s
                                    << u"No matches for “kitchen sink”"_s;
    }
    void emptyStates() {
        QFETCH(QString, name);
        QFETCH(QString, search);
        QFETCH(QString, title);
        UiGallery::capture(
            name,
            [&] {
                auto* window = new LibraryWindow(*f.model);
                window->browser().setFilter(LibraryFilter::folder(f.idNamed(u"Receipts"_s)));
                // An empty search leaves the folder's own empty state; "kitchen sink" turns the
                // same empty folder into the no matches state.
                window->browser().setSearchText(search);
                return window;
            },
            [&](QWidget* screen) {
                QCOMPARE(static_cast<LibraryWindow*>(screen)->contentArea()->unavailable()->title(), title);
            });
    }

    void emptyVaultAndTrash() {
        // A local fixture, since the shared vault has content. It outlives both captures, whose
        // callbacks refer to it.
        BrowserFixture empty;
        QVERIFY(empty.open());
        UiGallery::capture(
            u"library-empty-vault"_s,
            [&] {
                auto* window = new LibraryWindow(*empty.model);
                // A fixed count of one replaces the lookup, so the picture does not depend on the
                // cameras of the machine.
                window->browser().setVideoDeviceCount([] { return qsizetype(1); });
                return window;
            },
            [&](QWidget* screen) {
                QCOMPARE(static_cast<LibraryWindow*>(screen)->contentArea()->page(),
                         ContentArea::Page::emptyVault);
            });
        UiGallery::capture(
            u"library-empty-trash"_s,
            [&] {
                auto* window = new LibraryWindow(*empty.model);
                // The same empty vault gives another page here: the Trash filter decides between
                // emptyTrash and emptyVault.
                window->browser().setFilter(LibraryFilter::of(LibraryFilter::Kind::trash));
                return window;
            },
            [&](QWidget* screen) {
                QCOMPARE(static_cast<LibraryWindow*>(screen)->contentArea()->page(),
                         ContentArea::Page::emptyTrash);
            });
    }

private:
    BrowserFixture f;
};

// QTEST_MAIN supplies main(). The moc include after it is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_MAIN(TestBrowserContentGallery)
#include "tst_browsercontentgallery.moc"
