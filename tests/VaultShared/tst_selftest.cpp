#include "Platform/FileOps.h"
#include "SelfTest.h"
#include "TestSupport.h"

// The passing run is checked end to end by the App.launchmodes test, against a real keyring. Here the checks
// run in-process without one, to show how failures are reported.
class SelfTestTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qunsetenv("DBUS_SESSION_BUS_ADDRESS"); }
    void keyringFailureFailsTheRun();
    void failedStepsDoNotStopTheLaterOnes();
};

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
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines[0], u"PLUMBING: PASS"_qs);
    QCOMPARE(lines[1], u"BACKUP: PASS (restored item + tags across a fresh custodian)"_qs);
    QCOMPARE(lines[2], u"SecureEnclave.isAvailable = false"_qs);
    QCOMPARE(lines[3], u"CALC: PASS (1+2=3, reveal on code, no false reveal)"_qs);
    QCOMPARE(lines[4], u"SEARCH: PASS (indexed, found, and forgotten on delete)"_qs);
    QVERIFY2(lines[5].startsWith(u"KEYCHAIN: FAIL \u2014 storageFailure("_qs), qPrintable(lines[5]));
    QCOMPARE(lines[6], u"SELFTEST: FAIL"_qs);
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
    QCOMPARE(lines[3], u"CALC: PASS (1+2=3, reveal on code, no false reveal)"_qs);
    QVERIFY2(lines[4].startsWith(u"SEARCH: FAIL \u2014 "_qs), qPrintable(lines[4]));
    QCOMPARE(lines.last(), u"SELFTEST: FAIL"_qs);
}

QTEST_GUILESS_MAIN(SelfTestTest)
#include "tst_selftest.moc"
