// What reporting progress (and asking for a cancel) costs long work: a folder of small files (default 10,000)
// and one large file (default 1 GiB) imported with and without a progress record, runs alternating, while a
// second thread reads the figures every 100 ms as the application's model does. The medians are compared,
// and so is the direct cost: the reports the import made times the measured cost of one report, against
// the import's time, which disk noise does not blur. Goal: under 2 % on both.
// Usage: progress_bench [scratch folder, default ./bench-scratch] [large MiB, default 1024]
//                       [small files, default 10000] [runs, default 5]

#include "Keys/SoftwareKeyCustodian.h"
#include "Platform/FileHandle.h"
#include "Platform/WorkProgress.h"
#include "Vault/Vault.h"
#include "support/BenchMeasures.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t piece = 1 << 20;
const QString passphrase = QStringLiteral("correct horse battery staple");

// Reads the figures every 100 ms while it lives, as the model's publishing timer does.
class Watcher {
public:
    explicit Watcher(const WorkProgress* progress)
        : thread_([this, progress] {
              while (!done_.load()) {
                  if (progress)
                      (void)progress->figures();
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          }) {}
    ~Watcher() {
        done_.store(true);
        thread_.join();
    }

private:
    std::atomic<bool> done_ = false;
    std::thread thread_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The cost of one report: what an import does per file and per chunk (counts added, the cancel asked for).
double secondsPerReport() {
    WorkProgress progress;
    constexpr int count = 10'000'000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        progress.addDone(0, 1);
        progress.checkpoint(CancellationFlag::Checkpoint::chunk);
    }
    return seconds(start) / count;
}

void makeSmallFiles(const QString& folder, int count) {
    QDir(folder).removeRecursively();
    std::vector<std::uint8_t> buffer(4096);
    for (int i = 0; i < count; ++i) {
        const QString sub = folder + QStringLiteral("/part-%1").arg(i % 20, 2, 10, QLatin1Char('0'));
        if (i < 20)
            QDir().mkpath(sub);
        fillPiece(buffer, 91'000'000 + static_cast<std::uint64_t>(i));
        FileHandle out = FileHandle::createForWriting(
            sub + QStringLiteral("/file-%1.txt").arg(i, 5, 10, QLatin1Char('0')));
        out.writeAll(buffer.data(), 1024 + static_cast<std::size_t>(i % 3072));
        out.close();
    }
}

void makeLargeFile(const QString& path, std::int64_t mib) {
    FileHandle out = FileHandle::createForWriting(path);
    std::vector<std::uint8_t> buffer(piece);
    for (std::int64_t k = 0; k < mib; ++k) {
        fillPiece(buffer, 5'000'000 + static_cast<std::uint64_t>(k));
        if (!out.writeAll(buffer.data(), buffer.size()).ok())
            qFatal("cannot write %s", qPrintable(path));
    }
    out.close();
}

struct Measured {
    double plain = 0;    // median seconds without a progress record
    double reported = 0; // median seconds with one
    std::int64_t reports = 0;
};

// Alternates runs without and with a record, each into a fresh vault.
template <class Import>
Measured measure(const QString& scratch, int runs, Import import) {
    const auto custodian = std::make_shared<SoftwareKeyCustodian>(scratch + QStringLiteral("/keystore.json"));
    const QString root = scratch + QStringLiteral("/vault");
    std::vector<double> plain, reported;
    Measured measured;
    for (int run = 0; run < 2 * runs; ++run) {
        QDir(root).removeRecursively();
        auto vault =
            Vault::create(root, passphrase, custodian, VaultConfiguration(), 1000, RecoveryMode::passphrase);
        const bool withProgress = run % 2 == 1;
        std::int64_t reports = 0;
        WorkProgress progress(
            [&reports](CancellationFlag::Checkpoint, const CancellationFlag&) { ++reports; });
        {
            const Watcher watcher(withProgress ? &progress : nullptr);
            const auto start = std::chrono::steady_clock::now();
            import(*vault, withProgress ? &progress : nullptr);
            (withProgress ? reported : plain).push_back(seconds(start));
        }
        if (withProgress)
            measured.reports = reports;
        vault->lock();
    }
    QDir(root).removeRecursively();
    measured.plain = median(plain);
    measured.reported = median(reported);
    return measured;
}

void print(const char* what, const Measured& m, double perReport) {
    const double direct = static_cast<double>(m.reports) * perReport;
    std::printf("%s: %.3f s without progress, %.3f s with it (median): %+.2f %%\n", what, m.plain, m.reported,
                100.0 * (m.reported - m.plain) / m.plain);
    std::printf("  direct cost: %lld reports x %.1f ns = %.3f ms -> %.4f %% of the import (goal < 2 %%)\n",
                static_cast<long long>(m.reports), perReport * 1e9, direct * 1e3, 100.0 * direct / m.plain);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString scratch = QDir(args.value(1, QStringLiteral("bench-scratch"))).absolutePath();
    const std::int64_t mib = args.value(2, QStringLiteral("1024")).toLongLong();
    const int files = args.value(3, QStringLiteral("10000")).toInt();
    const int runs = args.value(4, QStringLiteral("5")).toInt();
    QDir().mkpath(scratch);

    const double perReport = secondsPerReport();
    const QString folder = scratch + QStringLiteral("/small");
    makeSmallFiles(folder, files);
    print(qPrintable(QStringLiteral("import of %1 small files").arg(files)),
          measure(scratch, runs,
                  [&](Vault& vault, WorkProgress* progress) {
                      vault.importFolder(folder, std::nullopt, true, progress);
                  }),
          perReport);
    QDir(folder).removeRecursively();

    const QString large = scratch + QStringLiteral("/large.bin");
    makeLargeFile(large, mib);
    print(qPrintable(QStringLiteral("import of a %1 MiB file").arg(mib)),
          measure(scratch, runs,
                  [&](Vault& vault, WorkProgress* progress) {
                      vault.importFile(large, std::nullopt, true, progress);
                  }),
          perReport);
    QFile::remove(large);
    return 0;
}
