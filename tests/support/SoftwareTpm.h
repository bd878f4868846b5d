#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A software TPM 2.0 (swtpm) of its own: a fresh state folder, so a storage seed unlike every other TPM's,
// and a Unix socket in a private folder, so that suites run side by side. Stopped by its process id, and
// killed with the process that started it should that end first.
class SoftwareTpm {
public:
    SoftwareTpm();
    SoftwareTpm(const SoftwareTpm&) = delete;
    SoftwareTpm& operator=(const SoftwareTpm&) = delete;
    ~SoftwareTpm();

    // Starts the TPM on its state; true once it runs (clients may connect at once).
    bool start();
    // Ends the TPM; its state stays for the next start.
    void stop();

    // The transmission interface that reaches it.
    QByteArray tcti() const;

private:
    QString socketPath() const;

    QTemporaryDir folder_;
    QProcess process_;
};
