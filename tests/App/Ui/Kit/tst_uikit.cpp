// The UI kit the screens share: colours by name in both appearances, symbol icons that are never null, the
// card, the size and date texts in the user's locale, the one path that shows dialogs and that a lock ends,
// and the seams tests answer file dialogs, printing and confirmations with.

#include "ActionButton.h"
#include "CardFrame.h"
#include "DisplayTexts.h"
#include "FileDialogs.h"
#include "MessageBoxes.h"
#include "ModalSession.h"
#include "Printing.h"
#include "Sheet.h"
#include "SymbolIcons.h"
#include "TestSupport.h"
#include "Theme.h"
#include "Translations.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPdfDocument>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::StringLiterals;

// Exercises the kit through its static functions and a few real windows, reading back palettes,
// grabbed pixels, geometry and returned values. The appearance and the prepared answers for
// dialogs are state of the whole process, so cleanup resets them after each test function and each
// data row. Calls that wait for a dialog return only once it has ended, so those tests first queue
// a zero timer, which then acts from inside the dialog's own event loop.
class UiKitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Translations::install(); }

    void cleanup() {
        Theme::applyAppearance(false);
        FileDialogs::clearAnswers();
        MessageBoxes::clearAnswer();
    }

    void namedColoursHaveTwoAppearances() {
        const QStringList names = {u"background"_s,      u"foreground"_s,        u"card"_s,
                                   u"primary"_s,         u"primaryForeground"_s, u"muted"_s,
                                   u"mutedForeground"_s, u"destructive"_s,       u"border"_s,
                                   u"inputBorder"_s,     u"disabledFill"_s};
        for (const QString& name : names) {
            const auto color = Theme::colorNamed(name);
            QVERIFY2(color.has_value(), qPrintable(name));
            // The name has to lead back to itself, so a name mapped to another one's colour fails
            // here.
            QCOMPARE(Theme::name(*color), name);
            QVERIFY2(Theme::color(*color, false) != Theme::color(*color, true), qPrintable(name));
        }
        // Names are matched with their case: a capital gives no value, not the nearest colour.
        QVERIFY(!Theme::colorNamed(u"Background"));
        // Text stays readable on the window colour in both appearances.
        for (const bool dark : {false, true}) {
            const QColor text = Theme::color(ThemeColor::foreground, dark);
            const QColor back = Theme::color(ThemeColor::background, dark);
            // lightness() runs from 0 to 255, so a gap above 150 rules out middle tones: 20 on 240
            // passes with 220, 100 on 240 fails with 140.
            QVERIFY(qAbs(text.lightness() - back.lightness()) > 150);
        }
    }

    void appearanceFollowsThePalette() {
        QLabel label(QStringLiteral("text"));
        // The label has to keep the named colour and not just its present value: that is what lets
        // it change with the appearance below and lets textColorOf answer.
        Theme::setTextColor(&label, ThemeColor::mutedForeground);
        QCOMPARE(label.palette().color(QPalette::WindowText),
                 Theme::color(ThemeColor::mutedForeground, false));
        Theme::applyAppearance(true);
        QVERIFY(Theme::isDark());
        // A turn of the event loop lets posted palette changes reach the label before it is read.
        QCoreApplication::processEvents();
        QCOMPARE(label.palette().color(QPalette::WindowText),
                 Theme::color(ThemeColor::mutedForeground, true));
        QCOMPARE(Theme::textColorOf(&label), ThemeColor::mutedForeground);
        Theme::applyAppearance(false);
        QCoreApplication::processEvents();
        QCOMPARE(label.palette().color(QPalette::WindowText),
                 Theme::color(ThemeColor::mutedForeground, false));
    }

    void symbolsAreNeverNullAndTakeTheirTint() {
        // Names we map, and one nobody maps: every one draws something in the tint.
        for (const QString& symbol :
             {u"lock.fill"_s, u"eye.slash"_s, u"touchid"_s, u"printer"_s, u"no.such.symbol"_s}) {
            const QIcon icon = SymbolIcons::icon(symbol, Qt::red);
            QVERIFY2(!icon.isNull(), qPrintable(symbol));
            const QImage image = SymbolIcons::pixmap(symbol, 24, QColor(0, 0, 255)).toImage();
            bool inked = false;
            // Looks for the first nearly opaque pixel. Fainter ones are passed over, since
            // blending at the edges of a shape can round their colour away from the tint.
            for (int y = 0; y < image.height() && !inked; ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    if (pixel.alpha() > 200) {
                        // The mask drops the alpha byte, so a pixel of 0xE60000FF and the tint
                        // 0xFF0000FF both compare as 0x0000FF.
                        QCOMPARE(pixel.rgb() & 0xFFFFFF, QColor(0, 0, 255).rgb() & 0xFFFFFF);
                        inked = true;
                        // This leaves the row only; inked in the outer loop's condition ends the
                        // whole scan.
                        break;
                    }
                }
            QVERIFY2(inked, qPrintable(symbol));
        }
        // value(0) gives an empty string for an empty list, so a missing mapping fails the
        // comparison and does not index out of range.
        QCOMPARE(SymbolIcons::themeNames(u"eye").value(0), QStringLiteral("view-reveal-symbolic"));
        // A file of no known kind does not look like plain text.
        QVERIFY(SymbolIcons::pixmap(u"doc", 32, Qt::black).toImage() !=
                SymbolIcons::pixmap(u"doc.text", 32, Qt::black).toImage());
        QVERIFY(SymbolIcons::themeNames(u"no.such.symbol").isEmpty());
        // The install script brings a freedesktop theme; its icons come first.
        QVERIFY(SymbolIcons::hasThemeIcon(u"lock.fill"));

        QLabel label;
        SymbolIcons::setSymbol(&label, u"lock.open", 40, ThemeColor::foreground);
        QCOMPARE(SymbolIcons::symbolOf(&label), QStringLiteral("lock.open"));
        QCOMPARE(label.pixmap().size(), QSize(40, 40));
    }

    void cardAndButtonsDrawInTheirColours() {
        CardFrame card(16, 14);
        card.resize(200, 100);
        const QImage image = card.grab().toImage();
        // The centre of the card, clear of anything drawn along its edge.
        QCOMPARE(image.pixelColor(100, 50), Theme::color(ThemeColor::card));
        // Content sits the padding in from the card's edge.
        auto* inside = new QLabel(QStringLiteral("Storage"), &card);
        card.content()->addWidget(inside);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        // The position is set by the layout, so it is read only after the card is shown. It is
        // relative to the card, and 16 is the first constructor argument; the 14 plays no part in
        // it.
        QCOMPARE(inside->geometry().topLeft(), QPoint(16, 16));

        ActionButton prominent(QStringLiteral("Go"), ActionButton::Look::prominent);
        // The button is never shown and no layout sizes it, so it takes its own hint before the
        // grab.
        prominent.resize(prominent.sizeHint());
        // Three pixels in at half height lies in the fill, to the left of the label.
        QCOMPARE(prominent.grab().toImage().pixelColor(3, prominent.height() / 2),
                 Theme::color(ThemeColor::primary));
        prominent.setTint(ThemeColor::destructive);
        QCOMPARE(prominent.grab().toImage().pixelColor(3, prominent.height() / 2),
                 Theme::color(ThemeColor::destructive));
    }

    void byteCounts_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << "en_US" << qint64(0) << "Zero KB";
        QTest::newRow("one") << "en_US" << qint64(1) << "1 byte";
        QTest::newRow("below a kilobyte") << "en_US" << qint64(999) << "999 bytes";
        QTest::newRow("a kilobyte") << "en_US" << qint64(1000) << "1 KB";
        // Units step by 1000 and kilobytes carry no decimals: 1500 / 1000 = 1.5 is rounded up to
        // 2.
        QTest::newRow("rounded kilobytes") << "en_US" << qint64(1500) << "2 KB";
        // 999,600 / 1000 = 999.6 would round to 1000 KB, so the unit has to be chosen with the
        // rounding in mind.
        QTest::newRow("just below a megabyte") << "en_US" << qint64(999'600) << "1 MB";
        QTest::newRow("megabytes") << "en_US" << qint64(1'234'567) << "1.2 MB";
        QTest::newRow("whole megabytes") << "en_US" << qint64(5'000'000) << "5 MB";
        // Gigabytes keep two decimals where megabytes keep one: 1.23456789 becomes 1.23, while
        // 1.234567 above becomes 1.2.
        QTest::newRow("gigabytes") << "en_US" << qint64(1'234'567'890) << "1.23 GB";
        QTest::newRow("terabytes") << "en_US" << qint64(2'500'000'000'000) << "2.5 TB";
        QTest::newRow("German decimal sign") << "de_DE" << qint64(1'234'567) << "1,2 MB";
        // 2.50 loses its last zero behind a comma too, so the trimming may not count on a decimal
        // point.
        QTest::newRow("German trailing zeros") << "de_DE" << qint64(2'500'000'000) << "2,5 GB";
    }

    void byteCounts() {
        QFETCH(QString, locale);
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(DisplayTexts::byteCount(bytes, QLocale(locale)), text);
    }

    // Dates follow the locale's own order, separators and month names, in the user's time zone.
    void dates_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("listed");
        QTest::newRow("en_US") << "en_US"
                               << "Dec 17, 2026"
                               << "Dec 17, 2026, 11:30 PM";
        QTest::newRow("de_DE") << "de_DE"
                               << "17. Dez. 2026"
                               << "17. Dez. 2026, 23:30";
        // The word "de" belongs to the locale's pattern as quoted text: it is copied as it stands,
        // and its d is not read as a day.
        QTest::newRow("quoted words") << "es_ES"
                                      << "17 de dic de 2026"
                                      << "17 de dic de 2026, 23:30";
        // The date has to end right after the day, with no weekday and no leftover separator.
        QTest::newRow("weekday last") << "ja_JP"
                                      << "2026年12月17日"
                                      << "2026年12月17日, 23:30";
    }

    void dates() {
        QFETCH(QString, locale);
        QFETCH(QString, date);
        QFETCH(QString, listed);
        // Local time, late enough for a missed conversion to change the day as well: five hours
        // behind UTC, this moment is 04:30 on the 18th in UTC.
        const QDateTime lateEvening(QDate(2026, 12, 17), QTime(23, 30));
        QCOMPARE(DisplayTexts::abbreviatedDate(lateEvening, QLocale(locale)), date);
        QCOMPARE(DisplayTexts::listDate(lateEvening, QLocale(locale)), listed);
        // The same moment given in UTC reads in local time.
        QCOMPARE(DisplayTexts::listDate(lateEvening.toUTC(), QLocale(locale)), listed);
        // The day a version's copy is named by is the UTC one, whatever the locale.
        QCOMPARE(DisplayTexts::isoDay(QDateTime(QDate(2024, 3, 9), QTime(23, 30), QTimeZone::utc())),
                 QStringLiteral("2024-03-09"));
    }

    // A sheet opens at its width and exactly as tall as its content; widened, its wrapped text takes fewer
    // lines and its height follows; content taller than the screen gets the screen's free height and scrolls.
    void sheetsFitTheirContentAndTheScreen() {
        const int screenHeight = QGuiApplication::primaryScreen()->availableGeometry().height();
        Sheet sheet(400, nullptr);
        auto* stack = new QVBoxLayout(sheet.body());
        auto* text = new QLabel(u"A sentence that wraps over several lines. "_s.repeated(12));
        text->setWordWrap(true);
        stack->addWidget(text);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        const QScrollBar* scrollBar = sheet.findChild<QScrollArea*>()->verticalScrollBar();
        QCOMPARE(sheet.width(), 400);
        // The sheet may settle its height only after it is shown, so the comparison is retried
        // while events run.
        QTRY_COMPARE(sheet.height(), stack->totalHeightForWidth(400));
        QVERIFY(!scrollBar->isVisible());
        QVERIFY(sheet.maximumWidth() > sheet.minimumWidth());

        const int narrowHeight = sheet.height();
        // Twice the width at the old height: only a sheet that fits itself again becomes lower.
        sheet.resize(800, narrowHeight);
        QTRY_VERIFY(sheet.width() == 800 && sheet.height() < narrowHeight);
        QVERIFY(!scrollBar->isVisible());

        for (int line = 0; line < 80; ++line)
            stack->addWidget(new QLabel(u"One more line"_s));
        QTRY_VERIFY(scrollBar->isVisible());
        // frameGeometry includes the window's title bar and borders, so the whole window has to
        // fit and not only its content.
        QVERIFY(sheet.frameGeometry().height() <= screenHeight);
        QVERIFY(sheet.height() > narrowHeight);
    }

    void fileDialogAnswersComeFromTheQueue() {
        // A path, a cancelled dialog (nullopt) and a list of paths share one queue and are used up
        // in the order they were set, whichever dialog asks.
        FileDialogs::setNextAnswer(QStringLiteral("/somewhere/Vault.vaultbackup"));
        FileDialogs::setNextAnswer(std::nullopt);
        FileDialogs::setNextAnswers({QStringLiteral("/a"), QStringLiteral("/b")});
        QCOMPARE(FileDialogs::saveFileName(nullptr, QStringLiteral("Message"),
                                           QStringLiteral("Vault.vaultbackup")),
                 std::optional<QString>(QStringLiteral("/somewhere/Vault.vaultbackup")));
        QCOMPARE(FileDialogs::openFileName(nullptr, QStringLiteral("Pick")), std::nullopt);
        QCOMPARE(FileDialogs::openFileNames(nullptr, QStringLiteral("Pick many")),
                 QStringList({QStringLiteral("/a"), QStringLiteral("/b")}));
        QVERIFY(!FileDialogs::hasQueuedAnswer());
        // Each call answered from the queue leaves a request in the same order, the cancelled one
        // included: 0 is the save, 1 the single file, 2 the several files.
        const auto requests = FileDialogs::answeredRequests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[0].kind, FileDialogs::Request::Kind::saveFile);
        QCOMPARE(requests[0].suggestedName, QStringLiteral("Vault.vaultbackup"));
        QCOMPARE(requests[0].message, QStringLiteral("Message"));
        QCOMPARE(requests[2].kind, FileDialogs::Request::Kind::openFiles);
    }

    void confirmationsAnswerFromTheSeam() {
        MessageBoxes::setNextAnswer(true);
        QVERIFY(
            MessageBoxes::confirm(nullptr, QStringLiteral("Discard?"), {}, QStringLiteral("Discard"), true));
        QCOMPARE(MessageBoxes::lastQuestion(), QStringLiteral("Discard?"));
        // The opposite answer is tried too, since a confirm that always said yes would pass the
        // first half.
        MessageBoxes::setNextAnswer(false);
        QVERIFY(
            !MessageBoxes::confirm(nullptr, QStringLiteral("Again?"), {}, QStringLiteral("Discard"), true));
    }

    void aWaitedDialogAnswersWhatItClosedWith() {
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The dialog does not exist yet when this is queued. The timer fires once run has entered
        // its loop, and finds the dialog as a child of the window.
        QTimer::singleShot(0, &window, [&] { window.findChild<QDialog*>()->done(7); });
        // run takes over the dialog and deletes it after the callback has read the result, so it
        // must be on the heap; the QPointer turns null when it goes.
        QPointer<QDialog> dialog(new QDialog(&window));
        QCOMPARE(ModalSession::run(dialog.data(), [](QDialog&, int result) { return result; }),
                 std::optional<int>(7));
        QVERIFY(!dialog);
    }

    // The screen is retired from inside a question that a sheet of it asked, as a lock does.
    void retiringAScreenEndsWhatItShowsAndDeletesItOnceTheirLoopsReturned() {
        QWidget window;
        window.resize(400, 300);
        auto* screen = new QWidget(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The alert belongs to the window and not to the screen. Passed to retire below as an
        // exception, it has to be visible to the end.
        auto* alert = new QMessageBox(&window);
        alert->open();
        auto* sheet = new QDialog(screen);
        bool sheetReported = false;
        // An ordinary close would emit finished. Retiring has to take the sheet down without it,
        // so that no handler acts on an answer nobody gave.
        connect(sheet, &QDialog::finished, &window, [&] { sheetReported = true; });
        ModalSession::open(sheet);
        QTRY_VERIFY(sheet->isVisible());
        const QPointer<QWidget> screenLives(screen);
        const QPointer<QDialog> sheetLives(sheet);

        QTimer::singleShot(0, &window, [&] { ModalSession::retire(screen, {alert}); });
        // The timer retires the screen while this call waits; the question then ends as if it had
        // been declined.
        QVERIFY(!MessageBoxes::confirm(sheet, u"Discard?"_s, {}, u"Discard"_s, true));
        // The code that asked is still running: what it may touch is hidden but still there, and nothing new
        // is shown meanwhile.
        QVERIFY(screenLives && sheetLives);
        QVERIFY(!sheet->isVisible() && !screen->isVisible());
        QVERIFY(ModalSession::retiring());
        QPointer<QDialog> refused(new QDialog(&window));
        // While a screen is being retired, run returns nullopt without calling the callback, and
        // still deletes the dialog, so the caller has nothing to free.
        QCOMPARE(ModalSession::run(refused.data(), [](QDialog&, int) { return true; }), std::nullopt);
        QVERIFY(!refused);

        // The deletion comes with a later turn of the event loop, after confirm has returned; the
        // sheet goes with the screen, its parent.
        QTRY_VERIFY(!screenLives);
        QVERIFY(!sheetLives);
        QVERIFY(!sheetReported);
        QVERIFY(!ModalSession::retiring());
        QVERIFY(alert->isVisible());
    }

    // A question asked while another one of the same screen waits: the screen lives until both have returned,
    // whatever the code after the inner one does.
    void aRetiredScreenOutlivesEveryLoopStartedFromIt() {
        QWidget window;
        auto* screen = new QWidget(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPointer<QWidget> lives(screen);
        // Both flags start at the failing value, so the test cannot pass if the timer's code never
        // runs.
        bool innerAnswered = true;
        bool aliveAfterInner = false;
        // The outer question's loop runs this timer, which asks the inner question, whose loop
        // runs the timer that retires the screen. Two waiting calls on the stack then depend on
        // the screen.
        QTimer::singleShot(0, &window, [&] {
            QTimer::singleShot(0, &window, [&] { ModalSession::retire(screen, {}); });
            innerAnswered = MessageBoxes::confirm(screen, u"Inner?"_s, {}, u"Yes"_s, false);
            QCoreApplication::processEvents();
            // processEvents alone can leave a deleteLater pending. Sending the deferred deletes by
            // hand carries out one posted too early, and the screen must survive even that.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            aliveAfterInner = !lives.isNull();
        });
        QVERIFY(!MessageBoxes::confirm(screen, u"Outer?"_s, {}, u"Yes"_s, false));
        QVERIFY(!innerAnswered);
        QVERIFY(aliveAfterInner);
        // The outer question has returned too, but the screen stays until the event loop turns, so
        // the code after the question can still use it.
        QVERIFY(lives);
        QTRY_VERIFY(!lives);
    }

    void printingGoesToThePdfTheTestNames() {
        // Declared first and so destroyed last: the folder outlives the reader of the PDF inside
        // it.
        ScratchFolder scratch;
        const QString pdf = scratch.filePath(QStringLiteral("out.pdf"));
        QTextDocument document;
        document.setPlainText(QStringLiteral("Printed words"));
        // Set before print, which then writes to this file.
        Printing::setNextOutputFile(pdf);
        QVERIFY(Printing::print(nullptr, document));
        QPdfDocument reader;
        QCOMPARE(reader.load(pdf), QPdfDocument::Error::None);
        // The words are read back from the first page, counted from 0, because a PDF that loads
        // could still be blank.
        QVERIFY(reader.getAllText(0).text().contains(QStringLiteral("Printed words")));
    }
};

QTEST_MAIN(UiKitTest)
#include "tst_uikit.moc"
