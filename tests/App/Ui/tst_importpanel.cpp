// The import panel: Qt's own file dialog choosing files and folders together, in the gallery, and "Add Files
// or Folders…" importing what it chose into the real model's vault.

#include "ContentSources.h"
#include "FileDialogs.h"
#include "FilesAndFoldersDialog.h"
#include "MainWindow.h"
#include "ModelFixture.h"
#include "UiGallery.h"
#include "ViewModelAccess.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {

// Shared by the dialogs built here and by the check on what the window asks for, so a new wording
// in the window has to be made here too.
const QString message = QStringLiteral("Choose files or folders to add to your vault");

// A folder to choose from: two files and a folder.
void writeChoices(const QString& folder) {
    // Three entries lie directly in the folder, and select() waits for exactly that number. The
    // picture inside Photos is one level down and does not count.
    ContentSources::writeFile(folder + QStringLiteral("/notes.txt"));
    ContentSources::writeFile(folder + QStringLiteral("/report.pdf"));
    ContentSources::writeFolder(folder + QStringLiteral("/Photos"), {QStringLiteral("beach.jpg")});
}

// Selects the named entries of the dialog's list, once the folder is listed.
bool select(FilesAndFoldersDialog& dialog, const QStringList& names) {
    // "listView" is the object name inside Qt's own file dialog, so this works only while the
    // dialog is not the platform's native one.
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    // The file system model fills in the background, so the rows arrive after the dialog is shown.
    // Any count that stays different from 3 ends in false when the wait runs out.
    if (!list || !QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 3; }))
        return false;
    // Drops whatever the dialog selected by itself. With an empty list of names this is the whole
    // effect, and the result is still true.
    list->selectionModel()->clearSelection();
    for (int row = 0; row < 3; ++row) {
        // Rows are counted below the root index, which is the folder shown; without it the model
        // would give entries from the top of the file system. A name that matches no row is passed
        // over without an error.
        const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
        if (names.contains(index.data().toString()))
            list->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    return true;
}

QPushButton* openButton(FilesAndFoldersDialog& dialog) {
    auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    // Null when the dialog has no such button box, or the box has no Open button.
    return box ? box->button(QDialogButtonBox::Open) : nullptr;
}

} // namespace

// The first tests drive the dialog by itself on a scratch folder, with selections, an empty choice
// and typed names. inTheGallery() draws it, and the last test leaves it out: queued answers stand
// in for it while a real model imports the files.
class ImportPanelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { FileDialogs::clearAnswers(); }

    void choosesFilesAndFoldersTogether_data() {
        QTest::addColumn<QStringList>("selected");
        QTest::newRow("a file and a folder") << QStringList{u"notes.txt"_qs, u"Photos"_qs};
        QTest::newRow("a folder alone") << QStringList{u"Photos"_qs};
        QTest::newRow("two files") << QStringList{u"notes.txt"_qs, u"report.pdf"_qs};
    }

    void choosesFilesAndFoldersTogether() {
        QFETCH(QStringList, selected);
        ScratchFolder scratch;
        writeChoices(scratch.path());
        FilesAndFoldersDialog dialog(nullptr, message, scratch.path());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(select(dialog, selected));
        QPushButton* open = openButton(dialog);
        QVERIFY(open);
        // The button follows the selection and may be enabled a little later, so this polls before
        // clicking.
        QTRY_VERIFY(open->isEnabled());
        QTest::mouseClick(open, Qt::LeftButton);

        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QStringList chosen = dialog.selectedFiles();
        // Both lists are sorted because the order in which the dialog returns its files is not
        // part of the test.
        chosen.sort();
        QStringList expected;
        for (const QString& name : selected)
            expected.append(scratch.filePath(name));
        expected.sort();
        QCOMPARE(chosen, expected);
    }

    void nothingSelectedChoosesNothing() {
        ScratchFolder scratch;
        writeChoices(scratch.path());
        FilesAndFoldersDialog dialog(nullptr, message, scratch.path());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(select(dialog, {}));
        dialog.accept();
        // This is the telling check: result() is 0 both before a dialog finishes and after it is
        // rejected, so only its staying open shows that accept() was turned down.
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), 0);
    }

    void aTypedFolderAndReturnOpensIt_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("its name") << u"Photos"_qs;
        // The data function runs before the test makes its scratch folder, so the path is not
        // known yet. The test puts it in place of the marker.
        QTest::newRow("its whole path") << u"<scratch>/Photos"_qs;
    }

    void aTypedFolderAndReturnOpensIt() {
        QFETCH(QString, typed);
        ScratchFolder scratch;
        writeChoices(scratch.path());
        FilesAndFoldersDialog dialog(nullptr, message, scratch.path());
        dialog.show();
        // Waits for the window to be active, not merely exposed, since the field cannot take
        // keyboard focus before that.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QLineEdit* field = dialog.nameField();
        QVERIFY(field);
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        field->setText(QString(typed).replace(u"<scratch>"_qs, scratch.path()));
        QTest::keyClick(field, Qt::Key_Return);
        // The dialog shows the folder and chose nothing.
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), 0);
        QCOMPARE(dialog.directory().absolutePath(), scratch.filePath(u"Photos"_qs));
        // The field has to be empty again, and the dialog inside Photos, for the bare name typed
        // next to mean Photos/beach.jpg.
        QVERIFY(field->text().isEmpty());
        // A file typed there and Return choose it.
        field->setText(u"beach.jpg"_qs);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.selectedFiles(), QStringList{scratch.filePath(u"Photos/beach.jpg"_qs)});
    }

    void inTheGallery() {
        ScratchFolder scratch;
        writeChoices(scratch.path());
        UiGallery::capture(
            QStringLiteral("import-panel"),
            [&] {
                auto* dialog = new FilesAndFoldersDialog(nullptr, message, scratch.path());
                return dialog;
            },
            [](QWidget* screen) {
                auto* dialog = static_cast<FilesAndFoldersDialog*>(screen);
                // Done in the check because select() needs the folder to be listed, which happens
                // while events are processed.
                QVERIFY(select(*dialog, {u"notes.txt"_qs, u"Photos"_qs}));
                QTRY_VERIFY(openButton(*dialog)->isEnabled());
                QCOMPARE(dialog->windowTitle(), message);
            });
    }

    void addFilesOrFoldersImportsTheChoice() {
        ModelFixture fixture;
        // Set before makeModel(), so the vault is created and unlocked with no biometrics at hand.
        fixture.biometrics->available = false;
        std::unique_ptr<VaultViewModel> model = fixture.makeModel();
        QVERIFY(fixture.createUnlocked(*model));
        ViewModelAccess access(*model);
        // The window uses the access object, which in turn refers to the model. Locals are
        // destroyed in reverse order, so the window goes first and this order of declarations must
        // stay.
        MainWindow window(access, {QStringLiteral("dovevar")});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QString src = fixture.scratch.filePath(QStringLiteral("src"));
        writeChoices(src);
        // Queued before the command is triggered, as one file and one folder, the mix that the
        // panel exists to allow.
        FileDialogs::setNextAnswers({src + QStringLiteral("/notes.txt"), src + QStringLiteral("/Photos")});
        window.command(QStringLiteral("Add Files or Folders…"))->trigger();

        // Checked without waiting, so the command has to ask for its files before trigger()
        // returns.
        QCOMPARE(FileDialogs::answeredRequests().size(), 1);
        QCOMPARE(FileDialogs::answeredRequests().first().kind, FileDialogs::Request::Kind::filesAndFolders);
        QCOMPARE(FileDialogs::answeredRequests().first().message, message);
        // The import goes on after the command returns, hence the wait of up to 20 seconds. The
        // items may appear before the model has finished, so busy() is awaited separately.
        QTRY_COMPARE_WITH_TIMEOUT(model->items().size(), 2, 20000);
        QTRY_VERIFY(!model->busy());
        // The drain's notice reaches the window's alert.
        QTRY_VERIFY(window.findChild<QMessageBox*>(QStringLiteral("notice-alert")));
        // The alert was awaited first, so the pointer is not null here. Its text is polled too, as
        // it may be set after the box exists.
        QTRY_COMPARE(window.findChild<QMessageBox*>(QStringLiteral("notice-alert"))->informativeText(),
                     QStringLiteral("Folder imported with its structure."));
    }
};

QTEST_MAIN(ImportPanelTest)
#include "tst_importpanel.moc"
