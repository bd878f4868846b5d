// The settings sheet in the screenshot gallery: each part of the form and each of its sheets, over the window
// of a real unlocked vault, in light and dark.

#include "ChangePassphraseSheet.h"
#include "ExportBackupSheet.h"
#include "MainWindow.h"
#include "MaintenanceSection.h"
#include "MessageBoxes.h"
#include "SettingsFixture.h"
#include "UiGallery.h"
#include "ViewModelAccess.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Searches the window's whole widget tree for the sheet on show, since a window can hold a sheet
// that is not open. The first visible one wins; with none the result is null. The tests pass it to
// UiGallery::capture as the step that picks the widget.
template <class Sheet>
QWidget* visible(QWidget* screen) {
    for (auto* sheet : screen->findChildren<Sheet*>())
        if (sheet->isVisible())
            return sheet;
    return nullptr;
}

} // namespace

using namespace Qt::StringLiterals;

// One vault, filled in initTestCase, serves the sections and sheets tests; secureHardware opens
// its own. Each test hands UiGallery::capture the row's tag, a step that builds the window and
// opens the settings, an optional step that scrolls, and one that finds the widget. The rows share
// the vault, so none of them may submit anything that changes it.
class SettingsGalleryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Set before the vault is opened, so that biometrics already count as available at the
        // first unlock.
        s.fixture.biometrics->available = true;
        QVERIFY(s.openUnlocked());
        // The notes go in through the engine while the model is locked; the unlock below makes the
        // model load them.
        s.model->lock();
        s.fixture.withEngine([&](Vault& vault) {
            s.fixture.importText(vault, QStringLiteral("notes.txt"), QByteArray(2400, 'n'));
            s.fixture.importText(vault, QStringLiteral("list.txt"), QByteArray(900, 'l'));
        });
        QVERIFY(s.fixture.unlock(*s.model));
        // No item refers to this file, so the check below reports its 5000 bytes as unreferenced.
        // The model keeps the report, and a SettingsView built later shows it.
        TestSupport::writeFile(s.fixture.vaultFolder() + QStringLiteral("/blobs.noindex/stray.vef"),
                               QByteArray(5000, 's'));
        QVERIFY(ModelFixture::finished(s.model->checkIntegrity(false)));
        access = std::make_unique<ViewModelAccess>(*s.model);
    }
    // Lets go of the access object while the model it was made from still exists.
    void cleanupTestCase() { access.reset(); }

    // Each part of the form, scrolled to the section named.
    void sections_data() {
        QTest::addColumn<QString>("section");
        // The code to type for the calculator disguise; an empty one leaves the disguise as it is.
        QTest::addColumn<QString>("decoy");
        QTest::newRow("settings-security") << u"Security"_s << u""_s;
        QTest::newRow("settings-search") << u"Search"_s << u""_s;
        QTest::newRow("settings-concealment") << u"Concealment"_s << u"73a"_s;
        QTest::newRow("settings-recovery") << u"Recovery"_s << u""_s;
        QTest::newRow("settings-storage") << u"Storage"_s << u""_s;
        QTest::newRow("settings-maintenance") << u"Maintenance"_s << u""_s;
        QTest::newRow("settings-about") << u"Danger Zone"_s << u""_s;
    }
    void sections() {
        QFETCH(QString, section);
        QFETCH(QString, decoy);
        UiGallery::capture(
            QString::fromLatin1(QTest::currentDataTag()),
            [&] {
                auto* window = new MainWindow(*access, {QStringLiteral("dovevar")});
                // The view is a child of the window, which owns it; the window itself goes back to
                // the caller.
                auto* view = new SettingsView(*s.model, window);
                if (!decoy.isEmpty()) {
                    SettingsFixture::choose(view->findChild<QComboBox*>(QStringLiteral("settings-disguise")),
                                            int(DisguiseMode::calculatorDecoy));
                    auto* code = view->findChild<QLineEdit*>(QStringLiteral("settings-decoy-code"));
                    code->setText(decoy);
                    // QLineEdit emits textEdited only for typing, not for setText, so the signal
                    // is sent by hand to reach whatever listens for edits.
                    Q_EMIT code->textEdited(decoy);
                }
                view->open();
                return window;
            },
            [&](QWidget* screen) {
                auto* view = screen->findChild<SettingsView*>();
                // A failed QVERIFY returns from this lambda, so an unknown section name never
                // reaches the pointer use below.
                QVERIFY(view->section(section));
                auto* scroll = view->findChild<QScrollArea*>();
                // Lays the form out at its full size first; the section's position and the scroll
                // range depend on it.
                scroll->widget()->adjustSize();
                // Leaves 8 pixels above the section: one at y 300 scrolls to 292. The scroll bar
                // clamps the value to its range, so y 0 gives 0 and not -8.
                scroll->verticalScrollBar()->setValue(view->section(section)->y() - 8);
            },
            visible<SettingsView>);
    }

    void sheets_data() {
        QTest::addColumn<QString>("opener");
        QTest::newRow("settings-unlock-method-sheet") << u"settings-unlock-method"_s;
        QTest::newRow("settings-change-passphrase-sheet") << u"settings-change-passphrase"_s;
        QTest::newRow("settings-recovery-sheet") << u"recovery-switch"_s;
        QTest::newRow("settings-export-backup-sheet") << u"settings-export-backup"_s;
        QTest::newRow("settings-erase-sheet") << u"settings-erase"_s;
        QTest::newRow("settings-confirm-off-sheet") << u"settings-confirm-erase"_s;
    }
    void sheets() {
        QFETCH(QString, opener);
        UiGallery::capture(
            QString::fromLatin1(QTest::currentDataTag()),
            [&] {
                auto* window = new MainWindow(*access, {QStringLiteral("dovevar")});
                auto* view = new SettingsView(*s.model, window);
                view->open();
                // The opener is either a picker or a button. findChild also matches the type, so a
                // button's name gives null here and takes the other branch.
                if (auto* picker = view->findChild<QComboBox*>(opener)) {
                    SettingsFixture::choose(picker, 2);
                } else {
                    // Queued before the click, because a question asked by the click handler needs
                    // its answer at once.
                    MessageBoxes::setNextAnswer(true);
                    view->findChild<QAbstractButton*>(opener)->click();
                }
                // Other openers can bring up this kind of sheet too; only the erase row shows it
                // in its failed state. The message is set directly, with no passphrase submitted,
                // so the shared vault stays.
                if (auto* sheet = view->findChild<PassphrasePromptSheet*>();
                    sheet && opener == u"settings-erase") {
                    sheet->field()->setText(QStringLiteral("not it"));
                    sheet->setMessage(QStringLiteral("That passphrase is not correct."));
                }
                if (auto* sheet = view->findChild<ChangePassphraseSheet*>()) {
                    // Fills the fields for the picture only; the sheet is not submitted, and the
                    // vault keeps its passphrase for the rows after it.
                    sheet->findChild<QLineEdit*>(QStringLiteral("change-current"))
                        ->setText(QStringLiteral("x"));
                    sheet->findChild<QLineEdit*>(QStringLiteral("change-new"))
                        ->setText(QStringLiteral("Qz7#pLw"));
                }
                return window;
            },
            {},
            [](QWidget* screen) -> QWidget* {
                // Tries each kind of sheet in turn; if none is visible, the last call gives null.
                if (QWidget* sheet = visible<PassphrasePromptSheet>(screen))
                    return sheet;
                if (QWidget* sheet = visible<ChangePassphraseSheet>(screen))
                    return sheet;
                return visible<ExportBackupSheet>(screen);
            });
        // Drops an answer that no question used up, which would otherwise be left for a later
        // test.
        MessageBoxes::clearAnswer();
    }

    // A vault whose device factor sits in secure hardware: the unlock method's caption and the About row.
    void secureHardware_data() {
        QTest::addColumn<QString>("section");
        QTest::newRow("settings-security-secure-hardware") << u"Security"_s;
        QTest::newRow("settings-about-secure-hardware") << u"Danger Zone"_s;
    }
    void secureHardware() {
        QFETCH(QString, section);
        // A separate fixture, because secure hardware has to be chosen before the vault is opened
        // and the shared one is open already.
        SettingsFixture secure;
        secure.fixture.useSecureHardware();
        secure.fixture.biometrics->available = true;
        QVERIFY(secure.openUnlocked());
        ViewModelAccess secureAccess(*secure.model);
        UiGallery::capture(
            QString::fromLatin1(QTest::currentDataTag()),
            [&] {
                auto* window = new MainWindow(secureAccess, {QStringLiteral("dovevar")});
                (new SettingsView(*secure.model, window))->open();
                return window;
            },
            [&](QWidget* screen) {
                // The Security row waits for the About text as well: every row builds the whole
                // form, and this label shows that the vault has answered.
                auto* view = screen->findChild<SettingsView*>();
                // The vault's answer arrives from the work queue.
                QTRY_COMPARE(view->findChild<QLabel*>(QStringLiteral("about-protection"))->text(),
                             QStringLiteral("Secure hardware (TPM 2.0)"));
                auto* scroll = view->findChild<QScrollArea*>();
                scroll->widget()->adjustSize();
                scroll->verticalScrollBar()->setValue(view->section(section)->y() - 8);
            },
            visible<SettingsView>);
    }

private:
    SettingsFixture s;
    // Declared after the fixture, so it is destroyed before the model it refers to.
    std::unique_ptr<ViewModelAccess> access;
};

QTEST_MAIN(SettingsGalleryTest)
#include "tst_settingsgallery.moc"
