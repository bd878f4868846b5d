// The library window's keys without a visible control, pressed as a user presses them, over a real vault:
// Ctrl+1 and Ctrl+2, Ctrl+F, Ctrl+Up and Alt+Up from every kind of place, Ctrl+Backspace on a live and on a
// trashed entry, Ctrl+Shift+Backspace, which needs something in the Trash, Ctrl+E and F2; and the keys a
// text field uses, which stay in the search field while it has the focus.

#include "BrowserShortcuts.h"
#include "FileDialogs.h"
#include "LibraryGridView.h"
#include "LibraryWindowFixture.h"
#include "MessageBoxes.h"

#include <QAction>
#include <QLineEdit>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestBrowserShortcuts : public QObject {
    Q_OBJECT

    bool openWindow(const std::function<void(Vault&)>& fill) {
        if (!openLibraryWindow(f, window, fill))
            return false;
        window->grid()->setFocus();
        return true;
    }
    // A key pressed where the keyboard focus is.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window.get(), Qt::Key(key), modifiers);
    }
    LibraryBrowser& browser() const { return window->browser(); }

private Q_SLOTS:
    void init() { QVERIFY(openWindow(BrowserFixture::sampleLibrary)); }
    void cleanup() {
        window.reset();
        f.reset();
        MessageBoxes::clearAnswer();
        FileDialogs::clearAnswers();
    }

    // The layout keys act only on a change, also while the picker is hidden.
    void layoutKeys_data() {
        QTest::addColumn<bool>("empty");
        QTest::newRow("library") << false;
        QTest::newRow("empty library") << true;
    }
    void layoutKeys() {
        QFETCH(bool, empty);
        if (empty)
            QVERIFY(openWindow({}));
        VaultViewModel& model = *f->model;
        f->idle();
        const QByteArray stored = f->fixture.storedConfigurationFile();
        QSignalSpy changed(&model, &VaultViewModel::layoutChanged);
        press(Qt::Key_1);
        f->idle();
        QCOMPARE(changed.size(), 0);
        QCOMPARE(f->fixture.storedConfigurationFile(), stored);

        press(Qt::Key_2);
        QCOMPARE(model.layout(), BrowseLayout(BrowseLayout::list));
        QTRY_COMPARE(f->fixture.storedConfiguration().browseLayout, std::optional<QString>(u"list"_s));
        press(Qt::Key_1);
        QCOMPARE(model.layout(), BrowseLayout(BrowseLayout::grid));
        QCOMPARE(changed.size(), 2);
    }

    void searchKey() {
        QLineEdit* search = window->searchField();
        QVERIFY(!search->hasFocus());
        press(Qt::Key_F);
        QTRY_VERIFY(search->hasFocus());
        QVERIFY(browser().state().searchFocused);
        // The field tells when it loses the focus, and the key brings it back.
        window->grid()->setFocus();
        QTRY_VERIFY(!browser().state().searchFocused);
        press(Qt::Key_F);
        QTRY_VERIFY(search->hasFocus());
        QVERIFY(browser().state().searchFocused);
    }

    void parentFolder_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");     // "" for no change
        QTest::addColumn<QString>("cursor"); // the entry the cursor rests on afterwards, "" for none
        QTest::newRow("Home") << u"home"_s << u""_s << u""_s;
        QTest::newRow("all items") << u"all"_s << u""_s << u""_s;
        QTest::newRow("photos") << u"photos"_s << u""_s << u""_s;
        QTest::newRow("a tag") << u"tag:Tax"_s << u""_s << u""_s;
        QTest::newRow("the Trash") << u"trash"_s << u""_s << u""_s;
        QTest::newRow("a top-level folder") << u"folder:Work"_s << u"home"_s << u"Work"_s;
        QTest::newRow("a nested folder") << u"folder:Reports"_s << u"folder:Work"_s << u"Reports"_s;
        QTest::newRow("a folder no longer live") << u"folder:Scrap"_s << u"home"_s << u""_s;
    }
    void parentFolder() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, cursor);
        // Ctrl+Up, and Alt+Up as desktops have it.
        for (const Qt::KeyboardModifier modifier : {Qt::ControlModifier, Qt::AltModifier}) {
            browser().setFilter(f->filterNamed(from));
            browser().setCursor(std::nullopt);
            press(Qt::Key_Up, modifier);
            QCOMPARE(browser().state().filter, f->filterNamed(to.isEmpty() ? from : to));
            QCOMPARE(browser().state().cursor,
                     cursor.isEmpty() ? std::nullopt : std::optional(f->idNamed(cursor)));
        }
    }

    // F2 renames the cursor's entry, as on the desktop; what is in the Trash is not renamed.
    void renameKey_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("cursor");
        QTest::addColumn<QString>("folder"); // the folder whose rename sheet opens, "" for none
        QTest::addColumn<QString>("item");   // the item whose rename sheet opens, "" for none
        QTest::newRow("no cursor") << u"home"_s << QString() << QString() << QString();
        QTest::newRow("a folder") << u"home"_s << u"Work"_s << u"Work"_s << QString();
        QTest::newRow("an item") << u"home"_s << u"clip.mov"_s << QString() << u"clip.mov"_s;
        QTest::newRow("a trashed item") << u"trash"_s << u"old draft.txt"_s << QString() << QString();
        QTest::newRow("a trashed folder") << u"trash"_s << u"Scrap"_s << QString() << QString();
    }
    void renameKey() {
        QFETCH(QString, place);
        QFETCH(QString, cursor);
        QFETCH(QString, folder);
        QFETCH(QString, item);
        browser().setFilter(f->filterNamed(place));
        if (!cursor.isEmpty())
            browser().setCursor(f->idNamed(cursor));
        press(Qt::Key_F2, Qt::NoModifier);
        const BrowserState& state = browser().state();
        QCOMPARE(state.renamingFolder ? state.renamingFolder->name : QString(), folder);
        QCOMPARE(state.renaming ? state.renaming->originalName : QString(), item);
    }

    // Ctrl+Backspace trashes a live entry and asks before deleting a trashed one for good.
    void trashKey() {
        browser().setCursor(f->idNamed(u"clip.mov"_s));
        press(Qt::Key_Backspace);
        QTRY_VERIFY(f->model->trashedItems().size() == 2);

        browser().setFilter(LibraryFilter::of(LibraryFilter::Kind::trash));
        browser().setCursor(f->idNamed(u"old draft.txt"_s));
        window->grid()->setFocus();
        MessageBoxes::setNextAnswer(false);
        press(Qt::Key_Backspace);
        QVERIFY(browser().state().confirmingDelete);
        QCOMPARE(browser().state().confirmingDelete->originalName, u"old draft.txt"_s);
        QTRY_COMPARE(MessageBoxes::lastQuestion(), u"Delete this file permanently? This cannot be undone."_s);
        QTRY_VERIFY(!browser().state().confirmingDelete);
        QVERIFY(f->itemNamed(u"old draft.txt"_s));
    }

    void emptyTrashKey_data() {
        QTest::addColumn<QString>("trash");
        QTest::addColumn<bool>("asks");
        QTest::newRow("empty") << u"empty"_s << false;
        QTest::newRow("only a folder") << u"folder"_s << true;
        QTest::newRow("an item and a folder") << u"sample"_s << true;
    }
    void emptyTrashKey() {
        QFETCH(QString, trash);
        QFETCH(bool, asks);
        if (trash == u"empty")
            QVERIFY(openWindow([](Vault& vault) { BrowserFixture::addItem(vault, u"kept.txt"_s); }));
        else if (trash == u"folder")
            QVERIFY(openWindow([](Vault& vault) { vault.trashFolder(vault.createFolder(u"Scrap"_s)); }));
        QCOMPARE(window->shortcuts()->emptyTrash()->isEnabled(), asks);
        press(Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(browser().state().confirmingEmptyTrash, asks);
    }

    // Ctrl+E exports the cursor's entry: a folder into a chosen folder, an item to a chosen file.
    void exportKey_data() {
        QTest::addColumn<QString>("cursor");
        QTest::addColumn<int>("kind");
        QTest::newRow("no cursor") << QString() << -1;
        QTest::newRow("a folder") << u"Work"_s << int(FileDialogs::Request::Kind::directory);
        QTest::newRow("an item") << u"clip.mov"_s << int(FileDialogs::Request::Kind::saveFile);
    }
    void exportKey() {
        QFETCH(QString, cursor);
        QFETCH(int, kind);
        if (!cursor.isEmpty())
            browser().setCursor(f->idNamed(cursor));
        const qsizetype before = FileDialogs::answeredRequests().size();
        FileDialogs::setNextAnswer(std::nullopt);
        press(Qt::Key_E);
        QCOMPARE(FileDialogs::answeredRequests().size(), before + (kind < 0 ? 0 : 1));
        if (kind >= 0)
            QCOMPARE(int(FileDialogs::answeredRequests().last().kind), kind);
    }

    // Keys a text field uses act on the search field while it has the focus, never on the cursor's entry.
    void fieldKeysStayInTheSearchField_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text"); // the field's text afterwards
        QTest::newRow("Ctrl+Backspace deletes the word before the caret")
            << int(Qt::Key_Backspace) << int(Qt::ControlModifier) << u"deep "_s;
        QTest::newRow("Ctrl+E") << int(Qt::Key_E) << int(Qt::ControlModifier) << u"deep budget"_s;
        QTest::newRow("Ctrl+Up") << int(Qt::Key_Up) << int(Qt::ControlModifier) << u"deep budget"_s;
        QTest::newRow("Ctrl+Shift+Backspace deletes the word too")
            << int(Qt::Key_Backspace) << int(Qt::ControlModifier | Qt::ShiftModifier) << u"deep "_s;
    }
    void fieldKeysStayInTheSearchField() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        browser().setFilter(f->filterNamed(u"folder:Reports"_s));
        QLineEdit* search = window->searchField();
        press(Qt::Key_F);
        QTRY_VERIFY(search->hasFocus());
        QTest::keyClicks(search, u"deep budget"_s);
        // The cursor is on an entry the search shows: each key would act on it in the browser.
        browser().setCursor(f->idNamed(u"deep budget.txt"_s));
        QCOMPARE(browser().cursorItem()->originalName, u"deep budget.txt"_s);
        QVERIFY(search->hasFocus());
        const qsizetype trashed = f->model->trashedItems().size();
        const QString asked = MessageBoxes::lastQuestion();
        FileDialogs::setNextAnswer(std::nullopt);
        MessageBoxes::setNextAnswer(false);

        press(key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(search->text(), text);
        f->idle();
        QCOMPARE(f->model->trashedItems().size(), trashed);
        QVERIFY(FileDialogs::hasQueuedAnswer());
        QCOMPARE(MessageBoxes::lastQuestion(), asked);
        QVERIFY(!browser().state().confirmingEmptyTrash);
        QCOMPARE(browser().state().filter, f->filterNamed(u"folder:Reports"_s));
        // Elsewhere the same key is the browser's again.
        window->grid()->setFocus();
        press(Qt::Key_Backspace);
        QTRY_COMPARE(f->model->trashedItems().size(), trashed + 1);
    }

    // Emptying the Trash by other means disables the key at once.
    void emptyTrashKeyFollowsTheTrash() {
        QAction* emptyTrash = window->shortcuts()->emptyTrash();
        QVERIFY(emptyTrash->isEnabled());
        QVERIFY(BrowserFixture::finished(f->model->putBackItems(f->model->trashedItems())));
        QVERIFY(BrowserFixture::finished(f->model->putBackFolders(f->model->trashedFolders())));
        QVERIFY(!emptyTrash->isEnabled());
        press(Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!browser().state().confirmingEmptyTrash);
    }

private:
    std::unique_ptr<BrowserFixture> f;
    std::unique_ptr<LibraryWindow> window;
};

QTEST_MAIN(TestBrowserShortcuts)
#include "tst_browsershortcuts.moc"
