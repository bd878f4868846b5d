// The screenshot gallery: every screen drawn at the window's size in light and dark, written as PNG files
// into gallery/ of the build folder, each checked for the widgets that make it what it is.

#include "ActionButton.h"
#include "CalculatorDecoyView.h"
#include "CantGetInSheet.h"
#include "ExportBackupSheet.h"
#include "FakeAccessModel.h"
#include "FileDialogs.h"
#include "MainWindow.h"
#include "OnboardingView.h"
#include "OperationProgressView.h"
#include "PassphraseField.h"
#include "RecoveryKeySheet.h"
#include "ReplaceWithBackupSheet.h"
#include "RestoreBackupSheet.h"
#include "UiGallery.h"
#include "UnlockView.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Finds a child by both its class and its object name, anywhere below the given widget, and fails
// the running test if it is missing or hidden. QVERIFY2 returns from this helper alone, so a
// failure is recorded but the caller's later checks still run.
template <typename T>
void expectChild(QWidget* screen, const QString& name) {
    auto* child = screen->findChild<T*>(name);
    QVERIFY2(child, qPrintable(name));
    // isVisible() is true just when the widget and its ancestors are shown, so this helper suits a
    // screen that has already been put up, not one fresh from its constructor.
    QVERIFY2(child->isVisible(), qPrintable(name + QStringLiteral(" is hidden")));
}

// Gives the recovery key screen a fixed key, so its picture carries the same text on each run. The
// key is eight groups of four characters, and unlock() types the first six of them into its field.
RecoveryKeyPresentation presentation() {
    return RecoveryKeyPresentation::make(
        RecoveryKey::parse(QStringLiteral("7K3M-Q9TD-2XWB-HC4N-R8VP-6GZA-J5SE-1YF0")),
        RecoveryKeyPresentation::Reason::created);
}

// Draws the window and, over it, the first visible sheet of the given type.
template <typename Sheet>
QWidget* sheetOf(QWidget* screen) {
    // A dialog whose parent is the window is still in the window's object tree, although it is a
    // window of its own, so the recursive search finds it here. Hidden sheets of the same type are
    // passed over.
    for (auto* sheet : screen->findChildren<Sheet*>())
        if (sheet->isVisible())
            return sheet;
    // Reached when no visible sheet hangs below the screen: this finds one that has no parent, or
    // a parent elsewhere. The cast yields null for top-level widgets of other types, which the
    // condition skips.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* sheet = qobject_cast<Sheet*>(top); sheet && sheet->isVisible())
            return sheet;
    // Null means that no sheet of this type is visible at the moment of the call, even if a hidden
    // one exists.
    return nullptr;
}

} // namespace

// Each drawing test fills a FakeAccessModel with one state and hands UiGallery::capture a picture
// name, a factory that builds the window and brings it to that state, and a check on the resulting
// screen. Tests with something lying over the window add a fourth function that finds it. The last
// test asks for five of the pictures by name, and Qt Test runs the slots in the order they are
// declared, so it has to stay below the tests that draw them.
class GalleryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function, whether it passed or failed. The queued answers
    // are shared by the whole program, so one that a test left unused could otherwise be taken by
    // a dialog in a later test.
    void cleanup() { FileDialogs::clearAnswers(); }

    // An ordinary test despite its name: the function Qt Test runs before each test is called
    // init(). It covers the first-run screen empty, half typed and with secure hardware, then the
    // unlock screen on that same hardware.
    void setUp() {
        // The factories below capture this local by reference, so it has to outlive the windows
        // made from it, and its state has to be set before capture runs them.
        FakeAccessModel model;
        model.phaseValue = AccessModel::Phase::needsSetup;
        UiGallery::capture(
            QStringLiteral("setup"), [&] { return new MainWindow(model, {QStringLiteral("dovevar")}); },
            [](QWidget* screen) {
                expectChild<QLineEdit>(screen, QStringLiteral("onboard-pass"));
                expectChild<QLineEdit>(screen, QStringLiteral("onboard-confirm"));
                expectChild<QCheckBox>(screen, QStringLiteral("onboard-ack"));
                expectChild<ActionButton>(screen, QStringLiteral("onboard-create"));
            });
        UiGallery::capture(
            QStringLiteral("setup-typed"),
            [&] {
                auto* window = new MainWindow(model, {QStringLiteral("dovevar")});
                // The fields are found by object name, the one link between this test and the
                // view, so renaming a field there means renaming it here. The confirmation "Qz7"
                // is just the start of "Qz7#pL", which leaves the two entries different in this
                // picture.
                window->findChild<QLineEdit*>(QStringLiteral("onboard-pass"))
                    ->setText(QStringLiteral("Qz7#pL"));
                window->findChild<QLineEdit*>(QStringLiteral("onboard-confirm"))
                    ->setText(QStringLiteral("Qz7"));
                return window;
            },
            [](QWidget* screen) { expectChild<QLineEdit>(screen, QStringLiteral("onboard-pass")); });

        // A computer with a TPM and an enrolled finger.
        FakeAccessModel secure;
        secure.phaseValue = AccessModel::Phase::needsSetup;
        secure.hardwareBacked = true;
        secure.biometryAvailable = true;
        secure.biometry = QStringLiteral("Fingerprint");
        UiGallery::capture(
            QStringLiteral("setup-secure-hardware"),
            [&] { return new MainWindow(secure, {QStringLiteral("dovevar")}); },
            [](QWidget* screen) { expectChild<QLineEdit>(screen, QStringLiteral("onboard-pass")); });
        // Reuses the hardware settings for the unlock screen. The factories read the model through
        // a reference, so this change has to come after the setup capture; made earlier, it would
        // turn that picture into an unlock screen as well.
        secure.phaseValue = AccessModel::Phase::locked;
        UiGallery::capture(
            QStringLiteral("unlock-secure-hardware"),
            [&] { return new MainWindow(secure, {QStringLiteral("dovevar")}); },
            [](QWidget* screen) { expectChild<QLineEdit>(screen, QStringLiteral("unlock-pass")); });
    }

    void unlock() {
        // No phase is set here: the checks below rely on a default FakeAccessModel leading
        // MainWindow to the unlock screen. A new default in the fake would break this test and
        // others that leave the phase alone.
        FakeAccessModel model;
        UiGallery::capture(
            QStringLiteral("unlock"), [&] { return new MainWindow(model, {QStringLiteral("dovevar")}); },
            [](QWidget* screen) {
                expectChild<QLineEdit>(screen, QStringLiteral("unlock-pass"));
                expectChild<ActionButton>(screen, QStringLiteral("unlock-button"));
                expectChild<ActionButton>(screen, QStringLiteral("unlock-destroy"));
            });

        FakeAccessModel recovery;
        recovery.needsRecoveryKeyValue = true;
        UiGallery::capture(
            QStringLiteral("unlock-recovery-key"),
            [&] {
                auto* window = new MainWindow(recovery, {QStringLiteral("dovevar")});
                // Types a part of a key, six characters with the dash after the fourth, so the
                // picture shows the field in the middle of entry.
                window->findChild<QLineEdit*>(QStringLiteral("unlock-recovery-key"))
                    ->setText(QStringLiteral("7K3M-Q9"));
                return window;
            },
            [](QWidget* screen) {
                expectChild<QLineEdit>(screen, QStringLiteral("unlock-recovery-key"));
                expectChild<ActionButton>(screen, QStringLiteral("unlock-without-key"));
            });

        FakeAccessModel quick;
        // Quick unlock is on and biometry is present, yet the quick unlock has expired and the
        // model is busy. The check asks only that the button is visible, not that it can be
        // pressed.
        quick.quickUnlockEnabledValue = true;
        quick.biometryAvailable = true;
        quick.quickUnlockExpiredValue = true;
        quick.biometry = QStringLiteral("Fingerprint");
        quick.busyValue = true;
        UiGallery::capture(
            QStringLiteral("unlock-quick-busy"),
            [&] { return new MainWindow(quick, {QStringLiteral("dovevar")}); },
            [](QWidget* screen) {
                expectChild<ActionButton>(screen, QStringLiteral("quick-unlock-button"));
            });
    }

    void calculator() {
        FakeAccessModel model;
        model.showsCalculatorDecoyValue = true;
        model.decoyCode = QStringLiteral("7305");
        UiGallery::capture(
            QStringLiteral("calculator"),
            [&] {
                auto* window = new MainWindow(model, {QStringLiteral("dovevar")});
                auto* calculator = window->findChild<CalculatorDecoyView*>();
                // Presses 1, 2, plus, 3 and equals, which is the sum 12 + 3. The digits do not
                // spell the decoy code 7305, so this is plain calculator use, unlike the sequence
                // in calculatorUnlockSheet().
                for (const char* key : {"d1", "d2", "op+", "d3", "eq"})
                    calculator->press(QString::fromLatin1(key));
                return window;
            },
            [](QWidget* screen) {
                expectChild<QLabel>(screen, QStringLiteral("calc-display"));
                // A key's object name is "calc-" followed by the identifier that press() takes, as
                // in "calc-d7". Five keys are sampled here; the others are not checked.
                for (const QString& row : {u"clr"_s, u"op\u00F7"_s, u"d7"_s, u"d0"_s, u"eq"_s})
                    expectChild<QPushButton>(screen, QStringLiteral("calc-") + row);
            });
    }

    void calculatorUnlockSheet() {
        FakeAccessModel model;
        model.showsCalculatorDecoyValue = true;
        model.decoyCode = QStringLiteral("7305");
        UiGallery::capture(
            QStringLiteral("calculator-unlock"),
            [&] {
                auto* window = new MainWindow(model, {QStringLiteral("dovevar")});
                auto* calculator = window->findChild<CalculatorDecoyView*>();
                // Enters the digits of decoyCode, 7, 3, 0 and 5, and then equals. With that, the
                // calculator must have its unlock sheet ready, which the check and the overlay
                // function both fetch through unlockSheet().
                for (const char* key : {"d7", "d3", "d0", "d5", "eq"})
                    calculator->press(QString::fromLatin1(key));
                return window;
            },
            [](QWidget* screen) {
                auto* sheet = screen->findChild<CalculatorDecoyView*>()->unlockSheet();
                // On null this leaves the lambda, so the search for the passphrase field is not
                // run on a missing sheet.
                QVERIFY(sheet);
                expectChild<QLineEdit>(sheet, QStringLiteral("unlock-pass"));
            },
            [](QWidget* screen) -> QWidget* {
                // The sheet comes from the calculator itself, so sheetOf is not needed. The
                // declared return type converts the pointer to the plain QWidget* that the other
                // overlay functions also return.
                return screen->findChild<CalculatorDecoyView*>()->unlockSheet();
            });
    }

    void cantGetIn() {
        // Draws the sheet twice, first as it opens and then with its erase part unfolded and
        // filled in. The model is made anew in each round, so nothing carries over.
        for (const bool expanded : {false, true}) {
            FakeAccessModel model;
            UiGallery::capture(
                expanded ? QStringLiteral("cantgetin-erase") : QStringLiteral("cantgetin"),
                [&] {
                    auto* window = new MainWindow(model, {QStringLiteral("dovevar")});
                    // click() runs the connected code before it returns, so the sheet has to exist
                    // by the next statement. This also relies on the sheet being opened without
                    // blocking: exec() would hold the factory here.
                    window->findChild<ActionButton*>(QStringLiteral("unlock-destroy"))->click();
                    if (expanded) {
                        auto* sheet = window->findChild<CantGetInSheet*>();
                        // Unfolds the erase part, then types the word that the check expects to
                        // enable the confirm button.
                        sheet->findChild<ActionButton*>(QStringLiteral("cantgetin-erase"))->click();
                        sheet->findChild<QLineEdit*>(QStringLiteral("destroy-confirm-field"))
                            ->setText(u"erase"_s);
                    }
                    return window;
                },
                [expanded](QWidget* screen) {
                    auto* sheet = screen->findChild<CantGetInSheet*>();
                    QVERIFY(sheet);
                    // Compared in both rounds, so a sheet that opens already unfolded fails the
                    // first one. The confirm button is examined in the second round alone.
                    QCOMPARE(sheet->isEraseExpanded(), expanded);
                    if (expanded)
                        QVERIFY(sheet->findChild<ActionButton*>(QStringLiteral("destroy-confirm-button"))
                                    ->isEnabled());
                },
                sheetOf<CantGetInSheet>);
        }
    }

    void backupSheets() {
        FakeAccessModel model;
        model.phaseValue = AccessModel::Phase::unlocked;
        UiGallery::capture(
            QStringLiteral("backup-export"),
            [&] {
                auto* window = new MainWindow(model, {QStringLiteral("dovevar")});
                auto* sheet = new ExportBackupSheet(model, window);
                // Fills just the first passphrase field and leaves the rest empty. The check below
                // then expects canExport() to be false, so the picture shows a form that is not
                // yet ready.
                sheet->findChildren<PassphraseField*>()[0]->setText(QStringLiteral("Blue horse 7 tree"));
                // open() shows the sheet and returns at once, where exec() would wait for it to
                // close and the factory could not hand back its window.
                sheet->open();
                return window;
            },
            [](QWidget* screen) { QVERIFY(screen->findChild<ExportBackupSheet*>()->canExport() == false); },
            sheetOf<ExportBackupSheet>);

        // Under way: the figures and Cancel.
        FakeAccessModel exporting;
        // Keeps the fake from finishing the export by itself, so the progress view is still up
        // when the check runs. finishHeld() lets it go after the capture.
        exporting.holdResults = true;
        UiGallery::capture(
            QStringLiteral("backup-export-progress"),
            [&] {
                auto* window = new MainWindow(exporting, {QStringLiteral("dovevar")});
                auto* sheet = new ExportBackupSheet(exporting, window);
                // The same text goes into each passphrase field, so the entries agree and the
                // click on the primary button can start the export.
                for (PassphraseField* field : sheet->findChildren<PassphraseField*>())
                    field->setText(QStringLiteral("Qz7#pLm! blue horse"));
                // Must be queued before the click, because the click is what leads to the file
                // dialog. It is set inside the factory, so each window that is built brings its
                // own answer.
                FileDialogs::setNextAnswer(QStringLiteral("/media/backup/Vault.vaultbackup"));
                sheet->primaryButton()->click();
                // Puts the figures in by hand, since the fake does no real work. They agree with
                // each other: 96 of 240 and 412,000,000 of 1,030,000,000 are both 40 percent.
                exporting.setOperation(OperationProgress::Kind::backupExport,
                                       OperationProgress{OperationProgress::Kind::backupExport,
                                                         QStringLiteral("Exporting backup"), 96, 240,
                                                         412'000'000, 1'030'000'000, true});
                sheet->open();
                return window;
            },
            [](QWidget* screen) {
                auto* progress = screen->findChild<OperationProgressView*>(QStringLiteral("backup-progress"));
                // Tests for null first, so the next line can use the pointer.
                QVERIFY(progress && progress->isVisible());
                QVERIFY(progress->stopButton()->isEnabled());
            },
            sheetOf<ExportBackupSheet>);
        // Comes after the capture on purpose: released earlier, the export would end and take the
        // progress out of the picture.
        exporting.finishHeld();

        FakeAccessModel setup;
        setup.phaseValue = AccessModel::Phase::needsSetup;
        // Makes the fake report failure, so the restore attempt below ends in an error that the
        // sheet shows.
        setup.nextResult = false;
        UiGallery::capture(
            QStringLiteral("backup-restore"),
            [&] {
                auto* window = new MainWindow(setup, {QStringLiteral("dovevar")});
                auto* sheet = new RestoreBackupSheet(setup, window);
                // The answer has to be waiting before the file button is clicked, and the file and
                // passphrase have to be in place before the primary button is.
                FileDialogs::setNextAnswer(QStringLiteral("/media/backup/Vault.vaultbackup"));
                sheet->fileButton()->click();
                sheet->findChild<PassphraseField*>()->setText(QStringLiteral("wrong"));
                sheet->primaryButton()->click();
                sheet->open();
                return window;
            },
            [](QWidget* screen) {
                // Polls instead of checking once, because the failure may reach the sheet only
                // after the click has returned and the event loop has run.
                QTRY_VERIFY(!screen->findChild<RestoreBackupSheet*>()->localError().isEmpty());
            },
            sheetOf<RestoreBackupSheet>);

        FakeAccessModel locked;
        UiGallery::capture(
            QStringLiteral("backup-replace"),
            [&] {
                auto* window = new MainWindow(locked, {QStringLiteral("dovevar")});
                (new ReplaceWithBackupSheet(locked, window))->open();
                return window;
            },
            [](QWidget* screen) { QVERIFY(screen->findChild<ReplaceWithBackupSheet*>()); },
            sheetOf<ReplaceWithBackupSheet>);
    }

    void recoveryKey() {
        FakeAccessModel model;
        model.phaseValue = AccessModel::Phase::unlocked;
        // Having a presentation in the model is enough to bring up the sheet: the factory clicks
        // nothing, and the check expects the root view to hold one.
        model.presentation = presentation();
        UiGallery::capture(
            QStringLiteral("recovery-key"),
            [&] { return new MainWindow(model, {QStringLiteral("dovevar")}); },
            [](QWidget* screen) {
                // The cast is unchecked and holds because the factory returns a MainWindow. A
                // factory that returned another widget would need a different check.
                auto* sheet = static_cast<MainWindow*>(screen)->rootView()->recoveryKeySheet();
                QVERIFY(sheet);
                expectChild<QLabel>(sheet, QStringLiteral("recovery-key-text"));
                expectChild<QCheckBox>(sheet, QStringLiteral("recovery-key-saved-toggle"));
                expectChild<ActionButton>(sheet, QStringLiteral("recovery-key-done"));
            },
            sheetOf<RecoveryKeySheet>);
    }

    void alerts() {
        FakeAccessModel model;
        // Set before the window is built, so the alert has to come from state that the model
        // already holds, not from a later change. It is a QMessageBox, which is the type sheetOf
        // looks for.
        model.errorValue = QStringLiteral("Could not unlock the vault. Check your passphrase or biometrics.");
        UiGallery::capture(
            QStringLiteral("alert-error"), [&] { return new MainWindow(model, {QStringLiteral("dovevar")}); },
            [](QWidget* screen) { QVERIFY(static_cast<MainWindow*>(screen)->rootView()->errorAlert()); },
            sheetOf<QMessageBox>);
    }

    void picturesAreWritten() {
        // At the window's default size where the screen has room for it, else no larger than the screen, in
        // the screen's own pixels.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize full(UiGallery::width, UiGallery::height);
        // Compares height alone, and strictly: a screen whose available height equals the window's
        // counts as not roomy. The available area leaves out what taskbars and docks take.
        const bool roomy = screen->availableGeometry().height() > full.height();
        // These names must match the ones given to capture letter for letter. Five names in light
        // and dark make ten pictures.
        for (const QString& name :
             {u"setup"_s, u"unlock"_s, u"calculator"_s, u"recovery-key"_s, u"backup-export"_s})
            for (const bool dark : {false, true}) {
                const QImage image = UiGallery::picture(name, dark);
                QVERIFY2(!image.isNull(), qPrintable(name));
                // A QImage is measured in device pixels. With room, the size must match exactly;
                // without it, the window's height is multiplied by the screen's pixel ratio before
                // comparing, so at a ratio of 2 the limit is twice that height.
                if (roomy)
                    QCOMPARE(image.size(), full);
                else
                    QVERIFY(image.height() < full.height() * screen->devicePixelRatio());
            }
        // The point (5, 200) lies by the left edge, where the unlock screen is expected to show
        // bare background. A layout that draws there would fail this although the theme is right.
        QCOMPARE(UiGallery::picture(QStringLiteral("unlock"), false).pixelColor(5, 200),
                 Theme::color(ThemeColor::background, false));
        // The same point in the dark picture, so one drawn with the light colours is noticed as
        // long as the two backgrounds differ.
        QCOMPARE(UiGallery::picture(QStringLiteral("unlock"), true).pixelColor(5, 200),
                 Theme::color(ThemeColor::background, true));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included after it
// because a class with Q_OBJECT is declared in this .cpp file itself.
QTEST_MAIN(GalleryTest)
#include "tst_gallery.moc"
