// The library window's toolbar over a real vault: what shows and is enabled for an empty library, in and out
// of selection mode, Select All under a search and in the Trash, Move to… and Trash (N), the layout and sort
// pickers, the Add menu with the import panel, the photo picker and the camera (their picks imported into the
// folder shown and the staged copies removed), New Folder, Settings and Lock.

#include "ActionButton.h"
#include "CameraBackend.h"
#include "CameraCapture.h"
#include "FileDialogs.h"
#include "ImportPanel.h"
#include "ImportStaging.h"
#include "LibraryGridView.h"
#include "LibraryToolbar.h"
#include "LibraryWindowFixture.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "SettingsView.h"
#include "SymbolIcons.h"
#include "ToolbarSheets.h"
#include "Translations.h"
#include "UnlockView.h"
#include "ViewModelAccess.h"

#include <QLineEdit>
#include <QMenu>
#include <QPromise>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The import panel as the model sees it: counts the requests and answers "cancelled".
class CountingImportPanel final : public ImportPanel {
public:
    int requests = 0;
    // Counts the call and returns a future that is already finished, so the answer needs no turn
    // of the event loop. The empty list is the "cancelled" answer: the model gets no path to
    // import.
    QFuture<QStringList> choose(const QString&) override {
        ++requests;
        QPromise<QStringList> promise;
        promise.start();
        promise.addResult(QStringList());
        // finish() has to come before the promise goes out of scope: a QPromise destroyed
        // unfinished cancels its future, and the list added above would not count as a normal
        // answer.
        promise.finish();
        return promise.future();
    }
};

// One camera that takes a photograph at once.
class OneCamera final : public CameraBackend {
public:
    QList<CameraDevice> devices() override { return {{u"cam-1"_s, u"Built-in"_s}}; }
    Access access() override { return Access::authorized; }
    void requestAccess(std::function<void(bool)> answered) override { answered(true); }
    void configure(const QString&, Configured done) override {
        // Answers on a later turn of the event loop rather than inside the call. With this as the
        // context object, the pending answer is dropped if the backend is destroyed first.
        // takePhoto() relies on std::nullopt leading to an enabled shutter button.
        QTimer::singleShot(0, this, [done] { done(std::nullopt); });
    }
    void capture(Captured done) override {
        // The space after \xD8 belongs to the test data and also ends the escape: the letter "a"
        // is a hex digit and would be read into it if it followed directly.
        QTimer::singleShot(0, this, [done] { done(QByteArray("\xFF\xD8 a photograph")); });
    }
    void stop() override {}
    QWidget* makePreview(QWidget* parent) override { return new QWidget(parent); }
};

// Adds to the sample items a folder "Outer" that holds nothing but the folder "Inner". Filtering
// by Outer therefore lists one folder and no item, while Home still has items to select.
void addNestedOnlyFolder(Vault& vault) {
    BrowserFixture::sampleLibrary(vault);
    const VaultFolder outer = vault.createFolder(QStringLiteral("Outer"));
    vault.createFolder(QStringLiteral("Inner"), outer.id);
}

} // namespace

// Each test starts with its own fixture and window, made by init() and dropped by cleanup(). Tests
// that need another library call openWindow() again, and lock() closes the window to build a whole
// MainWindow instead. Most checks go through button() and shown(), which let the toolbar settle
// before they look.
class TestBrowserToolbar : public QObject {
    Q_OBJECT

    // The toolbar shows and hides its controls when it lays itself out again, on the next turn of the event
    // loop; these look after that turn, as a user would.
    QToolButton* button(const char* name) const {
        QCoreApplication::processEvents();
        // findChild() gives null for an unknown name, and the tests use the result without a
        // check, so a name passed here has to match an object name in the toolbar exactly.
        return window->toolbar()->findChild<QToolButton*>(QLatin1String(name));
    }
    QWidget* widget(const char* name) const {
        QCoreApplication::processEvents();
        // Searches for a plain QWidget, so shown() can ask about any control, whether or not it is
        // a QToolButton.
        return window->toolbar()->findChild<QWidget*>(QLatin1String(name));
    }
    // The toolbar's controls that show now, by object name, in toolbar order.
    QStringList shown() const {
        // Goes through a fixed list of names, so the result has a fixed order that tests can
        // compare or cut with mid(). isVisible() is also false while a parent is hidden, so a
        // window that is not on screen gives an empty list.
        QStringList names;
        for (const char* name : {"toolbar-busy", "toolbar-layout", "toolbar-sort", "toolbar-select",
                                 "toolbar-select-all", "toolbar-move-to", "toolbar-trash", "toolbar-done",
                                 "toolbar-add", "toolbar-settings", "toolbar-lock"})
            if (widget(name)->isVisible())
                names.append(QLatin1String(name));
        return names;
    }
    // Hands f and window over by reference, so that a test can replace what init() opened. An
    // empty function as fill gives the library of a new vault, as whatShows() uses it.
    bool openWindow(const std::function<void(Vault&)>& fill) { return openLibraryWindow(f, window, fill); }
    // Turns file names into item IDs and sorts them. selected() sorts in the same way, so the two
    // lists compare equal whenever they hold the same IDs, whatever the order of selection.
    QStringList ids(const QStringList& names) const {
        QStringList result;
        for (const QString& name : names)
            result.append(f->idNamed(name));
        result.sort();
        return result;
    }
    QStringList selected() const {
        QStringList result(window->browser().state().selectedIDs.begin(),
                           window->browser().state().selectedIDs.end());
        result.sort();
        return result;
    }
    // Opens the Add menu, as a click does, so that its content is evaluated, and closes it again; the entries
    // as the menu shows them (an ampersand in a title is drawn as one).
    QStringList addMenuEntries() const {
        QMenu* menu = window->toolbar()->addMenu();
        // popup() returns at once, where exec() would block here until someone closed the menu.
        menu->popup(QPoint(0, 0));
        QStringList entries;
        // Hidden entries are left out and a separator is written as "-", so a single list
        // comparison covers which entries are offered, their order and their grouping.
        for (QAction* action : menu->actions())
            if (action->isVisible())
                entries.append(action->isSeparator() ? u"-"_s : action->iconText());
        menu->hide();
        return entries;
    }

private Q_SLOTS:
    // Counted texts read as the application shows them in English ("1 file", "2 files").
    void initTestCase() { Translations::install(); }

    // If the window cannot be opened, the check fails here and Qt Test skips the test function,
    // which would otherwise work on null pointers.
    void init() { QVERIFY(openWindow(BrowserFixture::sampleLibrary)); }
    void cleanup() {
        // The window goes first because it works on the model that the fixture holds. The answers
        // and the staging folder reset below are static, so they would carry over into the next
        // test.
        window.reset();
        f.reset();
        MessageBoxes::clearAnswer();
        FileDialogs::clearAnswers();
        ImportStaging::setParentFolderForTesting({});
    }

    void namesAndTexts() {
        QCOMPARE(button("toolbar-add")->toolTip(), u"Add files, photos, or a folder"_s);
        QCOMPARE(button("toolbar-add")->accessibleName(), u"Add"_s);
        QCOMPARE(SymbolIcons::symbolOf(button("toolbar-add")), u"plus"_s);
        QCOMPARE(button("toolbar-settings")->accessibleName(), u"Settings"_s);
        QCOMPARE(SymbolIcons::symbolOf(button("toolbar-settings")), u"gearshape"_s);
        QCOMPARE(button("toolbar-lock")->toolTip(), u"Lock the vault (Ctrl+L)"_s);
        QCOMPARE(SymbolIcons::symbolOf(button("toolbar-lock")), u"lock.fill"_s);
        QCOMPARE(button("toolbar-sort")->toolTip(), u"Sort items"_s);
        QCOMPARE(SymbolIcons::symbolOf(button("toolbar-sort")), u"arrow.up.arrow.down"_s);
        QCOMPARE(button("toolbar-select")->toolTip(), u"Select multiple items"_s);
        QCOMPARE(SymbolIcons::symbolOf(button("toolbar-select")), u"checkmark.circle"_s);
        QCOMPARE(button("toolbar-layout-grid")->accessibleName(), u"Grid"_s);
        QCOMPARE(button("toolbar-layout-list")->accessibleName(), u"List"_s);
        QCOMPARE(button("toolbar-layout-list")->toolTip(), u"Switch between grid and list"_s);
        QCOMPARE(SymbolIcons::symbolOf(button("toolbar-layout-grid")), u"square.grid.2x2"_s);
        QCOMPARE(SymbolIcons::symbolOf(button("toolbar-layout-list")), u"list.bullet"_s);
        // The search field of the first toolbar stays.
        QCOMPARE(window->searchField()->objectName(), u"library-search"_s);
        QCOMPARE(window->searchField()->placeholderText(), u"Search name, tag, or contents"_s);
    }

    // The rows pair a library with a filter. Opening the Trash does not change the set of
    // controls; what counts is whether the library has an item outside the Trash.
    void whatShows_data() {
        QTest::addColumn<QString>("library");
        QTest::addColumn<bool>("inTrash");
        QTest::addColumn<QStringList>("controls");
        const QStringList full{u"toolbar-layout"_s, u"toolbar-sort"_s,     u"toolbar-select"_s,
                               u"toolbar-add"_s,    u"toolbar-settings"_s, u"toolbar-lock"_s};
        const QStringList bare{u"toolbar-add"_s, u"toolbar-settings"_s, u"toolbar-lock"_s};
        QTest::newRow("items") << u"sample"_s << false << full;
        QTest::newRow("items, in the Trash") << u"sample"_s << true << full;
        QTest::newRow("new vault") << u"empty"_s << false << bare;
        QTest::newRow("everything in the Trash") << u"trashed"_s << false << bare;
        // The Trash is shown and has an item in it, yet layout, sort and select stay hidden,
        // because no live item is left.
        QTest::newRow("everything in the Trash, shown") << u"trashed"_s << true << bare;
    }
    void whatShows() {
        QFETCH(QString, library);
        QFETCH(bool, inTrash);
        QFETCH(QStringList, controls);
        // "sample" has no branch, since init() has already opened that library. The other two
        // names replace it.
        if (library == u"empty")
            QVERIFY(openWindow({}));
        else if (library == u"trashed")
            QVERIFY(openWindow(
                [](Vault& vault) { vault.trashItems({BrowserFixture::addItem(vault, u"gone.txt"_s)}); }));
        if (inTrash)
            window->browser().setFilter(LibraryFilter::of(LibraryFilter::Kind::trash));
        QCOMPARE(shown(), controls);

        // Busy adds the indicator in front, and only while busy.
        f->model->beginBusy();
        // The whole list is compared, so the row also proves that being busy hides none of the
        // other controls.
        QCOMPARE(shown(), QStringList{u"toolbar-busy"_s} + controls);
        f->model->endBusy();
        QCOMPARE(shown(), controls);
    }

    // Selection mode stays on while the library has no live item; its controls come back with one.
    void selectionModeOutlivesAnEmptyLibrary() {
        // A single item is enough: moving it to the Trash takes the library from one live item to
        // none, and putting it back reverses that.
        QVERIFY(openWindow([](Vault& vault) { BrowserFixture::addItem(vault, u"only.txt"_s); }));
        button("toolbar-select")->click();
        const QStringList selecting{u"toolbar-select-all"_s, u"toolbar-move-to"_s, u"toolbar-trash"_s,
                                    u"toolbar-done"_s};
        // Layout and sort take places 0 and 1, so the four selection controls are at 2 to 5, which
        // is what mid(2, 4) cuts out.
        QCOMPARE(shown().mid(2, 4), selecting);
        QVERIFY(BrowserFixture::finished(f->model->moveToTrash({*f->itemNamed(u"only.txt"_s)})));
        // All four selection controls are gone, Done included, although the mode itself is still
        // on, as the next line checks.
        QCOMPARE(shown(), QStringList({u"toolbar-add"_s, u"toolbar-settings"_s, u"toolbar-lock"_s}));
        QVERIFY(window->browser().state().selectionMode);
        // itemNamed() still finds the file while it is in the Trash, which is how it can be handed
        // to putBackItems().
        QVERIFY(BrowserFixture::finished(f->model->putBackItems({*f->itemNamed(u"only.txt"_s)})));
        QCOMPARE(shown().mid(2, 4), selecting);
    }

    void enteringAndLeavingSelectionMode() {
        LibraryBrowser& browser = window->browser();
        button("toolbar-select")->click();
        QVERIFY(browser.state().selectionMode);
        QVERIFY(!button("toolbar-select")->isVisible());
        // With nothing selected the button stays visible, shows a count of 0 and is disabled, as
        // is Move to…. Select All and Done do not depend on a selection.
        QCOMPARE(button("toolbar-trash")->text(), u"Trash (0)"_s);
        QVERIFY(!button("toolbar-trash")->isEnabled());
        QVERIFY(!button("toolbar-move-to")->isEnabled());
        QVERIFY(button("toolbar-select-all")->isEnabled());
        QVERIFY(button("toolbar-done")->isEnabled());

        // One selected item is enough to raise the count to 1 and enable both actions.
        browser.toggleSelected(f->idNamed(u"clip.mov"_s));
        QCOMPARE(button("toolbar-trash")->text(), u"Trash (1)"_s);
        QVERIFY(button("toolbar-trash")->isEnabled());
        QVERIFY(button("toolbar-move-to")->isEnabled());

        button("toolbar-done")->click();
        QVERIFY(!browser.state().selectionMode);
        // Done also clears the selection, so clip.mov is not still selected when the mode is
        // entered again.
        QVERIFY(browser.state().selectedIDs.isEmpty());
        QVERIFY(button("toolbar-select")->isVisible());
        QVERIFY(!button("toolbar-done")->isVisible());
    }

    // A filter that shows only folders leaves nothing to select.
    void selectAllNeedsVisibleItems() {
        QVERIFY(openWindow(addNestedOnlyFolder));
        LibraryBrowser& browser = window->browser();
        browser.setFilter(LibraryFilter::folder(f->idNamed(u"Outer"_s)));
        button("toolbar-select")->click();
        // The one list entry is the folder Inner. This shows that Select All is disabled because
        // there are no items, not because the view is empty.
        QCOMPARE(browser.lists().size(), 1);
        QVERIFY(!button("toolbar-select-all")->isEnabled());
        QVERIFY(!button("toolbar-move-to")->isEnabled());
        QVERIFY(!button("toolbar-trash")->isEnabled());
        // Only the filter changes here. Selection mode stays on, and the button follows the items
        // that Home brings into view.
        browser.setFilter(LibraryFilter::home());
        QVERIFY(button("toolbar-select-all")->isEnabled());
    }

    // Select All takes exactly the matches; the Trash count then counts them also once they are hidden.
    void selectAllWithASearch() {
        LibraryBrowser& browser = window->browser();
        button("toolbar-select")->click();
        // clip.mov does not match "tax". It is selected beforehand to show that Select All
        // replaces the selection: the count below is 3, not 4.
        browser.toggleSelected(f->idNamed(u"clip.mov"_s));
        window->searchField()->setText(u"tax"_s);
        button("toolbar-select-all")->click();
        // Only "2024 taxes.txt" has the search text in its name. The other two are found by
        // something other than their names, so the row also covers matches the name does not show.
        QCOMPARE(selected(), ids({u"report.pdf"_s, u"Holiday.jpg"_s, u"2024 taxes.txt"_s}));
        QCOMPARE(button("toolbar-trash")->text(), u"Trash (3)"_s);
        window->searchField()->clear();
        // Clearing the search brings the remaining files back into view, but the selection is left
        // as it was and the count stays at 3.
        QCOMPARE(button("toolbar-trash")->text(), u"Trash (3)"_s);

        // Trash (3) asks about the three, and a cancel keeps them selected.
        MessageBoxes::setNextAnswer(false);
        button("toolbar-trash")->click();
        // The question comes up on a later turn of the event loop, so both checks poll. Waiting
        // for confirmingBulkDelete to fall makes sure that the cancel has been handled before the
        // selection is read.
        QTRY_COMPARE(MessageBoxes::lastQuestion(), u"Move 3 selected files to the Trash?"_s);
        QTRY_VERIFY(!browser.state().confirmingBulkDelete);
        QCOMPARE(selected().size(), 3);
        QVERIFY(browser.state().selectionMode);
    }

    // Ctrl+A exists only in selection mode; a focused search field keeps its own.
    void selectAllKey() {
        LibraryBrowser& browser = window->browser();
        window->grid()->setFocus();
        QTest::keyClick(window->grid(), Qt::Key_A, Qt::ControlModifier);
        // Nothing is expected to happen, so there is no change to wait for. The fixed wait has to
        // be longer than the moment for which a key holds its button down, or a wrong selection
        // would be missed.
        QTest::qWait(300);
        QVERIFY(browser.state().selectedIDs.isEmpty());
        button("toolbar-select")->click();
        // The lookup also runs the pending layout. The shortcut belongs to the button and does not
        // fire while the button is hidden, so this has to come before the key press.
        QVERIFY(button("toolbar-select-all")->isVisible());
        QTest::keyClick(window->grid(), Qt::Key_A, Qt::ControlModifier);
        // A button's key presses it visibly, for a moment.
        QTRY_COMPARE(browser.state().selectedIDs.size(), browser.lists().visibleItems().size());
        // Turning the mode off and on again empties the selection, so the last part starts from
        // nothing selected.
        browser.setSelectionMode(false);
        browser.setSelectionMode(true);
        QLineEdit* search = window->searchField();
        // The text gives Ctrl+A something to select in the field. It also matches clip.mov, so a
        // key press that wrongly reached the toolbar would select an item and fail the check
        // below.
        search->setText(u"clip"_s);
        search->setFocus();
        QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
        QTest::qWait(300);
        QVERIFY(browser.state().selectedIDs.isEmpty());
        QCOMPARE(search->selectedText(), u"clip"_s);
    }

    void moveTo() {
        LibraryBrowser& browser = window->browser();
        button("toolbar-select")->click();
        for (const QString& name : {u"mystery.xyz"_s, u"report.pdf"_s, u"clip.mov"_s})
            browser.toggleSelected(f->idNamed(name));
        button("toolbar-move-to")->click();
        // In the library's order (newest first), whatever order they were selected in.
        QStringList moving;
        for (const VaultItem& item : browser.state().movingItems)
            moving.append(item.originalName);
        // Selected as mystery, report, clip, but listed as mystery, clip, report: the sheet takes
        // its order from the library, not from the clicks.
        QCOMPARE(moving, QStringList({u"mystery.xyz"_s, u"clip.mov"_s, u"report.pdf"_s}));
        browser.endSelectionMode();

        // Select All in the Trash names no live item: no sheet.
        browser.setFilter(LibraryFilter::of(LibraryFilter::Kind::trash));
        browser.setSelectionMode(true);
        button("toolbar-select-all")->click();
        QCOMPARE(selected(), ids({u"old draft.txt"_s}));
        // The button looks only at whether something is selected, so it is enabled here too. The
        // trashed item is left out when the items to move are gathered, so movingItems stays
        // empty.
        QVERIFY(button("toolbar-move-to")->isEnabled());
        button("toolbar-move-to")->click();
        QVERIFY(browser.state().movingItems.isEmpty());
    }

    void layoutAndSort() {
        VaultViewModel& model = *f->model;
        QVERIFY(button("toolbar-layout-grid")->isChecked());
        // The choice is tested in both directions: a click changes the model, and a change in the
        // model moves the checked state of the buttons.
        button("toolbar-layout-list")->click();
        QCOMPARE(model.layout(), BrowseLayout(BrowseLayout::list));
        QVERIFY(button("toolbar-layout-list")->isChecked());
        model.setLayout(BrowseLayout::grid);
        QVERIFY(button("toolbar-layout-grid")->isChecked());

        QMenu* menu = window->toolbar()->sortMenu();
        QStringList entries;
        QAction* checked = nullptr;
        // The heading "Sort by" is an action of the menu as well, so the choices begin at index 1:
        // 1 is date added, 2 is name and 3 is size.
        for (QAction* action : menu->actions()) {
            entries.append(action->text());
            if (action->isChecked())
                checked = action;
        }
        QCOMPARE(entries,
                 QStringList({u"Sort by"_s, u"Date added (newest)"_s, u"Name (A–Z)"_s, u"Size (largest)"_s}));
        QCOMPARE(checked->text(), u"Date added (newest)"_s);

        // The entry already chosen changes nothing and writes nothing.
        f->idle();
        // Read only after idle(), because a write from the layout changes above could otherwise
        // land between the two readings and look like one caused by the sort entry.
        const QByteArray stored = f->fixture.storedConfigurationFile();
        QSignalSpy sorted(&model, &VaultViewModel::sortOrderChanged);
        checked->trigger();
        f->idle();
        QCOMPARE(sorted.size(), 0);
        // The stored file is compared byte for byte, so even a rewrite with the same settings
        // would show if it changed the file's content.
        QCOMPARE(f->fixture.storedConfigurationFile(), stored);

        // Index 2 is "Name (A–Z)". The model changes at once, while the stored configuration
        // follows later, which is why only that check polls.
        menu->actions().at(2)->trigger();
        QCOMPARE(model.sortOrder(), VaultViewModel::SortOrder::nameAZ);
        QTRY_COMPARE(f->fixture.storedConfiguration().listSortOrder, std::optional<QString>(u"nameAZ"_s));
        QVERIFY(menu->actions().at(2)->isChecked());
    }

    void addMenu() {
        const QStringList withoutCamera{u"Files or Folders…"_s, u"Photos & Videos…"_s, u"-"_s,
                                        u"New Folder"_s};
        QCOMPARE(addMenuEntries(), withoutCamera);
        // The device count is a function that is asked again when the menu opens. Take Photo…
        // therefore comes and goes with the camera, without a new window.
        window->browser().setVideoDeviceCount([] { return qsizetype(1); });
        QCOMPARE(addMenuEntries(), QStringList({u"Files or Folders…"_s, u"Photos & Videos…"_s,
                                                u"Take Photo…"_s, u"-"_s, u"New Folder"_s}));
        window->browser().setVideoDeviceCount([] { return qsizetype(0); });
        QCOMPARE(addMenuEntries(), withoutCamera);
        QCOMPARE(window->toolbar()->addEntry(u"Files or Folders…"_s)->shortcut(),
                 QKeySequence(Qt::CTRL | Qt::Key_I));

        // Held by a shared pointer, so the test can still read the counter after handing the panel
        // to the model. The count is checked without waiting because the request is made during
        // trigger().
        auto panel = std::make_shared<CountingImportPanel>();
        f->model->setImportPanel(panel);
        window->toolbar()->addEntry(u"Files or Folders…"_s)->trigger();
        QCOMPARE(panel->requests, 1);
    }

    // Each row names a filter in the form that filterNamed() reads, such as "tag:Tax" or
    // "folder:Work". Only a folder filter gives the new folder a parent.
    void newFolderFromTheAddMenu_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("inside");
        QTest::newRow("Home") << u"home"_s << false;
        QTest::newRow("a tag") << u"tag:Tax"_s << false;
        QTest::newRow("photos") << u"photos"_s << false;
        QTest::newRow("the Trash") << u"trash"_s << false;
        QTest::newRow("a folder") << u"folder:Work"_s << true;
    }
    void newFolderFromTheAddMenu() {
        QFETCH(QString, shown);
        QFETCH(bool, inside);
        const QString work = f->idNamed(u"Work"_s);
        window->browser().setFilter(f->filterNamed(shown));
        window->toolbar()->addEntry(u"New Folder"_s)->trigger();
        // The menu entry creates no folder yet. It only records a request, and a parent of
        // std::nullopt in it means the top level.
        const std::optional<NewFolderRequest> request = window->browser().state().creatingFolderIn;
        QVERIFY(request);
        QCOMPARE(request->parent, inside ? std::optional<QString>(work) : std::nullopt);
    }

    // Picks land in the folder shown, and their staged copies go once imported.
    void photosAndVideos() {
        // A staging folder of its own lets the isEmpty() check at the end see only the copies made
        // by this test.
        QTemporaryDir staging;
        ImportStaging::setParentFolderForTesting(staging.path());
        const QString picture = f->fixture.scratch.filePath(u"Beach.jpg"_s);
        TestSupport::writeFile(picture, "\xFF\xD8 picked");
        window->browser().setFilter(LibraryFilter::folder(f->idNamed(u"Work"_s)));
        // Set before the trigger, so that the file dialog finds its answer waiting and never needs
        // a user.
        FileDialogs::setNextAnswers({picture});
        window->toolbar()->addEntry(u"Photos & Videos…"_s)->trigger();
        // The flag rises during trigger() and falls once the dialog has been answered, so the
        // first check must not poll and the second has to.
        QVERIFY(window->browser().state().showPhotoPicker);
        QTRY_VERIFY(!window->browser().state().showPhotoPicker);
        QTRY_VERIFY_WITH_TIMEOUT(f->itemNamed(u"Beach.jpg"_s).has_value(), 20000);
        QCOMPARE(f->itemNamed(u"Beach.jpg"_s)->folderID, std::optional<QString>(f->idNamed(u"Work"_s)));
        QTRY_VERIFY(QDir(*ImportStaging::folder()).isEmpty());
        // Only the staged copy is removed after the import; the user's own picture stays where it
        // was.
        QVERIFY(QFile::exists(picture));
    }

    void takePhoto() {
        QTemporaryDir staging;
        ImportStaging::setParentFolderForTesting(staging.path());
        window->toolbarSheets()->setCameraBackend([] { return new OneCamera; });
        window->browser().setVideoDeviceCount([] { return qsizetype(1); });
        // Opening the menu evaluates its entries with the device count just set, so that the Take
        // Photo… entry is there to be triggered.
        QCOMPARE(addMenuEntries().count(u"Take Photo…"_s), 1);
        window->toolbar()->addEntry(u"Take Photo…"_s)->trigger();
        CameraCapture* camera = nullptr;
        // The assignment inside the condition is repeated at each poll, since the sheet is created
        // only after the trigger and findChild() gives null until then.
        QTRY_VERIFY((camera = window->findChild<CameraCapture*>()) && camera->isVisible());
        // The button waits for the backend's answer to configure(), which OneCamera sends on a
        // later turn.
        QTRY_VERIFY(camera->takePhotoButton()->isEnabled());
        // The sheet is deleted once the photograph is taken, which leaves camera dangling. The
        // QPointer turns null at that moment and can be polled.
        QPointer<CameraCapture> sheet(camera);
        camera->takePhoto();
        QTRY_VERIFY(!sheet);
        QVERIFY(!window->browser().state().showCamera);
        // The full name of the photograph is not known in advance, so it is recognised by its
        // beginning and its ending.
        const auto photo = [&] {
            for (const VaultItem& item : f->model->items())
                if (item.originalName.startsWith(u"Photo "_s) && item.originalName.endsWith(u".jpg"_s))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(photo(), 20000);
        QTRY_VERIFY(QDir(*ImportStaging::folder()).isEmpty());
    }

    void settings() {
        button("toolbar-settings")->click();
        QVERIFY(window->browser().state().showSettings);
        SettingsView* settings = nullptr;
        QTRY_VERIFY((settings = window->findChild<SettingsView*>()) && settings->isVisible());
        // Rejecting the sheet deletes it, and this pointer turning null is the sign of that.
        // showSettings must be false again by then, or the second click would have nothing to
        // change.
        QPointer<SettingsView> open(settings);
        settings->reject();
        QTRY_VERIFY(!open);
        QVERIFY(!window->browser().state().showSettings);
        // And again.
        button("toolbar-settings")->click();
        QTRY_VERIFY(window->findChild<SettingsView*>());
    }

    // Picks whose copies arrive after the window has closed (a lock meanwhile) are not lost: they stay owed
    // to the folder that was shown, and the next unlock imports them there.
    void picksArrivingAfterTheWindowClosed() {
        QTemporaryDir staging;
        ImportStaging::setParentFolderForTesting(staging.path());
        const QString picture = f->fixture.scratch.filePath(u"Late.jpg"_s);
        TestSupport::writeFile(picture, "\xFF\xD8 picked");
        // Read while the vault is unlocked, because it is compared again after the lock.
        const QString work = f->idNamed(u"Work"_s);
        window->browser().setFilter(LibraryFilter::folder(work));
        // Every worker busy, so that the copy waits until the window is gone.
        QThreadPool* workers = QThreadPool::globalInstance();
        QSemaphore release;
        // Each task blocks in acquire() and holds one thread. With 8 threads, 8 tasks fill the
        // pool and the copy of the picture queues behind them until the semaphore is released.
        for (int i = 0; i < workers->maxThreadCount(); ++i)
            workers->start([&release] { release.acquire(); });
        FileDialogs::setNextAnswers({picture});
        window->toolbar()->addEntry(u"Photos & Videos…"_s)->trigger();
        // The picker closes as soon as it has its answer, while the copy is still waiting for a
        // free worker. That makes it possible to close the window in between.
        QTRY_VERIFY(!window->browser().state().showPhotoPicker);
        window.reset();
        f->model->lock();
        // One permit for each blocked task. waitForDone() then also covers the queued copy, which
        // runs only now, with the window gone and the vault locked.
        release.release(workers->maxThreadCount());
        QVERIFY(workers->waitForDone(20000));
        // The copy is finished, but it may be recorded as owed on a later turn of the event loop,
        // so the size is polled before first() is used.
        QTRY_COMPARE(ImportStaging::owed().size(), 1);
        QCOMPARE(ImportStaging::owed().first().destination, std::optional<QString>(work));

        // Unlocking is all that is done here: the owed import starts by itself and uses the stored
        // destination, as there is no window to give a folder.
        QVERIFY(f->fixture.unlock(*f->model));
        QTRY_VERIFY_WITH_TIMEOUT(f->itemNamed(u"Late.jpg"_s).has_value(), 20000);
        QCOMPARE(f->itemNamed(u"Late.jpg"_s)->folderID, std::optional<QString>(work));
        QTRY_VERIFY(QDir(*ImportStaging::folder()).isEmpty());
    }

    // Lock locks, and the window gives way to the unlock screen; the settings sheet goes with it.
    void lock() {
        // The window from init() is closed because MainWindow builds its own library window on the
        // same model through the function passed below.
        window.reset();
        ViewModelAccess access(*f->model);
        MainWindow main(access, {u"dovevar"_s},
                        [&](AccessModel&, QWidget* parent) { return new LibraryWindow(*f->model, parent); });
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QPointer<LibraryWindow> library;
        // The cast gives null while another screen is showing, so polling it waits until the
        // library is the current screen.
        QTRY_VERIFY((library = qobject_cast<LibraryWindow*>(main.rootView()->currentScreen())));
        library->toolbar()->findChild<QToolButton*>(u"toolbar-settings"_s)->click();
        QPointer<SettingsView> settings;
        QTRY_VERIFY((settings = library->findChild<SettingsView*>()));
        auto* lock = library->toolbar()->findChild<QToolButton*>(u"toolbar-lock"_s);
        QTest::mouseClick(lock, Qt::LeftButton);
        // Checked without waiting: the model is locked by the time the click returns. Only the
        // change of screens takes further turns of the event loop.
        QCOMPARE(f->model->phase(), VaultViewModel::Phase::locked);
        QTRY_VERIFY(!library);
        // The sheet was found among the window's children, and a child is destroyed with its
        // parent, so no polling is needed once library is null.
        QVERIFY(!settings);
        QTRY_VERIFY(qobject_cast<UnlockView*>(main.rootView()->currentScreen()));
    }

private:
    // Declared before window on purpose of order: members are destroyed in reverse, so the window
    // goes before the model it uses, as in cleanup().
    std::unique_ptr<BrowserFixture> f;
    std::unique_ptr<LibraryWindow> window;
};

QTEST_MAIN(TestBrowserToolbar)
#include "tst_browsertoolbar.moc"
