// Times the application model's library at 100,000 items and 1,000 folders, through the real view model:
// one refresh on the work queue (the snapshot built from the open vault), its publish on the main thread, and
// a re-sort by name (queue and main thread together). Each figure is printed beside its goal and beside a
// floor measured in the same run: for the refresh, copying the vault's live items once, the least any
// refresh must do; for the re-sort, a plain sort of 100,000 numbers; for the publish, one empty turn of the
// main loop. These are measured twice: once the content indexing has finished, and while it runs over the
// whole library (the first minutes after unlocking an unindexed vault). Then, on the engine directly, the
// first snapshot after an unlock and its first sort by name, beside the same floors.
// Usage: library_bench [item count, default 100000] [scratch folder, default ./bench-scratch-library]

#include "VaultViewModel.h"

#include "Keys/SoftwareKeyCustodian.h"
#include "LibrarySnapshot.h"
#include "Vault/Vault.h"
#include "support/BenchModelEnvironment.h"
#include "support/SyntheticLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSemaphore>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

struct Split {
    double queueMs = 0;
    double mainMs = 0;
};

// Runs `start` with the work queue held, so that its job waits; then times the queue until the job has run,
// and the main thread until the published library arrives. The hold is in place before the clock starts, so
// that the tail of other work ahead of it (an indexing slice) is not counted.
Split timeThroughTheModel(WorkQueue& queue, VaultViewModel& model, const std::function<void()>& start) {
    auto gate = std::make_shared<QSemaphore>();
    auto holding = std::make_shared<QSemaphore>();
    queue.run([gate, holding] {
        holding->release();
        gate->acquire();
    });
    holding->acquire();
    const std::uint64_t before = model.library()->generation;
    start();
    QElapsedTimer timer;
    timer.start();
    gate->release();
    queue.runAndWait([] {});
    Split split;
    split.queueMs = elapsedMs(timer);
    timer.restart();
    while (model.library()->generation == before)
        QCoreApplication::processEvents();
    split.mainMs = elapsedMs(timer);
    return split;
}

double middleOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <class Measure>
double median(int runs, Measure measure) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(measure());
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The floors, measured in the same run: copying the live items once (the least any refresh does), a plain
// stable sort of as many numbers, and one empty turn of the main loop.
struct Floors {
    double copy = 0;
    double sort = 0;
    double turn = 0;
};

Floors measureFloors(QCoreApplication& app, int itemCount, int folderCount) {
    Floors floors;
    const VaultIndex index = makeSyntheticIndex(itemCount, folderCount);
    floors.copy = median(5, [&] {
        QElapsedTimer timer;
        timer.start();
        QList<VaultItem> live;
        for (const VaultItem& item : index.items)
            if (!item.isDeleted())
                live.append(item);
        return elapsedMs(timer);
    });
    std::vector<double> numbers(static_cast<std::size_t>(itemCount));
    std::mt19937_64 random(7);
    floors.sort = median(5, [&] {
        for (double& number : numbers)
            number = double(random());
        QElapsedTimer timer;
        timer.start();
        std::stable_sort(numbers.begin(), numbers.end());
        return elapsedMs(timer);
    });
    floors.turn = median(5, [&] {
        QElapsedTimer timer;
        timer.start();
        bool ran = false;
        QMetaObject::invokeMethod(
            &app, [&] { ran = true; }, Qt::QueuedConnection);
        while (!ran)
            QCoreApplication::processEvents();
        return elapsedMs(timer);
    });

    return floors;
}

// The refresh, its publish and the re-sort by name through the model, each beside its floor.
void measureThroughTheModel(WorkQueue& queue, VaultViewModel& model, int itemCount, const Floors& floors,
                            const qsizetype& seen, const char* when) {
    std::vector<Split> refreshes;
    for (int i = 0; i < 5; ++i)
        refreshes.push_back(timeThroughTheModel(queue, model, [&] { model.refresh(); }));
    const auto medianOf = [](std::vector<Split> splits, double Split::*part) {
        std::vector<double> values;
        for (const Split& split : splits)
            values.push_back(split.*part);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::vector<Split> resorts;
    for (int i = 0; i < 5; ++i) {
        model.setSortOrder(VaultViewModel::SortOrder::dateNewest);
        queue.runAndWait([] {});
        QCoreApplication::processEvents();
        resorts.push_back(timeThroughTheModel(
            queue, model, [&] { model.setSortOrder(VaultViewModel::SortOrder::nameAZ); }));
    }

    const double refreshMs = medianOf(refreshes, &Split::queueMs);
    const double publishMs = medianOf(refreshes, &Split::mainMs);
    // The first re-sort by name sorts all the keys; later ones find the order kept.
    const double firstResortMs = resorts.front().queueMs + resorts.front().mainMs;
    std::vector<double> resortTotals;
    for (std::size_t i = 1; i < resorts.size(); ++i)
        resortTotals.push_back(resorts[i].queueMs + resorts[i].mainMs);
    std::sort(resortTotals.begin(), resortTotals.end());
    const double resortMs = resortTotals[resortTotals.size() / 2];
    std::printf("%s:\n", when);
    std::printf(
        "refresh on the work queue: %8.1f ms (goal <= 150 ms; floor, copying the live items: %.1f ms)\n",
        refreshMs, floors.copy);
    std::printf("publish on the main thread: %7.2f ms (goal <= 16 ms; floor, one main-loop turn: %.3f ms)\n",
                publishMs, floors.turn);
    std::printf("re-sort by name:           %8.1f ms the first time, %.1f ms later (goal <= 50 ms; floor, "
                "sorting %d numbers: %.1f ms)\n",
                firstResortMs, resortMs, itemCount, floors.sort);
    std::printf("(main-thread part of the re-sort: %.2f ms; the screen saw %lld items in all)\n",
                medianOf(resorts, &Split::mainMs), static_cast<long long>(seen));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int itemCount = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const int folderCount = 1'000;
    const QString scratch = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                     : QDir::currentPath() + QStringLiteral("/bench-scratch-library");
    const QString passphrase = QStringLiteral("correct horse battery staple");
    ModelEnvironment environment =
        largeVaultModelEnvironment(scratch, passphrase, itemCount, folderCount, true);
    const std::shared_ptr<WorkQueue> queue = environment.workQueue;

    {
        VaultViewModel model(environment);
        model.start();
        // A screen that reads the library whenever it is published, as the browser does.
        qsizetype seen = 0;
        QObject::connect(&model, &VaultViewModel::libraryChanged,
                         [&] { seen += model.library()->items.size(); });
        if (!unlockForBench(model, passphrase, 120'000))
            return 1;
        // The vault's search index is complete: the indexing started by the unlock finds nothing to do.
        waitUntil([&] { return !model.isIndexing(); });
        std::printf("library of %lld live items, %lld in the trash, %lld folders\n",
                    static_cast<long long>(model.items().size()),
                    static_cast<long long>(model.trashedItems().size()),
                    static_cast<long long>(model.folders().size()));

        const Floors floors = measureFloors(app, itemCount, folderCount);
        // Measured after the content indexing has finished, then while it runs over the whole library.
        measureThroughTheModel(*queue, model, itemCount, floors, seen, "after content indexing finished");
        {
            IndexingKeeper keeper(model);
            measureThroughTheModel(*queue, model, itemCount, floors, seen, "while content indexing runs");
            std::printf("(content indexing was restarted %d times to keep it running; backlog now %lld)\n",
                        keeper.restarts(), static_cast<long long>(model.contentIndexBacklog()));
        }
        model.setContentSearchEnabled(false);

        // The refresh above follows no change, so it takes over all it can from the snapshot before. After a
        // change that moves items (one moved to the trash) the look-ups are made anew and the name order is
        // carried over from the one before; the first snapshot after an unlock makes everything, and its
        // first sort by name sorts all the keys. Measured on the engine directly, in a copy of the vault.
        const QString copy = scratch + QStringLiteral("/copy");
        writeLargeVault(copy, passphrase, environment.makeCustodian(), itemCount, 0, 1000,
                        RecoveryMode::recoveryKey, folderCount);
        std::unique_ptr<Vault> vault = Vault::open(copy, environment.makeCustodian());
        vault->unlock(passphrase, std::nullopt, QStringLiteral("bench"));
        std::optional<LibrarySnapshot> previous;
        std::vector<double> colds;
        std::vector<double> firstSorts;
        for (int run = 0; run < 3; ++run) {
            // The snapshot before is let go outside the timed part: a screen drops it later, on its own.
            previous.reset();
            QElapsedTimer timer;
            timer.start();
            LibrarySnapshot cold = LibrarySnapshot::build(*vault, LibraryOrder::dateNewest);
            colds.push_back(elapsedMs(timer));
            timer.restart();
            LibrarySnapshot byName = cold.resorted(LibraryOrder::nameAZ);
            firstSorts.push_back(elapsedMs(timer));
            previous.emplace(std::move(byName));
        }
        const auto afterTrashing = [&](LibraryOrder order) {
            return median(5, [&] {
                vault->trashItems({vault->items().first()});
                QElapsedTimer timer;
                timer.start();
                LibrarySnapshot next = LibrarySnapshot::build(*vault, order, &*previous);
                const double ms = elapsedMs(timer);
                previous.emplace(std::move(next));
                return ms;
            });
        };
        const double changedByNameMs = afterTrashing(LibraryOrder::nameAZ);
        const double changedByDateMs = afterTrashing(LibraryOrder::dateNewest);
        std::printf(
            "refresh after one item went to the trash: %.1f ms by name, %.1f ms by date (goal <= 150 ms)\n",
            changedByNameMs, changedByDateMs);
        // The first of the process also pays for memory it takes for the first time.
        std::printf("first snapshot after an unlock: %.1f ms the first of the process, %.1f ms the median of "
                    "3 (goal <= 150 ms; floor, copying the live items: %.1f ms)\n",
                    colds.front(), middleOf(colds), floors.copy);
        std::printf("its first sort by name: %.1f ms the first of the process, %.1f ms the median of 3 "
                    "(goal <= 25 ms; floor, sorting %d numbers: %.1f ms)\n",
                    firstSorts.front(), middleOf(firstSorts), itemCount, floors.sort);
        previous.reset();
        vault->lock();
        model.lock();
        queue->stop();
    }
    QDir(scratch).removeRecursively();
    return 0;
}
