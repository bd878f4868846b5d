// The keyboard acts on what it is on: the Menu key and Shift+F10 open the menu of the keyboard cursor's
// entry (not the one under the mouse pointer), Return presses the focused link, choice or button rather than
// the screen's default button, and the passphrase field's eye button is on the Tab path.

#include "ActionButton.h"
#include "CantGetInSheet.h"
#include "ChoiceRow.h"
#include "ContentArea.h"
#include "FakeAccessModel.h"
#include "LibraryGridView.h"
#include "LibraryListView.h"
#include "LibrarySidebar.h"
#include "LibraryWindowFixture.h"
#include "OnboardingView.h"
#include "PassphraseField.h"
#include "RecoveryKeySheet.h"
#include "UnlockView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The first two are key presses sent to the view itself, the last two are context menu events sent
// to its viewport. The data rows carry the value as an int.
enum class Request { menuKey, shiftF10, keyboardEvent, mouse };

// The menu shown now; it is closed after `use` has looked at it.
QMenu* shownMenu() {
    // The cast gives null when no popup is open or the popup is not a menu, so callers can poll
    // this. Nothing is closed here; cleanup() does that.
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Searches the menu's own entries, not its submenus. iconText() leaves out the & of a mnemonic, so
// titles are given without it. The result is null when nothing matches.
QAction* entry(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions())
        if (action->iconText() == title)
            return action;
    return nullptr;
}

// Asks `view` for a context menu the way a user would; the mouse pointer rests on `under`.
void request(QAbstractItemView* view, Request how, const QModelIndex& under) {
    // The point is in viewport coordinates, as the events below need. The two key presses carry no
    // position and ignore it.
    const QPoint at = view->visualRect(under).center();
    switch (how) {
    case Request::menuKey:
        QTest::keyClick(view, Qt::Key_Menu);
        break;
    case Request::shiftF10:
        QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
        break;
    case Request::keyboardEvent:
    case Request::mouse: {
        // What the desktop sends: a keyboard request at the pointer, or the pointer's own.
        QContextMenuEvent event(how == Request::mouse ? QContextMenuEvent::Mouse
                                                      : QContextMenuEvent::Keyboard,
                                at, view->viewport()->mapToGlobal(at));
        // sendEvent delivers the event before it returns, so the event can live on the stack.
        QApplication::sendEvent(view->viewport(), &event);
        break;
    }
    }
}

// The button or choice row of `parent` that reads `title`.
template <typename Control>
Control* titled(const QWidget& parent, const QString& title) {
    // Searches all descendants, hidden ones included, and takes the first match, so a title should
    // be unique within the parent.
    for (auto* control : parent.findChildren<Control*>())
        if (control->accessibleName() == title || control->text() == title)
            return control;
    return nullptr;
}

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this after every test function and data row, also after a failed one, so a menu
    // left open cannot reach the next row.
    void cleanup() {
        if (QMenu* menu = shownMenu())
            menu->close();
        // The window goes before the fixture whose model it shows.
        window.reset();
        f.reset();
        // The recovery key copied by returnPressesTheFocusedButton() must not stay on the
        // clipboard for later tests.
        QApplication::clipboard()->clear();
    }

    // Two layouts times four ways of asking make eight rows. The last column names the entry whose
    // renaming must start: the cursor's for the keyboard, the pointer's for the mouse.
    void menuOpensForTheCursor_data() {
        QTest::addColumn<bool>("list");
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("renamed");
        for (const bool list : {false, true}) {
            const char* layout = list ? "list" : "grid";
            QTest::addRow("%s, Menu key", layout) << list << int(Request::menuKey) << u"clip.mov"_s;
            QTest::addRow("%s, Shift+F10", layout) << list << int(Request::shiftF10) << u"clip.mov"_s;
            QTest::addRow("%s, keyboard request at the pointer", layout)
                << list << int(Request::keyboardEvent) << u"clip.mov"_s;
            // A right-click is for the entry under the pointer, the first one.
            QTest::addRow("%s, mouse", layout) << list << int(Request::mouse) << u"Old"_s;
        }
    }

    void menuOpensForTheCursor() {
        QFETCH(bool, list);
        QFETCH(int, how);
        QFETCH(QString, renamed);
        QVERIFY(openLibraryWindow(f, window, BrowserFixture::sampleLibrary));
        LibraryBrowser& browser = window->browser();
        if (list)
            f->model->setLayout(BrowseLayout::list);
        // The casts give both branches a common type, so the rest of the test is the same for list
        // and grid.
        QAbstractItemView* view = list ? static_cast<QAbstractItemView*>(window->contentArea()->list())
                                       : static_cast<QAbstractItemView*>(window->grid());
        QTRY_VERIFY(view->isVisible());
        view->setFocus();
        browser.setCursor(f->idNamed(u"clip.mov"_s));
        // The pointer is placed on row 0, so the cursor's entry must be in another row. Otherwise
        // both targets would be the same and the test could not tell them apart.
        QVERIFY(f->rowNamed(u"clip.mov"_s) > 0);
        request(view, Request(how), view->model()->index(0, 0));
        QTRY_VERIFY(shownMenu());
        entry(shownMenu(), u"Rename…"_s)->trigger();
        const BrowserState& state = browser.state();
        // The state records an item or a folder being renamed. If neither is set the name is
        // empty, which matches no row and fails the comparison.
        const QString renaming = state.renaming         ? state.renaming->originalName
                                 : state.renamingFolder ? state.renamingFolder->name
                                                        : QString();
        QCOMPARE(renaming, renamed);
    }

    void sidebarMenuKeyOpensTheCurrentRowsMenu() {
        QVERIFY(openLibraryWindow(f, window, BrowserFixture::sampleLibrary));
        window->browser().setFilter(f->filterNamed(u"folder:Work"_s));
        auto* sidebar = window->sidebar()->findChild<QListView*>(u"library-sidebar-list"_s);
        sidebar->setFocus();
        QTest::keyClick(sidebar, Qt::Key_Menu);
        QTRY_VERIFY(shownMenu());
        entry(shownMenu(), u"New Folder Inside"_s)->trigger();
        // This check has to come first, since the next line dereferences the value.
        QVERIFY(window->browser().state().creatingFolderIn);
        QCOMPARE(window->browser().state().creatingFolderIn->parent, std::optional(f->idNamed(u"Work"_s)));
    }

    // Return on a focused link opens what the link opens, and does not submit the screen.
    void returnPressesTheFocusedLink() {
        // Declared before the views that use it, so it is destroyed after them.
        FakeAccessModel model;
        UnlockView unlock(model);
        unlock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&unlock));
        // With text in the field, a Return that reached the screen instead of the link would have
        // something to submit. That gives the empty unlockCalls below its meaning.
        unlock.findChild<QLineEdit*>(u"unlock-pass"_s)->setText(u"typed"_s);
        auto* cantGetIn = unlock.findChild<ActionButton*>(u"unlock-destroy"_s);
        cantGetIn->setFocus(Qt::TabFocusReason);
        QTest::keyClick(cantGetIn, Qt::Key_Return);
        QTRY_VERIFY(unlock.cantGetInSheet());
        QVERIFY(model.unlockCalls.isEmpty());

        // The phase is changed before the second view is built on the same model.
        model.phaseValue = AccessModel::Phase::needsSetup;
        OnboardingView setUp(model);
        setUp.show();
        QVERIFY(QTest::qWaitForWindowExposed(&setUp));
        auto* restore = titled<ActionButton>(setUp, u"Restore from a backup…"_s);
        QVERIFY(restore);
        restore->setFocus(Qt::TabFocusReason);
        // The keypad's Enter is a different key code from Return, so this half covers the other
        // key.
        QTest::keyClick(restore, Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_VERIFY(setUp.restoreSheet());
        QVERIFY(model.createCalls.isEmpty());
    }

    void returnRunsTheFocusedChoice() {
        int recoveryKey = 0;
        int backup = 0;
        // The first two callbacks count their calls. Checking both counters shows that the focused
        // choice ran and the other one did not.
        CantGetInSheet sheet([&] { ++recoveryKey; }, [&] { ++backup; }, [] {}, nullptr);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto* choice = titled<ChoiceRow>(sheet, u"Restore from an encrypted backup…"_s);
        QVERIFY(choice);
        choice->setFocus(Qt::TabFocusReason);
        QTest::keyClick(choice, Qt::Key_Return);
        QTRY_COMPARE(backup, 1);
        QCOMPARE(recoveryKey, 0);
    }

    // In the recovery-key sheet Return presses a focused Copy, not Done.
    void returnPressesTheFocusedButton() {
        int acknowledged = 0;
        RecoveryKeySheet sheet(
            RecoveryKeyPresentation::make(RecoveryKey::parse(u"0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ"_s),
                                          RecoveryKeyPresentation::Reason::created),
            [&] { ++acknowledged; }, nullptr);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // The box is ticked first so that Done is available; no acknowledgement after the first
        // Return then shows that the key went to Copy.
        sheet.findChild<QCheckBox*>(u"recovery-key-saved-toggle"_s)->setChecked(true);
        auto* copy = titled<ActionButton>(sheet, u"Copy"_s);
        QVERIFY(copy);
        copy->setFocus(Qt::TabFocusReason);
        QTest::keyClick(copy, Qt::Key_Return);
        // The button found earlier is kept in a pointer because its text is no longer "Copy" by
        // now.
        QCOMPARE(copy->text(), u"Copied"_s);
        QCOMPARE(QApplication::clipboard()->text(), u"0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ"_s);
        QCOMPARE(acknowledged, 0);
        // Elsewhere Return is still Done's.
        auto* done = sheet.findChild<ActionButton*>(u"recovery-key-done"_s);
        sheet.findChild<QCheckBox*>(u"recovery-key-saved-toggle"_s)->setFocus(Qt::TabFocusReason);
        // The count was still 0 just before, so the 1 expected below can only come from this key
        // press.
        QTest::keyClick(sheet.focusWidget(), Qt::Key_Return);
        QVERIFY(done->isEnabled());
        QCOMPARE(acknowledged, 1);
    }

    void tabReachesTheEyeButton() {
        PassphraseField field(u"Passphrase"_s, u"field"_s);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        // The test never sets the focus itself: the field has to take it once shown, and this
        // waits for that.
        QTRY_VERIFY(field.entry()->hasFocus());
        field.entry()->setText(u"secret"_s);
        QTest::keyClick(field.entry(), Qt::Key_Tab);
        QVERIFY(field.revealButton()->hasFocus());
        // Return reveals the text and the Space below hides it again, so both keys must work as a
        // toggle. The final comparison makes sure that neither key changed the text.
        QTest::keyClick(field.revealButton(), Qt::Key_Return);
        QVERIFY(field.isRevealed());
        QTest::keyClick(field.revealButton(), Qt::Key_Space);
        QVERIFY(!field.isRevealed());
        QCOMPARE(field.text(), u"secret"_s);
    }

private:
    // Members are destroyed in reverse order, so declaring the fixture first keeps it alive until
    // the window is gone, the same order as in cleanup().
    std::unique_ptr<BrowserFixture> f;
    std::unique_ptr<LibraryWindow> window;
};

QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
