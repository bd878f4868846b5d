/*
 * Starts one helper program through QProcess, feeds it at most one secret, and collects its output
 * and exit state once it has ended. A secret travels through a pipe made before the start: the
 * child puts the read end on its standard input between fork and exec, and the parent writes to
 * the other end after a successful start. The parent's write end must be closed before the wait,
 * or a program that reads to the end of its input would never finish.
 */
#include "ChildProcess.h"

#include <QProcess>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A pipe may accept fewer bytes than offered, so the loop advances by what was taken; an
// interrupted call is simply repeated.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void closeQuietly(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

namespace ChildProcess {

void inheritOnlyStandardDescriptors() {
    // The range runs from descriptor 3 to the highest possible number. Marking instead of closing
    // keeps them usable until exec.
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // Kernels before 5.11: one descriptor at a time, up to the limit.
    rlimit limit{};
    // 65536 is the bound when the limit cannot be read or is unlimited.
    const rlim_t last =
        ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
    for (rlim_t fd = STDERR_FILENO + 1; fd < last; ++fd) {
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

Result run(const QString& program, const QStringList& arguments, const Secret* secret, Output output) {
    Result result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    if (output == Output::discard)
        process.setStandardOutputFile(QProcess::nullDevice());

    int pipeEnds[2] = {-1, -1};
    if (secret) {
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
            result.launchError = QString::fromLocal8Bit(std::strerror(errno));
            return result;
        }
        // The copy that dup2 makes on descriptor 0 lacks close-on-exec, so the program keeps it
        // while the pipe's original ends vanish at exec.
        const int readEnd = pipeEnds[0];
        process.setChildProcessModifier([readEnd] {
            ::dup2(readEnd, STDIN_FILENO);
            inheritOnlyStandardDescriptors();
        });
    } else {
        process.setStandardInputFile(QProcess::nullDevice());
        process.setChildProcessModifier([] { inheritOnlyStandardDescriptors(); });
    }

    process.start(QIODevice::ReadWrite);
    const bool started = process.waitForStarted(-1);
    if (started && secret) {
        // Our read end stays open until the write is done, so a program that has already exited cannot raise
        // SIGPIPE here; a passphrase is far below the pipe's capacity, so the write cannot block either.
        if (writeAll(pipeEnds[1], static_cast<const char*>(secret->data), secret->size))
            writeAll(pipeEnds[1], "\n", 1);
    }
    closeQuietly(pipeEnds[0]);
    closeQuietly(pipeEnds[1]);
    if (!started) {
        result.launchError = process.errorString();
        return result;
    }
    process.closeWriteChannel();
    // Waiting also drains the captured channels, so a program that prints a lot does not stall on
    // a full pipe.
    process.waitForFinished(-1);
    result.started = true;
    if (output == Output::keep)
        result.output = process.readAllStandardOutput();
    result.errorOutput = process.readAllStandardError();
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    return result;
}

} // namespace ChildProcess
