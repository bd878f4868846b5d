#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class Passphrase;

// Runs a helper program directly (no shell) and waits for it to exit.
namespace ChildProcess {

struct Result {
    bool started = false;
    QString launchError;
    int status = -1; // the exit status; -1 when it did not start or was killed by a signal
    QByteArray errorOutput;
};

// The passphrase, followed by a newline, is the program's whole standard input; without one its standard
// input is empty. Its standard output is discarded, so nothing it prints about keys stays in this process.
Result run(const QString& program, const QStringList& arguments, const Passphrase* passphrase);

} // namespace ChildProcess
