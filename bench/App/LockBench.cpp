// How soon a lock closes the vault while long work runs on the application model's queue: for each kind of
// long work, the time from lock() to the end of the vault's own lock (the keys wiped), beside how long the
// work runs when nothing stops it (what a lock queued behind it would have waited for). The lock comes
// `delay` ms into the work, as a screen lock or a focus loss would.
//  1. a folder of small files (default 50,000) imported through the drain;
//  2. one large file (default 1024 MiB) imported;
//  3. the deep integrity check of the vault that holds them;
//  4. an encrypted backup of it.
// Usage: lock_bench [files, default 50000] [large file MiB, default 1024] [delay ms, default 500]
//                   [scratch folder, default ./bench-scratch/lock]

#include "VaultViewModel.h"

#include "support/BenchMeasures.h"
#include "support/BenchModelEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QString passphrase = QStringLiteral("correct horse battery staple");
using Clock = std::chrono::steady_clock;

void fail(const char* what) {
    std::fprintf(stderr, "lock_bench: %s\n", what);
    std::exit(1);
}

void writeFile(const QString& path, const std::vector<std::uint8_t>& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()))
        fail("cannot write a source file");
}

// A folder of `count` small files whose contents no other run repeats.
QString writeFolder(const QString& path, int count, std::uint64_t seed) {
    QDir().mkpath(path);
    std::vector<std::uint8_t> bytes(4096);
    for (int i = 0; i < count; ++i) {
        fillPiece(bytes, seed * 10'000'000 + std::uint64_t(i));
        writeFile(path + QStringLiteral("/file-%1.bin").arg(i, 6, 10, QChar(u'0')), bytes);
    }
    return path;
}

QString writeLargeFile(const QString& path, int mebibytes, std::uint64_t seed) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail("cannot write the large file");
    std::vector<std::uint8_t> piece(1 << 20);
    for (int i = 0; i < mebibytes; ++i) {
        fillPiece(piece, seed * 1'000'000 + std::uint64_t(i));
        if (file.write(reinterpret_cast<const char*>(piece.data()), qint64(piece.size())) !=
            qint64(piece.size()))
            fail("cannot write the large file");
    }
    return path;
}

struct Outcome {
    double aloneSeconds = 0;
    double wipedMs = 0;
};

// Runs `start`'s work to its end, then again with a lock `delayMs` into it; the model is unlocked before
// each run and after the second.
Outcome measure(VaultViewModel& model, int delayMs, const std::function<QFuture<void>(int run)>& start) {
    Outcome outcome;
    auto begun = Clock::now();
    if (!waitForFuture(start(0), 3'600'000))
        fail("the work did not end");
    outcome.aloneSeconds = seconds(begun);

    const QFuture<void> work = start(1);
    const auto lockAt = Clock::now() + std::chrono::milliseconds(delayMs);
    while (Clock::now() < lockAt)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (work.isFinished())
        fail("the work ended before the lock; give it more to do");
    auto wipedAt = std::make_shared<std::atomic<Clock::rep>>(0);
    const auto lockedAt = Clock::now();
    const QFuture<void> locked = model.lock().then(
        QtFuture::Launch::Sync, [wipedAt] { wipedAt->store(Clock::now().time_since_epoch().count()); });
    if (!waitForFuture(locked, 600'000))
        fail("the vault's lock did not run");
    waitForFuture(work, 600'000);
    outcome.wipedMs = std::chrono::duration<double, std::milli>(
                          Clock::time_point(Clock::duration(wipedAt->load())) - lockedAt)
                          .count();
    if (!waitForFuture(model.unlock(passphrase, std::nullopt, true)) ||
        model.phase() != VaultViewModel::Phase::unlocked)
        fail("the vault did not open again");
    return outcome;
}

void print(const char* work, const Outcome& outcome) {
    std::printf("%-40s %10.2f s %14.1f ms\n", work, outcome.aloneSeconds, outcome.wipedMs);
}

template <class T>
QFuture<void> asVoid(QFuture<T> future) {
    return future.then([](const T&) {});
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50000;
    const int mebibytes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1024;
    const int delay = argc > 3 ? std::max(0, std::atoi(argv[3])) : 500;
    const QString scratch = argc > 4 ? QString::fromLocal8Bit(argv[4])
                                     : QDir::currentPath() + QStringLiteral("/bench-scratch/lock");
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch);

    const ModelEnvironment environment = benchModelEnvironment(scratch);
    VaultViewModel model(environment);
    model.start();
    if (!waitForFuture(model.createVault(passphrase, StorageModel::perFile)) ||
        model.phase() != VaultViewModel::Phase::unlocked)
        fail("the vault did not open");
    // Indexing would compete with the work measured here; the lock stops it the same way.
    model.setContentSearchEnabled(false);

    const QString sources = scratch + QStringLiteral("/sources");
    const QStringList folders{writeFolder(sources + QStringLiteral("/first"), files, 1),
                              writeFolder(sources + QStringLiteral("/second"), files, 2)};
    const QStringList large{writeLargeFile(sources + QStringLiteral("/large-1.bin"), mebibytes, 1),
                            writeLargeFile(sources + QStringLiteral("/large-2.bin"), mebibytes, 2)};

    std::printf("lock %d ms into each work; %d files of 4 KiB, a file of %d MiB\n", delay, files, mebibytes);
    std::printf("%-40s %12s %17s\n", "work", "runs alone", "keys wiped after");
    print("folder import (model drain)",
          measure(model, delay, [&](int run) { return asVoid(model.importItems({folders[run]})); }));
    print("large file import",
          measure(model, delay, [&](int run) { return asVoid(model.importItems({large[run]})); }));
    print("deep integrity check", measure(model, delay, [&](int) { return model.checkIntegrity(true); }));
    print("encrypted backup export", measure(model, delay, [&](int run) {
              return asVoid(model.exportBackup(scratch + QStringLiteral("/backup-%1.vbk").arg(run),
                                               QStringLiteral("backup passphrase")));
          }));
    std::printf("(before: a lock waited for the work to end, so \"runs alone\" less the delay)\n");

    model.lock();
    environment.workQueue->stop();
    QDir(scratch).removeRecursively();
    return 0;
}
