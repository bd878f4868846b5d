// The main window's sizes: the capture size only for the exact, whole "-uitest-capture-size" argument.

#include "WindowSize.h"

#include <QtTest>

// Feeds argument lists to WindowSize::initial and compares the size it returns with the one in the
// same row. Nothing here opens a window, so a main without a GUI is enough.
class TestWindowSize : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowSizeFollowsTheCaptureFlag_data();
    void windowSizeFollowsTheCaptureFlag();
};

void TestWindowSize::windowSizeFollowsTheCaptureFlag_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QSize>("size");
    QTest::newRow("none") << QStringList{QStringLiteral("dovevar")} << QSize(960, 700);
    QTest::newRow("capture") << QStringList{QStringLiteral("dovevar"), QStringLiteral("-uitest-capture-size")}
                             << QSize(1440, 900);
    // A suffix such as =1 makes it a different argument: matching by prefix would give 1440 by 900
    // here.
    QTest::newRow("with a value") << QStringList{QStringLiteral("dovevar"),
                                                 QStringLiteral("-uitest-capture-size=1")}
                                  << QSize(960, 700);
    QTest::newRow("capitals") << QStringList{QStringLiteral("dovevar"),
                                             QStringLiteral("-UITEST-CAPTURE-SIZE")}
                              << QSize(960, 700);
}

void TestWindowSize::windowSizeFollowsTheCaptureFlag() {
    QFETCH(QStringList, arguments);
    QFETCH(QSize, size);
    QCOMPARE(WindowSize::initial(arguments), size);
    // The minimum takes no arguments, so it has to be the same in every row, below both starting
    // sizes.
    QCOMPARE(WindowSize::minimumContent, QSize(720, 620));
}

QTEST_GUILESS_MAIN(TestWindowSize)
#include "tst_windowsize.moc"
