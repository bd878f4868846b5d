#include "SoftwareTpm.h"

#include "Platform/ChildProcess.h"

#include <QDir>
#include <QScopeGuard>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A listening Unix socket at `path`, or -1.
int listeningSocket(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (static_cast<std::size_t>(name.size()) >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    QFile::remove(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// A short path: a Unix socket's name has room for about a hundred bytes.
SoftwareTpm::SoftwareTpm() : folder_(QDir::tempPath() + QStringLiteral("/swtpm-XXXXXX")) {
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
}

SoftwareTpm::~SoftwareTpm() {
    stop();
}

QString SoftwareTpm::socketPath() const {
    return folder_.filePath(QStringLiteral("tpm.sock"));
}

QByteArray SoftwareTpm::tcti() const {
    return "swtpm:path=" + QFile::encodeName(socketPath());
}

// The sockets are bound and listening before swtpm starts and are handed to it, so a client can connect at
// once and waits in the backlog until swtpm serves it. No probe connection is made: swtpm serves one client
// at a time on each socket, and a probe it had not yet accepted when it closed could hold that one slot.
bool SoftwareTpm::start() {
    if (!folder_.isValid())
        return false;
    stop();
    const int data = listeningSocket(socketPath());
    const int control = listeningSocket(socketPath() + QStringLiteral(".ctrl"));
    const auto closed = qScopeGuard([data, control] {
        if (data >= 0)
            ::close(data);
        if (control >= 0)
            ::close(control);
    });
    if (data < 0 || control < 0)
        return false;
    process_.setChildProcessModifier([data, control] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ChildProcess::inheritOnlyStandardDescriptors();
        ::fcntl(data, F_SETFD, 0);
        ::fcntl(control, F_SETFD, 0);
    });
    process_.start(QStringLiteral("swtpm"),
                   {QStringLiteral("socket"), QStringLiteral("--tpm2"), QStringLiteral("--tpmstate"),
                    QStringLiteral("dir=") + folder_.path(), QStringLiteral("--server"),
                    QStringLiteral("type=unixio,fd=%1").arg(data), QStringLiteral("--ctrl"),
                    QStringLiteral("type=unixio,fd=%1").arg(control), QStringLiteral("--flags"),
                    QStringLiteral("not-need-init,startup-clear")});
    return process_.waitForStarted(10000);
}

void SoftwareTpm::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}
