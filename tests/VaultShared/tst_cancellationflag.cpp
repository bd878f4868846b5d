/*
 * Checks that a CancellationFlag starts unset, stays set when cancelled twice, and that a cancel
 * on one thread ends a polling loop on another.
 */
#include "CancellationFlag.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

class CancellationFlagTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void staysCancelled();
    void seenAcrossThreads();
};

void CancellationFlagTest::staysCancelled() {
    CancellationFlag flag;
    QVERIFY(!flag.isCancelled());
    flag.cancel();
    flag.cancel();
    QVERIFY(flag.isCancelled());
}

void CancellationFlagTest::seenAcrossThreads() {
    auto flag = std::make_shared<CancellationFlag>();
    std::atomic<long> polls = 0;
    std::thread worker([flag, &polls] {
        while (!flag->isCancelled())
            ++polls;
    });
    // Waits for a first poll, so the worker has surely found the flag unset before the cancel.
    while (polls.load() == 0)
        std::this_thread::yield();
    flag->cancel();
    worker.join(); // returns only because the worker saw the flag set on this thread
    QVERIFY(flag->isCancelled());
}

QTEST_GUILESS_MAIN(CancellationFlagTest)
#include "tst_cancellationflag.moc"
