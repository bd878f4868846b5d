#include "Platform/CancellationFlag.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

class CancellationFlagTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void staysCancelled();
    void seenAcrossThreads();
    void observerRunsBeforeTheRead();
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
    while (polls.load() == 0)
        std::this_thread::yield();
    flag->cancel();
    worker.join(); // returns only because the worker saw the flag set on this thread
    QVERIFY(flag->isCancelled());
}

// The seam that lock tests rely on: a flag raised from the observer stops the work at that very checkpoint.
void CancellationFlagTest::observerRunsBeforeTheRead() {
    QList<CancellationFlag::Checkpoint> seen;
    std::shared_ptr<CancellationFlag> flag;
    flag = std::make_shared<CancellationFlag>([&](CancellationFlag::Checkpoint at, const CancellationFlag&) {
        seen.append(at);
        if (seen.size() == 2)
            flag->cancel();
    });
    QVERIFY(!flag->stopsAt(CancellationFlag::Checkpoint::file));
    QVERIFY(flag->stopsAt(CancellationFlag::Checkpoint::chunk));
    QCOMPARE(seen, (QList{CancellationFlag::Checkpoint::file, CancellationFlag::Checkpoint::chunk}));
}

QTEST_GUILESS_MAIN(CancellationFlagTest)
#include "tst_cancellationflag.moc"
