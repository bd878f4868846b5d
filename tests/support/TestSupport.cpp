/*
 * Gives the suites their scratch folders, file helpers, error capture and probes of the kernel's
 * state. The file helpers build on each other: a snapshot reads its files through the same
 * function that tests call directly. Trouble is reported in two ways: helpers that set up a test's
 * files abort the process when they cannot create or open one, while probes return an empty or
 * false result for the test to judge. The watchdog for blocking calls is the one helper that
 * starts a thread, and it joins that thread before it returns or rethrows.
 */
#include "TestSupport.h"

#include "Platform/FileOps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {
QString scratchTemplate() {
    const QString base = QDir::currentPath() + QStringLiteral("/scratch");
    QDir().mkpath(base);
    // Set on each call, because mkpath leaves the mode of an existing folder alone.
    QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return base + QStringLiteral("/test-XXXXXX");
}
} // namespace

ScratchFolder::ScratchFolder() : dir_(scratchTemplate()) {}

namespace TestSupport {

// A file that cannot be opened reads as empty, so the result alone does not tell the two apart.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Recurses into folders. QFile::copy does not overwrite, so a file already present at the target
// keeps its old bytes.
void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QFileInfo& entry :
         QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString target = to + u'/' + entry.fileName();
        if (entry.isDir())
            copyFolder(entry.filePath(), target);
        else
            QFile::copy(entry.filePath(), target);
    }
}

// Lists files only, so an empty folder that appears or vanishes leaves the snapshot equal.
// Relative paths let a folder be compared with its copy elsewhere.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

QSet<QString> idsOnce(const QStringList& ids) {
    QSet<QString> set;
    for (const QString& id : ids) {
        // For a, b, a the set becomes a, b and "listed twice: a": three entries where the test
        // expects two.
        if (set.contains(id))
            set.insert(QStringLiteral("listed twice: ") + id);
        set.insert(id);
    }
    return set;
}

// A xorshift generator, one byte per round, so a shorter pattern is a prefix of a longer one with
// the same seed. The added 1 gives seed 0 a start other than zero, a state that xorshift never
// leaves: x starts at 1, becomes 0x42021, and the first byte is 0x21.
QByteArray pattern(qsizetype length, quint32 seed) {
    QByteArray out(length, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x & 0xff);
    }
    return out;
}

QByteArray fromHex(const char* hex) {
    return QByteArray::fromHex(QByteArray(hex));
}

// Fails no test by itself: the empty result does that in QVERIFY_THROWS_VAULT, and the warning
// tells a wrong exception from none at all.
std::optional<VaultError> vaultErrorFrom(const std::function<void()>& body) {
    try {
        body();
    } catch (const VaultError& error) {
        return error;
    } catch (const std::exception& other) {
        qWarning("unexpected exception: %s", other.what());
    }
    return std::nullopt;
}

void addWriteStepRows() {
    QTest::addColumn<int>("step");
    QTest::newRow("open") << int(FileOps::Step::Open);
    QTest::newRow("write") << int(FileOps::Step::Write);
    QTest::newRow("fsync") << int(FileOps::Step::Sync);
    QTest::newRow("close") << int(FileOps::Step::Close);
    QTest::newRow("rename") << int(FileOps::Step::Rename);
}

QString fuseUnavailableReason() {
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("/dev/fuse cannot be opened: ") + QString::fromLocal8Bit(strerror(errno));
    ::close(fd);
    for (const char* program : {"/usr/bin/gocryptfs", "/usr/bin/fusermount3"}) {
        if (::access(program, X_OK) != 0)
            return QLatin1String(program) + QStringLiteral(" is not installed");
    }
    struct stat st;
    // Mounting as an ordinary user needs the helper's setuid bit; root does without it. The order
    // matters, since `st` holds something only after stat has succeeded.
    if (::geteuid() != 0 && (::stat("/usr/bin/fusermount3", &st) != 0 || !(st.st_mode & S_ISUID)))
        return QStringLiteral("fusermount3 is not setuid and the tests do not run as root");
    return {};
}

void makeFifo(const QString& path) {
    QFile::remove(path);
    // Each removal covers what the other cannot, a file or a folder; mkfifo fails if anything is
    // left at the path.
    QDir(path).removeRecursively();
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        qFatal("cannot make a FIFO at %s", qPrintable(path));
}

bool returnsWithin(std::chrono::milliseconds limit, const QStringList& fifos,
                   const std::function<void()>& body) {
    std::atomic<bool> returned = false;
    std::thread watchdog([&] {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!returned && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (!returned) {
            for (const QString& fifo : fifos) {
                // Without O_NONBLOCK the watchdog itself would wait for a reader. With it, open
                // fails while nobody reads; once a reader waits, open succeeds, and the close
                // gives that reader an end of file.
                const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    try {
        body();
    } catch (...) {
        returned = true;
        // Destroying a thread that is still joinable ends the program, so the join comes before
        // the rethrow.
        watchdog.join();
        throw;
    }
    // Measured before the join, which can add a watchdog sleep of up to 10 ms.
    const bool inTime = std::chrono::steady_clock::now() - start <= limit;
    returned = true;
    watchdog.join();
    return inTime;
}

} // namespace TestSupport

bool TestSupport::setCapabilityEffective(int capability, bool effective) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // The sets span two 32-bit words: capability 19 is bit 19 of word 0, and 38 is bit 6 of word
    // 1. Only the effective set changes, so a capability still in the permitted set can be raised
    // again.
    const std::uint32_t bit = 1u << (capability % 32);
    if (effective)
        data[capability / 32].effective |= bit;
    else
        data[capability / 32].effective &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

QStringList TestSupport::mappingFlags(const void* address) {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    const auto where = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    const QList<QByteArray> lines = smaps.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // A mapping's first line: "<start>-<end> <permissions> ...", addresses in hexadecimal.
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        bool startOk = false;
        bool endOk = false;
        const std::uintptr_t start = dash > 0 ? line.left(dash).toULongLong(&startOk, 16) : 0;
        const std::uintptr_t end =
            space > dash ? line.mid(dash + 1, space - dash - 1).toULongLong(&endOk, 16) : 0;
        // The end address is exclusive. Lines that do not parse as a range leave `inside` as it
        // was, so a VmFlags line belongs to the last range seen above it.
        if (startOk && endOk)
            inside = where >= start && where < end;
        else if (inside && line.startsWith("VmFlags:"))
            return QString::fromLatin1(line.mid(8)).split(u' ', Qt::SkipEmptyParts);
    }
    return {};
}
