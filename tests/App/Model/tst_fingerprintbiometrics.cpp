// The fingerprint layer against a fake fingerprint daemon on a private system bus.

#include "DBusMock.h"
#include "FingerprintBiometrics.h"
#include "FingerprintCheck.h"
#include "MainThreadContinuation.h"
#include "ModelFixture.h"
#include "SoftwareTpm.h"

#include "Platform/HardwareKeyAgreement.h"
#include "Platform/TpmKeyAgreement.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// The object path under which the mock's method calls are counted.
const QString kDevice = QStringLiteral("/net/reactivated/Fprint/Device/0");

// Starts the mock with the fprintd template. The parameters travel as compact JSON behind -p, and
// what a row leaves out is up to the template. Hold the returned pointer for as long as the test
// needs the daemon or its call counts.
std::unique_ptr<DBusMock> fakeDaemon(const QJsonObject& parameters) {
    return std::make_unique<DBusMock>(
        QStringList{QStringLiteral("--template"),
                    QStringLiteral(DOVEVAR_TEST_SOURCE_DIR "/fprintd_template.py"), QStringLiteral("-p"),
                    QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact))},
        QStringLiteral("net.reactivated.Fprint"), QDBusConnection::systemBus());
}

// Waits with the event loop running, for at most ten seconds. A check that never ends gives
// nullopt here, where calling result() straight away would block the test for good.
std::optional<Biometrics::Outcome> outcomeOf(QFuture<Biometrics::Outcome> future) {
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 10000))
        return std::nullopt;
    return future.result();
}

} // namespace

// Covers two ways to the same reader: FingerprintBiometrics, which answers through a future on the
// main thread, and FingerprintCheck, whose verify() blocks the thread that calls it. The mock
// decides how a finger behaves, and its counts of Claim and Release show whether the reader was
// taken and given back. The last test puts the blocking check beneath a real unlock.
class TestFingerprintBiometrics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void availability_data();
    void availability();
    void verification_data();
    void verification();
    void cancelStopsTheVerification();
    void noDaemonMeansNothingAvailable();
    void checkOnAWorkerThread_data();
    void checkOnAWorkerThread();
    void recentMatchIsReusedWhereTheContextAllows();
    void stopFlagEndsTheCheck_data();
    void stopFlagEndsTheCheck();
    void lockEndsTheCheckOfAnUnlock();
};

void TestFingerprintBiometrics::availability_data() {
    QTest::addColumn<QJsonObject>("parameters");
    QTest::addColumn<bool>("available");
    QTest::newRow("enrolled finger") << QJsonObject{} << true;
    QTest::newRow("nothing enrolled") << QJsonObject{{QStringLiteral("fingers"), QJsonArray{}}} << false;
    QTest::newRow("no reader") << QJsonObject{{QStringLiteral("device"), false}} << false;
}

void TestFingerprintBiometrics::availability() {
    QFETCH(QJsonObject, parameters);
    QFETCH(bool, available);
    const auto daemon = fakeDaemon(parameters);
    QVERIFY(daemon->isReady());
    FingerprintBiometrics biometrics;
    QCOMPARE(biometrics.isAvailable(), available);
    // The name is the same in every row, so it does not depend on a reader or an enrolled finger.
    QCOMPARE(biometrics.biometryName(), QStringLiteral("Fingerprint"));
}

void TestFingerprintBiometrics::verification_data() {
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("outcome");
    QTest::newRow("match") << "verify-match" << int(Biometrics::Outcome::success);
    QTest::newRow("no match") << "verify-no-match" << int(Biometrics::Outcome::failed);
    // A reader that disappears is reported like a wrong finger, as failed and not as cancelled.
    QTest::newRow("reader gone") << "verify-disconnected" << int(Biometrics::Outcome::failed);
}

void TestFingerprintBiometrics::verification() {
    QFETCH(QString, result);
    QFETCH(int, outcome);
    const auto daemon = fakeDaemon({{QStringLiteral("result"), result}});
    QVERIFY(daemon->isReady());
    FingerprintBiometrics biometrics;
    // Both spies are in place before evaluate(), so a signal sent during that call is counted too.
    QSignalSpy started(&biometrics, &Biometrics::verificationStarted);
    QSignalSpy ended(&biometrics, &Biometrics::verificationEnded);
    const std::optional<Biometrics::Outcome> answer =
        outcomeOf(biometrics.evaluate(QStringLiteral("Unlock your vault")));
    // An empty answer means the wait ran out, so this must come before the dereference below.
    QVERIFY(answer.has_value());
    QCOMPARE(int(*answer), outcome);
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.first().first().toString(), QStringLiteral("Unlock your vault"));
    QCOMPARE(ended.count(), 1);
    // The reader is handed back whatever the outcome.
    QCOMPARE(daemon->callCount(kDevice, QStringLiteral("Claim")), 1);
    QCOMPARE(daemon->callCount(kDevice, QStringLiteral("Release")), 1);
}

void TestFingerprintBiometrics::cancelStopsTheVerification() {
    const auto daemon = fakeDaemon({{QStringLiteral("result"), QStringLiteral("wait")}});
    QVERIFY(daemon->isReady());
    FingerprintBiometrics biometrics;
    QFuture<Biometrics::Outcome> waiting = biometrics.evaluate(QStringLiteral("Unlock your vault"));
    // Gives the check time to reach the reader. The cancel below has to meet a running
    // verification, or there would be no VerifyStop to count.
    QTest::qWait(100);
    QVERIFY(!waiting.isFinished());
    // A second check while one waits fails at once.
    const std::optional<Biometrics::Outcome> second = outcomeOf(biometrics.evaluate(QStringLiteral("again")));
    QCOMPARE(second, std::optional(Biometrics::Outcome::failed));
    biometrics.cancel();
    QCOMPARE(outcomeOf(waiting), std::optional(Biometrics::Outcome::cancelled));
    // One VerifyStop and one Release: the cancel ended the first check and handed the reader back,
    // and the refused second check added no calls of its own.
    QCOMPARE(daemon->callCount(kDevice, QStringLiteral("VerifyStop")), 1);
    QCOMPARE(daemon->callCount(kDevice, QStringLiteral("Release")), 1);
}

// No mock is started here. Without a daemon, evaluate() must still finish its future, with failed,
// so that a caller is not left waiting.
void TestFingerprintBiometrics::noDaemonMeansNothingAvailable() {
    FingerprintBiometrics biometrics;
    QVERIFY(!biometrics.isAvailable());
    QCOMPARE(outcomeOf(biometrics.evaluate(QStringLiteral("Unlock your vault"))),
             std::optional(Biometrics::Outcome::failed));
    // No connection was registered under this name, so Qt gives a disconnected one, and the
    // constructor and isAvailable() have to cope with it.
    FingerprintBiometrics withoutBus(QDBusConnection(QStringLiteral("no such bus")));
    QVERIFY(!withoutBus.isAvailable());
}

void TestFingerprintBiometrics::checkOnAWorkerThread_data() {
    QTest::addColumn<QJsonObject>("parameters");
    // An empty optional means the finger was accepted; a value is the error code of the refusal.
    QTest::addColumn<std::optional<int>>("answer");
    QTest::addColumn<int>("claims");
    QTest::newRow("match") << QJsonObject{{QStringLiteral("result"), QStringLiteral("verify-match")}}
                           << std::optional<int>() << 1;
    QTest::newRow("no match") << QJsonObject{{QStringLiteral("result"), QStringLiteral("verify-no-match")}}
                              << std::optional(AuthenticationErrorCode::authenticationFailed) << 1;
    // The mock never answers, so the check's patience of 300 ms runs out. That counts as
    // systemCancel, which keeps it apart from a finger that did not match.
    QTest::newRow("nobody touches the reader")
        << QJsonObject{{QStringLiteral("result"), QStringLiteral("wait")}}
        << std::optional(AuthenticationErrorCode::systemCancel) << 1;
    // With no finger enrolled the check gives up before it claims the reader, hence no claims.
    QTest::newRow("nothing enrolled") << QJsonObject{{QStringLiteral("fingers"), QJsonArray{}}}
                                      << std::optional(AuthenticationErrorCode::biometryNotAvailable) << 0;
}

void TestFingerprintBiometrics::checkOnAWorkerThread() {
    QFETCH(QJsonObject, parameters);
    QFETCH(std::optional<int>, answer);
    QFETCH(int, claims);
    const auto daemon = fakeDaemon(parameters);
    QVERIFY(daemon->isReady());
    // As the secure hardware asks it: on a thread of its own, with the main thread doing nothing for it.
    std::optional<int> verified = -100;
    // The check is built on the worker as well as used there. Its patience is short because the
    // row without a touch has to sit it out.
    std::thread worker([&] {
        FingerprintCheck check(QDBusConnection::systemBus(), std::chrono::milliseconds(300));
        verified = check.verify(AuthenticationContext::forReason(QStringLiteral("Unlock your vault")));
    });
    // Joining blocks the main thread, whose event loop therefore stands still: a check that needed
    // it to deliver a reply would not get through. After the join, verified can be read without
    // further synchronization.
    worker.join();
    QCOMPARE(verified, answer);
    QCOMPARE(daemon->callCount(kDevice, QStringLiteral("Claim")), claims);
    QCOMPARE(daemon->callCount(kDevice, QStringLiteral("Release")), claims);
}

void TestFingerprintBiometrics::recentMatchIsReusedWhereTheContextAllows() {
    const auto daemon = fakeDaemon({{QStringLiteral("result"), QStringLiteral("verify-match")}});
    QVERIFY(daemon->isReady());
    // The quick unlock's check on the main thread, then the secure hardware's own for the same unlock.
    FingerprintBiometrics biometrics;
    QCOMPARE(outcomeOf(biometrics.evaluate(QStringLiteral("Unlock your vault"))),
             std::optional(Biometrics::Outcome::success));
    // Runs one check on a thread of its own with the given reuse time. The value -100 stands for
    // no answer, since an empty optional already means success.
    const auto verifyWith = [](double reuseSeconds) {
        std::optional<int> verified = -100;
        std::thread worker([&] {
            // Each call builds a new FingerprintCheck, so a match can only be reused if it is
            // remembered outside the object that obtained it.
            verified = FingerprintCheck().verify(
                AuthenticationContext{QStringLiteral("Unlock your vault"), QString(), reuseSeconds, nullptr});
        });
        worker.join();
        return verified;
    };
    // With 300 seconds of reuse the match from evaluate() still counts: the check succeeds and the
    // claims stay at 1.
    QCOMPARE(verifyWith(300), std::optional<int>());
    QCOMPARE(daemon->callCount(kDevice, QStringLiteral("Claim")), 1);
    // A context without reuse asks the reader again.
    QCOMPARE(verifyWith(0), std::optional<int>());
    QCOMPARE(daemon->callCount(kDevice, QStringLiteral("Claim")), 2);
}

void TestFingerprintBiometrics::stopFlagEndsTheCheck_data() {
    QTest::addColumn<bool>("raisedFirst");
    QTest::addColumn<int>("claims");
    // A flag that is already up ends the check before it touches the reader, so nothing is claimed
    // and nothing needs releasing.
    QTest::newRow("raised before the check") << true << 0;
    QTest::newRow("raised while the reader waits") << false << 1;
}

void TestFingerprintBiometrics::stopFlagEndsTheCheck() {
    QFETCH(bool, raisedFirst);
    QFETCH(int, claims);
    const auto daemon = fakeDaemon({{QStringLiteral("result"), QStringLiteral("wait")}});
    QVERIFY(daemon->isReady());
    auto stop = std::make_shared<CancellationFlag>();
    if (raisedFirst)
        stop->cancel();
    // Atomic because the main thread polls it while the worker is still running.
    std::atomic<bool> answered = false;
    std::optional<int> verified = -100;
    // Patience longer than the waits below: only the flag can end this check in time.
    std::thread worker([&] {
        FingerprintCheck check(QDBusConnection::systemBus(), std::chrono::seconds(20));
        // The reuse time of 0 matters: the test before this one leaves a fresh match behind, which
        // must not answer in the reader's place.
        verified =
            check.verify(AuthenticationContext{QStringLiteral("Unlock your vault"), QString(), 0, stop});
        // Set last, after verified is written. The main thread reads verified only once it has
        // seen this flag, so the plain optional needs no lock.
        answered = true;
    });
    // Runs on every way out, including the early return of a failed check, because destroying a
    // thread that was not joined terminates the program. The flag goes up first; otherwise the
    // join could wait out the 20 seconds of patience.
    const auto joined = qScopeGuard([&] {
        stop->cancel();
        worker.join();
    });
    if (!raisedFirst) {
        // The reader waits for a finger before the flag goes up.
        QTRY_COMPARE_WITH_TIMEOUT(daemon->callCount(kDevice, QStringLiteral("VerifyStart")), 1, 10000);
        QVERIFY(!answered);
        stop->cancel();
    }
    // Ten seconds is half the check's patience, so a check that merely timed out would come too
    // late to pass. The code below tells the two apart as well: appCancel for the flag,
    // systemCancel for lost patience.
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    QCOMPARE(verified, std::optional(AuthenticationErrorCode::appCancel));
    QCOMPARE(daemon->callCount(kDevice, QStringLiteral("Claim")), claims);
    QCOMPARE(daemon->callCount(kDevice, QStringLiteral("Release")), claims);
}

// The whole way: an unlock whose TPM key is gated by a fingerprint waits on the work queue for a finger that
// never comes; a lock ends the check at once, the unlock ends silently as the lock's, and the queue moves on.
void TestFingerprintBiometrics::lockEndsTheCheckOfAnUnlock() {
    SoftwareTpm tpm;
    QVERIFY(tpm.start());
    ModelFixture f;
    const auto hardware = std::make_shared<TpmKeyAgreement>(
        tpm.tcti(),
        std::make_shared<FingerprintCheck>(QDBusConnection::systemBus(), std::chrono::seconds(20)));
    // The environment is filled in before makeModel(). Both factories capture the same shared key
    // agreement, so every custodian they make works with this one TPM and this one fingerprint
    // check.
    f.environment.hardware = hardware;
    f.environment.makeGatedCustodian = [hardware](SecureEnclaveCustodian::BiometricGate gate) {
        return std::make_shared<SecureEnclaveCustodian>(gate, hardware);
    };
    f.environment.makeCustodian = [hardware] {
        return std::make_shared<SecureEnclaveCustodian>(SecureEnclaveCustodian::BiometricGate::required,
                                                        hardware);
    };
    auto model = f.makeModel();
    {
        // The vault is created while a daemon with the template's defaults is running. The block
        // ends its life before the waiting mock is started under the same bus name.
        const auto matching = fakeDaemon({});
        QVERIFY(matching->isReady());
        QVERIFY2(f.createUnlocked(*model), qPrintable(model->errorMessage().value_or(QString())));
        model->lock();
    }

    const auto waiting = fakeDaemon({{QStringLiteral("result"), QStringLiteral("wait")}});
    QVERIFY(waiting->isReady());
    const QFuture<void> unlocked = model->unlock(f.passphrase, std::nullopt, true);
    // The new mock counts from zero, so one VerifyStart shows that this unlock has reached the
    // reader and that the lock below interrupts a check in progress.
    QTRY_COMPARE_WITH_TIMEOUT(waiting->callCount(kDevice, QStringLiteral("VerifyStart")), 1, 10000);
    QVERIFY(!unlocked.isFinished());
    model->lock();
    // Again shorter than the 20 seconds of patience, so only the lock can have ended the unlock in
    // time.
    QVERIFY(QTest::qWaitFor([&] { return unlocked.isFinished(); }, 10000));
    QVERIFY(ModelFixture::settle());
    QCOMPARE(model->phase(), VaultViewModel::Phase::locked);
    // The interrupted check must not surface as an error, since the user asked for the lock.
    QVERIFY2(!model->errorMessage(), qPrintable(model->errorMessage().value_or(QString())));
    QVERIFY(!model->busy());
    QCOMPARE(waiting->callCount(kDevice, QStringLiteral("Release")), 1);
    bool ran = false;
    // A job queued now runs only if the interrupted check no longer occupies the work queue.
    f.queue->runAndWait([&ran] { ran = true; });
    QVERIFY(ran);
}

QTEST_GUILESS_MAIN(TestFingerprintBiometrics)
#include "tst_fingerprintbiometrics.moc"
