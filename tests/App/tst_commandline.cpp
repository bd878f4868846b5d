// The command line of a normal launch: what ends the process before any window (help, version, a usage
// error, no display) and what goes on to the window, the toolkit's own options and the test flags included.

#include "CommandLine.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// Each string is split at its first equals sign only, so the value keeps later ones:
// "QT_QPA_PLATFORM=offscreen:size=800x600" gives the name QT_QPA_PLATFORM and the value
// "offscreen:size=800x600".
QProcessEnvironment environment(const QStringList& variables) {
    // Starts out empty instead of copying this process's environment, so the display of the
    // machine running the tests cannot change a result.
    QProcessEnvironment env;
    for (const QString& variable : variables)
        env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    return env;
}
} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows leave out the program name, which outcomes() puts in front. Status 2 stands for a
    // usage error and 1 for a missing display; rows that run expect 0.
    void outcomes_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<int>("status");
        // The usage error rows get a display too, so their status 2 cannot be confused with the
        // failure for having none. Help and version get none, because they must answer without
        // one.
        const QStringList x11{u"DISPLAY=:0"_s};
        const QStringList none;
        QTest::newRow("plain launch") << QStringList{} << x11 << true << 0;
        QTest::newRow("help") << QStringList{u"--help"_s} << none << false << 0;
        QTest::newRow("short help") << QStringList{u"-h"_s} << none << false << 0;
        QTest::newRow("version") << QStringList{u"--version"_s} << none << false << 0;
        QTest::newRow("unknown option") << QStringList{u"--frobnicate"_s} << x11 << false << 2;
        QTest::newRow("unknown single-dash word") << QStringList{u"-frobnicate"_s} << x11 << false << 2;
        QTest::newRow("stray argument") << QStringList{u"holiday.jpg"_s} << x11 << false << 2;
        // The same flag without "=1" runs in the next row: it is the value that makes this a usage
        // error.
        QTest::newRow("value on a flag") << QStringList{u"-uitest-capture-size=1"_s} << x11 << false << 2;
        QTest::newRow("capture flag") << QStringList{u"-uitest-capture-size"_s} << x11 << true << 0;
        QTest::newRow("test flags") << QStringList{u"-uitest-reset"_s, u"-uitest-list"_s} << x11 << true << 0;
        // "Fusion" and "1a2b" are values of the options before them. Taken as words of their own,
        // they would be refused like the stray holiday.jpg above.
        QTest::newRow("toolkit options")
            << QStringList{u"-style"_s, u"Fusion"_s, u"-reverse"_s, u"-session"_s, u"1a2b"_s} << x11 << true
            << 0;
        QTest::newRow("toolkit option with =") << QStringList{u"-platformtheme=gtk3"_s} << x11 << true << 0;
        QTest::newRow("no display") << QStringList{} << none << false << 1;
        QTest::newRow("offscreen platform")
            << QStringList{u"-platform"_s, u"offscreen"_s} << none << true << 0;
        QTest::newRow("platform from the environment")
            << QStringList{} << QStringList{u"QT_QPA_PLATFORM=offscreen:size=800x600"_s} << true << 0;
        // A display of the wrong kind does not count: xcb needs an X11 one, and only Wayland's is
        // set here.
        QTest::newRow("X11 platform without X11")
            << QStringList{} << QStringList{u"QT_QPA_PLATFORM=xcb"_s, u"WAYLAND_DISPLAY=wayland-0"_s} << false
            << 1;
        // One usable entry in the list is enough: wayland has no display here, but xcb has.
        QTest::newRow("fallback list")
            << QStringList{} << QStringList{u"QT_QPA_PLATFORM=wayland;xcb"_s, u"DISPLAY=:1"_s} << true << 0;
        QTest::newRow("Wayland session")
            << QStringList{} << QStringList{u"WAYLAND_DISPLAY=wayland-0"_s} << true << 0;
        QTest::newRow("display argument") << QStringList{u"-display"_s, u":2"_s} << none << true << 0;
    }

    void outcomes() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(bool, runs);
        QFETCH(int, status);
        // A full path, while the error below must begin with the bare "dovevar: ", so the folder
        // has to be dropped from the name.
        arguments.prepend(QStringLiteral("/usr/bin/dovevar"));
        // The fetched list hides the helper function of the same name, hence the leading colons.
        const CommandLine::Outcome outcome = CommandLine::interpret(arguments, ::environment(environment));
        QCOMPARE(outcome.runApplication, runs);
        QCOMPARE(outcome.exitStatus, status);
        if (runs)
            return;
        // Either text for standard output (status 0) or one line that names the program and the problem.
        if (status == 0) {
            QVERIFY(!outcome.output.isEmpty());
            QVERIFY(outcome.error.isEmpty());
        } else {
            QVERIFY(outcome.output.isEmpty());
            QVERIFY(outcome.error.startsWith(QStringLiteral("dovevar: ")));
            QVERIFY(!outcome.error.contains(u'\n'));
        }
    }

    void helpNamesTheProgramAndHidesTestFlags() {
        const auto outcome =
            CommandLine::interpret({QStringLiteral("/usr/bin/dovevar"), QStringLiteral("--help")}, {});
        QVERIFY2(outcome.output.startsWith(QStringLiteral("Usage: dovevar [options]")),
                 qPrintable(outcome.output));
        QVERIFY(outcome.output.contains(QStringLiteral("--version")));
        QVERIFY(outcome.output.contains(QStringLiteral("-selftest")));
        QVERIFY(!outcome.output.contains(QStringLiteral("uitest")));
        QVERIFY(!outcome.output.contains(QStringLiteral("platform")));
    }

    // The environment is empty here, so there is no display either. The error must still name the
    // option, which means usage errors are found before the display is looked for.
    void usageErrorNamesTheOption() {
        const auto outcome =
            CommandLine::interpret({QStringLiteral("dovevar"), QStringLiteral("--frobnicate")}, {});
        QVERIFY2(outcome.error.contains(QStringLiteral("frobnicate")), qPrintable(outcome.error));
        QVERIFY(outcome.error.contains(QStringLiteral("--help")));
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
