// What parsing in the sandboxed content helper costs beside parsing in the calling process, on the same work
// in the same run (the in-process figure is the floor: the same parsers with no process, pipe or copy
// between):
//  1. indexing small text documents (default 10,000): each read from a vault, its text extracted and
//  recorded,
//     inside one batch, as the indexing runs do;
//  2. thumbnails of camera photographs (default 1,000 of 4000 x 3000): the picture made from the file's bytes
//     and encoded as the JPEG that the vault stores.
// Each pass alternates the two ways in rounds, and the figures are the sums, so that a noisy machine
// weighs on both alike. Goal: the helper at no more than 1.15x the in-process time.
// Usage: contenthelper_bench [documents, default 10000] [photographs, default 1000]
//                            [scratch folder, default ./bench-scratch/content-helper]

#include "ContentHelper.h"
#include "ContentSource.h"
#include "ContentWorker.h"
#include "ThumbnailFactory.h"

#include "Keys/SoftwareKeyCustodian.h"
#include "Vault/Vault.h"
#include "support/BenchMeasures.h"
#include "support/DocumentIndexing.h"
#include "support/SyntheticLibrary.h"
#include "support/SyntheticPhotograph.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

using ContentProtocol::Request;
using ContentProtocol::Work;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "contenthelper_bench: %s\n", what);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int documents = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int photographs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    const QString scratch = emptyScratchFolder(argc, argv, 3, QStringLiteral("bench-scratch/content-helper"));
    ContentWorker::prepareProcess({});
    ContentHelper helper(QStringLiteral(DOVEVAR_CONTENT_HELPER));
    ContentWorker worker;
    const auto inProcess = [&worker](const Request& request, const QByteArray& bytes) {
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        return worker.perform(request, buffer);
    };

    // 1. Documents.
    std::unique_ptr<Vault> vault =
        Vault::create(scratch + QStringLiteral("/vault"), QStringLiteral("correct horse battery staple"),
                      std::make_shared<SoftwareKeyCustodian>(scratch + QStringLiteral("/keys.json")),
                      VaultConfiguration(), 1000, RecoveryMode::recoveryKey);
    QList<VaultItem> items;
    vault->performBatch([&] {
        for (int i = 0; i < documents; ++i) {
            const QByteArray text = "Minutes of meeting " + QByteArray::number(i) +
                                    ": the invoice for order " + QByteArray::number(i * 7) +
                                    " was approved; delivery to warehouse " + QByteArray::number(i % 13) +
                                    " follows next week.\n";
            items.append(vault->importData(text, QStringLiteral("note-%1.txt").arg(i),
                                           QStringLiteral("public.plain-text")));
        }
    });
    const auto indexAll = [&vault](const QList<VaultItem>& documents, const ExtractText& extract) {
        vault->clearSearchIndex();
        return indexDocuments(*vault, documents, extract);
    };
    const ExtractText here = [&](const QByteArray& bytes, const QString& type) -> std::optional<QString> {
        Request request;
        request.work = Work::extractText;
        request.typeIdentifier = type;
        const ContentProtocol::Answer answer = inProcess(request, bytes);
        return answer.outcome == ContentProtocol::Answer::Outcome::done ? std::optional(answer.text)
                                                                        : std::nullopt;
    };
    const ExtractText there = [&](const QByteArray& bytes, const QString& type) -> std::optional<QString> {
        Request request;
        request.work = Work::extractText;
        request.typeIdentifier = type;
        ByteSource source(bytes);
        const ContentHelper::Outcome outcome = helper.perform(request, &source);
        if (outcome.failure != ContentHelper::Failure::none)
            fail("the helper failed on a document");
        return outcome.result() ? std::optional(outcome.result()->text) : std::nullopt;
    };
    indexAll(items.mid(0, 200), there); // starts the helper
    double indexedHere = 0;
    double indexedThere = 0;
    for (int round = 0; round < 3; ++round) {
        indexedHere += indexAll(items, here);
        indexedThere += indexAll(items, there);
    }
    if (vault->searchIndexCounts().indexedItems != documents)
        fail("not every document was indexed");
    vault->lock();
    std::printf("%d small text documents, read from a vault, extracted and recorded (3 rounds each)\n",
                documents);
    std::printf("%-52s %8.0f documents/s  (%.2f s)\n", "through the content helper",
                3 * documents / indexedThere, indexedThere);
    std::printf("%-52s %8.0f documents/s  (%.2f s)\n", "floor: the same parsers in this process",
                3 * documents / indexedHere, indexedHere);
    std::printf("%-52s %8.2fx  (goal <= 1.15x)\n", "ratio", indexedThere / indexedHere);

    // 2. Photographs.
    const QByteArray photo = syntheticPhotographJpeg(4000, 3000);
    if (photo.isEmpty())
        fail("cannot encode the photograph");
    Request thumbnail;
    thumbnail.work = Work::thumbnail;
    thumbnail.typeIdentifier = QStringLiteral("public.jpeg");
    const auto rounds = [&](int count, const std::function<std::optional<QByteArray>()>& make) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i)
            if (!make())
                fail("no thumbnail for a photograph");
        return seconds(start);
    };
    const auto madeHere = [&] {
        const ContentProtocol::Answer answer = inProcess(thumbnail, photo);
        return ThumbnailFactory::jpegData(answer.picture);
    };
    const auto madeThere = [&]() -> std::optional<QByteArray> {
        ByteSource source(photo);
        const ContentHelper::Outcome outcome = helper.perform(thumbnail, &source);
        return outcome.result() ? ThumbnailFactory::jpegData(outcome.result()->picture) : std::nullopt;
    };
    double thumbnailsHere = 0;
    double thumbnailsThere = 0;
    const int perRound = std::max(1, photographs / 10);
    for (int done = 0; done < photographs; done += perRound) {
        thumbnailsHere += rounds(perRound, madeHere);
        thumbnailsThere += rounds(perRound, madeThere);
    }
    const int made = (photographs + perRound - 1) / perRound * perRound;
    std::printf("\n%d photographs of 4000 x 3000 (%lld bytes), JPEG thumbnails from their bytes\n", made,
                static_cast<long long>(photo.size()));
    std::printf("%-52s %8.1f photos/s  (%.2f s)\n", "through the content helper", made / thumbnailsThere,
                thumbnailsThere);
    std::printf("%-52s %8.1f photos/s  (%.2f s)\n", "floor: the same parsers in this process",
                made / thumbnailsHere, thumbnailsHere);
    std::printf("%-52s %8.2fx  (goal <= 1.15x)\n", "ratio", thumbnailsThere / thumbnailsHere);
    QDir(scratch).removeRecursively();
    return 0;
}
