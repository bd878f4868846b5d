// The fingerprint layer against a fake fingerprint daemon on a private system bus.

#include "DBusMock.h"
#include "FingerprintBiometrics.h"
#include "MainThreadContinuation.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString kDevice = QStringLiteral("/net/reactivated/Fprint/Device/0");

std::unique_ptr<DBusMock> fakeDaemon(const QJsonObject& parameters) {
    return std::make_unique<DBusMock>(
        QStringList{QStringLiteral("--template"),
                    QStringLiteral(DOVEVAR_TEST_SOURCE_DIR "/fprintd_template.py"), QStringLiteral("-p"),
                    QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact))},
        QStringLiteral("net.reactivated.Fprint"), QDBusConnection::systemBus());
}

std::optional<Biometrics::Outcome> outcomeOf(QFuture<Biometrics::Outcome> future) {
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 10000))
        return std::nullopt;
    return future.result();
}

} // namespace

class TestFingerprintBiometrics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void availability_data();
    void availability();
    void verification_data();
    void verification();
    void cancelStopsTheVerification();
    void noDaemonMeansNothingAvailable();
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
    QCOMPARE(biometrics.biometryName(), QStringLiteral("Fingerprint"));
}

void TestFingerprintBiometrics::verification_data() {
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("outcome");
    QTest::newRow("match") << "verify-match" << int(Biometrics::Outcome::success);
    QTest::newRow("no match") << "verify-no-match" << int(Biometrics::Outcome::failed);
    QTest::newRow("reader gone") << "verify-disconnected" << int(Biometrics::Outcome::failed);
}

void TestFingerprintBiometrics::verification() {
    QFETCH(QString, result);
    QFETCH(int, outcome);
    const auto daemon = fakeDaemon({{QStringLiteral("result"), result}});
    QVERIFY(daemon->isReady());
    FingerprintBiometrics biometrics;
    QSignalSpy started(&biometrics, &Biometrics::verificationStarted);
    QSignalSpy ended(&biometrics, &Biometrics::verificationEnded);
    const std::optional<Biometrics::Outcome> answer =
        outcomeOf(biometrics.evaluate(QStringLiteral("Unlock your vault")));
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
    QTest::qWait(100);
    QVERIFY(!waiting.isFinished());
    // A second check while one waits fails at once.
    const std::optional<Biometrics::Outcome> second = outcomeOf(biometrics.evaluate(QStringLiteral("again")));
    QCOMPARE(second, std::optional(Biometrics::Outcome::failed));
    biometrics.cancel();
    QCOMPARE(outcomeOf(waiting), std::optional(Biometrics::Outcome::cancelled));
    QCOMPARE(daemon->callCount(kDevice, QStringLiteral("VerifyStop")), 1);
    QCOMPARE(daemon->callCount(kDevice, QStringLiteral("Release")), 1);
}

void TestFingerprintBiometrics::noDaemonMeansNothingAvailable() {
    FingerprintBiometrics biometrics;
    QVERIFY(!biometrics.isAvailable());
    QCOMPARE(outcomeOf(biometrics.evaluate(QStringLiteral("Unlock your vault"))),
             std::optional(Biometrics::Outcome::failed));
    FingerprintBiometrics withoutBus(QDBusConnection(QStringLiteral("no such bus")));
    QVERIFY(!withoutBus.isAvailable());
}

QTEST_GUILESS_MAIN(TestFingerprintBiometrics)
#include "tst_fingerprintbiometrics.moc"
