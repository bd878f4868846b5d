// The strength meter: five levels of fill, colour and caption, read out as a value too, and an empty
// passphrase that keeps the caption row's height.

#include "PassphraseStrength.h"
#include "PassphraseStrengthMeter.h"
#include "Theme.h"

#include <QAccessible>
#include <QLabel>
#include <QtTest>

using namespace Qt::StringLiterals;

class PassphraseStrengthMeterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void levels_data() {
        QTest::addColumn<QString>("passphrase");
        QTest::addColumn<int>("fifths");
        QTest::addColumn<int>("color");
        QTest::addColumn<QString>("caption");
        const auto row = [](const char* name, const QString& passphrase, int fifths, SystemColor color,
                            const char* caption) {
            QTest::newRow(name) << passphrase << fifths << static_cast<int>(color)
                                << QString::fromUtf8(caption);
        };
        // Each text rated by the shared rating; the rows check that the meter follows it.
        row("one character", u"a"_s, 1, SystemColor::red, "Very weak");
        row("common word", u"password"_s, 1, SystemColor::red, "Very weak");
        row("weak", u"bluehorse"_s, 2, SystemColor::orange, "Weak");
        row("fair", u"bluehorse7"_s, 3, SystemColor::yellow, "Fair");
        row("strong", u"Bluehorse7"_s, 4, SystemColor::green, "Strong");
        row("very strong", u"Blue horse 7 tree"_s, 5, SystemColor::green, "Very strong");
    }

    void levels() {
        QFETCH(QString, passphrase);
        QFETCH(int, fifths);
        QFETCH(int, color);
        QFETCH(QString, caption);
        QCOMPARE(PassphraseStrength::score(passphrase) + 1, fifths);
        PassphraseStrengthMeter meter;
        meter.resize(300, meter.sizeHint().height());
        meter.setPassphrase(passphrase);
        QCOMPARE(meter.fillFraction(), fifths / 5.0);
        QCOMPARE(meter.fillColor(), Theme::systemColor(static_cast<SystemColor>(color)));
        QCOMPARE(meter.caption(), caption);
        QCOMPARE(meter.captionLabel()->text(), caption);
        // A screen reader finds a progress bar at the same fifths, with the caption as its value.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&meter);
        QCOMPARE(read->role(), QAccessible::ProgressBar);
        QCOMPARE(read->text(QAccessible::Name), u"Passphrase strength"_s);
        QCOMPARE(read->text(QAccessible::Value), caption);
        QCOMPARE(read->valueInterface()->currentValue().toInt(), fifths);
        QCOMPARE(read->valueInterface()->maximumValue().toInt(), 5);

        // The fill covers its fraction of the bar, whatever the width.
        for (const int width : {120, 480}) {
            meter.resize(width, meter.sizeHint().height());
            const QImage image = meter.grab().toImage();
            QCOMPARE(meter.barRect().height(), 6);
            const int inside = qMax(0, static_cast<int>(width * fifths / 5.0) - 4);
            QCOMPARE(image.pixelColor(inside, 3).rgb(), meter.fillColor().rgb());
        }
    }

    void emptyPassphraseShowsTheTrackAlone() {
        PassphraseStrengthMeter meter;
        meter.resize(300, 40);
        meter.setPassphrase(QStringLiteral("Blue horse 7 tree"));
        const int heightWithCaption = meter.sizeHint().height();
        meter.setPassphrase({});
        QCOMPARE(meter.fillFraction(), 0.0);
        QVERIFY(!meter.fillColor().isValid());
        QCOMPARE(meter.caption(), QStringLiteral(" "));
        QCOMPARE(meter.sizeHint().height(), heightWithCaption);
        QCOMPARE(QAccessible::queryAccessibleInterface(&meter)->valueInterface()->currentValue().toInt(), 0);
    }
};

QTEST_MAIN(PassphraseStrengthMeterTest)
#include "tst_passphrasestrengthmeter.moc"
