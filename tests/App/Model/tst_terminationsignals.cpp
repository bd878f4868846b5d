// SIGTERM, SIGINT and SIGHUP end the application through its orderly quit, so that the vault is locked.

#include "SystemPlatformEvents.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <csignal>

class TestTerminationSignals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signalQuitsThroughTheOrderlyPath_data();
    void signalQuitsThroughTheOrderlyPath();
};

void TestTerminationSignals::signalQuitsThroughTheOrderlyPath_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestTerminationSignals::signalQuitsThroughTheOrderlyPath() {
    QFETCH(int, signalNumber);
    SystemPlatformEvents events(QDBusConnection(QStringLiteral("none")),
                                QDBusConnection(QStringLiteral("none")));
    QSignalSpy terminating(&events, &PlatformEvents::terminating);
    QTimer::singleShot(0, [signalNumber] { ::raise(signalNumber); });
    // A watchdog: were the signal lost, the loop would never end.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(2); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(terminating.count(), 1);
}

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_terminationsignals.moc"
