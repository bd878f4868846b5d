// Import through the Vault, each figure beside its floor measured in the same run:
//  1. one large file (default 1 GiB) against one SHA-256 pass plus one AES-256-GCM pass over the same bytes
//  in
//     memory, and against that plus the plain copy (read, write, fsync) that any writer of the bytes pays;
//  2. a folder of small files (default 10,000) and one of a tenth as many into an empty vault (linearity),
//  and
//     the larger into a vault that already holds many items (default 100,000), with the cost of one of the
//     index saves the batch makes every 50 changes;
//  3. the peak resident memory of a process that imports an item of 2 GiB, replaces its contents with
//     another 2 GiB file and restores the earlier version (run in a child process of its own).
// Usage: library_import_bench [scratch folder, default ./bench-scratch] [large MiB, default 1024; 0 leaves
//                             out parts 1 and 3] [small files, default 10000] [library items, default 100000]

#include "Crypto/ContentDigest.h"
#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "Keys/SoftwareKeyCustodian.h"
#include "Keys/VaultKeyManager.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileHandle.h"
#include "Platform/LargePages.h"
#include "Vault/Vault.h"
#include "support/BenchMeasures.h"
#include "support/PlainCopy.h"
#include "support/SyntheticLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr std::size_t piece = 1 << 20;
constexpr std::int64_t iterations = 1000; // key derivation is not what this measures
const QString passphrase = QStringLiteral("correct horse battery staple");

void writeLargeFile(const QString& path, std::int64_t mib, std::uint64_t seed) {
    FileHandle out = FileHandle::createForWriting(path);
    std::vector<std::uint8_t> buffer(piece);
    for (std::int64_t k = 0; k < mib; ++k) {
        fillPiece(buffer.data(), buffer.size(), seed * 1'000'003 + static_cast<std::uint64_t>(k));
        if (!out.writeAll(buffer.data(), buffer.size()).ok())
            qFatal("cannot write %s", qPrintable(path));
    }
    out.close();
}

// The crypto floor: one SHA-256 pass and one AES-256-GCM pass over the same bytes, a piece at a time.
double cryptoFloor(const QString& path) {
    FileHandle in = FileHandle::openForReading(path);
    std::vector<std::uint8_t> plain(piece), sealed(piece + SymmetricCrypto::overhead);
    const SymmetricKey key(RandomBytes::generateSecret(32));
    double elapsed = 0;
    FileOps::Status status;
    for (;;) {
        const std::ptrdiff_t n = in.read(plain.data(), plain.size(), &status);
        if (n <= 0)
            break;
        const auto start = std::chrono::steady_clock::now();
        ContentDigest::Hasher hasher;
        hasher.update(plain.data(), static_cast<std::size_t>(n));
        (void)hasher.finish();
        SymmetricCrypto::sealInto(plain.data(), static_cast<std::size_t>(n), key, {}, sealed.data());
        elapsed += seconds(start);
    }
    return elapsed;
}

std::shared_ptr<KeyCustodian> custodianIn(const QString& scratch) {
    return std::make_shared<SoftwareKeyCustodian>(scratch + QStringLiteral("/keystore.json"));
}

std::unique_ptr<Vault> newVault(const QString& root, const std::shared_ptr<KeyCustodian>& custodian) {
    QDir(root).removeRecursively();
    return Vault::create(root, passphrase, custodian, VaultConfiguration(), iterations,
                         RecoveryMode::passphrase);
}

// A vault whose index already lists `itemCount` items (their blobs are not needed to import beside them).
std::unique_ptr<Vault> largeVault(const QString& root, const std::shared_ptr<KeyCustodian>& custodian,
                                  int itemCount) {
    writeLargeVault(root, passphrase, custodian, itemCount, 0, iterations, RecoveryMode::passphrase);
    auto vault = Vault::open(root, custodian);
    vault->unlock(passphrase, std::nullopt, QStringLiteral("Unlock your vault"));
    return vault;
}

// `count` small files of distinct contents (1 to 4 KiB) in 20 subfolders, names with a few extensions.
void makeSmallFiles(const QString& folder, int count) {
    QDir(folder).removeRecursively();
    const char* extensions[] = {"txt", "jpg", "pdf", "md"};
    std::vector<std::uint8_t> buffer(4096);
    for (int i = 0; i < count; ++i) {
        const QString sub = folder + QStringLiteral("/part-%1").arg(i % 20, 2, 10, QLatin1Char('0'));
        if (i < 20)
            QDir().mkpath(sub);
        const std::size_t size = 1024 + static_cast<std::size_t>(i % 3072);
        fillPiece(buffer.data(), buffer.size(), 77'000'000 + static_cast<std::uint64_t>(i));
        FileHandle out = FileHandle::createForWriting(sub + QStringLiteral("/file-%1.%2")
                                                                .arg(i, 5, 10, QLatin1Char('0'))
                                                                .arg(QLatin1String(extensions[i % 4])));
        out.writeAll(buffer.data(), size);
        out.close();
    }
}

void largeFileImport(const QString& scratch, std::int64_t mib) {
    const QString source = scratch + QStringLiteral("/large.bin");
    writeLargeFile(source, mib, 1);
    const auto custodian = custodianIn(scratch);
    const std::int64_t bytes = mib * static_cast<std::int64_t>(piece);

    std::vector<double> floors, copies, imports;
    for (int run = 0; run < 3; ++run) {
        floors.push_back(cryptoFloor(source));
        copies.push_back(plainCopy(source, scratch + QStringLiteral("/copy.bin")));
        auto vault = newVault(scratch + QStringLiteral("/vault-large"), custodian);
        const auto start = std::chrono::steady_clock::now();
        vault->importFile(source, std::nullopt, true);
        imports.push_back(seconds(start));
    }
    std::sort(floors.begin(), floors.end());
    std::sort(copies.begin(), copies.end());
    std::sort(imports.begin(), imports.end());
    const double floor = floors[1], copy = copies[1], import = imports[1];
    std::printf("import of a %lld MiB file: %.3f s (%.0f MB/s)\n", static_cast<long long>(mib), import,
                static_cast<double>(bytes) / 1e6 / import);
    std::printf("  floor, SHA-256 + AES-256-GCM in memory: %.3f s -> %.2fx (goal <= 1.1x)\n", floor,
                import / floor);
    std::printf("  plain copy with fsync on this disk:     %.3f s -> %.2fx of floor + copy\n", copy,
                import / (floor + copy));
    QFile::remove(source);
    QDir(scratch + QStringLiteral("/vault-large")).removeRecursively();
}

struct FolderRun {
    double seconds = 0;
    Vault::TransferSummary summary;
    double saveMs = 0;
};

FolderRun folderImport(const QString& scratch, const QString& folder, int libraryItems) {
    const auto custodian = custodianIn(scratch);
    const QString root = scratch + QStringLiteral("/vault-folder");
    auto vault = libraryItems > 0 ? largeVault(root, custodian, libraryItems) : newVault(root, custodian);
    FolderRun run;
    run.saveMs = medianMs(5, [&] { vault->saveIndex(); });
    const auto start = std::chrono::steady_clock::now();
    run.summary = vault->importFolder(folder, std::nullopt, true);
    run.seconds = seconds(start);
    vault.reset();
    QDir(root).removeRecursively();
    return run;
}

void folderImports(const QString& scratch, int files, int libraryItems) {
    const int smallCount = std::max(1, files / 10);
    const QString full = scratch + QStringLiteral("/small");
    const QString tenth = scratch + QStringLiteral("/small-tenth");
    makeSmallFiles(full, files);
    makeSmallFiles(tenth, smallCount);

    struct Case {
        const char* label;
        QString folder;
        int library;
        double goal;
    };
    const Case cases[] = {{"into an empty vault", tenth, 0, 3000},
                          {"into an empty vault", full, 0, 3000},
                          {"into the large vault", full, libraryItems, 500}};
    double tenthSeconds = 0;
    for (const Case& c : cases) {
        const FolderRun run = folderImport(scratch, c.folder, c.library);
        const std::int64_t changes = run.summary.files + run.summary.folders;
        const std::int64_t saves = changes / Vault::savesPerBatch + 1;
        const double imported = static_cast<double>(run.summary.files);
        std::printf("folder of %lld files %s (%d items): %.2f s, %.0f files/s (goal >= %.0f)\n",
                    static_cast<long long>(run.summary.files), c.label, c.library, run.seconds,
                    imported / run.seconds, c.goal);
        std::printf(
            "  %lld folders, %lld duplicates, %lld failures; %lld whole-index saves, one alone at the "
            "start %.1f ms\n",
            static_cast<long long>(run.summary.folders), static_cast<long long>(run.summary.duplicates),
            static_cast<long long>(run.summary.failures), static_cast<long long>(saves), run.saveMs);
        if (c.library == 0 && c.folder == tenth) {
            tenthSeconds = run.seconds;
        } else if (c.library == 0) {
            std::printf("  %d files take %.1fx the time of %d (goal <= 12x for ten times the files)\n", files,
                        run.seconds / tenthSeconds, smallCount);
        }
    }
    QDir(full).removeRecursively();
    QDir(tenth).removeRecursively();
}

// The child process: nothing else has grown its memory before.
int memoryChild(const QString& scratch) {
    const std::int64_t mib = 2048;
    std::printf("  at start:                 peak %6.1f MiB\n", static_cast<double>(peakRssKiB()) / 1024);
    const auto custodian = custodianIn(scratch);
    auto vault = newVault(scratch + QStringLiteral("/vault-memory"), custodian);
    const QString first = scratch + QStringLiteral("/first.bin");
    const QString second = scratch + QStringLiteral("/second.bin");
    writeLargeFile(first, mib, 2);
    std::printf("  vault created:            peak %6.1f MiB\n", static_cast<double>(peakRssKiB()) / 1024);
    auto start = std::chrono::steady_clock::now();
    VaultItem item = vault->importFile(first);
    std::printf("  import of 2 GiB:          peak %6.1f MiB  (%.1f s)\n",
                static_cast<double>(peakRssKiB()) / 1024, seconds(start));
    QFile::remove(first);
    writeLargeFile(second, mib, 3);
    start = std::chrono::steady_clock::now();
    item = vault->replaceContents(item, second);
    std::printf("  replacing its contents:   peak %6.1f MiB  (%.1f s)\n",
                static_cast<double>(peakRssKiB()) / 1024, seconds(start));
    QFile::remove(second);
    start = std::chrono::steady_clock::now();
    item = vault->restoreVersion(item.versions.first(), item);
    std::printf("  restoring the version:    peak %6.1f MiB  (%.1f s)  (goal < 64 MiB throughout)\n",
                static_cast<double>(peakRssKiB()) / 1024, seconds(start));
    vault.reset();
    QDir(scratch + QStringLiteral("/vault-memory")).removeRecursively();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The memory policy of the application, which sets it at start.
    LargePages::keepFreedMemory();
    if (argc > 2 && std::strcmp(argv[1], "--memory-child") == 0)
        return memoryChild(QString::fromLocal8Bit(argv[2]));

    const QString scratch =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath() + QStringLiteral("/bench-scratch");
    const std::int64_t mib = argc > 2 ? std::atoll(argv[2]) : 1024;
    const int files = argc > 3 ? std::atoi(argv[3]) : 10'000;
    const int libraryItems = argc > 4 ? std::atoi(argv[4]) : 100'000;
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch);

    // First, while this process is still small: a child inherits its parent's peak as its own. A large
    // size of 0 leaves out the large file and the memory child.
    int childExit = 0;
    if (mib > 0) {
        std::printf("peak memory of a process importing, replacing and restoring 2 GiB (ru_maxrss):\n");
        std::fflush(stdout);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory-child"), scratch});
        child.waitForFinished(-1);
        childExit = child.exitCode();
        largeFileImport(scratch, mib);
    }
    folderImports(scratch, files, libraryItems);

    QDir(scratch).removeRecursively();
    return childExit;
}
