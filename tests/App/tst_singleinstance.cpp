// The application launched twice by one user, as real processes in a home, runtime folder and session bus of
// their own: the second launch shows the first and ends at once, having changed nothing of it; a launch after
// the first one crashed (its socket left behind) starts as usual.

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>

namespace {

const QString app = u"org.dovevar.Dovevar"_qs;

class Launcher {
public:
    Launcher() {
        for (const char* folder : {"home/data", "home/cache", "home/config", "run"})
            QDir().mkpath(scratch.filePath(QString::fromLatin1(folder)));
        QFile::setPermissions(scratch.filePath(u"run"_qs),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_qs, scratch.filePath(u"home"_qs));
        environment.insert(u"XDG_DATA_HOME"_qs, scratch.filePath(u"home/data"_qs));
        environment.insert(u"XDG_CACHE_HOME"_qs, scratch.filePath(u"home/cache"_qs));
        environment.insert(u"XDG_CONFIG_HOME"_qs, scratch.filePath(u"home/config"_qs));
        environment.insert(u"XDG_RUNTIME_DIR"_qs, scratch.filePath(u"run"_qs));
        environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
    }

    std::unique_ptr<QProcess> start() const {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(DOVEVAR_EXECUTABLE), {});
        return process;
    }
    // A launch that is expected to end by itself: its exit status, or -1 when it did not end in time.
    int runToEnd() const {
        auto process = start();
        if (!process->waitForFinished(60000)) {
            process->kill();
            process->waitForFinished();
            return -1;
        }
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }

    QString socket() const { return scratch.filePath(u"run/"_qs + app + u"/instance"_qs); }
    QString preview() const { return scratch.filePath(u"home/data/"_qs + app + u"/preview.noindex"_qs); }
    QString staging() const { return scratch.filePath(u"home/cache/"_qs + app + u"/DovevarImport"_qs); }
    // Everything of the application's on disk.
    QMap<QString, QByteArray> files() const {
        QMap<QString, QByteArray> all = TestSupport::snapshot(scratch.filePath(u"home"_qs));
        all.insert(TestSupport::snapshot(scratch.filePath(u"run"_qs)));
        return all;
    }

    // Starts the first launch and waits until it serves later ones, its start-up clean-ups done.
    std::unique_ptr<QProcess> startFirst() const {
        auto first = start();
        if (!QTest::qWaitFor([&] { return QFileInfo::exists(socket()); }, 60000))
            return nullptr;
        return runToEnd() == 0 ? std::move(first) : nullptr;
    }

    static void stop(QProcess& process) {
        process.terminate();
        if (!process.waitForFinished(30000))
            process.kill();
        process.waitForFinished();
    }

    ScratchFolder scratch;
    QProcessEnvironment environment;
};

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondLaunchHandsOverAndChangesNothing();
    void launchAfterACrashStarts();
};

void TestSingleInstance::secondLaunchHandsOverAndChangesNothing() {
    Launcher launcher;
    const std::unique_ptr<QProcess> first = launcher.startFirst();
    QVERIFY(first);
    // What the start-up of a launch would clean away: a preview of the first one and a staged photograph.
    QDir().mkpath(launcher.preview());
    QDir().mkpath(launcher.staging());
    TestSupport::writeFile(launcher.preview() + u"/letter.txt"_qs, "a decrypted preview");
    TestSupport::writeFile(launcher.staging() + u"/photo.jpg"_qs, "a staged photograph");
    const auto before = launcher.files();

    QCOMPARE(launcher.runToEnd(), 0);
    QCOMPARE(launcher.files(), before);
    QCOMPARE(first->state(), QProcess::Running);
    Launcher::stop(*first);
}

void TestSingleInstance::launchAfterACrashStarts() {
    Launcher launcher;
    const std::unique_ptr<QProcess> crashed = launcher.startFirst();
    QVERIFY(crashed);
    ::kill(static_cast<pid_t>(crashed->processId()), SIGKILL);
    crashed->waitForFinished();
    QVERIFY(QFileInfo::exists(launcher.socket())); // left behind

    // The new launch holds the lock: its start-up clean-up runs, and it serves the launch after it.
    QDir().mkpath(launcher.preview());
    TestSupport::writeFile(launcher.preview() + u"/letter.txt"_qs, "left by the crashed one");
    const std::unique_ptr<QProcess> next = launcher.start();
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(launcher.preview() + u"/letter.txt"_qs), 60000);
    QCOMPARE(launcher.runToEnd(), 0);
    QCOMPARE(next->state(), QProcess::Running);
    Launcher::stop(*next);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
