// The auto-lock timer: an interval of any length counts exactly, in legs a QTimer can hold, and fires once.

#include "AutoLockTimer.h"

#include <QSignalSpy>
#include <QtTest>

#include <climits>
#include <limits>

// Starts a SystemAutoLockTimer and checks it from outside. The overflow test reads
// remainingAfterLeg(), the milliseconds left once the current leg of at most INT_MAX has run, and
// then sees stop() clear it to 0. The firing test runs a real one-second interval and counts the
// fired signals.
class TestAutoLockTimer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void longIntervalsNeverOverflow_data();
    void longIntervalsNeverOverflow();
    void firesOnceAfterItsInterval();
};

void TestAutoLockTimer::longIntervalsNeverOverflow_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<qint64>("afterFirstLeg");
    QTest::newRow("two minutes") << qint64(120) << qint64(0);
    // 2147484 s is 2147484000 ms, 353 more than INT_MAX (2147483647), so a second leg of 353 ms
    // remains.
    QTest::newRow("just over a leg") << qint64(2147484) << qint64(2147484000LL - INT_MAX);
    QTest::newRow("a year") << qint64(31536000) << qint64(31536000000LL - INT_MAX);
    // Multiplying this by 1000 would overflow, so the expected total is capped at the qint64
    // maximum.
    QTest::newRow("largest") << std::numeric_limits<qint64>::max()
                             << qint64(std::numeric_limits<qint64>::max() - INT_MAX);
}

void TestAutoLockTimer::longIntervalsNeverOverflow() {
    QFETCH(qint64, seconds);
    QFETCH(qint64, afterFirstLeg);
    SystemAutoLockTimer timer;
    timer.start(seconds);
    QVERIFY(timer.isActive());
    QCOMPARE(timer.remainingAfterLeg(), afterFirstLeg);
    timer.stop();
    QVERIFY(!timer.isActive());
    QCOMPARE(timer.remainingAfterLeg(), 0);
}

void TestAutoLockTimer::firesOnceAfterItsInterval() {
    SystemAutoLockTimer timer;
    QSignalSpy fired(&timer, &AutoLockTimer::fired);
    QElapsedTimer clock;
    clock.start();
    timer.start(1);
    QVERIFY(fired.wait(5000));
    QVERIFY(clock.elapsed() >= 995);
    QVERIFY(!timer.isActive());
    // Keeps the event loop running so that a second firing would be counted.
    QTest::qWait(100);
    QCOMPARE(fired.count(), 1);
}

QTEST_GUILESS_MAIN(TestAutoLockTimer)
#include "tst_autolocktimer.moc"
