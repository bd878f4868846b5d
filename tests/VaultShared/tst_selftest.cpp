#include "Platform/FileOps.h"
#include "Platform/HardwareKeyAgreement.h"
#include "SelfTest.h"
#include "SoftwareTpm.h"
#include "TestSupport.h"

#include <QRegularExpression>

// The passing run is checked end to end by the App.launchmodes test, against a real keyring and without a
// TPM. Here the checks run in-process without a keyring, to show how failures are reported, and with a
// software TPM, which the secure-hardware probe finds and enrols a key in.
class SelfTestTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void keyringFailureFailsTheRun();
    void failedStepsDoNotStopTheLaterOnes();

private:
    SoftwareTpm tpm_;
};

void SelfTestTest::initTestCase() {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QVERIFY(tpm_.start());
    qputenv(HardwareKeyAgreement::testTpmVariable, tpm_.tcti());
}

namespace {
QStringList run(int* status) {
    QStringList lines;
    *status = SelfTest::runChecks([&](const QString& line) { lines.append(line); });
    return lines;
}
} // namespace

void SelfTestTest::keyringFailureFailsTheRun() {
    int status = -1;
    const QStringList lines = run(&status);
    QCOMPARE(status, 1);
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines[0], u"PLUMBING: PASS"_qs);
    QCOMPARE(lines[1], u"BACKUP: PASS (restored item + tags across a fresh custodian)"_qs);
    QCOMPARE(lines[2], u"SecureEnclave.isAvailable = true"_qs);
    const QRegularExpression enrolled(
        u"^SE_ENROLL: PASS \\(([0-9]+) bytes\\) \u2014 Enclave usable under this signature$"_qs);
    const QRegularExpressionMatch match = enrolled.match(lines[3]);
    QVERIFY2(match.hasMatch(), qPrintable(lines[3]));
    // The enrolment carries the TPM's key record and the counterpart's public key.
    QVERIFY2(match.captured(1).toInt() > 300, qPrintable(lines[3]));
    QCOMPARE(lines[4], u"CALC: PASS (1+2=3, reveal on code, no false reveal)"_qs);
    QCOMPARE(lines[5], u"SEARCH: PASS (indexed, found, and forgotten on delete)"_qs);
    QVERIFY2(lines[6].startsWith(u"KEYCHAIN: FAIL \u2014 storageFailure("_qs), qPrintable(lines[6]));
    QCOMPARE(lines[7], u"SELFTEST: FAIL"_qs);
}

void SelfTestTest::failedStepsDoNotStopTheLaterOnes() {
    // Every replacing write fails: the vault steps fail with the engine's plain error form, and the run goes
    // on.
    FileOps::setFaultHook(
        [](FileOps::Step step, const QString&) { return step == FileOps::Step::Rename ? EIO : 0; });
    int status = -1;
    const QStringList lines = run(&status);
    FileOps::setFaultHook({});
    QCOMPARE(status, 1);
    QVERIFY2(lines[0].startsWith(u"PLUMBING: FAIL \u2014 storageFailure(\"Could not "_qs),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(u"BACKUP: FAIL \u2014 "_qs), qPrintable(lines[1]));
    QCOMPARE(lines[4], u"CALC: PASS (1+2=3, reveal on code, no false reveal)"_qs);
    QVERIFY2(lines[5].startsWith(u"SEARCH: FAIL \u2014 "_qs), qPrintable(lines[5]));
    QCOMPARE(lines.last(), u"SELFTEST: FAIL"_qs);
}

QTEST_GUILESS_MAIN(SelfTestTest)
#include "tst_selftest.moc"
