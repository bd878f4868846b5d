// The decorative watermark: its geometry for the window's default size, the fade of its mask, what a render
// shows at the centre, on an arm and beyond, and that it lies behind its host's content and is nothing else:
// no obstacle for the mouse, nothing for a screen reader.

#include "EditionWatermark.h"

#include "Theme.h"

#include <QAccessible>
#include <QPainter>
#include <QPushButton>
#include <QtTest>

class EditionWatermarkTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void geometry() {
        const EditionWatermark::Geometry wide = EditionWatermark::shape(QSizeF(960, 700));
        QCOMPARE(wide.side, 1296.0);
        QVERIFY(qFuzzyCompare(wide.lineWidth, 14.256));
        QCOMPARE(wide.centre, QPointF(480, 350));
        QCOMPARE(EditionWatermark::shape(QSizeF(500, 800)).side, 1080.0);
        QCOMPARE(EditionWatermark::shape(QSizeF(0, 0)).side, 0.0);
    }

    // Along an arm of a 960 × 700 area: invisible to about 84 points, full from about 220 to 298, gone by
    // 467.
    void fade_data() {
        QTest::addColumn<qreal>("distance");
        QTest::addColumn<qreal>("strength");
        QTest::newRow("centre") << 0.0 << 0.0;
        QTest::newRow("inside the clear core") << 80.0 << 0.0;
        QTest::newRow("full from") << 221.0 << 1.0;
        QTest::newRow("full to") << 297.0 << 1.0;
        QTest::newRow("half way out") << 382.7 << 0.5;
        QTest::newRow("past the end") << 470.0 << 0.0;
    }

    void fade() {
        QFETCH(qreal, distance);
        QFETCH(qreal, strength);
        QVERIFY2(qAbs(EditionWatermark::strength(QSizeF(960, 700), distance) - strength) < 0.01,
                 qPrintable(QString::number(EditionWatermark::strength(QSizeF(960, 700), distance))));
    }

    void render() {
        Theme::applyAppearance(false);
        QImage image(960, 700, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            EditionWatermark::paint(painter, QSizeF(960, 700));
        }
        const auto alphaAt = [&](qreal distance) {
            const qreal step = distance / std::sqrt(2.0);
            return qAlpha(image.pixel(qRound(480 - step), qRound(350 - step)));
        };
        QCOMPARE(alphaAt(0), 0);
        QVERIFY2(qAbs(alphaAt(260) - qRound(0.14 * 255)) <= 3, qPrintable(QString::number(alphaAt(260))));
        QCOMPARE(alphaAt(480), 0);
    }

    // The mark is drawn on its host's ground, under the host's children: it takes no click, no assistive
    // technology finds it, it follows the host's size, and hidden it draws nothing.
    void drawsBehindAndIsNothingElse() {
        Theme::applyAppearance(false);
        QWidget host;
        Theme::setBackgroundColor(&host, ThemeColor::background);
        host.resize(300, 200);
        auto* button = new QPushButton(u"Under"_qs, &host);
        button->setGeometry(10, 10, 80, 30);
        EditionWatermark* mark = EditionWatermark::attach(&host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // On an arm, 80 points up and left of the centre, in the band drawn at full strength.
        const auto onArm = [&host] {
            const qreal step = 80 / std::sqrt(2.0);
            return host.grab().toImage().pixelColor(qRound(host.width() / 2 - step),
                                                    qRound(host.height() / 2 - step));
        };
        const QColor ground = Theme::color(ThemeColor::background);
        QVERIFY(onArm() != ground);

        QSignalSpy clicked(button, &QPushButton::clicked);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&host);
        QCOMPARE(read->childCount(), 1);
        QCOMPARE(read->child(0)->object(), button);

        host.resize(400, 300);
        QTRY_COMPARE(host.size(), QSize(400, 300));
        QVERIFY(onArm() != ground);
        mark->setVisible(false);
        QCOMPARE(onArm(), ground);

        QWidget hiddenHost;
        QVERIFY(!EditionWatermark::attach(&hiddenHost, true)->isVisible());
    }
};

QTEST_MAIN(EditionWatermarkTest)
#include "tst_editionwatermark.moc"
