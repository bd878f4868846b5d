/*
 * Makes up a library of folders and items in memory and writes it as a vault that can be unlocked,
 * without any files behind the items. The index is sealed under keys that the key manager holds
 * once it has established the vault, and the header saved beside it comes from that same step. The
 * scratch folder and median helpers serve the benchmark programs around this: one empties the
 * place to write in, the other times the work.
 */
#include "SyntheticLibrary.h"

#include "Crypto/ContentDigest.h"
#include "Crypto/RandomBytes.h"
#include "Keys/VaultKeyManager.h"
#include "Platform/AtomicFile.h"
#include "Platform/Uuid.h"
#include "Records/SearchIndex.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <vector>

VaultIndex makeSyntheticIndex(int itemCount, int folderCount) {
    // The fixed seed makes names, types, sizes and the shape of the library repeat between runs
    // with the same counts. Adding, removing or reordering a draw changes everything drawn after
    // it. Ids and salts do not come from this generator.
    QRandomGenerator random(20250301);
    const QStringList stems{u"IMG_"_qs,
                            u"Scan "_qs,
                            u"Quarterly report "_qs,
                            u"Holiday in Lisbon "_qs,
                            u"Passport copy "_qs,
                            u"Tax return "_qs,
                            u"Screenshot 2024-11-0"_qs,
                            u"Contract draft v"_qs,
                            u"Photo \u00e9t\u00e9 "_qs,
                            u"Rechnung Nr. "_qs};
    const QStringList extensions{u"jpg"_qs, u"HEIC"_qs, u"pdf"_qs, u"png"_qs,
                                 u"mov"_qs, u"docx"_qs, u"txt"_qs};
    const QStringList types{u"public.jpeg"_qs,
                            u"public.heic"_qs,
                            u"com.adobe.pdf"_qs,
                            u"public.png"_qs,
                            u"com.apple.quicktime-movie"_qs,
                            u"org.openxmlformats.wordprocessingml.document"_qs,
                            u"public.plain-text"_qs};
    const QStringList tagWords{u"family"_qs, u"work"_qs, u"2024"_qs,      u"receipts"_qs,
                               u"travel"_qs, u"ID"_qs,   u"important"_qs, u"medical"_qs};
    const double base = 762514200;

    VaultIndex index;
    for (int i = 0; i < folderCount; ++i) {
        VaultFolder f;
        f.id = Uuid::make();
        f.name = u"Folder "_qs + QString::number(i);
        // The first 20 folders stay at the top level. Each later one picks its parent among those
        // already appended, so folder 20 gets one of 0 to 19, and the tree can have no cycle.
        if (i >= 20)
            f.parentID = index.folders[random.bounded(i)].id;
        f.createdAt = Timestamp::fromReferenceSeconds(base + random.bounded(1e7));
        f.modifiedAt = f.createdAt.addingSeconds(random.bounded(1e6));
        index.folders.append(f);
    }
    index.items.reserve(itemCount);
    for (int i = 0; i < itemCount; ++i) {
        // One draw picks both the extension and the type, so the two lists must keep the same
        // length and order: kind 2 is "pdf" with "com.adobe.pdf".
        const int kind = random.bounded(static_cast<int>(extensions.size()));
        VaultItem item;
        item.id = Uuid::make();
        item.originalName = stems[random.bounded(static_cast<int>(stems.size()))] +
                            QString::number(random.bounded(100000)) + QLatin1Char('.') + extensions[kind];
        item.typeIdentifier = types[kind];
        item.byteSize = random.bounded(1, 50'000'000);
        item.fileSalt = RandomBytes::generate(16);
        item.createdAt =
            Timestamp::fromReferenceSeconds(base + random.bounded(1e7) + random.generateDouble());
        item.modifiedAt = item.createdAt.addingSeconds(random.bounded(1e5) + random.generateDouble());
        const int tagCount = random.bounded(4);
        for (int t = 0; t < tagCount; ++t)
            item.tags.append(tagWords[random.bounded(static_cast<int>(tagWords.size()))]);
        // The draws above can pick the same word twice, so the list is normalized before it is
        // stored.
        item.tags = VaultItem::normalizeTags(item.tags);
        // There is no content to hash, so the digest of the item's own salt stands in for it.
        item.contentHash = ContentDigest::data(item.fileSalt);
        // Kind 6 is the plain text type, the one kind here without a thumbnail.
        item.hasThumbnail = kind != 6;
        if (random.bounded(10) == 0) {
            // The upper bound is exclusive: about one item in ten gets 1 to 3 versions, dated one
            // second apart from the item's creation on.
            const int versionCount = random.bounded(1, 4);
            for (int v = 0; v < versionCount; ++v) {
                item.versions.append({Uuid::make(), RandomBytes::generate(16), random.bounded(1, 1'000'000),
                                      ContentDigest::data(RandomBytes::generate(8)),
                                      item.createdAt.addingSeconds(v + 1)});
            }
        }
        // About seven items in ten go into a folder. The count is tested first, because without
        // folders there is nothing to pick from.
        if (folderCount > 0 && random.bounded(10) < 7)
            item.folderID = index.folders[random.bounded(folderCount)].id;
        // About one item in twenty is in the trash, deleted a minute after its last change.
        if (random.bounded(20) == 0)
            item.deletedAt = item.modifiedAt.addingSeconds(60);
        index.items.append(item);
    }
    return index;
}

void writeLargeVault(const QString& root, const QString& passphrase, std::shared_ptr<KeyCustodian> custodian,
                     int itemCount, std::int64_t trashRetentionDays, std::int64_t iterations,
                     RecoveryMode recoveryMode, int folderCount, bool indexed) {
    QDir(root).removeRecursively();
    VaultKeyManager keys(std::move(custodian));
    // This must come before the index is sealed below, since the index and search keys are asked
    // of the same manager.
    const auto established =
        keys.establish(passphrase, iterations, recoveryMode, QStringLiteral("Create your vault"));
    QDir().mkpath(root + QStringLiteral("/blobs.noindex"));
    AtomicFile::write(root + QStringLiteral("/header.json"), established.header.serialized());
    VaultConfiguration configuration;
    configuration.trashRetentionDays = trashRetentionDays;
    AtomicFile::write(root + QStringLiteral("/config.json"),
                      configuration.toJson().serialize(OrderedJson::Style::Pretty, true));
    // Without a folder count there is one folder for every 50 items: 100,000 items give 2,000
    // folders, and fewer than 50 items give none.
    const VaultIndex index = makeSyntheticIndex(itemCount, folderCount > 0 ? folderCount : itemCount / 50);
    AtomicFile::write(root + QStringLiteral("/blobs.noindex/index.vef"), index.sealed(keys.indexKey()));
    if (indexed) {
        SearchIndex search;
        for (const VaultItem& item : index.items)
            search.markIndexed(item.id);
        AtomicFile::write(root + QStringLiteral("/blobs.noindex/search.vef"),
                          search.sealed(keys.searchIndexKey()));
    }
}

QString emptyScratchFolder(int argc, char** argv, int index, const QString& fallback) {
    const QString scratch = argc > index ? QString::fromLocal8Bit(argv[index])
                                         : QDir::currentPath() + QLatin1Char('/') + fallback;
    // Whatever the folder held is deleted, including a folder named on the command line, so it
    // must not contain anything worth keeping.
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch);
    return scratch;
}

// Median of several runs, in milliseconds.
double medianMs(int runs, const std::function<void()>& body, const std::function<void()>& afterEach) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        body();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        // This runs after the time was taken, so resetting state between runs does not count.
        if (afterEach)
            afterEach();
    }
    std::sort(times.begin(), times.end());
    // Nine runs give the fifth smallest time; an even number gives the upper of the two middle
    // ones, not their mean. At least one run is needed for there to be an element to return.
    return times[times.size() / 2];
}
