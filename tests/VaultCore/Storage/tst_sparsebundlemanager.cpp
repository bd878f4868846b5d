/*
 * Checks the manager that creates, attaches and detaches encrypted disk images by running an
 * external tool. One group of tests points it at a scripted fake that records arguments and
 * standard input, so exact command lines, retries and error texts can be compared without mounting
 * anything. Another runs the real tool directly on command lines it has to refuse. The last test
 * drives manager and real tool through a whole life cycle over FUSE, and is skipped where no such
 * mount is possible. Passphrases go in through standard input as one line, and the tests check
 * that they stay out of arguments and error output.
 */
#include "Crypto/RandomBytes.h"
#include "Platform/ByteEncoding.h"
#include "Storage/SparseBundleManager.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {

// A stand-in for the disk-image tool: each call records its arguments (NUL-separated) and its whole standard
// input, prints the scripted output, and exits with the status scripted for that call (0 by default).
class FakeTool {
public:
    // Writes the script into its own folder, which also holds the recordings and scripted answers,
    // so a new scratch folder means a counter starting from zero.
    explicit FakeTool(const QString& folder) : folder_(folder) {
        QDir().mkpath(folder_);
        // The folder is pasted between single quotes, so its path must not contain one. The
        // counter is read as 0 when its file is absent, which makes the first call number 1.
        // Copying standard input runs until end of file, so a caller that never closed the channel
        // would leave the script waiting. Scripted output and status are optional; without them
        // the script prints nothing and exits with 0.
        const QByteArray script = "#!/bin/bash\n"
                                  "dir='" +
                                  QFile::encodeName(folder_) +
                                  "'\n"
                                  "n=$(( $(cat \"$dir/count\" 2>/dev/null || echo 0) + 1 ))\n"
                                  "echo $n > \"$dir/count\"\n"
                                  "printf '%s\\0' \"$@\" > \"$dir/args.$n\"\n"
                                  "cat > \"$dir/stdin.$n\"\n"
                                  "[ -f \"$dir/stdout\" ] && cat \"$dir/stdout\"\n"
                                  "[ -f \"$dir/stderr.$n\" ] && cat \"$dir/stderr.$n\" >&2\n"
                                  "exit $(cat \"$dir/status.$n\" 2>/dev/null || echo 0)\n";
        TestSupport::writeFile(path(), script);
        // Without the execute bit the manager could not launch the script.
        QFile::setPermissions(path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString path() const { return folder_ + QStringLiteral("/fake-tool"); }

    // Sets what the given call will do, counting from 1, and must run before that call. Standard
    // output is different: setOutput applies to calls in general, not to one number.
    void script(int call, int status, const QByteArray& errorOutput = {}) {
        TestSupport::writeFile(file(u"status", call), QByteArray::number(status));
        TestSupport::writeFile(file(u"stderr", call), errorOutput);
    }
    void setOutput(const QByteArray& output) {
        TestSupport::writeFile(folder_ + QStringLiteral("/stdout"), output);
    }

    // Before any call there is no count file, and empty text converts to 0, which the tests that
    // expect no launch rely on.
    int calls() const { return TestSupport::readFile(folder_ + QStringLiteral("/count")).trimmed().toInt(); }
    QStringList arguments(int call) const {
        QByteArray recorded = TestSupport::readFile(file(u"args", call));
        QStringList list;
        // The script ends each argument with a NUL, so the last one is removed before splitting.
        // Otherwise "detach", NUL, path, NUL would give three entries, the third of them empty.
        if (recorded.endsWith('\0'))
            recorded.chop(1);
        for (const QByteArray& argument : recorded.split('\0'))
            list << QString::fromUtf8(argument);
        return list;
    }
    QByteArray input(int call) const { return TestSupport::readFile(file(u"stdin", call)); }

private:
    QString file(QStringView name, int call) const {
        return folder_ + QLatin1Char('/') + name.toString() + QLatin1Char('.') + QString::number(call);
    }
    QString folder_;
};

// 32 random bytes become 64 hexadecimal characters. The text is plain ASCII without a line break,
// so it fits the one-line form in which the passphrase is sent.
QByteArray randomHexPassphrase() {
    return ByteEncoding::hex(RandomBytes::generate(32)).toLatin1();
}

// The path is a macro set by the build, which must expand to a string literal for QStringLiteral
// to accept it.
QString diskImageTool() {
    return QStringLiteral(DOVEVAR_DISKIMAGE_TOOL);
}

// Why a real FUSE mount cannot work here; empty when it can.
// Takes down a volume that a failing test left mounted, so the scratch folder can go.
class MountGuard {
public:
    explicit MountGuard(QString mountPoint) : mountPoint_(std::move(mountPoint)) {}
    // Calls fusermount3 directly instead of the manager's detach, which throws on failure and
    // would end the program if it did so during unwinding. The -z flag detaches lazily, so a file
    // still held open does not keep the volume in place. When the test has already detached,
    // nothing is run.
    ~MountGuard() {
        if (SparseBundleManager(diskImageTool()).isMounted(mountPoint_))
            QProcess::execute(QStringLiteral("/usr/bin/fusermount3"),
                              {QStringLiteral("-u"), QStringLiteral("-z"), mountPoint_});
    }

private:
    QString mountPoint_;
};

struct ToolRun {
    // Stays at -1 when the process did not exit normally, so a crash cannot pass for one of the
    // expected statuses.
    int status = -1;
    QByteArray output;
    QByteArray errorOutput;
};

ToolRun runTool(const QStringList& arguments, const QByteArray& input) {
    QProcess process;
    process.start(diskImageTool(), arguments);
    process.write(input);
    // Signals end of input, without which a tool that reads to the end would never finish, and the
    // wait below has no time limit.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace

// Qt Test calls the private slots and takes rows for a test from the slot with the same name plus
// _data. The two names have to be changed together.
class SparseBundleManagerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultToolIsBesideTheExecutable();
    void createRunsTheToolWithThePassphraseOnStandardInput();
    void attachRunsTheToolAndReadsTheDevice_data();
    void attachRunsTheToolAndReadsTheDevice();
    void detachRetriesOnceWithForce_data();
    void detachRetriesOnceWithForce();
    void failuresCarryTheToolsErrorOutput();
    void missingOrExistingBundleRunsNothing();
    void toolThatCannotLaunch();
    void isMountedComparesDevices();
    void leftOverPlainFolderIsNotDetached();
    void toolRefusesOtherCommandLines_data();
    void toolRefusesOtherCommandLines();
    void roundTripThroughGocryptfs();
};

// With no path given, the manager looks for its tool in the folder of the running program, here
// that of the test binary, and not in the search path.
void SparseBundleManagerTest::defaultToolIsBesideTheExecutable() {
    QCOMPARE(SparseBundleManager().hdiutil(),
             QCoreApplication::applicationDirPath() + QStringLiteral("/dovevar-diskimage"));
}

void SparseBundleManagerTest::createRunsTheToolWithThePassphraseOnStandardInput() {
    ScratchFolder scratch;
    FakeTool tool(scratch.filePath(QStringLiteral("tool")));
    const SparseBundleManager manager(tool.path());
    const QByteArray passphrase = randomHexPassphrase();
    // The parent folder does not exist yet: create makes it.
    const QString bundle = scratch.filePath(QStringLiteral("vault/vault.sparsebundle"));

    manager.create(bundle, SecureBytes::fromByteArray(passphrase), QStringLiteral("256g"),
                   QStringLiteral("Vault"));

    QCOMPARE(tool.calls(), 1);
    const QStringList expected{u"create"_qs,   u"-type"_qs,       u"SPARSEBUNDLE"_qs, u"-fs"_qs,
                               u"APFS"_qs,     u"-encryption"_qs, u"AES-256"_qs,      u"-stdinpass"_qs,
                               u"-volname"_qs, u"Vault"_qs,       u"-size"_qs,        u"256g"_qs,
                               bundle};
    // The count is compared first, so a dropped or extra argument shows up as a number before the
    // lists are compared.
    QCOMPARE(tool.arguments(1).size(), 13);
    QCOMPARE(tool.arguments(1), expected);
    QCOMPARE(passphrase.size(), 64);
    // The passphrase arrives with exactly one newline after it. The argument list above holds just
    // the -stdinpass flag, so the passphrase is not visible in the process list.
    QCOMPARE(tool.input(1), passphrase + '\n');
    QVERIFY(QFileInfo(scratch.filePath(QStringLiteral("vault"))).isDir());
}

void SparseBundleManagerTest::attachRunsTheToolAndReadsTheDevice_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<std::optional<QString>>("device");
    // The device is the text before the first tab of the first line: "/dev/disk4" here, while the
    // partition on the second line is ignored.
    QTest::newRow("first field") << QByteArray("/dev/disk4\tGUID_partition_scheme\t\n/dev/disk4s1\tdata\n")
                                 << std::optional<QString>(u"/dev/disk4"_qs);
    // Empty lines are passed over and leading spaces dropped, so "   0:61" followed by a tab gives
    // "0:61".
    QTest::newRow("blank lines and leading spaces")
        << QByteArray("\n\n   0:61\tgocryptfs\t/x/mnt\n") << std::optional<QString>(u"0:61"_qs);
    QTest::newRow("no output") << QByteArray() << std::optional<QString>();
    QTest::newRow("only newlines") << QByteArray("\n\n") << std::optional<QString>();
    // A line that is present but has an empty first field gives an empty device, which differs
    // from no device at all.
    QTest::newRow("line of tabs") << QByteArray("\t\t\n") << std::optional<QString>(QString());
    // Output that cannot be decoded gives no device, but attach still succeeds, because the exit
    // status decides that.
    QTest::newRow("not UTF-8") << QByteArray("\xff\xfe/dev/disk4\n") << std::optional<QString>();
}

void SparseBundleManagerTest::attachRunsTheToolAndReadsTheDevice() {
    QFETCH(QByteArray, output);
    QFETCH(std::optional<QString>, device);
    ScratchFolder scratch;
    FakeTool tool(scratch.filePath(QStringLiteral("tool")));
    tool.setOutput(output);
    const SparseBundleManager manager(tool.path());
    const QString bundle = scratch.filePath(QStringLiteral("vault.sparsebundle"));
    // Attach refuses a bundle that does not exist, so a folder takes its place; the fake never
    // looks inside.
    QDir().mkpath(bundle);
    const QString mountPoint = scratch.filePath(QStringLiteral("mnt"));
    const QByteArray passphrase = randomHexPassphrase();

    const auto info = manager.attach(bundle, SecureBytes::fromByteArray(passphrase), mountPoint);

    QCOMPARE(info.mountPoint, mountPoint);
    QCOMPARE(info.device, device);
    QCOMPARE(tool.calls(), 1);
    const QStringList expected{u"attach"_qs, u"-stdinpass"_qs,  u"-nobrowse"_qs, u"-owners"_qs,
                               u"on"_qs,     u"-mountpoint"_qs, mountPoint,      bundle};
    QCOMPARE(tool.arguments(1), expected);
    QCOMPARE(tool.input(1), passphrase + '\n');
    // Nothing above made this folder and the fake does not either, so attach itself must create
    // the mount point.
    QVERIFY(QFileInfo(mountPoint).isDir());
}

void SparseBundleManagerTest::detachRetriesOnceWithForce_data() {
    QTest::addColumn<bool>("force");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<int>("expectedCalls");
    QTest::addColumn<QString>("error"); // the failure's reason; empty when detach succeeds
    QTest::newRow("plain succeeds") << false << QList<int>{0} << 1 << QString();
    QTest::newRow("forced succeeds") << true << QList<int>{0} << 1 << QString();
    QTest::newRow("plain fails, forced succeeds") << false << QList<int>{1, 0} << 2 << QString();
    // The reason comes from the second, forced call. Its error output is kept as it is, so the
    // space before "busy" follows the one after the colon and gives two.
    QTest::newRow("plain and forced fail")
        << false << QList<int>{1, 1} << 2 << u"detach failed:  busy 2\n"_qs;
    // Success is scripted for a second call that must not happen: a detach that was forced from
    // the start has nothing stronger to fall back on.
    QTest::newRow("forced fails, no third try")
        << true << QList<int>{1, 0} << 1 << u"detach failed:  busy 1\n"_qs;
}

void SparseBundleManagerTest::detachRetriesOnceWithForce() {
    QFETCH(bool, force);
    QFETCH(QList<int>, statuses);
    QFETCH(int, expectedCalls);
    QFETCH(QString, error);
    ScratchFolder scratch;
    FakeTool tool(scratch.filePath(QStringLiteral("tool")));
    // Each call gets its own error text, numbered, so the expected message shows which call it was
    // taken from.
    for (int call = 1; call <= statuses.size(); ++call)
        tool.script(call, statuses[call - 1], " busy " + QByteArray::number(call) + '\n');
    const SparseBundleManager manager(tool.path());
    const QString mountPoint = scratch.filePath(QStringLiteral("mnt"));

    if (error.isEmpty())
        manager.detach(mountPoint, force);
    else
        QVERIFY_THROWS_VAULT(manager.detach(mountPoint, force), VaultError::diskImageFailure(error));

    QCOMPARE(tool.calls(), expectedCalls);
    for (int call = 1; call <= expectedCalls; ++call) {
        QStringList expected{u"detach"_qs, mountPoint};
        // The flag comes after the mount point, and is there either on request or because this is
        // the retry.
        if (force || call == 2)
            expected << u"-force"_qs;
        QCOMPARE(tool.arguments(call), expected);
        QCOMPARE(tool.input(call), QByteArray()); // standard input closed at once
    }
}

void SparseBundleManagerTest::failuresCarryTheToolsErrorOutput() {
    ScratchFolder scratch;
    FakeTool tool(scratch.filePath(QStringLiteral("tool")));
    const SparseBundleManager manager(tool.path());
    const SecureBytes passphrase = SecureBytes::fromByteArray(randomHexPassphrase());
    const QString bundle = scratch.filePath(QStringLiteral("vault.sparsebundle"));

    // The spaces and the newline are there to show that error output is passed on untrimmed.
    tool.script(1, 1, "  no space\n");
    QVERIFY_THROWS_VAULT(manager.create(bundle, passphrase, u"256g"_qs, u"Vault"_qs),
                         VaultError::diskImageFailure(u"create failed:   no space\n"_qs));

    // The fake creates no bundle, so one is made by hand; otherwise attach would stop at its own
    // check and never reach the tool.
    QDir().mkpath(bundle);
    tool.script(2, 12, "wrong passphrase\n");
    QVERIFY_THROWS_VAULT(manager.attach(bundle, passphrase, scratch.filePath(u"mnt"_qs)),
                         VaultError::diskImageFailure(u"attach failed: wrong passphrase\n"_qs));
    // One call for create and one for attach: unlike a plain detach, neither is tried again after
    // a failure.
    QCOMPARE(tool.calls(), 2);
}

void SparseBundleManagerTest::missingOrExistingBundleRunsNothing() {
    ScratchFolder scratch;
    FakeTool tool(scratch.filePath(QStringLiteral("tool")));
    const SparseBundleManager manager(tool.path());
    const SecureBytes passphrase = SecureBytes::fromByteArray(randomHexPassphrase());
    const QString bundle = scratch.filePath(QStringLiteral("vault.sparsebundle"));
    const QString mountPoint = scratch.filePath(QStringLiteral("mnt"));

    QVERIFY(!SparseBundleManager::bundleExists(bundle));
    QVERIFY_THROWS_VAULT(manager.attach(bundle, passphrase, mountPoint),
                         VaultError::diskImageFailure(u"Sparse bundle not found"_qs));
    // The check for the bundle comes before the mount point is made, so a refused attach leaves no
    // empty folder.
    QVERIFY(!QFileInfo::exists(mountPoint));

    TestSupport::writeFile(bundle, "something");
    // A plain file counts as an existing bundle as well, so create will not overwrite whatever
    // already has that name.
    QVERIFY(SparseBundleManager::bundleExists(bundle));
    QVERIFY_THROWS_VAULT(manager.create(bundle, passphrase, u"256g"_qs, u"Vault"_qs),
                         VaultError::diskImageFailure(u"Sparse bundle already exists"_qs));
    QCOMPARE(TestSupport::readFile(bundle), QByteArray("something"));
    QCOMPARE(tool.calls(), 0);
}

void SparseBundleManagerTest::toolThatCannotLaunch() {
    ScratchFolder scratch;
    const SparseBundleManager manager(scratch.filePath(QStringLiteral("no-such-tool")));
    const auto error =
        TestSupport::vaultErrorFrom([&] { manager.detach(scratch.filePath(u"mnt"_qs), false); });
    QVERIFY(error.has_value());
    QCOMPARE(error->kind(), VaultError::Case::diskImageFailure);
    // A tool that never started is told apart from one that failed by this prefix, which replaces
    // the "detach failed" text.
    QVERIFY2(error->text().startsWith(u"could not launch hdiutil: "_qs), qPrintable(error->text()));
    // The prefix alone is not enough; some reason must follow it.
    QVERIFY(error->text().size() > QStringLiteral("could not launch hdiutil: ").size());
}

void SparseBundleManagerTest::isMountedComparesDevices() {
    ScratchFolder scratch;
    // The tool path leads to no file, so these answers have to come from the file system and not
    // from running a command.
    const SparseBundleManager manager(scratch.filePath(QStringLiteral("unused")));
    QVERIFY(!manager.isMounted(scratch.filePath(QStringLiteral("missing"))));
    TestSupport::writeFile(scratch.filePath(QStringLiteral("file")), "x");
    QVERIFY(!manager.isMounted(scratch.filePath(QStringLiteral("file"))));
    QDir().mkpath(scratch.filePath(QStringLiteral("folder")));
    // An ordinary folder lies on the same device as its parent, which is what marks it as not
    // mounted.
    QVERIFY(!manager.isMounted(scratch.filePath(QStringLiteral("folder"))));
    QVERIFY(!manager.isMounted(scratch.filePath(QStringLiteral("folder/"))));
    // A file system of its own on every Linux system.
    QVERIFY(manager.isMounted(QStringLiteral("/proc")));
    // With a trailing slash, a parent found by cutting at the last slash would be /proc itself,
    // and the two devices would wrongly match.
    QVERIFY(manager.isMounted(QStringLiteral("/proc/")));
}

void SparseBundleManagerTest::leftOverPlainFolderIsNotDetached() {
    ScratchFolder scratch;
    FakeTool tool(scratch.filePath(QStringLiteral("tool")));
    const SparseBundleManager manager(tool.path());
    const QString mountPoint = scratch.filePath(QStringLiteral("mnt"));
    // A mount point that does not exist gives false, not an error, so the clean-up can run before
    // anything was ever attached.
    QVERIFY(!manager.detachIfMounted(mountPoint));
    QDir().mkpath(mountPoint);
    TestSupport::writeFile(mountPoint + QStringLiteral("/kept"), "kept");
    // An existing folder with content but no volume gives false too. The tool must not be started
    // and the content must stay.
    QVERIFY(!manager.detachIfMounted(mountPoint));
    QCOMPARE(tool.calls(), 0);
    QCOMPARE(TestSupport::readFile(mountPoint + QStringLiteral("/kept")), QByteArray("kept"));
}

void SparseBundleManagerTest::toolRefusesOtherCommandLines_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    // The rows are built before the test has its scratch folder, so @ marks where that folder's
    // path is put in later.
    const QString image = u"@/vault.sparsebundle"_qs;
    const QString mnt = u"@/mnt"_qs;
    const QByteArray pass = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n";
    // Status 2 stands for a command line the tool does not accept, status 1 for an accepted one
    // that cannot be carried out, such as an empty passphrase, an absent image or nothing mounted.
    QTest::newRow("no command") << QStringList() << QByteArray() << 2;
    QTest::newRow("unknown command") << QStringList{u"convert"_qs, image} << QByteArray() << 2;
    QTest::newRow("create, other encryption")
        << QStringList{u"create"_qs,   u"-type"_qs,       u"SPARSEBUNDLE"_qs, u"-fs"_qs,
                       u"APFS"_qs,     u"-encryption"_qs, u"AES-128"_qs,      u"-stdinpass"_qs,
                       u"-volname"_qs, u"Vault"_qs,       u"-size"_qs,        u"256g"_qs,
                       image}
        << pass << 2;
    QTest::newRow("create, passphrase on the command line")
        << QStringList{u"create"_qs,   u"-type"_qs,       u"SPARSEBUNDLE"_qs, u"-fs"_qs,
                       u"APFS"_qs,     u"-encryption"_qs, u"AES-256"_qs,      u"-passphrase"_qs,
                       u"-volname"_qs, u"Vault"_qs,       u"-size"_qs,        u"256g"_qs,
                       image}
        << QByteArray() << 2;
    QTest::newRow("create, not a size")
        << QStringList{u"create"_qs,   u"-type"_qs,       u"SPARSEBUNDLE"_qs, u"-fs"_qs,
                       u"APFS"_qs,     u"-encryption"_qs, u"AES-256"_qs,      u"-stdinpass"_qs,
                       u"-volname"_qs, u"Vault"_qs,       u"-size"_qs,        u"lots"_qs,
                       image}
        << pass << 2;
    // The image path has no @ here, so it stays relative after the replacement.
    QTest::newRow("create, relative path")
        << QStringList{u"create"_qs,      u"-type"_qs,   u"SPARSEBUNDLE"_qs,      u"-fs"_qs,      u"APFS"_qs,
                       u"-encryption"_qs, u"AES-256"_qs, u"-stdinpass"_qs,        u"-volname"_qs, u"Vault"_qs,
                       u"-size"_qs,       u"256g"_qs,    u"vault.sparsebundle"_qs}
        << pass << 2;
    QTest::newRow("create, no passphrase")
        << QStringList{u"create"_qs,   u"-type"_qs,       u"SPARSEBUNDLE"_qs, u"-fs"_qs,
                       u"APFS"_qs,     u"-encryption"_qs, u"AES-256"_qs,      u"-stdinpass"_qs,
                       u"-volname"_qs, u"Vault"_qs,       u"-size"_qs,        u"256g"_qs,
                       image}
        << QByteArray("\n") << 1;
    QTest::newRow("attach, extra argument") << QStringList{u"attach"_qs,
                                                           u"-stdinpass"_qs,
                                                           u"-nobrowse"_qs,
                                                           u"-owners"_qs,
                                                           u"on"_qs,
                                                           u"-mountpoint"_qs,
                                                           mnt,
                                                           image,
                                                           u"-readonly"_qs}
                                            << pass << 2;
    QTest::newRow("attach, no image") << QStringList{u"attach"_qs,
                                                     u"-stdinpass"_qs,
                                                     u"-nobrowse"_qs,
                                                     u"-owners"_qs,
                                                     u"on"_qs,
                                                     u"-mountpoint"_qs,
                                                     mnt,
                                                     image}
                                      << pass << 1;
    QTest::newRow("detach, other flag") << QStringList{u"detach"_qs, mnt, u"-quiet"_qs} << QByteArray() << 2;
    QTest::newRow("detach, nothing mounted")
        << QStringList{u"detach"_qs, mnt, u"-force"_qs} << QByteArray() << 1;
}

// The real tool, on command lines it must not act on: a failure status, a reason, and nothing made.
void SparseBundleManagerTest::toolRefusesOtherCommandLines() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    ScratchFolder scratch;
    for (QString& argument : arguments)
        argument.replace(u"@"_qs, scratch.path());

    const ToolRun run = runTool(arguments, input);

    QCOMPARE(run.status, status);
    QVERIFY(run.errorOutput.startsWith("dovevar-diskimage: "));
    QCOMPARE(run.output, QByteArray());
    // An error message must not repeat the passphrase. The guard is needed because every byte
    // array contains the empty one, so rows without input would fail.
    if (!input.trimmed().isEmpty())
        QVERIFY(!run.errorOutput.contains(input.trimmed()));
    // Hidden entries are included, so a half-made image or a mount point left behind under any
    // name makes the list non-empty.
    QCOMPARE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void SparseBundleManagerTest::roundTripThroughGocryptfs() {
    const QString reason = TestSupport::fuseUnavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(u"no FUSE mount possible here: "_qs + reason));

    ScratchFolder scratch;
    const QString vault = scratch.filePath(QStringLiteral("vault"));
    const QString bundle = vault + QStringLiteral("/vault.sparsebundle");
    const QString mountPoint = vault + QStringLiteral("/mnt");
    // Declared after the scratch folder and therefore destroyed before it, so a volume still
    // mounted after a failed check is gone when the folder is removed.
    const MountGuard guard(mountPoint);
    const SparseBundleManager manager(diskImageTool());
    const SecureBytes passphrase = SecureBytes::fromByteArray(randomHexPassphrase());
    const QByteArray secret = "a file only the vault should read";

    manager.create(bundle, passphrase, u"256g"_qs, u"Vault"_qs);
    QVERIFY(QFileInfo(bundle).isDir());
    QVERIFY(!manager.isMounted(mountPoint));

    const auto info = manager.attach(bundle, passphrase, mountPoint);
    QVERIFY(manager.isMounted(mountPoint));
    QVERIFY(info.device.has_value());
    // Two numbers joined by a colon, such as 0:61, the same form as the gocryptfs row in the
    // attach test.
    QVERIFY2(QRegularExpression(u"^\\d+:\\d+$"_qs).match(*info.device).hasMatch(), qPrintable(*info.device));
    QVERIFY(QDir().mkpath(mountPoint + QStringLiteral("/blobs.noindex")));
    TestSupport::writeFile(mountPoint + QStringLiteral("/blobs.noindex/item.vef"), secret);

    manager.detach(mountPoint, false);
    QVERIFY(!manager.isMounted(mountPoint));
    // The folder was made inside the volume, so it must vanish with it. If it were still here, the
    // data would have been written to the plain folder underneath.
    QVERIFY(!QFileInfo::exists(mountPoint + QStringLiteral("/blobs.noindex")));
    // Only ciphertext is left in the image.
    QDirIterator files(bundle, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // The bundle is searched at every depth, hidden files included, for the plain content.
    while (files.hasNext())
        QVERIFY(!TestSupport::readFile(files.next()).contains(secret));

    // A wrong passphrase opens nothing.
    const auto wrong = TestSupport::vaultErrorFrom(
        [&] { manager.attach(bundle, SecureBytes::fromByteArray(randomHexPassphrase()), mountPoint); });
    QVERIFY(wrong.has_value());
    // The tool's own prefix in the text shows that the tool refused the passphrase, not a check in
    // the manager.
    QVERIFY2(wrong->text().startsWith(u"attach failed: dovevar-diskimage: "_qs), qPrintable(wrong->text()));
    QVERIFY(!manager.isMounted(mountPoint));

    manager.attach(bundle, passphrase, mountPoint);
    // The content survives the detach and comes back under the right passphrase, even after the
    // failed attempt in between.
    QCOMPARE(TestSupport::readFile(mountPoint + QStringLiteral("/blobs.noindex/item.vef")), secret);

    // A file held open makes the plain detach fail; the forced retry detaches lazily all the same.
    {
        // After a lazy detach the mount point is free, but the open file keeps working, so reading
        // it still gives the content. The block closes it before the next attach, which lets the
        // old volume finish.
        QFile busy(mountPoint + QStringLiteral("/blobs.noindex/item.vef"));
        QVERIFY(busy.open(QIODevice::ReadOnly));
        manager.detach(mountPoint, false);
        QVERIFY(!manager.isMounted(mountPoint));
        QCOMPARE(busy.readAll(), secret);
    }

    // A volume left attached is closed by the start-up clean-up, and a second attach over it is refused.
    manager.attach(bundle, passphrase, mountPoint);
    // The image is still mounted from the line above. The refusal comes from the tool, so the
    // message carries both prefixes and the tool's newline, and the mounted volume stays for the
    // next step.
    QVERIFY_THROWS_VAULT(
        manager.attach(bundle, passphrase, mountPoint),
        VaultError::diskImageFailure(u"attach failed: dovevar-diskimage: a volume is already "
                                     u"mounted at "_qs +
                                     mountPoint + u"\n"_qs));
    // True means that a volume was found and detached, in contrast to the false for a plain
    // folder.
    QVERIFY(manager.detachIfMounted(mountPoint));
    QVERIFY(!manager.isMounted(mountPoint));
    QVERIFY(!QFileInfo::exists(mountPoint + QStringLiteral("/blobs.noindex")));
}

// Provides the QCoreApplication that applicationDirPath depends on in the first test, without
// needing a display.
QTEST_GUILESS_MAIN(SparseBundleManagerTest)
#include "tst_sparsebundlemanager.moc"
