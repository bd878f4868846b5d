// Times the library browser at 100,000 items and 1,000 folders, through the real view model and the real
// library window (offscreen): a five-character query typed one key at a time (each keystroke: the browser's
// derivations, the grid's model reset and layout, one repaint), 100 cursor moves (each with its scroll and
// repaint), a scroll through the whole grid one viewport at a time (each frame painted), the sidebar drawn
// again after a library change, then the switch to the list layout and a scroll through the whole list the
// same way. Each figure is printed beside its goal and a floor measured in the same run: for a keystroke, one
// scan of the 100,000 folded names for the query; for a cursor move and a frame, one repaint of the view with
// nothing changed; for the sidebar, one repaint of it with nothing changed. Everything is measured twice:
// once the content indexing has finished, and while it runs over the whole library (the first minutes after
// unlocking an unindexed vault).
// Usage: browser_bench [item count, default 100000] [scratch folder, default ./bench-scratch-browser]

#include "ContentArea.h"
#include "ItemCellDelegate.h"
#include "LibraryBrowser.h"
#include "LibraryGridModel.h"
#include "LibraryGridView.h"
#include "LibraryListView.h"
#include "LibrarySidebar.h"
#include "LibraryWindow.h"
#include "SidebarListView.h"
#include "SidebarModel.h"
#include "VaultViewModel.h"

#include "support/BenchModelEnvironment.h"
#include "support/SyntheticLibrary.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// One frame's time on the clock, and the main thread's own processor time in it: on a machine busy with other
// work the first grows with the load, the second only with what the frame itself does.
struct Frame {
    double wallMs = 0;
    double cpuMs = 0;
};

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Figures {
    double worst = 0;
    double median = 0;
    double total = 0;
    int over16 = 0;
    double worstCpu = 0;
    int over16Cpu = 0;
};

Figures summarise(const std::vector<Frame>& frames) {
    Figures figures;
    std::vector<double> times;
    for (const Frame& frame : frames) {
        times.push_back(frame.wallMs);
        figures.total += frame.wallMs;
        figures.over16 += frame.wallMs > 16.0 ? 1 : 0;
        figures.over16Cpu += frame.cpuMs > 16.0 ? 1 : 0;
        figures.worstCpu = std::max(figures.worstCpu, frame.cpuMs);
    }
    std::sort(times.begin(), times.end());
    figures.worst = times.back();
    figures.median = times[times.size() / 2];
    return figures;
}

// "worst 3.10 ms, median 1.20 ms, 0 over 16 ms (the main thread's own time: worst 2.90 ms, 0 over 16 ms)"
QByteArray describe(const Figures& figures) {
    return QStringLiteral(
               "worst %1 ms, median %2 ms, %3 over 16 ms (the main thread's own time: worst %4 ms, "
               "%5 over 16 ms)")
        .arg(figures.worst, 0, 'f', 2)
        .arg(figures.median, 0, 'f', 2)
        .arg(figures.over16)
        .arg(figures.worstCpu, 0, 'f', 2)
        .arg(figures.over16Cpu)
        .toUtf8();
}

// Runs `step`, then paints the view as the next frame would; the times of both.
template <class Step>
Frame frame(QAbstractItemView& view, Step step) {
    QElapsedTimer timer;
    timer.start();
    const double cpu = threadCpuMs();
    step();
    QCoreApplication::processEvents();
    view.viewport()->repaint();
    return {elapsedMs(timer), threadCpuMs() - cpu};
}

// Scrolls the view from top to bottom, one viewport a frame; the time of each frame.
std::vector<Frame> scrollThrough(QAbstractItemView& view) {
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    std::vector<Frame> frames;
    const int step = std::max(1, view.viewport()->height());
    for (int value = 0; value <= bar->maximum(); value += step)
        frames.push_back(frame(view, [&] { bar->setValue(value); }));
    return frames;
}

std::vector<Frame> idleRepaints(QAbstractItemView& view) {
    std::vector<Frame> idle;
    for (int i = 0; i < 20; ++i)
        idle.push_back(frame(view, [] {}));
    return idle;
}

struct Typing {
    std::vector<Frame> frames;
    std::vector<double> latencies;
    qsizetype found = 0; // entries shown for the whole query
};

// Types `query` one key at a time, three times over: each keystroke as the search field delivers it, then the
// frame it brings, and every frame after it until the lists for the new text are shown (the time until then
// is the keystroke's latency). The search is empty again at the end.
Typing typeQuery(LibraryBrowser& browser, QAbstractItemView& view, const QString& query) {
    Typing typing;
    for (int round = 0; round < 3; ++round) {
        browser.setSearchText(QString());
        while (browser.lists().searchText() != QString())
            QCoreApplication::processEvents();
        for (qsizetype length = 1; length <= query.size(); ++length) {
            const QString text = query.left(length);
            QElapsedTimer shown;
            shown.start();
            typing.frames.push_back(frame(view, [&] { browser.setSearchText(text); }));
            while (browser.lists().searchText() != text && shown.elapsed() < 5000)
                typing.frames.push_back(frame(view, [] {}));
            typing.latencies.push_back(elapsedMs(shown));
        }
    }
    std::sort(typing.latencies.begin(), typing.latencies.end());
    typing.found = browser.lists().size();
    browser.setSearchText(QString());
    while (browser.lists().searchText() != QString())
        QCoreApplication::processEvents();
    return typing;
}

// Every figure of the browser, each beside its floor.
void measureBrowser(VaultViewModel& model, LibraryWindow& window, const char* when) {
    LibraryBrowser& browser = window.browser();
    LibraryGridView& grid = *window.grid();
    model.setLayout(BrowseLayout::grid);
    browser.setFilter(LibraryFilter::of(LibraryFilter::Kind::all));
    browser.setSearchText(QString());
    QCoreApplication::processEvents();

    const QString query = QStringLiteral("draft");
    const Typing typing = typeQuery(browser, grid, query);
    // Floor: one scan of every folded name for the first letter, the least a search over the library does.
    const LibrarySnapshot& snapshot = *model.library();
    std::vector<Frame> scans;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuMs();
        qsizetype hits = 0;
        const QString letter = query.left(1);
        for (const LibraryItemText& text : snapshot.itemTexts)
            hits += text.name.contains(letter) ? 1 : 0;
        scans.push_back({elapsedMs(timer), threadCpuMs() - cpu});
        if (hits < 0)
            std::exit(1);
    }
    const double scanFloor = summarise(scans).median;

    // Cursor moves over the whole library, with their scrolling.
    std::vector<Frame> moves;
    for (int i = 0; i < 100; ++i)
        moves.push_back(frame(grid, [&] {
            browser.moveCursor(i % 4 == 3 ? GridCursor::Move::right : GridCursor::Move::down);
        }));
    QCoreApplication::processEvents();
    const double repaintFloor = summarise(idleRepaints(grid)).median;

    // Scrolling through the whole grid, one viewport a frame, with the thumbnails it asks for.
    browser.setCursor(std::nullopt);
    const std::vector<Frame> frames = scrollThrough(grid);
    const qsizetype thumbnailsAsked = grid.tileDelegate()->thumbnailRequests();

    // The sidebar: drawn again after a library change that left the folders alone (the counts read anew),
    // and after one that changed them (every row built again from the folder tree), beside a repaint of it
    // with nothing changed.
    LibrarySidebar& sidebar = *window.sidebar();
    const auto sidebarFrame = [&](auto step) { return frame(*sidebar.list(), step); };
    std::vector<Frame> sidebarIdle;
    std::vector<Frame> sidebarCounts;
    std::vector<Frame> sidebarRebuilds;
    for (int i = 0; i < 20; ++i) {
        sidebarIdle.push_back(sidebarFrame([] {}));
        sidebarCounts.push_back(sidebarFrame([&] { sidebar.sidebarModel()->update(); }));
        sidebarRebuilds.push_back(sidebarFrame([&] { sidebar.sidebarModel()->rebuild(); }));
    }

    // The list layout: the switch (the list takes the whole library in one reset), then the same scroll.
    LibraryListView& list = *window.contentArea()->list();
    const Frame layoutSwitch = frame(list, [&] { model.setLayout(BrowseLayout::list); });
    if (!list.isVisible() || list.model()->rowCount() != int(browser.lists().size())) {
        std::fprintf(stderr, "the list layout did not show the library\n");
        std::exit(1);
    }
    const double listRepaintFloor = summarise(idleRepaints(list)).median;
    const std::vector<Frame> listFrames = scrollThrough(list);
    const Typing listTyping = typeQuery(browser, list, query);

    std::printf("%s:\n", when);
    const Figures typed = summarise(typing.frames);
    const Figures cursor = summarise(moves);
    const Figures scrolling = summarise(frames);
    std::printf("typing \"%s\" one key at a time (3 rounds, %lld entries shown at the end), each keystroke's "
                "frames until its lists are shown:\n",
                qPrintable(query), static_cast<long long>(typing.found));
    std::printf("  %s (goal: none; floor, one scan of the folded names: %.2f ms)\n",
                describe(typed).constData(), scanFloor);
    std::printf("  from a keystroke to its lists on screen: worst %.2f ms, median %.2f ms\n",
                typing.latencies.back(), typing.latencies[typing.latencies.size() / 2]);
    std::printf("100 cursor moves: %.2f ms in all, %s (goal: none; floor, one idle repaint: %.2f ms)\n",
                cursor.total, describe(cursor).constData(), repaintFloor);
    std::printf(
        "scrolling the grid through the library: %zu frames, %s (goal: none; floor, one idle repaint: "
        "%.2f ms); %lld thumbnails asked for\n",
        frames.size(), describe(scrolling).constData(), repaintFloor,
        static_cast<long long>(thumbnailsAsked));
    const Figures sidebarIdleFigures = summarise(sidebarIdle);
    const Figures counts = summarise(sidebarCounts);
    const Figures rebuilds = summarise(sidebarRebuilds);
    std::printf("sidebar (%d rows) redrawn after a library change: worst %.2f ms, median %.2f ms; after a "
                "folders change, rows built again: worst %.2f ms, median %.2f ms (goal <= 16 ms; floor, one "
                "idle repaint of the sidebar: %.2f ms)\n",
                sidebar.sidebarModel()->rowCount(), counts.worst, counts.median, rebuilds.worst,
                rebuilds.median, sidebarIdleFigures.median);
    const Figures listScrolling = summarise(listFrames);
    std::printf("switching to the list layout: %.2f ms (one frame; floor, one idle repaint of the list: "
                "%.2f ms)\n",
                layoutSwitch.wallMs, listRepaintFloor);
    std::printf(
        "scrolling the list through the library: %zu frames, %s (goal: none; floor, one idle repaint of "
        "the list: %.2f ms)\n",
        listFrames.size(), describe(listScrolling).constData(), listRepaintFloor);
    std::printf("typing \"%s\" in the list layout: %s; from a keystroke to its lists on screen: worst %.2f "
                "ms, median %.2f ms\n",
                qPrintable(query), describe(summarise(listTyping.frames)).constData(),
                listTyping.latencies.back(), listTyping.latencies[listTyping.latencies.size() / 2]);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int itemCount = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const int folderCount = 1'000;
    const QString scratch = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                     : QDir::currentPath() + QStringLiteral("/bench-scratch-browser");
    const QString passphrase = QStringLiteral("correct horse battery staple");
    ModelEnvironment environment =
        largeVaultModelEnvironment(scratch, passphrase, itemCount, folderCount, true);

    VaultViewModel model(environment);
    model.start();
    if (!unlockForBench(model, passphrase))
        return 1;
    // The vault's search index is complete: the indexing started by the unlock finds nothing to do.
    waitUntil([&] { return !model.isIndexing(); });
    std::printf("library of %lld live items and %lld folders\n", static_cast<long long>(model.items().size()),
                static_cast<long long>(model.folders().size()));

    LibraryWindow window(model);
    window.resize(960, 700);
    window.show();
    QCoreApplication::processEvents();
    measureBrowser(model, window, "after content indexing finished");
    {
        IndexingKeeper keeper(model);
        measureBrowser(model, window, "while content indexing runs");
        std::printf("(content indexing was restarted %d times to keep it running; backlog now %lld)\n",
                    keeper.restarts(), static_cast<long long>(model.contentIndexBacklog()));
    }
    model.lock();
    environment.workQueue->runAndWait([] {});
    QDir(scratch).removeRecursively();
    return 0;
}
