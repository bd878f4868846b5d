// Times the application model's content indexing of a whole library through the real view model, as after
// unlocking a vault whose search index is missing: a library of 10,000 items and one of 100,000 (their
// records carry no text: no blob is stored, so every item is recorded without text), the rate at 100,000 and
// how the time grows with ten times the items. Beside it, measured in the same run: the engine alone
// recording every item of the large library in one batch (the least any indexing does per item), and the main
// thread, whose longest waits while the large library is indexed are compared with those of the same loop
// idle (the vault open, nothing running) for as long. Usage: indexing_bench [small item count, default 10000]
// [large item count, default 100000]
//                       [scratch folder, default ./bench-scratch-indexing]

#include "VaultViewModel.h"

#include "Vault/Vault.h"
#include "support/BenchMeasures.h"
#include "support/BenchModelEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

const QString passphrase = QStringLiteral("correct horse battery staple");

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "indexing_bench: %s\n", what);
    std::exit(1);
}

void idleFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

struct Run {
    double seconds = 0;
    int gapsOverFrame = 0;
    double worstGapMs = 0;
    int idleGapsOverFrame = 0;
    double idleWorstGapMs = 0;
    double idleSeconds = 0;
    double engineSeconds = 0;
};

// One library indexed by the model from the moment its unlock ends.
Run indexLibrary(const QString& scratch, int itemCount, bool measureEngine) {
    ModelEnvironment environment =
        largeVaultModelEnvironment(scratch, passphrase, itemCount, std::max(1, itemCount / 100));
    Run run;
    {
        VaultViewModel model(environment);
        model.start();
        MainLoopGaps gaps;
        std::chrono::steady_clock::time_point start;
        QObject::connect(&model, &VaultViewModel::phaseChanged, &model, [&] {
            if (model.phase() == VaultViewModel::Phase::unlocked) {
                start = std::chrono::steady_clock::now();
                gaps.start();
            }
        });
        if (!unlockForBench(model, passphrase))
            std::exit(1);
        waitUntil([&] { return !model.isIndexing(); });
        // Up to the run's last save of the search index, which follows it on the queue.
        environment.workQueue->runAndWait([] {});
        run.seconds = seconds(start);
        gaps.stop();
        run.gapsOverFrame = gaps.overFrame();
        run.worstGapMs = gaps.worstMs();
        // The same loop with nothing running, for as long (at most a minute).
        run.idleSeconds = std::min(run.seconds, 60.0);
        gaps.start();
        idleFor(run.idleSeconds);
        gaps.stop();
        run.idleGapsOverFrame = gaps.overFrame();
        run.idleWorstGapMs = gaps.worstMs();
        model.lock();
        environment.workQueue->runAndWait([] {});
    }
    std::unique_ptr<Vault> vault =
        Vault::open(scratch + QStringLiteral("/app/PrimaryVault"), environment.makeCustodian());
    vault->unlock(passphrase, std::nullopt, QStringLiteral("bench"));
    if (vault->searchIndexCounts().indexedItems != itemCount)
        fail("the model's indexing left items unindexed");
    if (measureEngine) {
        vault->clearSearchIndex();
        const auto engineStart = std::chrono::steady_clock::now();
        vault->performBatch([&] {
            for (const VaultItem& item : vault->unindexedItems())
                vault->markIndexedWithoutText(item.id);
        });
        run.engineSeconds = seconds(engineStart);
    }
    vault->lock();
    environment.workQueue->stop();
    QDir(scratch).removeRecursively();
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int small = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10'000;
    const int large = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100'000;
    const QString scratch = argc > 3 ? QString::fromLocal8Bit(argv[3])
                                     : QDir::currentPath() + QStringLiteral("/bench-scratch-indexing");

    const Run smallRun = indexLibrary(scratch, small, false);
    const Run largeRun = indexLibrary(scratch, large, true);
    std::printf("content indexing through the model, records without text:\n");
    std::printf("  %7d items: %7.2f s (%6.0f items/s)\n", small, smallRun.seconds, small / smallRun.seconds);
    std::printf("  %7d items: %7.2f s (%6.0f items/s; goal >= 3000 items/s)\n", large, largeRun.seconds,
                large / largeRun.seconds);
    std::printf("  %.0fx the items take %.1fx the time (goal <= %.0fx)\n", double(large) / small,
                largeRun.seconds / smallRun.seconds, 1.2 * double(large) / small);
    std::printf("  for reference, the engine alone in one batch: %.2f s (%.0f items/s)\n",
                largeRun.engineSeconds, large / largeRun.engineSeconds);
    std::printf("main thread while indexing %d items (%.0f s): %d waits over 16 ms, the longest %.1f ms "
                "(goal: no more than idle; floor, the idle loop for %.0f s: %d over 16 ms, the longest "
                "%.1f ms)\n",
                large, largeRun.seconds, largeRun.gapsOverFrame, largeRun.worstGapMs, largeRun.idleSeconds,
                largeRun.idleGapsOverFrame, largeRun.idleWorstGapMs);
    return 0;
}
