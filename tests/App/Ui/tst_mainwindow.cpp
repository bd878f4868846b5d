// The window and its root view: sizes, menu commands that act only while unlocked (read as they are shown),
// one screen per phase with a cross-fade, the calculator that names no vault, the alerts, and the
// recovery-key sheet that only its own Done closes.

#include "ActionButton.h"
#include "CalculatorDecoyView.h"
#include "FakeAccessModel.h"
#include "MainWindow.h"
#include "MenuNotifications.h"
#include "OnboardingView.h"
#include "RecoveryKeySheet.h"
#include "TestSupport.h"
#include "UnlockView.h"
#include "UserDefaults.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QMenuBar>
#include <QLineEdit>
#include <QMessageBox>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// Every call parses the same literal key, so the sheet tests do not depend on a random one. The
// recovery-key test calls it twice to show that a sheet for the same key text still starts with
// its box unticked.
RecoveryKeyPresentation presentation() {
    return RecoveryKeyPresentation::make(
        RecoveryKey::parse(QStringLiteral("0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ")),
        RecoveryKeyPresentation::Reason::created);
}

// Keep the model declared before the window. Members are destroyed in reverse order, so the window
// goes first, while the model it was built with still exists.
struct Window {
    FakeAccessModel model;
    std::unique_ptr<MainWindow> window;

    // Model fields set before this call are what the window finds when it is built; tests that
    // change them later call notify(). A failed QVERIFY here returns from open() and not from the
    // test that called it, though the failure is still recorded.
    void open(const QStringList& arguments = {QStringLiteral("dovevar")}) {
        window = std::make_unique<MainWindow>(model, arguments);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // Needs a window, so call it after open() or after window has been assigned; before that the
    // pointer is null.
    RootView* root() const { return window->rootView(); }
};
} // namespace

// Qt Test runs the private slots one by one, and a slot ending in _data supplies the rows for the
// slot of the same name. Each test builds its own model and window, so a phase or a recorded call
// does not leak from one test into the next.
class MainWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // As in argv, the first argument is the program name. The capture flag has to match exactly:
    // capitals or an added "=1" leave the plain 960 by 700.
    void sizes_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QSize>("content");
        QTest::newRow("plain launch") << QStringList{u"dovevar"_s} << QSize(960, 700);
        QTest::newRow("capture size")
            << QStringList{u"dovevar"_s, u"-uitest-capture-size"_s} << QSize(1440, 900);
        QTest::newRow("capitals") << QStringList{u"dovevar"_s, u"-UITEST-CAPTURE-SIZE"_s} << QSize(960, 700);
        QTest::newRow("with a value")
            << QStringList{u"dovevar"_s, u"-uitest-capture-size=1"_s} << QSize(960, 700);
    }

    void sizes() {
        QFETCH(QStringList, arguments);
        QFETCH(QSize, content);
        Window w;
        w.open(arguments);
        // The root view is measured because the window can also hold a menu bar. The check retries
        // because a window system may apply the size a little after the window is shown.
        QTRY_COMPARE(w.root()->size(), content);
        // Opening a window starts the model exactly once, whatever the arguments.
        QCOMPARE(w.model.startCalls, 1);
        // The request is far below the minimum, so the root must still measure at least 720 by
        // 620, after a capture launch as well.
        w.window->resize(100, 100);
        QTRY_VERIFY(w.root()->width() >= 720 && w.root()->height() >= 620);
    }

    // The window comes back where the user left it, with the application's icon; a capture launch neither
    // takes nor changes the saved place.
    void placeIsRememberedBetweenLaunches() {
        // The settings live in an INI file in a scratch folder, which keeps the user's own
        // settings out of the test. The three windows share this one object, as three launches
        // would share one settings file.
        ScratchFolder scratch;
        auto defaults = std::make_shared<UserDefaults>(
            std::make_unique<QSettings>(scratch.filePath(u"defaults.conf"_s), QSettings::IniFormat));
        const QRect placed(QPoint(120, 80), QSize(1100, 760));
        // Window::open() cannot be used here: the settings have to be handed over before show(),
        // so that a saved place is known by the time the window appears.
        const auto launch = [&](Window& w, const QStringList& arguments) {
            w.window = std::make_unique<MainWindow>(w.model, arguments);
            w.window->rememberGeometryIn(defaults);
            w.window->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        };
        {
            // The inner scope destroys the first window before the saved geometry is read, as if
            // the application had quit.
            Window first;
            launch(first, {u"dovevar"_s});
            first.window->setGeometry(placed);
            QTRY_COMPARE(first.window->geometry(), placed);
        }
        const QByteArray saved = defaults->windowGeometry();
        QVERIFY(!saved.isEmpty());
        {
            Window capture;
            // The capture launch gets the same settings as the others. Its 1440 by 900 shows that
            // it did not take the saved 1100 by 760, and the unchanged bytes afterwards show that
            // it did not write its own size.
            launch(capture, {u"dovevar"_s, u"-uitest-capture-size"_s});
            QTRY_COMPARE(capture.root()->size(), QSize(1440, 900));
        }
        QCOMPARE(defaults->windowGeometry(), saved);
        Window second;
        launch(second, {u"dovevar"_s});
        // There is no retry here: the restored place must already hold once the window is exposed.
        QCOMPARE(second.window->geometry(), placed);
        QVERIFY(!second.window->windowIcon().pixmap(64).isNull());
    }

    void captureSizeLeavesSheetsAlone() {
        Window w;
        // Set before the window opens, so the sheet belongs to the first display and is present
        // while the capture size is applied.
        w.model.presentation = presentation();
        w.open({u"dovevar"_s, u"-uitest-capture-size"_s});
        QTRY_COMPARE(w.root()->size(), QSize(1440, 900));
        RecoveryKeySheet* sheet = w.root()->recoveryKeySheet();
        QVERIFY(sheet && sheet->isVisible());
        // The sheet keeps its own width of 460 although the root behind it is 1440 wide.
        QCOMPARE(sheet->width(), 460);
    }

    void commandsActOnlyWhileUnlocked() {
        Window w;
        w.open();
        const QStringList titles = {u"Lock Vault"_s,           u"New Folder"_s,
                                    u"Add Files or Folders…"_s, u"Add Photos & Videos…"_s,
                                    u"Take Photo…"_s,           u"as Grid"_s,
                                    u"as List"_s,               u"Date added (newest)"_s,
                                    u"Name (A–Z)"_s,            u"Size (largest)"_s};
        for (const QString& title : titles) {
            // Commands are looked up by the title the user sees. This check comes first because
            // the next one dereferences the result; both name the title in a failure.
            QVERIFY2(w.window->command(title), qPrintable(title));
            QVERIFY2(!w.window->command(title)->isEnabled(), qPrintable(title));
        }
        QCOMPARE(w.window->command(u"Lock Vault"_s)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
        QCOMPARE(w.window->command(u"New Folder"_s)->shortcut(),
                 QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_N));
        QCOMPARE(w.window->command(u"Add Files or Folders…"_s)->shortcut(),
                 QKeySequence(Qt::CTRL | Qt::Key_I));
        // A disabled action ignores its shortcut, so Ctrl+L while locked must not reach the model.
        // The same key press near the end of the test, once unlocked, locks exactly once.
        QTest::keyClick(w.window.get(), Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(w.model.lockCalls, 0);

        // The phase is a plain field of the fake model, so notify() has to follow the assignment
        // before the window can be expected to have updated its commands.
        w.model.phaseValue = AccessModel::Phase::unlocked;
        w.model.notify();
        for (const QString& title : titles)
            QVERIFY2(w.window->command(title)->isEnabled(), qPrintable(title));
        // Grid is ticked before any layout has been chosen.
        QVERIFY(w.window->command(u"as Grid"_s)->isChecked());

        // The notifications come from one shared instance, so the spy is set up just before the
        // triggers and counts from there. New Folder, Add Photos and Take Photo post a name as the
        // first signal argument, while adding files, the layout and the sort order are checked as
        // calls on the model.
        QSignalSpy posted(&MenuNotifications::instance(), &MenuNotifications::posted);
        w.window->command(u"New Folder"_s)->trigger();
        w.window->command(u"Add Photos & Videos…"_s)->trigger();
        w.window->command(u"Take Photo…"_s)->trigger();
        QCOMPARE(posted.count(), 3);
        QCOMPARE(posted[0][0].toString(), QStringLiteral("org.dovevar.Dovevar.newFolder"));
        QCOMPARE(posted[1][0].toString(), QStringLiteral("org.dovevar.Dovevar.addPhotos"));
        QCOMPARE(posted[2][0].toString(), QStringLiteral("org.dovevar.Dovevar.takePhoto"));
        w.window->command(u"Add Files or Folders…"_s)->trigger();
        QCOMPARE(w.model.importPanelCalls, 1);
        w.window->command(u"as List"_s)->trigger();
        // The whole list is compared, so a repeated call would fail as surely as a wrong layout.
        // The tick must then follow without the test calling notify().
        QCOMPARE(w.model.layoutCalls, QList<BrowseLayout>{BrowseLayout::list});
        QVERIFY(w.window->command(u"as List"_s)->isChecked());
        // The sort order is a View menu choice too.
        QVERIFY(w.window->command(u"Date added (newest)"_s)->isChecked());
        w.window->command(u"Name (A–Z)"_s)->trigger();
        QCOMPARE(w.model.sortOrderCalls, QList{VaultViewModel::SortOrder::nameAZ});
        QVERIFY(w.window->command(u"Name (A–Z)"_s)->isChecked());

        QTest::keyClick(w.window.get(), Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(w.model.lockCalls, 1);
        // The test neither changes the phase nor calls notify() here: locking through the command
        // must be enough to disable it again.
        QVERIFY(!w.window->command(u"Lock Vault"_s)->isEnabled());
    }

    // A screen reader reads the menus as they are drawn: an ampersand in a title shows as one.
    void menusReadAsShown() {
        Window w;
        w.open();
        QStringList read;
        // An action in the menu bar stands for a whole menu. The names are collected through the
        // accessibility interface of that menu, which is where a screen reader gets them.
        for (QAction* menu : w.window->menuBar()->actions()) {
            QAccessibleInterface* items = QAccessible::queryAccessibleInterface(menu->menu());
            for (int i = 0; i < items->childCount(); ++i)
                read.append(items->child(i)->text(QAccessible::Name));
        }
        QVERIFY2(read.contains(u"Add Photos & Videos…"_s), qPrintable(read.join(u" | ")));
        // In Qt action text a single ampersand marks a shortcut letter and a doubled one is drawn
        // as one. The lookup title and iconText both use the drawn form.
        QCOMPARE(w.window->command(u"Add Photos & Videos…"_s)->iconText(), u"Add Photos & Videos…"_s);
    }

    // The disguise names no vault: the window's title and the application's name read "Calculator", and the
    // menus are gone until the vault is unlocked.
    void calculatorHidesTheVault() {
        Window w;
        // The display name belongs to the whole process, so it is noted before the window exists
        // and must be back once the vault is unlocked.
        const QString applicationName = QGuiApplication::applicationDisplayName();
        // Set before opening, so the disguise is in place from the first display. It stays true
        // later on: the unlocked phase alone brings back the title, the name and the menus.
        w.model.showsCalculatorDecoyValue = true;
        w.open();
        QCOMPARE(w.window->windowTitle(), u"Calculator"_s);
        QCOMPARE(QGuiApplication::applicationDisplayName(), u"Calculator"_s);
        QVERIFY(w.window->menuBar()->isHidden());
        w.model.phaseValue = AccessModel::Phase::unlocked;
        w.model.notify();
        QCOMPARE(w.window->windowTitle(), u"Dovevar"_s);
        QCOMPARE(QGuiApplication::applicationDisplayName(), applicationName);
        QVERIFY(!w.window->menuBar()->isHidden());
    }

    void screenByPhase_data() {
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("decoy");
        QTest::addColumn<QString>("screen");
        // The phase travels as an int and is cast back in the test. Loading and unlocked both
        // report a plain QWidget, so the test tells the unlocked screen by its object name.
        QTest::newRow("loading") << int(AccessModel::Phase::loading) << false << "QWidget";
        QTest::newRow("set-up") << int(AccessModel::Phase::needsSetup) << false << "OnboardingView";
        QTest::newRow("locked") << int(AccessModel::Phase::locked) << false << "UnlockView";
        QTest::newRow("locked with the disguise")
            << int(AccessModel::Phase::locked) << true << "CalculatorDecoyView";
        QTest::newRow("unlocked") << int(AccessModel::Phase::unlocked) << false << "QWidget";
        QTest::newRow("unlocked, disguise configured")
            << int(AccessModel::Phase::unlocked) << true << "QWidget";
    }

    void screenByPhase() {
        QFETCH(int, phase);
        QFETCH(bool, decoy);
        QFETCH(QString, screen);
        Window w;
        w.open();
        // The screen shown at opening is kept for comparison. A row that leads to that same screen
        // keeps the widget, and the fade is then not checked.
        QWidget* before = w.root()->currentScreen();
        w.model.phaseValue = static_cast<AccessModel::Phase>(phase);
        w.model.showsCalculatorDecoyValue = decoy;
        // One notify() follows both assignments, so the root sees phase and disguise change
        // together and does not pass through a screen for half the change.
        w.model.notify();
        QWidget* now = w.root()->currentScreen();
        QCOMPARE(QString::fromLatin1(now->metaObject()->className()), screen);
        if (now != before) {
            // The change of screen eases over 0.2 s.
            QVERIFY(w.root()->isFading());
            // The limit of 1000 ms is five times the length of the fade, which leaves room for a
            // slow machine.
            QTRY_VERIFY_WITH_TIMEOUT(!w.root()->isFading(), 1000);
        }
        if (phase == int(AccessModel::Phase::unlocked))
            QCOMPARE(now->objectName(), QStringLiteral("library-placeholder"));
    }

    void screensStartAfreshAfterEachPhaseChange() {
        Window w;
        w.open();
        auto* unlock = qobject_cast<UnlockView*>(w.root()->currentScreen());
        QVERIFY(unlock);
        // Text left in the field would betray a reused widget. The phase goes to unlocked and back
        // without waiting for the fade, so the fresh screen must also hold for a quick change.
        unlock->findChild<QLineEdit*>(QStringLiteral("unlock-pass"))->setText(QStringLiteral("typed"));
        w.model.phaseValue = AccessModel::Phase::unlocked;
        w.model.notify();
        w.model.phaseValue = AccessModel::Phase::locked;
        w.model.notify();
        // The pointer is fetched again because the earlier screen may already be gone.
        unlock = qobject_cast<UnlockView*>(w.root()->currentScreen());
        QVERIFY(unlock);
        QVERIFY(unlock->findChild<QLineEdit*>(QStringLiteral("unlock-pass"))->text().isEmpty());
    }

    void eachAlertClearsOnlyItsOwnText() {
        Window w;
        w.open();
        // Both texts are optional values: an unset one means no alert. Setting both before one
        // notify() puts the two alerts up together, which is needed to see that closing one leaves
        // the other.
        w.model.noticeValue = QStringLiteral("Folder imported with its structure.");
        w.model.errorValue =
            QStringLiteral("Could not unlock the vault. Check your passphrase or biometrics.");
        w.model.notify();
        QMessageBox* notice = w.root()->noticeAlert();
        QMessageBox* error = w.root()->errorAlert();
        QVERIFY(notice && error);
        QCOMPARE(notice->text(), QStringLiteral("Import finished"));
        QCOMPARE(notice->informativeText(), QStringLiteral("Folder imported with its structure."));
        QCOMPARE(error->text(), QStringLiteral("Something went wrong"));
        QCOMPARE(error->informativeText(), *w.model.errorValue);

        notice->button(QMessageBox::Ok)->click();
        // The click must clear the notice in the model as well as close the box; the error text
        // and its alert stay.
        QTRY_VERIFY(!w.model.noticeValue);
        QVERIFY(w.model.errorValue);
        QVERIFY(!w.root()->noticeAlert());
        QVERIFY(w.root()->errorAlert());

        // Dismissed another way (Escape) it clears its text too.
        QTest::keyClick(w.root()->errorAlert(), Qt::Key_Escape);
        QTRY_VERIFY(!w.model.errorValue);

        // An empty text still shows.
        w.model.noticeValue = QString();
        w.model.notify();
        QVERIFY(w.root()->noticeAlert());
        QVERIFY(w.root()->noticeAlert()->informativeText().isEmpty());
    }

    void recoveryKeySheetClosesOnlyThroughDone() {
        Window w;
        w.open();
        w.model.presentation = presentation();
        w.model.notify();
        RecoveryKeySheet* sheet = w.root()->recoveryKeySheet();
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        // Escape, closing the sheet and closing the window behind it are tried in turn, and the
        // sheet must stay visible after them all.
        QTest::keyClick(sheet, Qt::Key_Escape);
        sheet->close();
        QVERIFY(sheet->isVisible());
        w.window->close();
        QVERIFY(sheet->isVisible());

        auto* done = sheet->findChild<ActionButton*>(QStringLiteral("recovery-key-done"));
        // Done does nothing until the saved box is ticked, so the first click leaves the count at
        // 0 and the click after ticking brings it to 1.
        QTest::mouseClick(done, Qt::LeftButton);
        QCOMPARE(w.model.dismissCalls, 0);
        sheet->findChild<QCheckBox*>(QStringLiteral("recovery-key-saved-toggle"))->click();
        QTest::mouseClick(done, Qt::LeftButton);
        QCOMPARE(w.model.dismissCalls, 1);
        // The sheet may go a little after the click, so its absence is awaited before a new
        // presentation is set.
        QTRY_VERIFY(!w.root()->recoveryKeySheet());

        // A new presentation gets a fresh sheet.
        w.model.presentation = presentation();
        w.model.notify();
        QVERIFY(w.root()->recoveryKeySheet());
        QVERIFY(!w.root()->recoveryKeySheet()->findChild<QCheckBox*>()->isChecked());
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
