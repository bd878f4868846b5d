// The settings sheet over a real vault: its sections, loading without writing, every picker and switch
// stored as chosen, a failed write, the lock-when-leaving pair, the calculator code rules, the search
// switches and the passphrase that guards turning the erase confirmation off.

#include "SettingsFixture.h"
#include "SettingsTexts.h"
#include "TextLabel.h"
#include "Translations.h"

#include <QDir>
#include <QLabel>

using Fields = std::function<std::int64_t(const VaultConfiguration&)>;
// Makes the function type known to Qt's meta-type system, through which addColumn<Fields> and
// QFETCH(Fields, ...) below carry a reader function in a test table.
Q_DECLARE_METATYPE(Fields)

using namespace Qt::StringLiterals;

// Each test builds its own SettingsFixture, so nothing one test stores reaches the next. The usual
// path is to unlock the vault, show the sheet, work a control found by its object name, wait for
// the view's lastSave() to finish, and then compare the model's configuration with what stored()
// returns. Tests that seed a configuration do so before show(), because the controls are expected
// to read it while loading.
class SettingsScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Counted texts read as the application shows them in English ("1 file", "2 files").
    void initTestCase() { Translations::install(); }

    // Walks the view's sections once and keeps two lists: the headers in display order, and the
    // headers of those sections that have a footer. The second list therefore names sections and
    // does not hold footer texts.
    void sectionsInOrder() {
        SettingsFixture s;
        QVERIFY(s.openUnlocked());
        SettingsView& view = s.show();
        QCOMPARE(view.size(), QSize(520, 600));
        QStringList headers;
        QStringList footers;
        for (SettingsSection* section : view.sections()) {
            headers << section->header();
            if (section->footer())
                footers << section->header();
        }
        // The whole list is compared, so adding, renaming or moving a section in the view means
        // changing this list too.
        QCOMPARE(headers,
                 QStringList({u"Security"_s, u"Trash & Versions"_s, u"Importing"_s, u"Search"_s,
                              u"Concealment"_s, u"Passphrase"_s, u"Recovery"_s, u"Backup"_s, u"Storage"_s,
                              u"Export"_s, u"Maintenance"_s, u"About"_s, u"Danger Zone"_s}));
        QCOMPARE(footers, QStringList{QStringLiteral("Maintenance")});
        // findChildren searches the whole subtree and includes hidden widgets, so the count of one
        // also rules out a second button that is present but not shown.
        const auto buttons = view.section(QStringLiteral("Passphrase"))->findChildren<QAbstractButton*>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), QStringLiteral("Change Passphrase\u2026"));
    }

    // Seeds the vault with chosen values, then shows the sheet and checks that filling the
    // controls was not mistaken for the user choosing something. Three traces of a save are
    // watched: the configuration file's bytes, quick unlock's own copy of the expiry, and the
    // number of timer starts.
    void loadingWritesNothing() {
        SettingsFixture s;
        QVERIFY(s.openUnlocked());
        VaultConfiguration configuration = s.model->configuration();
        configuration.quickUnlockExpiryHours = 12;
        configuration.autoLockSeconds = 900;
        configuration.lockOnBackground = false;
        configuration.lockOnFocusLoss = false;
        configuration.imageTextSearchEnabled = true;
        QVERIFY(ModelFixture::finished(s.model->saveConfiguration(configuration)));
        // Set to differ from the 12 hours in the vault on purpose. A save by the screen would copy
        // the vault's expiry here, so finding 24 at the end shows that no such save ran.
        s.fixture.environment.defaults->setQuickUnlockExpiryHours(24);
        // Both snapshots are taken after the seeding save and before show(); taken any earlier
        // they would count the test's own write as one made by loading.
        const QByteArray before = s.fixture.storedConfigurationFile();
        const int starts = s.fixture.timer->starts;

        s.show();
        QCOMPARE(SettingsForm::value(s.child<QComboBox>(QStringLiteral("settings-quick-unlock-expiry"))), 12);
        QCOMPARE(SettingsForm::value(s.child<QComboBox>(QStringLiteral("settings-auto-lock"))), 900);
        // Both lock flags were stored as false, which the picker shows as choice 0.
        QCOMPARE(SettingsForm::value(s.child<QComboBox>(QStringLiteral("settings-lock-when-leaving"))), 0);
        QVERIFY(s.child<QCheckBox>(QStringLiteral("settings-image-text-search"))->isChecked());
        // Lets pending events and the work queue run dry before comparing. Without this, a write
        // that loading had queued could land after the comparison and go unnoticed.
        QVERIFY(ModelFixture::settle());
        s.fixture.queue->runAndWait([] {});
        QCOMPARE(s.fixture.storedConfigurationFile(), before);
        QCOMPARE(s.fixture.environment.defaults->quickUnlockExpiryHours(), 24);
        QCOMPARE(s.fixture.timer->starts, starts);
    }

    // Each row names a control, the value to pick, a function that reads the affected setting out
    // of a configuration, and the number it must give. Reading through a function lets one test
    // body cover fields of different types, since flags and counts all become 64-bit integers.
    void eachChoiceIsStored_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("value");
        QTest::addColumn<Fields>("field");
        QTest::addColumn<qint64>("expected");
        const Fields autoLock = [](const VaultConfiguration& c) { return c.autoLockSeconds; };
        // Packs the two lock flags into one number: the tens digit is lockOnBackground, the units
        // digit lockOnFocusLoss. Choice 1 sets the first alone and gives 10; choice 2 sets both
        // and gives 1 * 10 + 1 = 11; choice 0 gives 0.
        const Fields leaving = [](const VaultConfiguration& c) {
            return std::int64_t(c.lockOnBackground) * 10 + std::int64_t(c.lockOnFocusLoss);
        };
        QTest::newRow("auto-lock off") << u"settings-auto-lock"_s << 0 << autoLock << qint64(0);
        QTest::newRow("auto-lock 15 minutes") << u"settings-auto-lock"_s << 900 << autoLock << qint64(900);
        QTest::newRow("leaving: never") << u"settings-lock-when-leaving"_s << 0 << leaving << qint64(0);
        QTest::newRow("leaving: hidden") << u"settings-lock-when-leaving"_s << 1 << leaving << qint64(10);
        QTest::newRow("leaving: focus") << u"settings-lock-when-leaving"_s << 2 << leaving << qint64(11);
        QTest::newRow("trash until emptied")
            << u"settings-trash-retention"_s << 0
            << Fields([](const VaultConfiguration& c) { return c.trashRetentionDays; }) << qint64(0);
        QTest::newRow("trash 90 days")
            << u"settings-trash-retention"_s << 90
            << Fields([](const VaultConfiguration& c) { return c.trashRetentionDays; }) << qint64(90);
        QTest::newRow("no versions") << u"settings-version-limit"_s << 0
                                     << Fields([](const VaultConfiguration& c) { return c.versionLimit; })
                                     << qint64(0);
        QTest::newRow("25 versions") << u"settings-version-limit"_s << 25
                                     << Fields([](const VaultConfiguration& c) { return c.versionLimit; })
                                     << qint64(25);
        // This control is a checkbox, so the value 1 means ticked and the stored flag is expected
        // to read back as 1.
        QTest::newRow("remove originals")
            << u"settings-delete-originals"_s << 1
            << Fields([](const VaultConfiguration& c) { return std::int64_t(c.deleteOriginalAfterImport); })
            << qint64(1);
    }

    void eachChoiceIsStored() {
        QFETCH(QString, control);
        QFETCH(int, value);
        QFETCH(Fields, field);
        QFETCH(qint64, expected);
        SettingsFixture s;
        QVERIFY(s.openUnlocked());
        s.show();
        // The row does not say which kind of control it names. The lookup as a combo box decides:
        // when it finds none, the same name is looked up as a checkbox and any value other than 0
        // ticks it.
        if (auto* picker = s.child<QComboBox>(control))
            SettingsFixture::choose(picker, value);
        else
            s.child<QCheckBox>(control)->setChecked(value != 0);
        // The save is asynchronous. It has to finish before its result is read, and the result
        // must be true before the stored configuration means anything.
        QVERIFY(ModelFixture::finished(s.view->lastSave()));
        QVERIFY(s.view->lastSave().result());
        QCOMPARE(field(s.model->configuration()), expected);
        // The same reader is applied to the model's copy and to the stored one, so a choice that
        // reached memory but not the vault fails here.
        QCOMPARE(field(s.stored()), expected);
        QVERIFY(!s.model->errorMessage());
        // Every save restarts the auto-lock timer from the stored choice; "Off" arms none.
        const std::int64_t seconds = s.model->configuration().autoLockSeconds;
        QCOMPARE(s.fixture.timer->armedSeconds, seconds > 0 ? std::optional(seconds) : std::nullopt);
        // Ticking this box must also bring up a warning caption. Visibility is tested along with
        // the text, because a label can exist in the section while it is hidden.
        if (control == u"settings-delete-originals") {
            const auto captions = s.view->section(QStringLiteral("Importing"))->findChildren<TextLabel*>();
            QVERIFY(std::any_of(captions.begin(), captions.end(), [](TextLabel* l) {
                return l->isVisible() && l->text().startsWith(u"Imported files are deleted");
            }));
        }
    }

    // Makes the configuration impossible to write, then picks values in two controls and checks
    // that the model and the timer stay as they were while the screen reports the failure.
    void failedWriteChangesNothing() {
        SettingsFixture s;
        QVERIFY(s.openUnlocked());
        const QString config = s.fixture.vaultFolder() + QStringLiteral("/config.json");
        QVERIFY(QFile::remove(config));
        // A folder now stands where the file belongs, so writing config.json fails. The vault was
        // unlocked beforehand, and the comparisons below use the model's copy, not the file.
        QVERIFY(QDir().mkpath(config));
        s.show();
        const VaultConfiguration before = s.model->configuration();
        const auto armed = s.fixture.timer->armedSeconds;
        const int starts = s.fixture.timer->starts;

        // Both rounds compare with the snapshot taken before the first. If the failed 900 seconds
        // had slipped into the model, the round for 168 hours would also show it.
        for (const auto& [control, value] :
             {std::pair(u"settings-auto-lock"_s, 900), std::pair(u"settings-quick-unlock-expiry"_s, 168)}) {
            SettingsFixture::choose(s.child<QComboBox>(control), value);
            QVERIFY(ModelFixture::finished(s.view->lastSave()));
            QVERIFY(!s.view->lastSave().result());
            QVERIFY(s.model->errorMessage().has_value());
            QCOMPARE(s.model->configuration(), before);
            // A successful save restarts the auto-lock timer; a failed one must neither arm it
            // with the new time nor start it again.
            QCOMPARE(s.fixture.timer->armedSeconds, armed);
            QCOMPARE(s.fixture.timer->starts, starts);
        }
        // The screen keeps the choice, and the quick unlock's own copy of the expiry is written all the same.
        QCOMPARE(SettingsForm::value(s.child<QComboBox>(QStringLiteral("settings-auto-lock"))), 900);
        QCOMPARE(s.fixture.environment.defaults->quickUnlockExpiryHours(), 168);
    }

    void lockWhenLeavingReadsTheStoredPair() {
        SettingsFixture s;
        QVERIFY(s.openUnlocked());
        VaultConfiguration configuration = s.model->configuration();
        // The picker's own choices store neither flag, the background flag alone, or both. Focus
        // loss without background is a fourth combination, which a vault can still hold, and it
        // must be shown as choice 2.
        configuration.lockOnFocusLoss = true;
        configuration.lockOnBackground = false;
        QVERIFY(ModelFixture::finished(s.model->saveConfiguration(configuration)));
        s.show();
        auto* picker = s.child<QComboBox>(QStringLiteral("settings-lock-when-leaving"));
        QCOMPARE(SettingsForm::value(picker), 2);
        QCOMPARE(picker->currentText(), QStringLiteral("When it loses focus"));
        const auto captions = s.view->section(QStringLiteral("Security"))->findChildren<TextLabel*>();
        // The labels are collected once, but their visibility and text are read on each call. The
        // helper thus follows later picker changes, as long as the view updates its labels instead
        // of replacing them.
        const auto shows = [&](const QString& text) {
            return std::any_of(captions.begin(), captions.end(),
                               [&](TextLabel* l) { return l->isVisible() && l->text() == text; });
        };
        QVERIFY(shows(SettingsTexts::lockWhenLeavingCaption(2)));
        // Moves from focus loss alone to background alone, so both flags have to be rewritten:
        // setting the new one without clearing the old would leave the window locking on focus
        // loss.
        SettingsFixture::choose(picker, 1);
        QVERIFY(ModelFixture::finished(s.view->lastSave()));
        QVERIFY(!s.stored().lockOnFocusLoss);
        QVERIFY(s.stored().lockOnBackground);
        QVERIFY(
            shows(QStringLiteral("The vault stays open while you work alongside it, and closes when you hide "
                                 "or minimise the window.")));
        // The caption is checked without waiting for the save, so it has to follow the picker
        // itself and not the stored result.
        SettingsFixture::choose(picker, 0);
        QVERIFY(shows(QStringLiteral("Only the inactivity timer and screen lock will close the vault.")));
    }

    // Each row gives the text typed, whether the calculator disguise may be stored with it, the
    // code that ends up in the vault and the hint's status. The status travels as an int and is
    // cast back to the enum in the test.
    void calculatorCode_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("disguised");
        QTest::addColumn<QString>("storedCode");
        QTest::addColumn<int>("status");
        using S = SettingsTexts::DecoyCodeStatus;
        QTest::newRow("nothing typed") << u""_s << false << u""_s << int(S::missing);
        QTest::newRow("one digit") << u"7"_s << true << u"7"_s << int(S::ready);
        QTest::newRow("spaces only") << u"  "_s << false << u""_s << int(S::missing);
        // One trailing equals sign is dropped, so "7305=" is stored as "7305".
        QTest::newRow("as the example shows it") << u"7305="_s << true << u"7305"_s << int(S::ready);
        // Surrounding white space is trimmed, here a leading space and a trailing tab, and the
        // decimal point is kept.
        QTest::newRow("a decimal, padded") << u" 3.14\t"_s << true << u"3.14"_s << int(S::ready);
        // One bad character refuses the entire code; it is not cut down to "12" or "124".
        QTest::newRow("a letter") << u"12a4"_s << false << u""_s << int(S::untypeable);
        // Trimming stops at the ends. A space between digits stays in the text and makes the code
        // untypeable.
        QTest::newRow("an inner space") << u"12 34"_s << false << u""_s << int(S::untypeable);
        // With the sign dropped nothing remains, so this counts as missing and not as untypeable.
        QTest::newRow("only the equals sign") << u"="_s << false << u""_s << int(S::missing);
    }

    void calculatorCode() {
        QFETCH(QString, typed);
        QFETCH(bool, disguised);
        QFETCH(QString, storedCode);
        QFETCH(int, status);
        SettingsFixture s;
        QVERIFY(s.openUnlocked());
        s.show();
        // The field exists from the start and is merely hidden until the calculator is chosen, so
        // this one pointer serves for the whole test.
        auto* code = s.child<QLineEdit>(QStringLiteral("settings-decoy-code"));
        QVERIFY(!code->isVisible());
        SettingsFixture::choose(s.child<QComboBox>(QStringLiteral("settings-disguise")),
                                int(DisguiseMode::calculatorDecoy));
        QVERIFY(code->isVisible());
        code->setText(typed);
        // setText() emits textChanged but not textEdited, which Qt keeps for edits made by the
        // user. Emitting it by hand makes the programmatic text count as typing.
        Q_EMIT code->textEdited(typed);
        QVERIFY(ModelFixture::finished(s.view->lastSave()));
        const VaultConfiguration stored = s.stored();
        // Without a usable code the vault stores the discreet mode, even though the picker still
        // shows the calculator. "12a4" therefore gives discreet, while "7" gives the calculator.
        QCOMPARE(stored.disguiseMode, disguised ? DisguiseMode::calculatorDecoy : DisguiseMode::discreet);
        QCOMPARE(stored.decoyUnlockCode.value_or(QString()), storedCode);
        auto* hint = s.child<QLabel>(QStringLiteral("settings-decoy-hint"));
        QCOMPARE(hint->text(), SettingsTexts::decoyCodeHint(SettingsTexts::DecoyCodeStatus(status)));
        // The picker keeps showing the disguise the user chose.
        QCOMPARE(s.child<QComboBox>(QStringLiteral("settings-disguise"))->currentText(),
                 QStringLiteral("Calculator decoy"));

        // Back to the normal window: the field goes, the code stays and is saved with the next save.
        SettingsFixture::choose(s.child<QComboBox>(QStringLiteral("settings-disguise")),
                                int(DisguiseMode::discreet));
        QVERIFY(!code->isVisible());
        QVERIFY(ModelFixture::finished(s.view->lastSave()));
        QCOMPARE(s.stored().decoyUnlockCode.value_or(QString()), storedCode);
    }

    void searchSwitches() {
        SettingsFixture s;
        QVERIFY(s.openUnlocked());
        s.show();
        s.fixture.environment.defaults->setQuickUnlockExpiryHours(99);
        auto* content = s.child<QCheckBox>(QStringLiteral("settings-content-search"));
        auto* image = s.child<QCheckBox>(QStringLiteral("settings-image-text-search"));
        QVERIFY(content->isChecked());
        QVERIFY(image->isVisible());
        image->setChecked(true);
        // Read straight after the switch, with no wait: the model's configuration must already
        // hold the new value.
        QVERIFY(s.model->configuration().imageTextSearchEnabled);
        content->setChecked(false);
        // Turning content search off hides the image text switch but does not clear it; its stored
        // value stays true, as the later checks confirm.
        QVERIFY(!image->isVisible());
        QVERIFY(!s.model->configuration().contentSearchEnabled);
        // The search switches never go through the screen's save (which would write the expiry default); a
        // later save keeps what they stored.
        QCOMPARE(s.fixture.environment.defaults->quickUnlockExpiryHours(), 99);
        // This save goes through the screen. Were it built from values read when the sheet opened,
        // it would turn content search back on and image text search off again.
        SettingsFixture::choose(s.child<QComboBox>(QStringLiteral("settings-version-limit")), 5);
        QVERIFY(ModelFixture::finished(s.view->lastSave()));
        QVERIFY(!s.stored().contentSearchEnabled);
        QVERIFY(s.stored().imageTextSearchEnabled);
        content->setChecked(true);
        QVERIFY(image->isVisible());
        QVERIFY(image->isChecked());
    }

    // Turning the confirmation off weakens the vault's protection, so the switch must not move
    // until the passphrase has been accepted. A wrong one leaves the sheet open for another try.
    void turningTheEraseConfirmationOffNeedsThePassphrase() {
        SettingsFixture s;
        QVERIFY(s.openUnlocked());
        s.show();
        auto* toggle = s.child<QCheckBox>(QStringLiteral("settings-confirm-erase"));
        QVERIFY(toggle->isChecked());
        toggle->click();
        // Right after the click the box is still ticked: the click opens the prompt and does not
        // change the setting.
        QVERIFY(toggle->isChecked());
        PassphrasePromptSheet* sheet = s.prompt(QStringLiteral("confirm-erase-verify"));
        QVERIFY(sheet);
        SettingsFixture::submit(sheet, QStringLiteral("not it"));
        // The passphrase is checked asynchronously, so the message is polled for. Once it has
        // appeared, the unchanged setting and switch can be judged.
        QTRY_COMPARE(sheet->message(), QStringLiteral("That passphrase is not correct."));
        QVERIFY(s.stored().confirmPassphraseForSensitiveActions);
        QVERIFY(toggle->isChecked());

        // The same sheet takes the second attempt, which shows that a wrong passphrase neither
        // closes it nor blocks it.
        SettingsFixture::submit(sheet, s.fixture.passphrase);
        QTRY_VERIFY(!s.prompt(QStringLiteral("confirm-erase-verify")));
        QVERIFY(!toggle->isChecked());
        QVERIFY(ModelFixture::finished(s.view->lastSave()));
        QVERIFY(!s.stored().confirmPassphraseForSensitiveActions);

        // Turning it back on asks for nothing.
        toggle->click();
        QVERIFY(!s.prompt(QStringLiteral("confirm-erase-verify")));
        QVERIFY(ModelFixture::finished(s.view->lastSave()));
        QVERIFY(s.stored().confirmPassphraseForSensitiveActions);
    }

    // Checks text and flag helpers without a vault. The counts cover the singular, the plural, and
    // a number that must appear as 1000 with no thousands separator. The plural forms rely on the
    // translations installed in initTestCase().
    void composedTexts() {
        QCOMPARE(SettingsTexts::indexingLine(1), QStringLiteral("Indexing 1 file\u2026"));
        QCOMPARE(SettingsTexts::indexingLine(37), QStringLiteral("Indexing 37 files\u2026"));
        QCOMPARE(SettingsTexts::indexingLine(1000), QStringLiteral("Indexing 1000 files\u2026"));
        QCOMPARE(SettingsTexts::lockFlags(2).lockOnBackground, true);
        QCOMPARE(SettingsTexts::lockFlags(0).lockOnFocusLoss, false);
    }
};

// Supplies main() with an application object. The class is declared in a .cpp file, so its moc
// output has to be included below for the slots to be found and linked.
QTEST_MAIN(SettingsScreenTest)
#include "tst_settingsscreen.moc"
