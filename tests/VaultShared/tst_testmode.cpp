/*
 * Checks how test flags are recognised in an argument list and where the sandbox folder lies. A
 * table of argument lists goes straight into the matching function, so its rows do not depend on
 * how the test was started. The other two tests look at the real process, its command line and its
 * runtime folder, so they need a run without test flags and a system that reports a runtime
 * location.
 */
#include "TestMode.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtTest>

class TestModeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void flagTest_data();
    void flagTest();
    void readsThisProcessArguments();
    void sandboxPath();
};

void TestModeTest::flagTest_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<bool>("expected");

    const QString program = u"/usr/bin/dovevar"_qs;
    // Taken from the constant, so the derived rows below (a value, capitals, a space, an extra
    // dash) follow the flag if its spelling changes.
    const QString capture = TestMode::captureSizeFlag.toString();
    QTest::newRow("program only") << QStringList{program} << capture << false;
    QTest::newRow("empty list") << QStringList{} << capture << false;
    QTest::newRow("exact flag") << QStringList{program, capture} << capture << true;
    QTest::newRow("flag among others")
        << QStringList{program, u"-selftest"_qs, capture, u"x"_qs} << capture << true;
    QTest::newRow("flag twice") << QStringList{program, capture, capture} << capture << true;
    // An argument has to equal the flag as a whole; a value joined with "=" makes it a different
    // argument.
    QTest::newRow("flag with a value") << QStringList{program, capture + u"=1"_qs} << capture << false;
    QTest::newRow("flag in capitals") << QStringList{program, capture.toUpper()} << capture << false;
    // This literal must stay shorter than the capture flag. If the flag were ever cut down to it,
    // the row would expect false for an exact match.
    QTest::newRow("prefix of the flag") << QStringList{program, u"-uitest-capture"_qs} << capture << false;
    QTest::newRow("flag with trailing space") << QStringList{program, capture + u" "_qs} << capture << false;
    QTest::newRow("double dash") << QStringList{program, u"-"_qs + capture} << capture << false;
    // "-uitest-seed" must not be mistaken for "-uitest-seed-gallery", or the other way round.
    QTest::newRow("seed is not seed-gallery") << QStringList{program, TestMode::seedFlag.toString()}
                                              << TestMode::seedGalleryFlag.toString() << false;
    QTest::newRow("seed-gallery is not seed") << QStringList{program, TestMode::seedGalleryFlag.toString()}
                                              << TestMode::seedFlag.toString() << false;
    // The program path is an argument like any other.
    QTest::newRow("program path itself") << QStringList{capture} << capture << true;
}

void TestModeTest::flagTest() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, flag);
    QFETCH(bool, expected);
    QCOMPARE(TestMode::isFlagSet(flag, arguments), expected);
}

void TestModeTest::readsThisProcessArguments() {
    QCOMPARE(TestMode::processArguments(), QCoreApplication::arguments());
    // The suite runs without any test flag, as the application normally does.
    QVERIFY(!TestMode::captureSize());
    QVERIFY(!TestMode::reset());
    QVERIFY(!TestMode::seed());
    QVERIFY(!TestMode::stallImport());
    QVERIFY(!TestMode::seedGallery());
    QVERIFY(!TestMode::settings());
    QVERIFY(!TestMode::cantGetIn());
    QVERIFY(!TestMode::newFolder());
    QVERIFY(!TestMode::open());
    QVERIFY(!TestMode::screenshot());
    QVERIFY(!TestMode::recording());
    QVERIFY(!TestMode::list());
}

void TestModeTest::sandboxPath() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QVERIFY(!runtime.isEmpty());
    const QString parent = runtime + u"/VaultUITest"_qs;
    // An earlier run may have left the folder behind, so its absence cannot be demanded. Comparing
    // before and after shows instead that asking for the path neither creates nor removes the
    // folder.
    const bool existedBefore = QFileInfo::exists(parent);

    const QString path = TestMode::sandboxPath();
    // Inside the user's private runtime folder, never the shared temporary folder.
    QCOMPARE(path, parent + u"/org.dovevar.Dovevar"_qs);
    // A second call has to give the same path, so no part of it may be random or counted per call.
    QCOMPARE(TestMode::sandboxPath(), path);
    QCOMPARE(QFileInfo::exists(parent), existedBefore);
}

QTEST_GUILESS_MAIN(TestModeTest)
#include "tst_testmode.moc"
