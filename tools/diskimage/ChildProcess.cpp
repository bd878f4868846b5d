#include "ChildProcess.h"

#include "Passphrase.h"

#include <QProcess>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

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

} // namespace

namespace ChildProcess {

Result run(const QString& program, const QStringList& arguments, const Passphrase* passphrase) {
    Result result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardOutputFile(QProcess::nullDevice());

    // The passphrase travels through a pipe of our own: QProcess would keep it in a buffer nothing wipes.
    int pipeEnds[2] = {-1, -1};
    if (passphrase) {
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
            result.launchError = QString::fromLocal8Bit(strerror(errno));
            return result;
        }
        const int readEnd = pipeEnds[0];
        process.setChildProcessModifier([readEnd] { ::dup2(readEnd, STDIN_FILENO); });
    } else {
        process.setStandardInputFile(QProcess::nullDevice());
    }

    process.start(QIODevice::ReadWrite);
    const bool started = process.waitForStarted(-1);
    if (started && passphrase) {
        // The read end stays open here until the write is done, so an early exit of the program cannot raise
        // SIGPIPE; the line is far below the pipe's capacity, so the write cannot block.
        if (writeAll(pipeEnds[1], passphrase->data(), passphrase->size()))
            writeAll(pipeEnds[1], "\n", 1);
    }
    for (int& fd : pipeEnds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (!started) {
        result.launchError = process.errorString();
        return result;
    }
    process.closeWriteChannel();
    process.waitForFinished(-1);
    result.started = true;
    result.errorOutput = process.readAllStandardError();
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

} // namespace ChildProcess
