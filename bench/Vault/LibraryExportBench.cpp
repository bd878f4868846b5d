// Exports a large item out of a vault and prints the time beside the floor measured in the same run over the
// same bytes (one SHA-256 pass and one AES-256-GCM pass in memory; the fsync'd plain copy of the blob is
// shown as the disk's share), then the peak memory of a fresh process that exports an even larger item.
// Usage: libraryexport_bench [size in MiB, default 1024] [peak size in MiB, default 2048] [scratch folder,
//        default ./bench-scratch]
// Each time is the shortest of three runs.

#include "Crypto/ContentDigest.h"
#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "Keys/SoftwareKeyCustodian.h"
#include "Keys/VaultKeyManager.h"
#include "Platform/FileHandle.h"
#include "Platform/Uuid.h"
#include "Storage/EncryptedFileStore.h"
#include "Vault/Vault.h"
#include "support/BenchMeasures.h"
#include "support/PlainCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr std::size_t piece = 1 << 20;
const QString passphrase = QStringLiteral("bench passphrase");
const QString reason = QStringLiteral("Unlock your vault");

double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::shared_ptr<KeyCustodian> custodianIn(const QString& scratch) {
    return std::make_shared<SoftwareKeyCustodian>(scratch + QStringLiteral("/factors.json"));
}

QString vaultRoot(const QString& scratch) {
    return scratch + QStringLiteral("/vault");
}

// Puts an item of `mebibytes` into the locked vault without holding it in memory: the source file is written
// in pieces, encrypted by the blob store from the file, and its record is added to the sealed index through a
// key manager unlocked like the vault's own.
void addLargeItem(const QString& scratch, const QString& name, std::int64_t mebibytes) {
    const QString source = scratch + QStringLiteral("/source.bin");
    ContentDigest::Hasher hasher;
    {
        FileHandle out = FileHandle::createForWriting(source);
        std::vector<std::uint8_t> buffer(piece);
        for (std::int64_t i = 0; i < mebibytes; ++i) {
            fillPiece(buffer, static_cast<std::uint64_t>(i));
            hasher.update(buffer.data(), buffer.size());
            out.writeAll(buffer.data(), buffer.size());
        }
        out.sync();
    }
    const auto vault = Vault::open(vaultRoot(scratch), custodianIn(scratch));
    VaultKeyManager keys(custodianIn(scratch));
    keys.unlock(vault->header(), passphrase, std::nullopt, reason, std::nullopt);

    VaultItem item;
    item.id = Uuid::make();
    item.originalName = name;
    item.typeIdentifier = QStringLiteral("public.data");
    item.byteSize = mebibytes * static_cast<std::int64_t>(piece);
    item.fileSalt = RandomBytes::generate(16);
    item.createdAt = Timestamp::now();
    item.modifiedAt = item.createdAt;
    item.contentHash = hasher.finish();
    vault->fileStore().writeBlobFromFile(source, item.id, keys.fileKey(item.id, item.fileSalt));
    QFile::remove(source);

    const QString indexPath = vault->fileStore().containerPath() + QStringLiteral("/index.vef");
    QFile in(indexPath);
    in.open(QIODevice::ReadOnly);
    VaultIndex index = VaultIndex::open(in.readAll(), keys.indexKey());
    in.close();
    index.items.append(item);
    QFile out(indexPath);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(index.sealed(keys.indexKey()));
}

VaultItem itemNamed(const Vault& vault, const QString& name) {
    for (const VaultItem& item : vault.items())
        if (item.originalName == name)
            return item;
    std::fprintf(stderr, "no item %s\n", qPrintable(name));
    std::exit(2);
}

// The child process: a fresh process whose peak memory covers only opening the vault and the export.
int exportForPeak(const QString& scratch, const QString& name) {
    auto vault = Vault::open(vaultRoot(scratch), custodianIn(scratch));
    vault->unlock(passphrase, std::nullopt, reason);
    const VaultItem item = itemNamed(*vault, name);
    const double before = peakRssMiB();
    const QString destination = scratch + QStringLiteral("/peak-export.bin");
    vault->exportItem(item, destination);
    const double after = peakRssMiB();
    const qint64 written = QFileInfo(destination).size();
    QFile::remove(destination);
    std::printf("%.1f %.1f %lld\n", before, after, static_cast<long long>(written));
    return written == item.byteSize ? 0 : 1;
}

// The shortest of a few runs: the disk is shared with whatever else the machine does, and only the fastest
// run shows what the code itself costs.
double best(const std::function<void()>& run, int repetitions = 3) {
    double shortest = 0;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const double elapsed = seconds(start);
        shortest = i == 0 ? elapsed : std::min(shortest, elapsed);
    }
    return shortest;
}

void report(const char* what, std::int64_t bytes, double elapsed, double floorSeconds) {
    std::printf("%-38s %8.1f MB/s %7.3f s  %5.2fx floor\n", what, static_cast<double>(bytes) / 1e6 / elapsed,
                elapsed, elapsed / floorSeconds);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QStringLiteral("--export-peak"))
        return exportForPeak(args[2], args[3]);

    const std::int64_t mebibytes = argc > 1 ? std::atoll(argv[1]) : 1024;
    const std::int64_t peakMebibytes = argc > 2 ? std::atoll(argv[2]) : 2048;
    const QString scratch = QDir(argc > 3 ? QString::fromLocal8Bit(argv[3])
                                          : QDir::currentPath() + QStringLiteral("/bench-scratch"))
                                .absolutePath();
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch);
    const std::int64_t total = mebibytes * static_cast<std::int64_t>(piece);

    Vault::create(vaultRoot(scratch), passphrase, custodianIn(scratch), VaultConfiguration(), 1000,
                  RecoveryMode::passphrase)
        .reset();
    addLargeItem(scratch, QStringLiteral("large.bin"), mebibytes);

    // The floor: one AES-256-GCM pass (1 MiB boxes, as the blobs hold them) and one SHA-256 pass over the
    // same number of bytes, in memory.
    const SymmetricKey key(RandomBytes::generateSecret(32));
    std::vector<std::uint8_t> plain(piece), box(piece + SymmetricCrypto::overhead);
    fillPiece(plain, 1);
    const double aesSeconds = best([&] {
        for (std::int64_t i = 0; i < mebibytes; ++i)
            SymmetricCrypto::sealInto(plain.data(), plain.size(), key, {}, box.data());
    });
    const double shaSeconds = best([&] {
        ContentDigest::Hasher hasher;
        for (std::int64_t i = 0; i < mebibytes; ++i)
            hasher.update(box.data(), piece);
        (void)hasher.finish();
    });
    const double floorSeconds = aesSeconds + shaSeconds;

    auto vault = Vault::open(vaultRoot(scratch), custodianIn(scratch));
    vault->unlock(passphrase, std::nullopt, reason);
    const VaultItem item = itemNamed(*vault, QStringLiteral("large.bin"));
    const QString copy = scratch + QStringLiteral("/copy.bin");
    const double copySeconds = best([&] { plainCopy(vault->fileStore().blobPath(item.id), copy); });

    const QString exported = scratch + QStringLiteral("/exported.bin");
    bool exportedWhole = true;
    const double exportSeconds = best([&] {
        vault->exportItem(item, exported);
        exportedWhole = exportedWhole && QFileInfo(exported).size() == total;
    });
    QFile::remove(exported);

    const QString folder = scratch + QStringLiteral("/Vault Export");
    Vault::TransferSummary summary;
    const double folderSeconds = best([&] {
        QDir(folder).removeRecursively();
        summary = vault->exportFolder(std::nullopt, folder);
    });
    QDir(folder).removeRecursively();
    vault->lock();
    vault.reset();

    std::printf("item of %lld MiB (%lld bytes)\n", static_cast<long long>(mebibytes),
                static_cast<long long>(total));
    report("floor: AES-256-GCM + SHA-256 (memory)", total, floorSeconds, floorSeconds);
    report("  of which AES-256-GCM", total, aesSeconds, floorSeconds);
    report("  of which SHA-256", total, shaSeconds, floorSeconds);
    report("disk: plain copy of the blob, fsync'd", total, copySeconds, floorSeconds);
    report("export item to file, fsync'd", total, exportSeconds, floorSeconds);
    report("export library folder (1 item)", total, folderSeconds, floorSeconds);
    std::printf("%-38s %5.2fx (floor + plain copy)\n", "export item vs floor with the disk",
                exportSeconds / (floorSeconds + copySeconds));

    // Peak memory of a fresh process exporting a larger item.
    addLargeItem(scratch, QStringLiteral("peak.bin"), peakMebibytes);
    QProcess child;
    child.start(app.applicationFilePath(),
                {QStringLiteral("--export-peak"), scratch, QStringLiteral("peak.bin")});
    child.waitForFinished(-1);
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    bool peakOk = child.exitCode() == 0 && figures.size() == 3;
    if (peakOk)
        std::printf("peak memory exporting %lld MiB: %s MiB in all (%s MiB after unlocking, before the "
                    "export); goal < 64 MiB\n",
                    static_cast<long long>(peakMebibytes), figures[1].constData(), figures[0].constData());
    else
        std::printf("peak run failed: %s\n", child.readAllStandardError().constData());

    QDir(scratch).removeRecursively();
    return exportedWhole && summary.files == 1 && summary.failures == 0 && peakOk ? 0 : 1;
}
