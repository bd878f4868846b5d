#pragma once

#include "Platform/FolderLock.h"

#include <QLocalServer>
#include <QObject>
#include <QString>

// One running application per user. The first launch holds a lock (flock) on the user's private runtime
// folder and listens on a socket in it; a later launch finds the lock held, asks the first over the socket to
// show itself and ends, having touched nothing. The kernel drops the lock of a process however it ends, so a
// crashed first launch never keeps a new one out, and the socket it left is replaced.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        first,      // this process holds the lock; later launches come to activationRequested()
        handedOver, // another process holds it and has shown itself
        noAnswer,   // another process holds it but did not answer
    };

    explicit SingleInstance(QObject* parent = nullptr);

    // Where the lock and the socket live: the private temporary folder (the runtime folder when usable).
    // Without one, or on a file system without locks, this process goes on as the first.
    Claim claim();

Q_SIGNALS:
    // A later launch asked this one to show itself.
    void activationRequested();

private:
    void serve();
    static Claim handOver(const QString& socketPath);

    FolderLock lock_;
    QLocalServer server_;
};
