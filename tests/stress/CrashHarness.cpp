/*
 * Repeats one round until enough kills are counted: start this same executable as a driver, wait
 * until it reports ready, let it work for a random time, kill it with SIGKILL and check what is
 * left on the disk. The journal in the test folder ties the rounds together: an empty one means
 * the vault must be created first, and its replay after a kill names the operation that was cut
 * short. The driver must be reaped before the journal is read, so that nothing is still writing to
 * the folder.
 */
#include "CrashHarness.h"

#include "CrashChecker.h"
#include "CrashJournal.h"
#include "CrashModel.h"
#include "CrashSetup.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// readlink does not end the text with a zero byte, so the path is built from the returned length.
// An empty string means the link could not be read.
QString selfPath() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return QString();
    return QFile::decodeName(QByteArray(buffer, n));
}

struct Child {
    pid_t pid = -1;
    int output = -1; // the read end of its standard output
};

// Runs this program with `arguments`; its standard output comes back through a pipe, its standard error
// goes to `errorLog` (appended) or stays the harness's own.
Child spawn(const QStringList& arguments, const QString& errorLog) {
    int pipeEnds[2];
    // Close-on-exec keeps both pipe ends out of the new program. The copy that dup2 makes on
    // standard output does not inherit the flag, so it is the one write end the child keeps.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    const QByteArray logPath = QFile::encodeName(errorLog);
    if (!errorLog.isEmpty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.constData(),
                                         O_WRONLY | O_APPEND | O_CREAT, 0600);
    // argv will hold pointers into these byte arrays, so the list is filled completely before the
    // first pointer is taken and must outlive the posix_spawn call.
    QList<QByteArray> storage;
    storage.append(QFile::encodeName(selfPath()));
    for (const QString& argument : arguments)
        storage.append(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    Child child;
    // posix_spawn returns the error number itself instead of setting errno, hence strerror(error)
    // below. The parent's copy of the write end is closed in either case; while it stayed open,
    // reads from the pipe would never see the end of the output.
    const int error = posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (error != 0) {
        ::close(pipeEnds[0]);
        throw std::runtime_error(std::string("cannot start the driver: ") + std::strerror(error));
    }
    // The caller now owns both the read end and the process: it has to close the one and wait for
    // the other.
    child.output = pipeEnds[0];
    return child;
}

// Reads the child's output until `marker` arrived (true) or the output ended (false).
bool waitFor(const Child& child, const QByteArray& marker, int timeoutMs, QByteArray& seen) {
    // One deadline covers the whole wait, so output that trickles in without the marker cannot
    // extend it. Running out of time also gives false, just like the end of the output.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The search covers everything received so far, so a marker split over two reads is still
    // found.
    while (!seen.contains(marker)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd{child.output, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        // After an interrupting signal the loop starts over and works out the remaining time
        // again.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[512];
        const ssize_t n = ::read(child.output, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        seen.append(buffer, n);
    }
    return true;
}

// Returns only when every write end is closed, normally when the child exits. Draining the pipe
// before waiting for the process keeps a child with much output from blocking on a full pipe.
QByteArray readAll(const Child& child) {
    QByteArray out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(child.output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return out;
        out.append(buffer, n);
    }
}

// Blocks until the process ends and reaps it, so call it only for a child that was killed or is
// finishing. The result is the raw wait status, to be read with the WIF macros or statusText.
int waitExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

QString statusText(int status) {
    if (WIFEXITED(status))
        return QStringLiteral("exit status %1").arg(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return QStringLiteral("signal %1").arg(WTERMSIG(status));
    return QStringLiteral("status %1").arg(status);
}

class Log {
public:
    explicit Log(const QString& path) : file_(path) { file_.open(QIODevice::Append | QIODevice::Text); }
    void line(const QString& text) {
        file_.write(text.toUtf8() + '\n');
        // Flushed line by line, so the log already names the current round if the harness itself
        // dies in it.
        file_.flush();
    }

private:
    QFile file_;
};

// QMap iterates in key order, so the kinds come out alphabetically, as in "backup 2, delete 3,
// between steps 1".
QString tally(const QMap<QString, std::int64_t>& kills, std::int64_t between) {
    QStringList parts;
    for (auto it = kills.cbegin(); it != kills.cend(); ++it)
        parts.append(it.key() + u' ' + QString::number(it.value()));
    parts.append(QStringLiteral("between steps %1").arg(between));
    return parts.join(QStringLiteral(", "));
}

} // namespace

namespace CrashHarness {

int run(const Options& options) {
    const QString dir = QDir(options.dir).absolutePath();
    const QString journal = CrashSetup::journalPath(dir);
    // A folder without a journal is refused with status 2 unless it is empty, which protects a
    // directory given by mistake.
    if (options.fresh && QDir(dir).exists()) {
        // Only a folder this harness made is removed.
        if (!QFile::exists(journal) && !QDir(dir).isEmpty()) {
            std::fprintf(stderr, "%s is not a crash-test folder; not removing it\n", qPrintable(dir));
            return 2;
        }
        QDir(dir).removeRecursively();
    }
    QDir().mkpath(dir);
    Log log(dir + QStringLiteral("/harness.log"));
    const QString driverLog = dir + QStringLiteral("/driver.log");

    // A missing journal and one without a complete line both read as empty. With a journal present
    // the existing vault is used further, so a later run continues on the same folder.
    if (CrashJournal::read(journal).isEmpty()) {
        const Child init = spawn({QStringLiteral("init"), QStringLiteral("--dir"), dir}, QString());
        readAll(init);
        ::close(init.output);
        const int status = waitExit(init.pid);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "creating the test vault failed (%s)\n", qPrintable(statusText(status)));
            return 1;
        }
    }

    // Driver seeds and delays are drawn from this one generator, in this order, so the same
    // harness seed and delay range give the same series of both. Where a kill lands still depends
    // on timing.
    std::mt19937_64 rng(options.seed);
    log.line(
        QStringLiteral("harness seed %1, %2 kills per kind").arg(options.seed).arg(options.killsPerKind));
    std::printf("crash test in %s, seed %llu, goal %lld kills per kind\n", qPrintable(dir),
                static_cast<unsigned long long>(options.seed), static_cast<long long>(options.killsPerKind));
    std::fflush(stdout);

    // Counts begin at zero in each run, even on a reused folder. Entering every kind up front
    // makes kinds that were never hit show up in the tally.
    QMap<QString, std::int64_t> kills;
    for (const QString& kind : CrashModel::kinds())
        kills.insert(kind, 0);
    std::int64_t between = 0;
    const auto started = std::chrono::steady_clock::now();
    // Both limits are included, and the minimum must not exceed the maximum.
    std::uniform_int_distribution<int> delays(options.minDelayMs, options.maxDelayMs);

    for (std::int64_t round = 1;; ++round) {
        QString kind;
        std::int64_t fewest = 0;
        // The strict comparison gives ties to the kind listed first: with import 2, replace 1 and
        // rename 1, replace is chosen. As this is the lowest count, reaching the goal here means
        // that every kind has reached it.
        for (const QString& candidate : CrashModel::kinds()) {
            if (kind.isEmpty() || kills[candidate] < fewest) {
                kind = candidate;
                fewest = kills[candidate];
            }
        }
        if (fewest >= options.killsPerKind) {
            std::printf("PASS after %lld rounds: kills by operation in flight: %s\n",
                        static_cast<long long>(round - 1), qPrintable(tally(kills, between)));
            log.line(QStringLiteral("PASS: ") + tally(kills, between));
            return 0;
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
                .count();
        // Looked at only between rounds, so a run can pass its limit by the length of one round.
        // Running out of time returns 1 as a failure does, but writes no FAILED marker.
        if (options.maxSeconds > 0 && elapsed >= options.maxSeconds) {
            std::printf("TIME UP after %lld rounds before every kind reached %lld kills: %s\n",
                        static_cast<long long>(round - 1), static_cast<long long>(options.killsPerKind),
                        qPrintable(tally(kills, between)));
            log.line(QStringLiteral("time up: ") + tally(kills, between));
            return 1;
        }

        const std::uint64_t seed = rng();
        const int delay = delays(rng);
        const QString context = QStringLiteral("round %1 (kind %2, driver seed %3, kill after %4 ms)")
                                    .arg(round)
                                    .arg(kind)
                                    .arg(seed)
                                    .arg(delay);
        // Reports to the console, the log and a FAILED file, and returns 1 so that callers can
        // return its result directly. Nothing is cleaned up, because the check is meant to be
        // repeated on the same state.
        const auto failed = [&](const QString& why) {
            const QString text = QStringLiteral("FAILED in %1: %2").arg(context, why);
            std::printf(
                "%s\nThe vault, the journal and the logs are left in %s; rerun the check with: %s check "
                "--dir %s\n",
                qPrintable(text), qPrintable(dir), qPrintable(selfPath()), qPrintable(dir));
            log.line(text);
            QFile marker(dir + QStringLiteral("/FAILED"));
            if (marker.open(QIODevice::WriteOnly))
                marker.write(text.toUtf8() + '\n');
            return 1;
        };

        log.line(context);
        const Child driver =
            spawn({QStringLiteral("drive"), QStringLiteral("--dir"), dir, QStringLiteral("--kind"), kind,
                   QStringLiteral("--seed"), QString::number(seed)},
                  driverLog);
        QByteArray output;
        // The driver gets two minutes to open the vault. On failure it is killed before the wait,
        // since a hanging driver would otherwise block waitExit forever; if it had already ended,
        // the status still shows its own exit.
        if (!waitFor(driver, "ready\n", 120000, output)) {
            ::kill(driver.pid, SIGKILL);
            const int status = waitExit(driver.pid);
            ::close(driver.output);
            return failed(
                QStringLiteral("the driver did not start (%1); see driver.log").arg(statusText(status)));
        }
        // The delay counts from "ready", so the time to start and open the vault does not use it
        // up.
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        int status = 0;
        // No step limit is passed to the driver, so an end before the kill counts as a failure.
        // WNOHANG makes waitpid return 0 while it is still running; once it returns the pid, the
        // process is reaped and must not be signalled again.
        if (::waitpid(driver.pid, &status, WNOHANG) == driver.pid) {
            ::close(driver.output);
            return failed(
                QStringLiteral("the driver stopped by itself (%1); see driver.log").arg(statusText(status)));
        }
        ::kill(driver.pid, SIGKILL);
        // The driver can still end between the check above and the kill, so the status must show
        // SIGKILL before the round counts as a kill.
        status = waitExit(driver.pid);
        ::close(driver.output);
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
            return failed(
                QStringLiteral("the driver stopped by itself (%1); see driver.log").arg(statusText(status)));

        QString inFlight;
        try {
            // Replayed before the check runs, because a settle line from the checker would clear
            // the pending step and hide what the kill interrupted.
            const CrashModel model = CrashModel::replay(CrashJournal::read(journal));
            if (model.pending)
                inFlight = model.pending->op;
        } catch (const CrashJournalError& error) {
            return failed(QString::fromStdString(error.what()));
        }
        // The kill counts for the operation actually in flight, not for the kind this round asked
        // for. One between two steps brings no kind nearer to its goal, though the folder is
        // checked all the same.
        if (inFlight.isEmpty())
            ++between;
        else
            ++kills[CrashModel::kindOf(inFlight)];

        // The checker runs in this process: a Vault and a keystore of its own, opened afresh from the disk.
        QString report;
        // "failed" stands for a CrashCheckFailure, "stopped" for another exception that ended the
        // check early; both end the run.
        try {
            report = CrashChecker::check(dir);
        } catch (const CrashCheckFailure& failure) {
            return failed(QStringLiteral("the check failed: ") + QString::fromUtf8(failure.what()));
        } catch (const std::exception& error) {
            return failed(QStringLiteral("the check stopped: ") + QString::fromUtf8(error.what()));
        }
        log.line(QStringLiteral("  killed in %1; %2")
                     .arg(inFlight.isEmpty() ? QStringLiteral("-") : inFlight, report));
        std::printf("round %lld: %s killed in %s; %s\n", static_cast<long long>(round), qPrintable(kind),
                    qPrintable(inFlight.isEmpty() ? QStringLiteral("(between steps)") : inFlight),
                    qPrintable(report));
        std::fflush(stdout);
    }
}

} // namespace CrashHarness
