#include "SoftwareTpm.h"

#include <QDir>
#include <QThread>

#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool acceptsConnections(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (static_cast<std::size_t>(name.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

} // namespace

// A short path: a Unix socket's name has room for about a hundred bytes.
SoftwareTpm::SoftwareTpm() : folder_(QDir::tempPath() + QStringLiteral("/swtpm-XXXXXX")) {
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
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

bool SoftwareTpm::start() {
    if (!folder_.isValid())
        return false;
    stop();
    QFile::remove(socketPath());
    QFile::remove(socketPath() + QStringLiteral(".ctrl"));
    process_.start(QStringLiteral("swtpm"),
                   {QStringLiteral("socket"), QStringLiteral("--tpm2"), QStringLiteral("--tpmstate"),
                    QStringLiteral("dir=") + folder_.path(), QStringLiteral("--server"),
                    QStringLiteral("type=unixio,path=") + socketPath(), QStringLiteral("--ctrl"),
                    QStringLiteral("type=unixio,path=") + socketPath() + QStringLiteral(".ctrl"),
                    QStringLiteral("--flags"), QStringLiteral("not-need-init,startup-clear")});
    if (!process_.waitForStarted(10000))
        return false;
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (process_.state() != QProcess::Running)
            return false;
        if (acceptsConnections(socketPath()))
            return true;
        QThread::msleep(10);
    }
    return false;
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
