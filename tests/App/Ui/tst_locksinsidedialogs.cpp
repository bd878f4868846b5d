// A lock, from the auto-lock timer or from the screen locking, that arrives while a dialog, question, panel,
// sheet or menu of the unlocked window is really open (its own event loop running, where a nested one runs):
// the window over the real model and a vault in a scratch folder survives it (the suites run under
// AddressSanitizer), the lock screen shows, nothing of the unlocked screen is left, and what the dialog would
// have done is not done.

#include "ActionButton.h"
#include "ChangePassphraseSheet.h"
#include "ExportBackupSheet.h"
#include "FilesAndFoldersDialog.h"
#include "FolderNameSheet.h"
#include "ItemDetailView.h"
#include "LibraryBrowser.h"
#include "LibraryGridView.h"
#include "LibrarySidebar.h"
#include "LibraryToolbar.h"
#include "LibraryWindow.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "ModelFixture.h"
#include "MoveToFolderSheet.h"
#include "PassphrasePromptSheet.h"
#include "RecoveryKeySheet.h"
#include "RenameSheet.h"
#include "SettingsView.h"
#include "SidebarListView.h"
#include "UnlockView.h"
#include "VersionHistorySheet.h"
#include "ViewModelAccess.h"

#include "CameraCapture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Milliseconds a case may take to bring up its dialog, well above the default wait of the QTRY
// macros, as some cases go through several windows first.
constexpr int slow = 30000;

// Calls `act` once a top-level window that `matches` has been shown, from a queued call: so inside the event
// loop of that window when it runs one.
class WhenShown : public QObject {
public:
    // Has to be created before the step that opens the window, since that step may not return
    // until the window has closed.
    WhenShown(std::function<bool(QWidget*)> matches, std::function<void(QWidget*)> act)
        : matches_(std::move(matches)), act_(std::move(act)) {
        // A filter on the application sees the events of all widgets in the main thread, so the
        // window need not exist yet. Qt drops the filter when this object is destroyed.
        qApp->installEventFilter(this);
    }

    // True from the moment the window is shown, which is before `act` has run. A caller that needs
    // the effect of `act` has to wait for that as well.
    bool happened() const { return happened_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!happened_ && event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            // Child widgets get Show events too. Only top-level windows count, so a view embedded
            // in another window would not match.
            if (window->isWindow() && matches_(window)) {
                // Set before the call is queued, so that a second matching window, or the same one
                // shown again, does not run `act` twice.
                happened_ = true;
                // A dialog is shown before its exec starts the loop, so a direct call would come
                // too early. The queued call is dropped if this object goes first, and the
                // QPointer turns null if the window does.
                QMetaObject::invokeMethod(
                    this, [this, shown = QPointer<QWidget>(window)] { act_(shown); }, Qt::QueuedConnection);
            }
        }
        // The event is only watched; returning true would keep the window from handling its own
        // Show.
        return false;
    }

private:
    std::function<bool(QWidget*)> matches_;
    std::function<void(QWidget*)> act_;
    bool happened_ = false;
};

// Matches the type and those derived from it. Window needs Q_OBJECT for qobject_cast to tell it
// apart.
template <class Window>
std::function<bool(QWidget*)> isA() {
    return [](QWidget* window) { return qobject_cast<Window*>(window) != nullptr; };
}

// What a case works on: the window, the library it shows now, and the vault's entries.
struct Scene {
    // The scene owns none of these. The test class fills them once, and they stay the same across
    // locks because only the screen inside the window is replaced.
    MainWindow* window = nullptr;
    VaultViewModel* model = nullptr;
    ModelFixture* fixture = nullptr;
    VaultItem notes;  // with an earlier version
    VaultItem old;    // in the Trash
    VaultFolder work; // holding report.txt

    // Looked up at each call, because a lock destroys the library window and the next unlock makes
    // another. The result is null while the lock screen shows.
    LibraryWindow* library() const {
        return qobject_cast<LibraryWindow*>(window->rootView()->currentScreen());
    }
    // Only for use while the library is on screen; lockInside waits for that before it runs a
    // case.
    LibraryBrowser& browser() const { return library()->browser(); }
};

// Waits for a window of this type, shown, under `parent`.
template <class Window>
Window* shown(QObject* parent) {
    Window* found = nullptr;
    const bool appeared = QTest::qWaitFor([&] {
        // Searched again on each try, since the window may be created only after the request that
        // asks for it. A child that exists but is still hidden does not count yet.
        found = parent->findChild<Window*>();
        return found && found->isVisible();
    });
    // Null when nothing came up within the default wait of qWaitFor.
    return appeared ? found : nullptr;
}

ItemDetailView* openDetail(Scene& s) {
    // Goes through the browser, as a click on a tile does, and then waits for the view that the
    // library creates for the item.
    s.browser().openItem(s.notes);
    return shown<ItemDetailView>(s.library());
}

VersionHistorySheet* openVersions(Scene& s) {
    ItemDetailView* detail = openDetail(s);
    // The versions belong to the detail view, so the sheet is searched for under it and not under
    // the library.
    detail->showVersions();
    return shown<VersionHistorySheet>(detail);
}

SettingsView* openSettings(Scene& s) {
    s.browser().setShowSettings(true);
    return shown<SettingsView>(s.library());
}

void click(QWidget* parent, const QString& objectName) {
    auto* button = parent->findChild<QAbstractButton*>(objectName);
    // A failure here returns only from this helper. It marks the test as failed, but the case that
    // called it goes on.
    QVERIFY2(button, qPrintable(objectName));
    // Works wherever the button is, even scrolled out of sight. When its slot runs a dialog in a
    // nested loop, this returns only after that dialog has closed.
    button->click();
}

// Opens a tool button's menu and chooses `entry` in it, as a user does: the button runs the menu in its own
// event loop, and the entry's action runs inside that loop.
void chooseFromMenu(QToolButton* button, const QString& entry) {
    // Set up before showMenu, which blocks until the menu is gone. The entry can be chosen only
    // from inside that time.
    WhenShown choose(isA<QMenu>(), [entry](QWidget* shownMenu) {
        auto* menu = qobject_cast<QMenu*>(shownMenu);
        for (QAction* action : menu->actions())
            if (action->text() == entry)
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    });
    // `choose` stays alive until this returns, so the click it has queued can still run in the
    // menu's loop.
    button->showMenu();
}

void openContextMenu(QAbstractItemView* view, const QModelIndex& index) {
    // visualRect is in the coordinates of the viewport, which is also where the event goes. The
    // event needs the same point on the screen as well, where a menu would open.
    const QPoint at = view->visualRect(index).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &event);
}

struct Case {
    // Run once for each row. It may return at once or stay inside nested loops until the lock has
    // closed what it opened.
    std::function<void(Scene&)> open;
    // The window in whose loop the lock arrives.
    std::function<bool(QWidget*)> lockInside;
    // The root view's alert stays over the lock screen: the model keeps its text across a lock.
    bool alertStays = false;
};

// The keys become the names of the test rows. The part "recovery-key sheet" at the start of a key
// also has a meaning in lockInside, which expects a key to be shown again for those cases, so it
// must not be renamed here alone.
QMap<QString, Case> cases() {
    const auto fileDialog = isA<QFileDialog>();
    const auto question = isA<QMessageBox>();
    QMap<QString, Case> all;
    // Views and sheets can be matched like this because they are top-level windows, the only ones
    // that WhenShown looks at.
    all[u"item detail view"_s] = {[](Scene& s) { s.browser().openItem(s.notes); }, isA<ItemDetailView>()};
    all[u"detail: Move to Trash question"_s] = {[](Scene& s) { openDetail(s)->confirmTrash(); }, question};
    all[u"detail: Discard History question"_s] = {[](Scene& s) { openDetail(s)->discardHistory(); },
                                                  question};
    all[u"detail: Export panel"_s] = {[](Scene& s) { openDetail(s)->exportItem(); }, fileDialog};
    all[u"detail: More menu"_s] = {
        [](Scene& s) { openDetail(s)->findChild<QToolButton*>(u"detail-more"_s)->showMenu(); }, isA<QMenu>()};
    all[u"detail: More ▸ Replace Contents… panel"_s] = {
        [](Scene& s) {
            // The panel opens from inside the menu's loop, so two loops are running when the lock
            // comes. The match is on the file dialog, and the menu alone does not trigger the
            // lock.
            chooseFromMenu(openDetail(s)->findChild<QToolButton*>(u"detail-more"_s), u"Replace Contents…"_s);
        },
        fileDialog};
    all[u"version sheet"_s] = {[](Scene& s) { openVersions(s); }, isA<VersionHistorySheet>()};
    all[u"version sheet: Discard question"_s] = {[](Scene& s) { openVersions(s)->confirmDiscard(); },
                                                 question};
    all[u"version sheet: Export panel"_s] = {[](Scene& s) {
                                                 // The button is found by its label. The notes item
                                                 // has an earlier version, which gives the sheet
                                                 // something to export.
                                                 for (QPushButton* button :
                                                      openVersions(s)->findChildren<QPushButton*>())
                                                     if (button->text() == u"Export…"_s)
                                                         button->click();
                                             },
                                             fileDialog};
    all[u"browser: item Export panel"_s] = {[](Scene& s) { s.browser().exportItem(s.notes); }, fileDialog};
    all[u"browser: folder Export panel"_s] = {[](Scene& s) { s.browser().exportFolder(s.work); }, fileDialog};
    all[u"browser: Replace Contents panel"_s] = {[](Scene& s) { s.browser().replaceContents(s.notes); },
                                                 fileDialog};
    all[u"browser: Ctrl+E panel"_s] = {[](Scene& s) {
                                           // The shortcut works on the tile under the cursor, and
                                           // the key goes to the grid, so both are set before it
                                           // is pressed.
                                           s.browser().setCursor(s.notes.id);
                                           s.library()->grid()->setFocus();
                                           QTest::keyClick(s.library()->grid(), Qt::Key_E,
                                                           Qt::ControlModifier);
                                       },
                                       fileDialog};
    all[u"toolbar: Add menu"_s] = {
        [](Scene& s) { s.library()->toolbar()->findChild<QToolButton*>(u"toolbar-add"_s)->showMenu(); },
        isA<QMenu>()};
    all[u"toolbar: sort menu"_s] = {
        [](Scene& s) { s.library()->toolbar()->findChild<QToolButton*>(u"toolbar-sort"_s)->showMenu(); },
        isA<QMenu>()};
    all[u"toolbar: Add ▸ Files or Folders… panel"_s] = {
        [](Scene& s) {
            chooseFromMenu(s.library()->toolbar()->findChild<QToolButton*>(u"toolbar-add"_s),
                           u"Files or Folders…"_s);
        },
        isA<FilesAndFoldersDialog>()};
    all[u"photo picker"_s] = {[](Scene& s) { s.browser().setShowPhotoPicker(true); }, fileDialog};
    all[u"camera sheet"_s] = {[](Scene& s) { s.browser().setShowCamera(true); }, isA<CameraCapture>()};
    all[u"settings sheet"_s] = {[](Scene& s) { openSettings(s); }, isA<SettingsView>()};
    all[u"settings: erase question"_s] = {[](Scene& s) { click(openSettings(s), u"settings-erase"_s); },
                                          question};
    all[u"settings: erase passphrase sheet"_s] = {[](Scene& s) {
                                                      SettingsView* settings = openSettings(s);
                                                      // Answers the erase question in advance, so that the
                                                      // passphrase sheet behind it comes up. The case
                                                      // before this one gives no answer, which leaves the
                                                      // question itself open for the lock.
                                                      MessageBoxes::setNextAnswer(true);
                                                      click(settings, u"settings-erase"_s);
                                                  },
                                                  isA<PassphrasePromptSheet>()};
    all[u"settings: recovery key passphrase sheet"_s] = {
        [](Scene& s) { click(openSettings(s), u"recovery-replace"_s); }, isA<PassphrasePromptSheet>()};
    all[u"settings: confirm-before-erasing passphrase sheet"_s] = {
        [](Scene& s) { click(openSettings(s), u"settings-confirm-erase"_s); }, isA<PassphrasePromptSheet>()};
    all[u"settings: Export All Files… panel"_s] = {
        [](Scene& s) { click(openSettings(s), u"settings-export-all"_s); }, fileDialog};
    all[u"settings: Change Passphrase sheet"_s] = {
        [](Scene& s) { click(openSettings(s), u"settings-change-passphrase"_s); },
        isA<ChangePassphraseSheet>()};
    all[u"backup sheet"_s] = {[](Scene& s) { click(openSettings(s), u"settings-export-backup"_s); },
                              isA<ExportBackupSheet>()};
    all[u"backup sheet: Choose Location… panel"_s] = {[](Scene& s) {
                                                          // Three windows deep: settings, the backup sheet and
                                                          // the file panel. The lock has to take down all of
                                                          // them.
                                                          SettingsView* settings = openSettings(s);
                                                          click(settings, u"settings-export-backup"_s);
                                                          auto* sheet = shown<ExportBackupSheet>(settings);
                                                          // All the fields get the same text, so that the
                                                          // passphrase and its repetition agree and the
                                                          // primary button goes on to the panel.
                                                          for (QLineEdit* field :
                                                               sheet->findChildren<QLineEdit*>())
                                                              QTest::keyClicks(field, u"Qz7#pLm!w"_s);
                                                          sheet->primaryButton()->click();
                                                      },
                                                      fileDialog};
    all[u"rename sheet"_s] = {[](Scene& s) { s.browser().requestRenameItem(s.notes); }, isA<RenameSheet>()};
    all[u"move items sheet"_s] = {[](Scene& s) { s.browser().requestMoveItem(s.notes); },
                                  isA<MoveToFolderSheet>()};
    all[u"move folder sheet"_s] = {[](Scene& s) { s.browser().setMovingFolder(s.work); },
                                   isA<MoveToFolderSheet>()};
    all[u"new folder sheet"_s] = {[](Scene& s) { s.browser().requestNewFolder(); }, isA<FolderNameSheet>()};
    all[u"rename folder sheet"_s] = {[](Scene& s) { s.browser().setRenamingFolder(s.work); },
                                     isA<FolderNameSheet>()};
    // Uses the item in the Trash, as only a trashed one is deleted for good.
    all[u"delete permanently question"_s] = {[](Scene& s) { s.browser().setConfirmingDelete(s.old); },
                                             question};
    all[u"bulk trash question"_s] = {[](Scene& s) {
                                         s.browser().setSelectionMode(true);
                                         // One live item is enough: a selection with nothing to
                                         // move would bring up no question.
                                         s.browser().toggleSelected(s.notes.id);
                                         s.browser().requestBulkTrash();
                                     },
                                     question};
    all[u"trash folder question"_s] = {[](Scene& s) { s.browser().setTrashingFolder(s.work); }, question};
    all[u"empty Trash question"_s] = {[](Scene& s) { s.browser().setConfirmingEmptyTrash(true); }, question};
    all[u"item context menu"_s] = {
        [](Scene& s) {
            LibraryGridView* grid = s.library()->grid();
            // The row is looked up by id, so the case does not depend on how the library is
            // sorted.
            openContextMenu(grid, grid->model()->index(int(s.browser().lists().rowOf(s.notes.id)), 0));
        },
        isA<QMenu>()};
    all[u"sidebar folder menu"_s] = {[](Scene& s) {
                                         SidebarListView* list = s.library()->sidebar()->list();
                                         openContextMenu(list,
                                                         list->indexFor(LibraryFilter::folder(s.work.id)));
                                     },
                                     isA<QMenu>()};
    all[u"recovery-key sheet"_s] = {
        [](Scene& s) { s.model->setRecoveryMode(s.fixture->passphrase, RecoveryMode::recoveryKey); },
        isA<RecoveryKeySheet>()};
    all[u"recovery-key sheet: Save panel"_s] = {[](Scene& s) {
                                                    s.model->setRecoveryMode(s.fixture->passphrase,
                                                                             RecoveryMode::recoveryKey);
                                                    // The sheet comes up only after the change has gone
                                                    // through, so it is waited for before it is used.
                                                    QTRY_VERIFY(s.window->rootView()->recoveryKeySheet());
                                                    s.window->rootView()->recoveryKeySheet()->saveToFile();
                                                },
                                                fileDialog};
    all[u"recovery-key sheet: Print dialog"_s] = {[](Scene& s) {
                                                      s.model->setRecoveryMode(s.fixture->passphrase,
                                                                               RecoveryMode::recoveryKey);
                                                      QTRY_VERIFY(s.window->rootView()->recoveryKeySheet());
                                                      s.window->rootView()->recoveryKeySheet()->print();
                                                  },
                                                  isA<QPrintDialog>()};
    // The last value sets alertStays: the text of the notice is kept in the model, not in the
    // screen that the lock removes.
    all[u"notice alert"_s] = {[](Scene& s) { s.model->setNotice(u"Exported 1 file."_s); }, question, true};
    all[u"error alert"_s] = {[](Scene& s) { s.model->setErrorMessage(u"Could not write."_s); }, question,
                             true};
    return all;
}

// What is in the vault, to show that no dialog's action ran.
QString contentsOf(const VaultViewModel& model) {
    QStringList names;
    // Gives "notes.txt@top#1" for an item at the top level with one earlier version. A rename, a
    // move, a replacement or a discarded history each change this text.
    for (const VaultItem& item : model.items())
        names.append(item.originalName + u'@' + item.folderID.value_or(u"top"_s) + u'#' +
                     QString::number(item.versions.size()));
    for (const VaultItem& item : model.trashedItems())
        names.append(u"trashed "_s + item.originalName);
    for (const VaultFolder& folder : model.folders())
        names.append(u"folder "_s + folder.name);
    // Sorted, so that two reads of the same vault agree even if the model lists its entries in
    // another order after an unlock.
    names.sort();
    return names.join(u", "_s);
}

} // namespace

// All rows share one vault, one model and one main window. Each row therefore has to end unlocked,
// with the contents unchanged and no sheet open, or the rows after it would start wrongly.
class LocksInsideDialogsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        fixture_.biometrics->available = false;
        model_ = fixture_.makeModel();
        QVERIFY(fixture_.createUnlocked(*model_));
        // The entries are added through withEngine while the model is locked; the unlock further
        // down then reads them in.
        model_->lock();
        const QString replacement = fixture_.scratch.filePath(u"second.txt"_s);
        TestSupport::writeFile(replacement, "second");
        fixture_.withEngine([&](Vault& vault) {
            // The import stores "first" and the replacement stores "second" over it, which leaves
            // one earlier version for the version sheet and the Discard History question.
            scene_.notes =
                vault.replaceContents(fixture_.importText(vault, u"notes.txt"_s, "first"), replacement);
            scene_.work = vault.createFolder(u"Work"_s);
            vault.importData("report", u"report.txt"_s, u"public.plain-text"_s, scene_.work.id);
            scene_.old = fixture_.importText(vault, u"old.txt"_s, "old");
            // The item has to be in the Trash for the cases that delete for good or empty it.
            vault.trashItems({scene_.old});
        });
        QVERIFY(fixture_.unlock(*model_));
        access_ = std::make_unique<ViewModelAccess>(*model_);
        // Creating the vault also made a recovery key. Its sheet would cover the window in the
        // first case, so it is dismissed before the window exists.
        access_->dismissRecoveryKey();
        model_->setNotice(std::nullopt); // the backup reminder
        // The function passed last builds the unlocked screen and is called again after each
        // unlock. The parent owns what it returns, which is how a lock can destroy it.
        window_ = std::make_unique<MainWindow>(*access_, QStringList{u"dovevar"_s},
                                               [model = model_.get()](AccessModel&, QWidget* parent) {
                                                   return new LibraryWindow(*model, parent);
                                               });
        window_->show();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        scene_.window = window_.get();
        scene_.model = model_.get();
        scene_.fixture = &fixture_;
        // The state that each row is compared with after its lock. It is taken once, so a change
        // made by one row shows up in the rows after it too.
        contents_ = contentsOf(*model_);
        // Makes sure that the earlier version is really there, since the version cases could not
        // open what they test without it.
        QVERIFY(contents_.contains(u"notes.txt@top#1"_s));
    }

    void cleanupTestCase() {
        // From the outside in: the window uses the access object, and that one uses the model.
        window_.reset();
        access_.reset();
        // An empty job at the end of the queue: when it has run, the work queued before it is done
        // and no longer needs the model or the fixture.
        fixture_.queue->runAndWait([] {});
    }

    void lockInside_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("lockFrom");
        // Each case runs twice, once for each source of the lock, so the name of a row reads like
        // "rename sheet / screen lock".
        for (const QString& dialog : cases().keys())
            for (const QString& lockFrom : {u"auto-lock timer"_s, u"screen lock"_s})
                QTest::newRow(qPrintable(dialog + u" / "_s + lockFrom)) << dialog << lockFrom;
    }

    void lockInside() {
        QFETCH(QString, dialog);
        QFETCH(QString, lockFrom);
        const Case what = cases().value(dialog);
        // The row before ended with an unlock, and the library may take a moment to replace the
        // lock screen.
        QTRY_VERIFY(scene_.library());
        // Turns null when the library window is destroyed, which is how the test sees below that
        // it is really gone and not just hidden.
        const QPointer<LibraryWindow> library(scene_.library());
        // The dialogs of the row before may have left the window inactive, and menus and key
        // presses need it active.
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));

        QPointer<QWidget> lockedInside;
        // Has to exist before the case is opened: `open` may block in the loop of the dialog, and
        // then only this callback can bring the lock that ends it.
        WhenShown lock(what.lockInside, [&](QWidget* window) {
            lockedInside = window;
            if (lockFrom == u"screen lock"_s) {
                fixture_.events->lockScreen();
            } else {
                // Starts the timer as the application does and then fires it by hand, so that the
                // test takes the real path without waiting for the time to pass.
                model_->scheduleAutoLock();
                fixture_.timer->fire();
            }
        });
        what.open(scene_);
        // Shows only that the right window came up. The lock itself is queued at that point and
        // may still have to run, so the phase is waited for next.
        QTRY_VERIFY_WITH_TIMEOUT(lock.happened(), slow);

        QTRY_COMPARE(model_->phase(), VaultViewModel::Phase::locked);
        QTRY_VERIFY(qobject_cast<UnlockView*>(window_->rootView()->currentScreen()));
        // The library is deleted and not kept behind the lock screen, as it still holds names and
        // contents of the unlocked vault.
        QTRY_VERIFY(!library);
        // Nothing of ours is left but the window, and the alert that the model still holds a text for.
        QMessageBox* alert = what.alertStays ? qobject_cast<QMessageBox*>(lockedInside.data()) : nullptr;
        // For the two alert cases the same message box has to live on. The pointer was taken when
        // the lock arrived, so an alert that was closed and shown anew would not pass.
        QVERIFY(!what.alertStays || (alert && alert->isVisible()));
        // Gives class names, so that a failure tells which window was left.
        const auto leftOver = [&] {
            QStringList left;
            // A dialog counts even when it is hidden, because it should have been deleted. Other
            // windows count only while they are visible.
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window != window_.get() && window != alert &&
                    (qobject_cast<QDialog*>(window) || window->isVisible()))
                    left.append(QString::fromLatin1(window->metaObject()->className()));
            return left;
        };
        // Tried repeatedly, since windows deleted with deleteLater go only when the event loop
        // comes round again.
        QTRY_COMPARE(leftOver(), QStringList());
        // No key may be offered while the vault is locked, even in the cases where its sheet was
        // open a moment ago.
        QVERIFY(!model_->recoveryKeyToPresent());

        // Nothing the dialog would have done was done.
        if (alert)
            alert->button(QMessageBox::Ok)->click();
        // Drops an answer set by a case and not used, so that it cannot answer the question of the
        // next row.
        MessageBoxes::clearAnswer();
        QVERIFY(fixture_.unlock(*model_));
        // Same text, same contents: nothing was renamed, moved, trashed, replaced or erased by the
        // dialog that the lock closed.
        QCOMPARE(contentsOf(*model_), contents_);
        // A recovery key that was on screen is shown again now: it exists nowhere else.
        QCOMPARE(model_->recoveryKeyToPresent().has_value(), dialog.startsWith(u"recovery-key sheet"_s));
        // Puts the recovery-key cases back to the common state. For the other cases there is no
        // key and the wait below ends at once.
        access_->dismissRecoveryKey();
        QTRY_VERIFY(!window_->rootView()->recoveryKeySheet());
    }

private:
    // Declared first and so destroyed last, because the members below it work on its vault, queue
    // and timer.
    ModelFixture fixture_;
    std::unique_ptr<VaultViewModel> model_;
    std::unique_ptr<ViewModelAccess> access_;
    std::unique_ptr<MainWindow> window_;
    // Holds copies of the entries, not references into the model, so they stay usable after a lock
    // has emptied its lists.
    Scene scene_;
    QString contents_;
};

QTEST_MAIN(LocksInsideDialogsTest)
#include "tst_locksinsidedialogs.moc"
