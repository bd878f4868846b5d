// The decorative watermark: its geometry for the window's default size, the fade of its mask, what a render
// shows at the centre, on an arm and beyond, and that it is no obstacle for the mouse.

#include "EditionWatermark.h"

#include "Theme.h"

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

    void clicksPassThroughAndHiddenDrawsNothing() {
        QWidget host;
        host.resize(300, 200);
        auto* button = new QPushButton(u"Under"_qs, &host);
        button->setGeometry(100, 80, 100, 40);
        EditionWatermark* mark = EditionWatermark::attach(&host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(mark->geometry(), host.rect());
        QVERIFY(mark->testAttribute(Qt::WA_TransparentForMouseEvents));
        QSignalSpy clicked(button, &QPushButton::clicked);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        host.resize(400, 300);
        QTRY_COMPARE(mark->geometry(), host.rect());

        QWidget hiddenHost;
        hiddenHost.resize(300, 200);
        EditionWatermark* hidden = EditionWatermark::attach(&hiddenHost, true);
        QVERIFY(hidden->isHidden());
    }
};

QTEST_MAIN(EditionWatermarkTest)
#include "tst_editionwatermark.moc"
