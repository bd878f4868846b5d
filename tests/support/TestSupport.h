#pragma once

#include "VaultError.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <functional>

// A private scratch folder (mode 0700) under the build's own temporary area, removed at the end of a test.
class ScratchFolder {
public:
    ScratchFolder();
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    bool isValid() const { return dir_.isValid(); }

private:
    QTemporaryDir dir_;
};

namespace TestSupport {
QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);
// Every file below a folder (hidden ones too) with its bytes, by relative path: equal snapshots show that
// nothing was written in between.
QMap<QString, QByteArray> snapshot(const QString& folder);
// Copies a folder with everything below it, hidden files too: a vault folder as a process killed at this
// moment would leave it.
void copyFolder(const QString& from, const QString& to);
// The ids a content search handed out, as a set. An id listed more than once is also put in marked
// "listed twice: ", so that a comparison with the expected set fails.
QSet<QString> idsOnce(const QStringList& ids);
// Deterministic filler content of a given length.
QByteArray pattern(qsizetype length, quint32 seed = 1);
QByteArray fromHex(const char* hex);
// Runs `body` and returns the VaultError it throws; fails the test when it throws nothing or something else.
std::optional<VaultError> vaultErrorFrom(const std::function<void()>& body);
// Adds an int column "step" with one row per durability step of a replacing write (open, write, fsync, close,
// rename), for tests that fail each step in turn.
void addWriteStepRows();
// Why no FUSE volume can be mounted here, or empty when one can.
QString fuseUnavailableReason();
// Puts a FIFO at `path` in place of whatever was there.
void makeFifo(const QString& path);
// Runs `body` and tells whether it returned within `limit`. Past the limit the FIFOs in `fifos` are opened
// for writing and closed again, over and over, which releases a reader that waits on one of them: an
// operation that would block for ever then ends, and the test fails instead of hanging.
bool returnsWithin(std::chrono::milliseconds limit, const QStringList& fifos,
                   const std::function<void()>& body);
// Takes a capability (CAP_SYS_PTRACE, CAP_IPC_LOCK...) out of the calling thread's effective set, or puts it
// back, so that a test run as root meets the kernel's checks as a user would. False when that failed.
bool setCapabilityEffective(int capability, bool effective);
// The flags of the memory mapping that holds `address`, as /proc/self/smaps lists them ("rd wr mr dd lo").
QStringList mappingFlags(const void* address);
} // namespace TestSupport

// Fails the current test unless `expr` throws a VaultError equal to `expected`.
#define QVERIFY_THROWS_VAULT(expr, expected)                                                                 \
    do {                                                                                                     \
        const auto caught_ = TestSupport::vaultErrorFrom([&] { (void)(expr); });                             \
        QVERIFY2(caught_.has_value(), "expected a VaultError, none was thrown");                             \
        QCOMPARE(caught_->plainForm(), (expected).plainForm());                                              \
    } while (false)
