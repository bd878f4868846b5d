/*
 * Decides whether this process is the running instance, and lets a later process ask the first to
 * show itself. claim() tries the folder lock, then either starts serve() or goes to handOver(),
 * which blocks the calling thread until the exchange succeeds or times out. The lock alone settles
 * who is first; the socket only carries one request line and one reply line, each ended by a
 * newline.
 */
#include "SingleInstance.h"

#include "Platform/PrivateFolders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray activateRequest = QByteArrayLiteral("activate\n");
const QByteArray activatedReply = QByteArrayLiteral("ok\n");
// The first launch may hold the lock a moment before it listens; a hung one gets no longer than this.
constexpr int handOverMilliseconds = 10000;

// Only this user's own processes may ask: the folder is theirs alone, and the peer's credentials say so too.
bool isSameUser(const QLocalSocket& socket) {
    // The kernel supplies the peer's user id, so the other side cannot choose it. If the call
    // fails, the ids are not compared and the peer is refused.
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                        &length) == 0 &&
           peer.uid == ::geteuid();
}

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::Claim SingleInstance::claim() {
    const std::optional<QString> folder = PrivateFolders::temporary();
    if (!folder)
        return Claim::first;
    const QString socketPath = QDir(*folder).filePath(QStringLiteral("instance"));
    switch (FolderLock::tryAcquire(*folder, &lock_)) {
    case FolderLock::Outcome::heldElsewhere:
        return handOver(socketPath);
    case FolderLock::Outcome::unavailable:
        return Claim::first;
    case FolderLock::Outcome::acquired:
        break;
    }
    // Holding the lock, whatever is at the socket's path was left by a launch that has ended.
    QLocalServer::removeServer(socketPath);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    // A failed listen() still gives first, because the lock is already held; later launches then
    // end in noAnswer.
    if (server_.listen(socketPath))
        serve();
    return Claim::first;
}

void SingleInstance::serve() {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            // Connected before the credential check, so that a refused socket is also deleted once
            // abort() disconnects it.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!isSameUser(*socket)) {
                socket->abort();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                // A request may arrive in pieces: without a newline nothing is read, and the bytes
                // wait for the next readyRead.
                if (!socket->canReadLine())
                    return;
                if (socket->readLine(activateRequest.size() + 1) == activateRequest) {
                    Q_EMIT activationRequested();
                    socket->write(activatedReply);
                }
                socket->disconnectFromServer();
            });
        }
    });
}

SingleInstance::Claim SingleInstance::handOver(const QString& socketPath) {
    QElapsedTimer waited;
    waited.start();
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(1000))
            break;
        if (waited.elapsed() >= handOverMilliseconds)
            return Claim::noAnswer;
        QThread::msleep(100);
    }
    socket.write(activateRequest);
    // If 9,800 ms went on connecting, only 200 would be left; the floor raises that to 1,000.
    const int left = std::max<int>(handOverMilliseconds - static_cast<int>(waited.elapsed()), 1000);
    if (!socket.waitForBytesWritten(left))
        return Claim::noAnswer;
    QByteArray reply;
    while (!reply.endsWith('\n') && socket.waitForReadyRead(left))
        reply += socket.readAll();
    reply += socket.readAll();
    return reply == activatedReply ? Claim::handedOver : Claim::noAnswer;
}
