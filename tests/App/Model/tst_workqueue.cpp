// The serial work queue: order, values and errors handed back unchanged to the main thread, the wait at
// termination and the stop.

#include "MainThreadContinuation.h"
#include "WorkQueue.h"

#include "VaultError.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

// Runs small jobs on a WorkQueue and checks what comes back through its futures and through
// continueOnMainThread. Jobs share their flags, counters and traces with the test by shared_ptr,
// while continuations write to plain locals, since they run on the test's own thread.
// Continuations arrive only while the event loop turns, so the tests wait with the QTRY macros or
// processEvents. runAndWait blocks instead and serves as a barrier behind the jobs queued before
// it.
class TestWorkQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void jobsRunInOrderOneAtATime();
    void aVaultErrorArrivesUnchanged();
    void continuationRunsOnTheMainThreadOnlyWhileItsContextLives();
    void continuationAttachedAsTheJobEndsRunsOnce();
    void runAndWaitWaitsForEverythingQueuedBefore();
    void runNextGoesAheadOfWhatWaits();
    void stopFinishesWhatWasQueuedAndRefusesMore();
    void theApplicationQueueIsMadeOnce();
};

void TestWorkQueue::jobsRunInOrderOneAtATime() {
    WorkQueue queue(QStringLiteral("test.work"));
    auto running = std::make_shared<std::atomic<int>>(0);
    auto overlapped = std::make_shared<std::atomic<bool>>(false);
    auto trace = std::make_shared<QStringList>();
    const auto job = [=](const QString& name, int sleepMs) {
        return [=] {
            // fetch_add gives the count before the addition: 0 for a job that is alone, 1 if
            // another has not yet reached its fetch_sub.
            if (running->fetch_add(1) != 0)
                overlapped->store(true);
            QThread::msleep(sleepMs);
            trace->append(name);
            running->fetch_sub(1);
            return name + QStringLiteral(" done");
        };
    };
    QObject context;
    QStringList received;
    // The first job sleeps 100 ms and the second not at all, so jobs run side by side would finish
    // in the wrong order and set overlapped.
    continueOnMainThread(queue.run(job(QStringLiteral("first"), 100)), &context,
                         [&](QFuture<QString> f) { received << f.result(); });
    continueOnMainThread(queue.run(job(QStringLiteral("second"), 0)), &context,
                         [&](QFuture<QString> f) { received << f.result(); });
    QTRY_COMPARE(received.size(), 2);
    QCOMPARE(received, (QStringList{QStringLiteral("first done"), QStringLiteral("second done")}));
    // Both continuations have run by now, so both jobs have appended and the unlocked list can be
    // read from this thread.
    QCOMPARE(*trace, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    QVERIFY(!overlapped->load());
}

void TestWorkQueue::aVaultErrorArrivesUnchanged() {
    WorkQueue queue(QStringLiteral("test.work"));
    QObject context;
    std::optional<VaultError> caught;
    bool valueSeen = false;
    // The return type is spelled out because a body that only throws would be deduced as void, and
    // the void future has its own case below.
    continueOnMainThread(queue.run([]() -> int { throw VaultError::lockedOut(12.5); }), &context,
                         [&](QFuture<int> f) {
                             try {
                                 // result() rethrows before anything is assigned, so valueSeen
                                 // stays false.
                                 valueSeen = f.result() != 0;
                             } catch (const VaultError& error) {
                                 caught = error;
                             }
                         });
    std::optional<VaultError> caughtVoid;
    continueOnMainThread(queue.run([] { throw VaultError::itemNotFound(QStringLiteral("ABC")); }), &context,
                         [&](QFuture<void> f) {
                             try {
                                 // A QFuture<void> has no result to ask for; waitForFinished is
                                 // the call that rethrows the job's exception.
                                 f.waitForFinished();
                             } catch (const VaultError& error) {
                                 caughtVoid = error;
                             }
                         });
    QTRY_VERIFY(caught && caughtVoid);
    QVERIFY(!valueSeen);
    QCOMPARE(caught->plainForm(), VaultError::lockedOut(12.5).plainForm());
    QCOMPARE(caught->retryAfter(), 12.5);
    QCOMPARE(caughtVoid->plainForm(), VaultError::itemNotFound(QStringLiteral("ABC")).plainForm());
}

void TestWorkQueue::continuationRunsOnTheMainThreadOnlyWhileItsContextLives() {
    WorkQueue queue(QStringLiteral("test.work"));
    auto workerThread = std::make_shared<std::atomic<bool>>(false);
    QThread* continuedOn = nullptr;
    QObject context;
    continueOnMainThread(queue.run([&queue, workerThread] { workerThread->store(queue.isWorkerThread()); }),
                         &context, [&](QFuture<void>) { continuedOn = QThread::currentThread(); });
    QTRY_VERIFY(continuedOn != nullptr);
    QCOMPARE(continuedOn, QCoreApplication::instance()->thread());
    QVERIFY(workerThread->load());
    QVERIFY(!queue.isWorkerThread());

    // A context destroyed while its job runs: the job still runs, its continuation does not.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    auto ran = std::make_shared<std::atomic<bool>>(false);
    bool continued = false;
    {
        QObject shortLived;
        // The job polls until the gate opens, so shortLived is certain to be gone before the job
        // ends and its continuation falls due.
        continueOnMainThread(queue.run([gate, ran] {
            while (!gate->load())
                QThread::msleep(1);
            ran->store(true);
        }),
                             &shortLived, [&](QFuture<void>) { continued = true; });
    }
    gate->store(true);
    // This returns only after the gated job has ended; the event loop then gets time, so that a
    // continuation delivered late would still show.
    queue.runAndWait([] {});
    QCoreApplication::processEvents();
    QTest::qWait(20);
    QVERIFY(ran->load());
    QVERIFY(!continued);
}

// The continuation is attached while the worker may be finishing the job at that very moment: each runs once,
// with the job's value, whichever side wins.
void TestWorkQueue::continuationAttachedAsTheJobEndsRunsOnce() {
    WorkQueue queue(QStringLiteral("test.work"));
    QObject context;
    constexpr int rounds = 3000;
    // Counts calls per round instead of noting them: 0 is a lost continuation, 2 a doubled one.
    QList<int> seen(rounds, 0);
    int wrong = 0;
    for (int i = 0; i < rounds; ++i) {
        // The job ends as soon as it is let go, just as the continuation is being attached.
        auto go = std::make_shared<std::atomic<bool>>(false);
        QFuture<int> job = queue.run([go, i] {
            while (!go->load())
                std::this_thread::yield();
            return i;
        });
        go->store(true);
        continueOnMainThread(std::move(job), &context, [&seen, &wrong, i](QFuture<int> done) {
            ++seen[i];
            if (done.result() != i)
                ++wrong;
        });
    }
    queue.runAndWait([] {});
    // No zero left means every round has arrived. The extra turn of the event loop gives a second
    // call its chance to spoil the comparison with all ones.
    QTRY_VERIFY(!seen.contains(0));
    QCoreApplication::processEvents();
    QCOMPARE(seen, QList<int>(rounds, 1));
    QCOMPARE(wrong, 0);
}

void TestWorkQueue::runAndWaitWaitsForEverythingQueuedBefore() {
    WorkQueue queue(QStringLiteral("test.work"));
    auto trace = std::make_shared<QStringList>();
    queue.run([trace] {
        QThread::msleep(100);
        trace->append(QStringLiteral("queued"));
    });
    queue.runAndWait([trace] { trace->append(QStringLiteral("waited")); });
    QCOMPARE(*trace, (QStringList{QStringLiteral("queued"), QStringLiteral("waited")}));
    // An exception from the job reaches the caller of runAndWait itself, with its type kept.
    QVERIFY_THROWS_EXCEPTION(VaultError,
                             queue.runAndWait([] { throw VaultError(VaultError::Case::vaultLocked); }));
}

// The lock's way onto the queue: after the job under way, before everything that waits.
void TestWorkQueue::runNextGoesAheadOfWhatWaits() {
    WorkQueue queue(QStringLiteral("test.work"));
    auto gate = std::make_shared<QSemaphore>();
    auto trace = std::make_shared<QStringList>();
    const auto job = [trace](const QString& name) { return [trace, name] { trace->append(name); }; };
    auto begun = std::make_shared<QSemaphore>();
    queue.run([gate, begun, trace] {
        begun->release();
        gate->acquire();
        trace->append(QStringLiteral("under way"));
    });
    // A first job that had not begun would count as waiting, and runNext could overtake it. begun
    // shows it is under way, and gate holds it there while the others are queued.
    begun->acquire();
    queue.run(job(QStringLiteral("waiting 1")));
    queue.run(job(QStringLiteral("waiting 2")));
    const QFuture<void> next = queue.runNext(job(QStringLiteral("next")));
    gate->release();
    queue.runAndWait([] {});
    // The empty job went in behind the two waiting ones, so all four have appended, and next is
    // finished without a turn of the event loop.
    QVERIFY(next.isFinished());
    QCOMPARE(*trace, (QStringList{QStringLiteral("under way"), QStringLiteral("next"),
                                  QStringLiteral("waiting 1"), QStringLiteral("waiting 2")}));
}

void TestWorkQueue::stopFinishesWhatWasQueuedAndRefusesMore() {
    WorkQueue queue(QStringLiteral("test.work"));
    auto done = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 3; ++i)
        queue.run([done] {
            QThread::msleep(20);
            done->fetch_add(1);
        });
    queue.stop();
    // stop blocks until the queued jobs have run, so the count is read with no further wait.
    QCOMPARE(done->load(), 3);
    QVERIFY(queue.isStopped());
    // A refused job still gives a finished future. It carries Stopped, so the caller learns of the
    // refusal on asking for the result and does not wait forever.
    QFuture<int> refused = queue.run([] { return 1; });
    QVERIFY(refused.isFinished());
    QVERIFY_THROWS_EXCEPTION(WorkQueue::Stopped, refused.result());
    queue.stop();
}

void TestWorkQueue::theApplicationQueueIsMadeOnce() {
    // Holding first keeps that queue alive, so an equal address means the same object and not a
    // new one in the same place.
    const std::shared_ptr<WorkQueue> first = WorkQueue::shared();
    QCOMPARE(WorkQueue::shared().get(), first.get());
    QCOMPARE(first->label(), QStringLiteral("org.dovevar.Dovevar.work"));
}

QTEST_GUILESS_MAIN(TestWorkQueue)
#include "tst_workqueue.moc"
