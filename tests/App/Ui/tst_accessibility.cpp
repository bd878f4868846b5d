// Every screen as assistive technologies find it, through Qt's accessibility interface on real widgets:
// where the keyboard is when each screen or sheet shows, the grid's focused and selected tiles as the cursor
// and the selection move, what each tile is read as, and the names of the library's controls and menus.

#include "BrowserFixture.h"
#include "ChangePassphraseSheet.h"
#include "ContentArea.h"
#include "ExportBackupSheet.h"
#include "FakeAccessModel.h"
#include "LibraryGridView.h"
#include "LibraryListView.h"
#include "LibrarySidebar.h"
#include "LibraryToolbar.h"
#include "LibraryWindowFixture.h"
#include "MainWindow.h"
#include "RecoveryKeySheet.h"
#include "RestoreBackupSheet.h"
#include "Translations.h"

#include <QAccessible>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// What the window reports its keyboard focus to be: the widget's object name, or else its accessible name.
QString focusedIn(QWidget* window) {
    QAccessibleInterface* focus = accessible(window)->focusChild();
    if (!focus)
        return {};
    const QString name = focus->object() ? focus->object()->objectName() : QString();
    return name.isEmpty() ? focus->text(QAccessible::Name) : name;
}

bool focusedState(const QAccessible::State& state) {
    return state.focused;
}
bool selectedState(const QAccessible::State& state) {
    return state.selected;
}

// The tiles of the grid (or rows of the list) that report a state, sorted by what they are read as.
QStringList cellsWith(QAbstractItemView* view, bool (*has)(const QAccessible::State&)) {
    QAccessibleInterface* table = accessible(view);
    QStringList names;
    for (int i = 0; i < table->childCount(); ++i) {
        QAccessibleInterface* cell = table->child(i);
        if (cell && has(cell->state()))
            names.append(cell->text(QAccessible::Name));
    }
    names.sort();
    return names;
}

// What a view's cells are read as, row by row, sorted.
QStringList cellNames(QAbstractItemView* view) {
    QAccessibleTableInterface* table = accessible(view)->tableInterface();
    QStringList names;
    for (int row = 0; row < table->rowCount(); ++row)
        names.append(table->cellAt(row, 0)->text(QAccessible::Name));
    names.sort();
    return names;
}

QStringList childNames(QAccessibleInterface* parent) {
    QStringList names;
    for (int i = 0; i < parent->childCount(); ++i)
        names.append(parent->child(i)->text(QAccessible::Name));
    return names;
}

// Two folders, one holding a file, a loose file of no known kind and a loose text; in the Trash a folder
// with two files.
void readableLibrary(Vault& vault) {
    const VaultFolder box = vault.createFolder(u"Box"_s);
    vault.createFolder(u"Empty"_s);
    BrowserFixture::addItem(vault, u"inside.txt"_s, box.id);
    BrowserFixture::addItem(vault, u"mystery.xyz"_s, {}, {}, u"org.example.unknown"_s);
    BrowserFixture::addItem(vault, u"loose.txt"_s);
    const VaultFolder scrap = vault.createFolder(u"Scrap"_s);
    BrowserFixture::addItem(vault, u"a.txt"_s, scrap.id);
    BrowserFixture::addItem(vault, u"b.txt"_s, scrap.id);
    vault.trashFolder(scrap);
}

enum class Screen {
    setUp,
    lock,
    calculator,
    restoreSheet,
    exportSheet,
    changePassphrase,
    recoveryKey,
    library
};

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Sizes and counts read as the application shows them in English ("23 bytes").
    void initTestCase() { Translations::install(); }

    void cleanup() {
        window.reset();
        f.reset();
    }

    void focusWhenEachScreenShows_data() {
        QTest::addColumn<int>("screen");
        QTest::addColumn<QString>("focus");
        QTest::newRow("set-up") << int(Screen::setUp) << u"onboard-pass"_s;
        QTest::newRow("lock screen") << int(Screen::lock) << u"unlock-pass"_s;
        QTest::newRow("calculator") << int(Screen::calculator) << u"calc-display"_s;
        QTest::newRow("restore sheet") << int(Screen::restoreSheet) << u"Backup passphrase"_s;
        QTest::newRow("export sheet") << int(Screen::exportSheet) << u"Backup passphrase (min 8)"_s;
        QTest::newRow("change passphrase") << int(Screen::changePassphrase) << u"change-current"_s;
        // No field: the first way to keep the key.
        QTest::newRow("recovery key") << int(Screen::recoveryKey) << u"Copy"_s;
        QTest::newRow("library") << int(Screen::library) << u"library-grid"_s;
    }

    void focusWhenEachScreenShows() {
        QFETCH(int, screen);
        QFETCH(QString, focus);
        FakeAccessModel access;
        ModelFixture fixture;
        std::unique_ptr<VaultViewModel> model = fixture.makeModel();
        std::unique_ptr<QWidget> shown;
        switch (Screen(screen)) {
        case Screen::setUp:
        case Screen::lock:
        case Screen::calculator:
            access.phaseValue =
                Screen(screen) == Screen::setUp ? AccessModel::Phase::needsSetup : AccessModel::Phase::locked;
            access.showsCalculatorDecoyValue = Screen(screen) == Screen::calculator;
            shown = std::make_unique<MainWindow>(access, QStringList{u"dovevar"_s});
            break;
        case Screen::restoreSheet:
            shown = std::make_unique<RestoreBackupSheet>(access, nullptr);
            break;
        case Screen::exportSheet:
            shown = std::make_unique<ExportBackupSheet>(access, nullptr);
            break;
        case Screen::changePassphrase:
            shown = std::make_unique<ChangePassphraseSheet>(*model, nullptr);
            shown->setAttribute(Qt::WA_DeleteOnClose, false);
            break;
        case Screen::recoveryKey:
            shown = std::make_unique<RecoveryKeySheet>(
                RecoveryKeyPresentation::make(
                    RecoveryKey::parse(u"0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ"_s),
                    RecoveryKeyPresentation::Reason::created),
                [] {}, nullptr);
            break;
        case Screen::library:
            QVERIFY(openLibraryWindow(f, window, readableLibrary));
            QTRY_COMPARE(focusedIn(window.get()), focus);
            return;
        }
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
        QTRY_COMPARE(focusedIn(shown.get()), focus);
    }

    void gridReportsTheCursorAndTheSelection() {
        QVERIFY(openLibraryWindow(f, window, readableLibrary));
        LibraryBrowser& browser = window->browser();
        LibraryGridView* grid = window->grid();
        QTRY_VERIFY(grid->hasFocus());
        // No cursor, no focused tile.
        QCOMPARE(cellsWith(grid, focusedState), QStringList());

        QTest::keyClick(grid, Qt::Key_Right);
        QCOMPARE(cellsWith(grid, focusedState), QStringList{u"Folder Box, 1 item"_s});
        QTest::keyClick(grid, Qt::Key_M);
        const QString mystery = u"mystery.xyz, file, 23 bytes"_s;
        QCOMPARE(cellsWith(grid, focusedState), QStringList{mystery});
        QAccessibleInterface* focus = accessible(grid)->focusChild();
        QVERIFY(focus);
        QCOMPARE(focus->text(QAccessible::Name), mystery);

        // Space in selection mode selects the cursor's item, and only that.
        browser.setSelectionMode(true);
        QTest::keyClick(grid, Qt::Key_Space);
        QCOMPARE(cellsWith(grid, selectedState), QStringList{mystery});
        QCOMPARE(accessible(grid)->tableInterface()->selectedCellCount(), 1);
        // Select All selects the items, never the folders; leaving selection mode selects nothing.
        browser.selectAllVisibleItems();
        QCOMPARE(cellsWith(grid, selectedState),
                 (QStringList{u"loose.txt, plain text document, 21 bytes"_s, mystery}));
        browser.endSelectionMode();
        QCOMPARE(cellsWith(grid, selectedState), QStringList());
        // The cursor stays where it was through all of it, also when the lists are made again.
        QCOMPARE(cellsWith(grid, focusedState), QStringList{mystery});
        // (Without an accessibility bridge, as here, the views announce no new lists and the interface keeps
        // its old cells: the view's current tile is what a bridge would be told.)
        browser.setFilter(LibraryFilter::of(LibraryFilter::Kind::all));
        QCOMPARE(grid->currentIndex().data(Qt::AccessibleTextRole).toString(), mystery);
    }

    void tilesReadAsTheirRows_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("home") << u"home"_s
                              << QStringList{u"Folder Box, 1 item"_s, u"Folder Empty, 0 items"_s,
                                             u"loose.txt, plain text document, 21 bytes"_s,
                                             u"mystery.xyz, file, 23 bytes"_s};
        // A folder in the Trash counts the files it took with it.
        QTest::newRow("trash") << u"trash"_s
                               << QStringList{u"Folder Scrap, 2 items"_s,
                                              u"a.txt, plain text document, 17 bytes"_s,
                                              u"b.txt, plain text document, 17 bytes"_s};
    }

    void tilesReadAsTheirRows() {
        QFETCH(QString, place);
        QFETCH(QStringList, texts);
        QVERIFY(openLibraryWindow(f, window, readableLibrary));
        window->browser().setFilter(f->filterNamed(place));
        QCOMPARE(cellNames(window->grid()), texts);
        // The list reads each row as the grid reads its tile.
        window->browser().model().setLayout(BrowseLayout::list);
        QTRY_VERIFY(window->contentArea()->list()->isVisible());
        QCOMPARE(cellNames(window->contentArea()->list()), texts);
    }

    void controlsAndMenusHaveNames() {
        QVERIFY(openLibraryWindow(f, window, readableLibrary));
        QLineEdit* search = window->searchField();
        QCOMPARE(accessible(search)->text(QAccessible::Name), u"Search"_s);
        const auto clear = search->findChildren<QToolButton*>();
        QCOMPARE(clear.size(), 1);
        QCOMPARE(accessible(clear.first())->text(QAccessible::Name), u"Clear search"_s);
        QCOMPARE(accessible(window->sidebar()->findChild<QListView*>(u"library-sidebar-list"_s))
                     ->text(QAccessible::Name),
                 u"Sidebar"_s);
        QCOMPARE(accessible(window->grid())->text(QAccessible::Name), u"Library contents"_s);

        // The toolbar's menu buttons are reached by Tab and read with their menus.
        LibraryToolbar* toolbar = window->toolbar();
        QSet<QWidget*> reachable;
        for (QWidget* w = window->grid()->nextInFocusChain(); w != window->grid(); w = w->nextInFocusChain())
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                reachable.insert(w);
        for (const QString& name : {u"toolbar-add"_s, u"toolbar-sort"_s}) {
            auto* button = toolbar->findChild<QToolButton*>(name);
            QVERIFY2(reachable.contains(button), qPrintable(name));
            QCOMPARE(accessible(button)->role(), QAccessible::ButtonMenu);
        }
        QCOMPARE(
            accessible(toolbar->findChild<QToolButton*>(u"toolbar-sort"_s))->text(QAccessible::Description),
            u"Date added (newest)"_s);
        QAccessibleInterface* add = accessible(toolbar->addMenu());
        QCOMPARE(add->text(QAccessible::Name), u"Add"_s);
        QVERIFY(childNames(add).contains(u"Photos & Videos…"_s));
        QCOMPARE(toolbar->addEntry(u"Photos & Videos…"_s)->iconText(), u"Photos & Videos…"_s);
        QAccessibleInterface* sort = accessible(toolbar->sortMenu());
        QCOMPARE(sort->text(QAccessible::Name), u"Sort"_s);
        for (const QString& order : {u"Date added (newest)"_s, u"Name (A–Z)"_s, u"Size (largest)"_s})
            QVERIFY2(childNames(sort).contains(order), qPrintable(order));
    }

private:
    std::unique_ptr<BrowserFixture> f;
    std::unique_ptr<LibraryWindow> window;
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
