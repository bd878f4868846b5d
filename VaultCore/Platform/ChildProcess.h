#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>

// Runs a helper program directly (no shell, no search path) and waits for it to exit. Shared by the engine
// and the disk-image tool, which compiles this file in on its own, so it uses QtCore and the C library only.
namespace ChildProcess {

// Bytes that become the program's whole standard input, followed by a newline. They go through a pipe of our
// own: QProcess would keep a copy in a write buffer that nothing wipes.
struct Secret {
    const void* data = nullptr;
    std::size_t size = 0;
};

enum class Output { keep, discard };

struct Result {
    bool started = false;
    QString launchError;  // why it did not start
    bool crashed = false; // killed by a signal
    int exitCode = 0;     // its exit status; after a crash, what QProcess reports
    QByteArray output;    // empty when discarded
    QByteArray errorOutput;
};

// Without a secret the program's standard input is empty. The program inherits standard input, output and
// error only.
Result run(const QString& program, const QStringList& arguments, const Secret* secret, Output output);

// For a child between fork and exec (async-signal-safe): every descriptor above standard error becomes
// close-on-exec, so the program inherits none of ours. Libraries open descriptors without that flag (the TPM
// connection's socket or device among them); a long-lived child holding one keeps it open on our behalf.
void inheritOnlyStandardDescriptors();

} // namespace ChildProcess
