// The application model's long work, each figure beside a floor measured in the same run:
//  1. camera-sized JPEG photographs (default 1,000 of 4000 x 3000) imported one by one through the view
//     model's drain, thumbnails included, against the least any such import pays per photograph: rendering
//     its thumbnail, one SHA-256 pass and one AES-256-GCM pass over its bytes (in memory, nothing written);
//  2. small text documents (default 10,000) indexed for content search by the view model's indexing runs,
//     against the engine doing the same reads, extractions and index entries in one call.
// Usage: import_drain_bench [photos, default 1000] [documents, default 10000]
//                           [scratch folder, default ./bench-scratch/import-drain]

#include "ModelEnvironment.h"
#include "TextExtractor.h"
#include "ThumbnailFactory.h"
#include "VaultViewModel.h"

#include "Crypto/ContentDigest.h"
#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "support/BenchMeasures.h"
#include "support/BenchModelEnvironment.h"
#include "support/DocumentIndexing.h"
#include "support/SyntheticLibrary.h"
#include "support/SyntheticPhotograph.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const QString passphrase = QStringLiteral("correct horse battery staple");

void fail(const char* what) {
    std::fprintf(stderr, "import_drain_bench: %s\n", what);
    std::exit(1);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        fail("cannot write a source file");
}

template <class T>
void waitFor(QFuture<T> future) {
    QEventLoop loop;
    continueOnMainThread(future, &loop, [&loop](const QFuture<T>&) { loop.quit(); });
    loop.exec();
}

// The photographs: one encoded picture, each copy made distinct by bytes after its end-of-image marker (which
// decoders ignore), so that none is a duplicate of another.
QStringList writePhotographs(const QString& folder, int count) {
    QDir().mkpath(folder);
    const QByteArray base = syntheticPhotographJpeg(4000, 3000);
    if (base.isEmpty())
        fail("cannot encode the photograph");
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QChar(u'0'));
        writeFile(path, base + QByteArray::number(i).rightJustified(8, '0'));
        paths.append(path);
    }
    return paths;
}

// Per photograph, what any import with a thumbnail must do with its bytes.
double photographFloor(const QStringList& paths) {
    const SymmetricKey key(RandomBytes::generateSecret(32));
    const QString type = QStringLiteral("public.jpeg");
    std::vector<std::uint8_t> sealed;
    const auto start = std::chrono::steady_clock::now();
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            fail("cannot read a photograph");
        const QByteArray bytes = file.readAll();
        (void)ContentDigest::data(bytes);
        sealed.resize(std::size_t(bytes.size()) + SymmetricCrypto::overhead);
        SymmetricCrypto::sealInto(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                  std::size_t(bytes.size()), key, {}, sealed.data());
        file.seek(0);
        if (!ThumbnailFactory::thumbnail(file, type))
            fail("no thumbnail for a photograph");
    }
    return seconds(start);
}

// The engine alone: the documents read, their text extracted and recorded, inside one batch. Items without
// text (the photographs) are marked first, outside the measurement, as the model's run found them.
double engineIndexing(Vault& vault) {
    QList<VaultItem> documents;
    vault.performBatch([&] {
        for (const VaultItem& item : vault.unindexedItems()) {
            if (TextExtractor::canExtract(item.typeIdentifier))
                documents.append(item);
            else
                vault.markIndexedWithoutText(item.id);
        }
    });
    return indexDocuments(vault, documents, [](const QByteArray& bytes, const QString& type) {
        return TextExtractor::extract(bytes, type);
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int photos = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int documents = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
    const QString scratch = emptyScratchFolder(argc, argv, 3, QStringLiteral("bench-scratch/import-drain"));

    const ModelEnvironment environment = benchModelEnvironment(scratch);
    VaultViewModel model(environment);
    model.start();
    waitFor(model.createVault(passphrase, StorageModel::perFile));
    if (model.phase() != VaultViewModel::Phase::unlocked)
        fail("the vault did not open");
    waitUntil([&] { return !model.isIndexing(); });

    // 1. Photographs through the drain.
    const QStringList paths = writePhotographs(scratch + QStringLiteral("/camera"), photos);
    const qint64 photoBytes = QFileInfo(paths.first()).size();
    auto start = std::chrono::steady_clock::now();
    const QFuture<VaultViewModel::ImportReport> imported = model.importItems(paths);
    waitFor(imported);
    const double drain = seconds(start);
    if (imported.result().imported.size() != photos)
        fail("not every photograph was imported");
    // The drain's end started indexing, which marks the photographs without text; it ends before the lock.
    waitUntil([&] { return !model.isIndexing(); });
    waitFor(model.refresh());
    for (const VaultItem& item : model.items())
        if (!item.hasThumbnail)
            fail("a photograph has no stored thumbnail");
    const double floor = photographFloor(paths);
    // The engine's part alone, for reference: the same files into a vault of their own, in one batch.
    double engineImport = 0;
    {
        const QString root = scratch + QStringLiteral("/engine-only");
        std::unique_ptr<Vault> vault = Vault::create(root, passphrase, environment.makeCustodian(),
                                                     VaultConfiguration(), 1000, RecoveryMode::recoveryKey);
        const auto engineStart = std::chrono::steady_clock::now();
        vault->performBatch([&] {
            for (const QString& path : paths)
                vault->importFile(path);
        });
        engineImport = seconds(engineStart);
        vault->lock();
        QDir(root).removeRecursively();
    }
    std::printf("%d photographs of 4000 x 3000 (%lld bytes each)\n", photos,
                static_cast<long long>(photoBytes));
    std::printf("%-52s %8.1f photos/s  (%.2f s)\n", "import drain (model, thumbnails included)",
                photos / drain, drain);
    std::printf("%-52s %8.1f photos/s  (%.2f s)\n", "floor: thumbnail + SHA-256 + AES-256-GCM",
                photos / floor, floor);
    std::printf("%-52s %8.2fx  (goal <= 1.5x)\n", "ratio", drain / floor);
    std::printf("%-52s %8.1f photos/s  (%.2f s)\n", "for reference: the engine's import alone",
                photos / engineImport, engineImport);

    // 2. Documents through the indexing runs.
    model.lock();
    environment.workQueue->runAndWait([] {});
    {
        std::unique_ptr<Vault> vault =
            Vault::open(scratch + QStringLiteral("/app/PrimaryVault"), environment.makeCustodian());
        vault->unlock(passphrase, std::nullopt, QStringLiteral("bench"));
        vault->performBatch([&] {
            for (int i = 0; i < documents; ++i) {
                const QByteArray text = "Minutes of meeting " + QByteArray::number(i) +
                                        ": the invoice for order " + QByteArray::number(i * 7) +
                                        " was approved; delivery to warehouse " + QByteArray::number(i % 13) +
                                        " follows next week.\n";
                vault->importData(text, QStringLiteral("note-%1.txt").arg(i),
                                  QStringLiteral("public.plain-text"));
            }
        });
        vault->lock();
    }
    std::chrono::steady_clock::time_point indexingStart;
    QObject::connect(&model, &VaultViewModel::phaseChanged, &model, [&] {
        if (model.phase() == VaultViewModel::Phase::unlocked)
            indexingStart = std::chrono::steady_clock::now();
    });
    waitFor(model.unlock(passphrase, std::nullopt, true));
    waitUntil([&] { return !model.isIndexing(); });
    const double indexing = seconds(indexingStart);
    model.lock();
    environment.workQueue->runAndWait([] {});

    double engine = 0;
    {
        std::unique_ptr<Vault> vault =
            Vault::open(scratch + QStringLiteral("/app/PrimaryVault"), environment.makeCustodian());
        vault->unlock(passphrase, std::nullopt, QStringLiteral("bench"));
        if (vault->searchIndexCounts().indexedItems != documents + photos)
            fail("the model's indexing left items unindexed");
        vault->clearSearchIndex();
        engine = engineIndexing(*vault);
        vault->lock();
    }
    std::printf("\n%d small text documents\n", documents);
    std::printf("%-52s %8.0f documents/s  (%.2f s)\n", "indexing runs (model, batches of 200)",
                documents / indexing, indexing);
    std::printf("%-52s %8.0f documents/s  (%.2f s)\n", "floor: the engine alone, one batch",
                documents / engine, engine);
    std::printf("%-52s %8.2fx\n", "ratio", indexing / engine);

    environment.workQueue->stop();
    QDir(scratch).removeRecursively();
    return 0;
}
