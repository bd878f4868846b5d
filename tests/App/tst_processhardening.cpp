// The executables that hold keys or plaintext keep their memory to themselves: seen from outside, the
// application and the disk-image tool are not dumpable (the kernel then hands their /proc entries to root,
// away from their user) and write no core dump; and the hardening itself, in this process.

#include "Platform/ProcessHardening.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Who the started programs run as: run as root, this suite starts them as "nobody", so that the change of
// owner shows.
uid_t programUser() {
    return ::geteuid() == 0 ? 65534 : ::geteuid();
}

// The owner of a process's /proc entries: its user while it is dumpable, root once it is not.
std::optional<uid_t> procOwner(qint64 pid) {
    struct stat info {};
    if (::stat(QStringLiteral("/proc/%1/environ").arg(pid).toLatin1().constData(), &info) != 0)
        return std::nullopt;
    return info.st_uid;
}

// The soft and hard core size limits of a running process, as /proc lists them.
QString coreLimits(qint64 pid) {
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : limits.readAll().split('\n'))
        if (line.startsWith("Max core file size"))
            return QString::fromLatin1(line.mid(26)).simplified();
    return {};
}

} // namespace

class ProcessHardeningTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir scratch_;

    // Starts `program` as programUser(), with a home and a runtime folder of its own.
    bool start(QProcess& process, const QString& program, const QStringList& arguments) {
        const uid_t user = programUser();
        const QString home = scratch_.filePath(QStringLiteral("home"));
        const QString runtime = scratch_.filePath(QStringLiteral("run"));
        for (const QString& folder : {scratch_.path(), home, runtime}) {
            QDir().mkpath(folder);
            ::chmod(QFile::encodeName(folder).constData(), 0700);
            if (::chown(QFile::encodeName(folder).constData(), user, user) != 0)
                return false;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent"));
        process.setProcessEnvironment(environment);
        if (user != ::geteuid())
            process.setChildProcessModifier([user] {
                ::setgroups(0, nullptr);
                if (::setgid(user) != 0 || ::setuid(user) != 0)
                    ::_exit(127);
            });
        process.start(program, arguments);
        return process.waitForStarted();
    }

private Q_SLOTS:
    void executablesAreNotDumpable_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("the application") << QStringLiteral(DOVEVAR_APPLICATION) << QStringList();
        // Waits for the volume's passphrase on its standard input.
        QTest::newRow("the disk-image tool")
            << QStringLiteral(DOVEVAR_DISKIMAGE_TOOL)
            << (u"create -type SPARSEBUNDLE -fs APFS -encryption AES-256 -stdinpass -volname Vault -size 1g"_qs
                    .split(u' ')
                << scratch_.filePath(u"image"_qs));
    }

    void executablesAreNotDumpable() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QVERIFY(scratch_.isValid());
        // The way of looking works: a plain process of that user owns its entries.
        QProcess plain;
        QVERIFY(start(plain, QStringLiteral("sleep"), {QStringLiteral("30")}));
        QTRY_COMPARE(procOwner(plain.processId()), std::optional<uid_t>(programUser()));
        plain.kill();
        plain.waitForFinished();

        // Hardened first thing: from then on not dumpable, with no core limit it could raise again.
        QProcess process;
        QVERIFY(start(process, program, arguments));
        QVERIFY2(QTest::qWaitFor([&] { return procOwner(process.processId()) == uid_t(0); }, 20000),
                 process.readAllStandardError().constData());
        QCOMPARE(process.state(), QProcess::Running);
        QCOMPARE(coreLimits(process.processId()), u"0 0 bytes"_qs);
        process.kill();
        process.waitForFinished();
    }

    // Last: the processes this one starts would inherit its core limit.
    void thisProcessOnceHardened() {
        ProcessHardening::apply();
        QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
        rlimit core{};
        QCOMPARE(::getrlimit(RLIMIT_CORE, &core), 0);
        QCOMPARE(core.rlim_cur, rlim_t(0));
        QCOMPARE(core.rlim_max, rlim_t(0));
    }
};

QTEST_GUILESS_MAIN(ProcessHardeningTest)
#include "tst_processhardening.moc"
