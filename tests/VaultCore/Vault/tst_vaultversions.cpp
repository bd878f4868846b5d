/*
 * Tests how a vault item's contents are replaced, restored and discarded as versions, also when a
 * file step fails or a copy taken halfway is opened later. A typical test imports generation 0,
 * replaces it with numbered generations, then compares three things: the record the call returned,
 * the record the vault holds, and the blobs in the container. Generation texts differ, so a
 * decrypted blob tells which replacement it came from. Fault tests share one global hook in
 * FileOps, which is set just before the operation under test and cleared right after it.
 */
#include "BlobKeys.h"
#include "Crypto/ContentDigest.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileOps.h"
#include "Platform/Uuid.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

using Case = VaultError::Case;

namespace {

// Every file of the container with its bytes, to show that an operation changed nothing.
QMap<QString, QByteArray> snapshot(const VaultFixture& f) {
    // Keyed by bare file name, which is enough because the iterator does not enter subfolders.
    // Hidden files are listed too, so a stray dot file left by a failed operation would make two
    // snapshots differ.
    QMap<QString, QByteArray> files;
    QDirIterator it(f.container(), QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QFileInfo(path).fileName(), TestSupport::readFile(path));
    }
    return files;
}

// Ids of the blobs in the container, without the index, its backup and the search file. Thumbnails
// are not filtered out: one that remained would appear as "thumb-" plus its id and break a
// comparison with the expected ids.
QStringList blobNames(const VaultFixture& f) {
    QStringList names;
    // The four characters chopped off below are ".vef", which the name filter has already made
    // sure of.
    for (const QString& file : QDir(f.container()).entryList({u"*.vef"_qs}, QDir::Files, QDir::Name))
        if (file != u"index.vef" && file != u"index.bak.vef" && file != u"search.vef")
            names.append(file.chopped(4));
    // The folder listing was ordered by full file name, extension included. Sorting the bare ids
    // again gives the same order as sorted(), so the two lists can be compared directly.
    names.sort();
    return names;
}

QStringList sorted(QStringList names) {
    names.sort();
    return names;
}

// Plain ASCII, so the QString's size is also the number of bytes in its UTF-8 form; the byteSize
// checks rely on that.
QString content(int generation) {
    return u"contents of generation %1"_qs.arg(generation);
}

// A negative limit keeps every version and 0 keeps none, as the rows of versionLimits show.
VaultConfiguration withLimit(std::int64_t limit) {
    VaultConfiguration configuration;
    configuration.versionLimit = limit;
    return configuration;
}

// A fresh vault in its own fixture, with shortcuts for the steps that most tests repeat. The
// members are public because tests also reach past the vault to its files, clock and lock.
class Library {
public:
    explicit Library(std::int64_t limit = 10)
        : vault(f.create(RecoveryMode::recoveryKey, withLimit(limit))) {}

    // Writes a source file into the "in" folder of the scratch area, outside the container, so
    // that it never shows in a snapshot or in blobNames(). The folder is made on demand; the same
    // name used twice gives the same path.
    QString file(const QString& name, const QByteArray& bytes) const {
        const QString path = f.scratch.filePath(u"in/"_qs + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        TestSupport::writeFile(path, bytes);
        return path;
    }
    // Replaces the item's contents with generation `generation`, through a file as the application does.
    VaultItem replace(const VaultItem& item, int generation) {
        // The clock moves before the call, so the new modification time differs from that of the
        // import or of the previous replacement. A test can then compare it with f.now(), which
        // stands still until the next advance.
        f.advance(10);
        return vault->replaceContents(item,
                                      file(u"gen%1.txt"_qs.arg(generation), content(generation).toUtf8()));
    }
    // The record as the vault now holds it, looked up by id in the items and the trash. An unknown
    // id gives a default item, so the comparison in the test fails instead of the lookup.
    VaultItem stored(const QString& id) const {
        for (const VaultItem& item : vault->items() + vault->trashedItems())
            if (item.id == id)
                return item;
        return {};
    }

    // Must stay declared before the vault: members are built in this order, and the vault is
    // created from the fixture. Destruction runs the other way round, so the vault goes while its
    // folder, clock and custodian still exist.
    VaultFixture f;
    std::unique_ptr<Vault> vault;
};

} // namespace

// Qt Test calls the private slots by itself. A slot ending in _data fills a table first, and the
// slot of the same name without the ending then runs once per row, reading its values with QFETCH.
// Each test builds its own Library, so rows and tests do not depend on their order.
class VaultVersionsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void replaceKeepsTheOldContentsAsAVersion();
    void versionLimits_data();
    void versionLimits();
    void loweringTheLimitPrunesAtTheNextReplacement();
    void replaceErrorsChangeNothing_data();
    void replaceErrorsChangeNothing();
    void replaceInsideABatchSavesAtOnce();
    void faultAtEveryStepLeavesAnItemThatDecrypts_data();
    void faultAtEveryStepLeavesAnItemThatDecrypts();
    void restoreNewest();
    void restoreOldestAtTheLimit();
    void restoreForeignVersion();
    void restoreErrorsChangeNothing_data();
    void restoreErrorsChangeNothing();
    void readingAVersion();
    void discardVersions();
    void aKillAtAnyStepLeavesEveryContentReadable_data();
    void aKillAtAnyStepLeavesEveryContentReadable();
    void aLeftoverReplacementFileAboutAStoredSaltIsRemoved();
    void aCutReplacementIsUndoneOnlyOnProof_data();
    void aCutReplacementIsUndoneOnlyOnProof();
    void lockedVault();
};

void VaultVersionsTest::replaceKeepsTheOldContentsAsAVersion() {
    Library l;
    const VaultItem item =
        l.vault->importData(content(0).toUtf8(), u"notes.txt"_qs, u"public.plain-text"_qs, u"FOLDER"_qs);
    l.vault->storeThumbnail("jpeg bytes", item);
    l.vault->indexText(item.id, u"quarterly figures"_qs);
    // Shows that the search does find the old text, without which the opposite check after the
    // replacement would prove nothing.
    QVERIFY(l.vault->contentMatches(u"quarterly"_qs).contains(item.id));
    // Read from the vault again, since the item returned by the import was copied before the
    // thumbnail and the text were added.
    const VaultItem before = l.stored(item.id);

    const VaultItem after = l.replace(item, 1);
    // The item keeps its id, and with it its blob's file name, so the new salt is what tells the
    // new blob from the old one. The old salt moves into the version, which needs it to open the
    // old contents.
    QVERIFY(after.fileSalt != before.fileSalt);
    QCOMPARE(after.fileSalt.size(), 16);
    QCOMPARE(after.originalName, before.originalName);
    QCOMPARE(after.typeIdentifier, before.typeIdentifier);
    QCOMPARE(after.createdAt, before.createdAt);
    QCOMPARE(after.folderID, before.folderID);
    QCOMPARE(after.tags, before.tags);
    QCOMPARE(after.modifiedAt, l.f.now());
    QCOMPARE(after.byteSize, qint64(content(1).size()));
    QCOMPARE(after.contentHash, std::optional(ContentDigest::data(content(1).toUtf8())));
    // The thumbnail and the indexed text described the old contents, so the replacement must drop
    // both: the flag in the record, the thumbnail's file, and the search entry.
    QVERIFY(!after.hasThumbnail);
    QVERIFY(!QFile::exists(l.f.inContainer(u"thumb-"_qs + item.id + u".vef"_qs)));
    QVERIFY(!l.vault->contentMatches(u"quarterly"_qs).contains(item.id));

    QCOMPARE(after.versions.size(), 1);
    const VaultItemVersion& version = after.versions.first();
    QVERIFY(Uuid::isCanonical(version.id));
    QCOMPARE(version.fileSalt, before.fileSalt);
    QCOMPARE(version.byteSize, before.byteSize);
    QCOMPARE(version.contentHash, before.contentHash);
    QCOMPARE(version.supersededAt, l.f.now());

    // Reads the blobs with the id and salt of the given record. The version is read through the
    // vault as well, so both ways must lead to the same bytes.
    BlobKeys keys(l.f, *l.vault);
    QCOMPARE(keys.contents(after), content(1).toUtf8());
    QCOMPARE(keys.contents(version), content(0).toUtf8());
    QCOMPARE(l.vault->contents(version), content(0).toUtf8());
    QCOMPARE(blobNames(l.f), sorted({item.id, version.id}));

    // The vault is destroyed before the folder is opened again, so the comparison covers what was
    // really stored, with every field of the record and its version.
    l.vault.reset();
    auto reopened = l.f.reopen();
    QCOMPARE(reopened->items(), QList<VaultItem>{after});
}

void VaultVersionsTest::versionLimits_data() {
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("replacements");
    QTest::addColumn<int>("kept");
    // Eleven replacements supersede generations 0 to 10. With a limit of 10 generation 0 is
    // dropped, and 1 to 10 stay beside the current 11.
    QTest::newRow("default 10, eleventh replacement") << qint64(10) << 11 << 10;
    QTest::newRow("0 keeps none") << qint64(0) << 2 << 0;
    QTest::newRow("1") << qint64(1) << 3 << 1;
    QTest::newRow("negative keeps all") << qint64(-1) << 12 << 12;
}

void VaultVersionsTest::versionLimits() {
    QFETCH(qint64, limit);
    QFETCH(int, replacements);
    QFETCH(int, kept);
    Library l(limit);
    VaultItem item = l.vault->importData(content(0).toUtf8(), u"doc"_qs, u"public.data"_qs);
    for (int generation = 1; generation <= replacements; ++generation)
        item = l.replace(item, generation);

    // The newest are kept, oldest first; every other version blob is gone.
    QCOMPARE(item.versions.size(), kept);
    BlobKeys keys(l.f, *l.vault);
    QStringList expectedBlobs{item.id};
    for (int k = 0; k < kept; ++k) {
        const VaultItemVersion& version = item.versions[k];
        // The k-th kept version, counted from the oldest, holds generation replacements - kept +
        // k. For limit 1 and three replacements that is 3 - 1 + 0 = 2, the one just before the
        // current; for the negative limit it starts at 12 - 12 + 0 = 0.
        QCOMPARE(keys.contents(version), content(replacements - kept + k).toUtf8());
        expectedBlobs.append(version.id);
    }
    QCOMPARE(keys.contents(item), content(replacements).toUtf8());
    QCOMPARE(blobNames(l.f), sorted(expectedBlobs));
    QCOMPARE(l.stored(item.id), item);
}

void VaultVersionsTest::loweringTheLimitPrunesAtTheNextReplacement() {
    Library l(10);
    VaultItem item = l.vault->importData(content(0).toUtf8(), u"doc"_qs, u"public.data"_qs);
    for (int generation = 1; generation <= 10; ++generation)
        item = l.replace(item, generation);
    // A new limit by itself removes nothing, as the next check shows: all ten versions are still
    // there. The eleventh replacement makes eleven superseded generations, 0 to 10, of which the
    // newest five, 6 to 10, survive. With the item's own blob that leaves six files.
    l.vault->updateConfiguration(withLimit(5));
    QCOMPARE(l.stored(item.id).versions.size(), 10);
    item = l.replace(item, 11);
    QCOMPARE(item.versions.size(), 5);
    QCOMPARE(BlobKeys(l.f, *l.vault).contents(item.versions.first()), content(6).toUtf8());
    QCOMPARE(blobNames(l.f).size(), 6);
}

void VaultVersionsTest::replaceErrorsChangeNothing_data() {
    QTest::addColumn<QString>("trouble");
    QTest::newRow("item blob missing") << u"missing blob"_qs;
    QTest::newRow("item blob damaged") << u"damaged blob"_qs;
    QTest::newRow("unknown item") << u"unknown item"_qs;
    QTest::newRow("unsafe stored id") << u"unsafe id"_qs;
    QTest::newRow("file missing") << u"missing file"_qs;
    QTest::newRow("file is a folder") << u"folder"_qs;
    QTest::newRow("file is a pipe") << u"pipe"_qs;
    QTest::newRow("file read fails part-way") << u"read error"_qs;
}

// Each row first arranges its trouble, then takes the snapshot, so deliberate damage belongs to
// the starting state and only the changes made by replaceContents() would show.
void VaultVersionsTest::replaceErrorsChangeNothing() {
    QFETCH(QString, trouble);
    Library l;
    VaultItem item = l.vault->importData(content(0).toUtf8(), u"doc"_qs, u"public.data"_qs);
    // Big enough to be read in several pieces, so that the row whose second read fails has already
    // taken in part of the new contents. Rows about the source file point the path elsewhere; the
    // others use this readable file, so their error can only come from the item.
    QString path = l.file(u"big.bin"_qs, TestSupport::pattern(3 * 1024 * 1024));
    std::optional<VaultError> expected;
    if (trouble == u"missing blob") {
        QFile::remove(l.f.inContainer(item.id + u".vef"_qs));
        expected = VaultError::itemNotFound(item.id);
    } else if (trouble == u"damaged blob") {
        const QString blob = l.f.inContainer(item.id + u".vef"_qs);
        QByteArray bytes = TestSupport::readFile(blob);
        // Flips one bit and leaves the length alone, so the blob is still found, and the damage
        // must come out as a failed integrity check rather than a missing item.
        bytes[30] = char(bytes[30] ^ 1);
        TestSupport::writeFile(blob, bytes);
        expected = VaultError(Case::integrityCheckFailed);
    } else if (trouble == u"unknown item") {
        // Well formed, but held by no item: here the lookup of the record has to fail.
        item.id = u"00000000-0000-0000-0000-000000000000"_qs;
        expected = VaultError::itemNotFound(item.id);
    } else if (trouble == u"unsafe id") {
        // What a restored index could hold: such an id never reaches a path.
        VaultIndex planted;
        item.id = u"../escape"_qs;
        planted.items = {item};
        // The key is fetched while the vault is still unlocked. The index is planted only after
        // lock(), so nothing the open vault saves can replace it, and reopening then loads the
        // altered item as a known one.
        const SymmetricKey indexKey = BlobKeys(l.f, *l.vault).indexKey();
        l.vault->lock();
        AtomicFile::write(l.f.inContainer(u"index.vef"_qs), planted.sealed(indexKey));
        // Seen from the container, "../escape" plus the extension is this very file in the root.
        // Its unchanged bytes at the end prove that the id was not used as a path.
        TestSupport::writeFile(l.f.inRoot(u"escape.vef"_qs), "not a blob");
        l.vault = l.f.reopen();
        expected = VaultError::itemNotFound(item.id);
    } else if (trouble == u"missing file") {
        path = l.f.scratch.filePath(u"in/absent.txt"_qs);
        // The message gives the last part of the path only, then the system's reason and the step
        // at which it occurred.
        expected = VaultError::storageFailure(
            u"Could not read absent.txt: No such file or directory (during open)"_qs);
    } else if (trouble == u"folder") {
        path = l.f.scratch.filePath(u"in"_qs);
        expected = VaultError::storageFailure(u"Could not read in: Not a regular file (during open)"_qs);
    } else if (trouble == u"pipe") {
        path = l.f.scratch.filePath(u"in/pipe"_qs);
        // An ordinary blocking open of a pipe for reading waits until someone writes, and nobody
        // does here. The replacement has to turn the pipe away without such a wait, or the test
        // hangs.
        TestSupport::makeFifo(path);
        expected = VaultError::storageFailure(u"Could not read pipe: Not a regular file (during open)"_qs);
    } else {
        expected = VaultError::storageFailure(u"Could not read big.bin: Input/output error (during read)"_qs);
    }
    const auto files = snapshot(l.f);
    const QList<VaultItem> items = l.vault->items();

    int reads = 0;
    // The hook is asked before each file step: 0 lets the step go on, an errno value makes it fail
    // with that error. The counter comes last in the condition, so it counts only reads of the
    // source file, and only in the read-error row.
    FileOps::setFaultHook([&](FileOps::Step step, const QString& file) {
        return trouble == u"read error" && step == FileOps::Step::Read && file == path && ++reads == 2 ? EIO
                                                                                                       : 0;
    });
    const auto error = TestSupport::vaultErrorFrom([&] { l.vault->replaceContents(item, path); });
    // Cleared before the first check, because a failed check leaves the function at once, and the
    // hook would then outlive the local variables it refers to.
    FileOps::setFaultHook({});
    QVERIFY(error);
    QCOMPARE(error->plainForm(), expected->plainForm());
    QCOMPARE(snapshot(l.f), files);
    QCOMPARE(l.vault->items(), items);
    if (trouble == u"unsafe id") {
        QCOMPARE(TestSupport::readFile(l.f.inRoot(u"escape.vef"_qs)), QByteArray("not a blob"));
        // The trailing star also catches a temporary file whose name continues after the
        // extension.
        QCOMPARE(QDir(l.f.root()).entryList({u"*.vef*"_qs}, QDir::Files), QStringList{u"escape.vef"_qs});
    }
}

// The mend to the save rule: a replacement's new salt reaches the stored index at once, even while a batch
// holds other changes back, so that no crash can pair the new blob with the old salt.
void VaultVersionsTest::replaceInsideABatchSavesAtOnce() {
    Library l;
    const VaultItem item = l.vault->importData(content(0).toUtf8(), u"doc"_qs, u"public.data"_qs);
    l.vault->beginBatch();
    const VaultItem other = l.vault->importData("other", u"other"_qs, u"public.data"_qs);
    // The import is held back by the batch. The count falling to 0 after the replacement shows
    // that the save took the import along, not just the replaced item.
    QCOMPARE(l.vault->pendingWrites(), qint64(1));
    const VaultItem after = l.replace(item, 1);
    QCOMPARE(l.vault->pendingWrites(), qint64(0));

    // Another process reading the folder now (as after a crash) sees both changes.
    auto reader = l.f.reopen();
    // The order matters in this comparison: the replaced item keeps its place ahead of the one
    // imported later.
    QCOMPARE(reader->items(), (QList<VaultItem>{after, other}));
    QCOMPARE(BlobKeys(l.f, *reader).contents(after), content(1).toUtf8());
    reader.reset();
    l.vault->endBatch();
}

void VaultVersionsTest::faultAtEveryStepLeavesAnItemThatDecrypts_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("inBatch");
    const QList<std::pair<const char*, FileOps::Step>> steps{{"open", FileOps::Step::Open},
                                                             {"read", FileOps::Step::Read},
                                                             {"write", FileOps::Step::Write},
                                                             {"fsync", FileOps::Step::Sync},
                                                             {"close", FileOps::Step::Close},
                                                             {"rename", FileOps::Step::Rename},
                                                             {"folder fsync", FileOps::Step::SyncFolder},
                                                             {"remove", FileOps::Step::Remove}};
    // Two rows for each kind of step, one outside and one inside a batch: 16 rows for the 8 kinds.
    // The kind travels as an int, and the hook converts its own step to match.
    for (const auto& [name, step] : steps) {
        QTest::addRow("%s", name) << int(step) << false;
        QTest::addRow("%s, in a batch", name) << int(step) << true;
    }
}

// Fails the n-th file operation of the given kind during a replacement (thumbnail and pruned version
// included), for n = 1, 2, ... until a replacement no longer reaches it. Whatever the replacement reported,
// the item's record must open its blob: in memory, after a lock and reopening, and, where the replacement
// went through, in the stored index as a crash right after it would leave it.
void VaultVersionsTest::faultAtEveryStepLeavesAnItemThatDecrypts() {
    QFETCH(int, step);
    QFETCH(bool, inBatch);
    for (int occurrence = 1;; ++occurrence) {
        // Built anew for each occurrence, since a failed replacement leaves its vault in a state
        // that differs from case to case. With a limit of 1 and generation 0 already a version,
        // the next replacement must make a version of generation 1 and prune generation 0, so
        // there are removals to fail.
        Library l(1);
        VaultItem item = l.vault->importData(content(0).toUtf8(), u"doc"_qs, u"public.data"_qs);
        item = l.replace(item, 1);
        l.vault->storeThumbnail("thumbnail", item);
        const QString source = l.file(u"gen2.txt"_qs, content(2).toUtf8());
        if (inBatch)
            l.vault->beginBatch();

        int seen = 0;
        bool reached = false;
        FileOps::setFaultHook([&](FileOps::Step s, const QString&) {
            // Steps of other kinds are not counted, and exactly one step fails. For occurrence 3
            // the first two of the kind pass, the third gets EIO, and from the fourth on they pass
            // again, so any tidying after the fault can work.
            if (int(s) != step || ++seen != occurrence)
                return 0;
            reached = true;
            return EIO;
        });
        std::optional<VaultError> error;
        // An error is noted but not demanded: a replacement may go through in spite of the fault,
        // and the checks below hold for both outcomes.
        try {
            l.vault->replaceContents(item, source);
        } catch (const VaultError& e) {
            error = e;
        }
        FileOps::setFaultHook({});
        const QString row =
            u"occurrence %1: %2"_qs.arg(occurrence).arg(error ? error->plainForm() : u"ok"_qs);

        // True if the record the given vault holds for the item opens its blob, and the bytes
        // match both the record's hash and generation 1 or 2. Generation 0 would be wrong, being
        // older than what the item held before the replacement. The reason for a failed read is
        // printed with the occurrence.
        auto opens = [&](const Vault& vault) {
            const VaultItem record = [&] {
                for (const VaultItem& i : vault.items())
                    if (i.id == item.id)
                        return i;
                return VaultItem();
            }();
            QByteArray bytes;
            try {
                bytes = BlobKeys(l.f, vault).contents(record);
            } catch (const VaultError& e) {
                qWarning("%s: %s", qPrintable(row), qPrintable(e.plainForm()));
                return false;
            }
            return std::optional(ContentDigest::data(bytes)) == record.contentHash &&
                   (bytes == content(1).toUtf8() || bytes == content(2).toUtf8());
        };
        QVERIFY2(opens(*l.vault), qPrintable(row));
        if (!error) {
            auto afterCrash = l.f.reopen(); // the vault still holds its batch open: nothing more was saved
            QVERIFY2(opens(*afterCrash), qPrintable(row));
        }
        // In the batch rows no endBatch() has been called, so locking happens with the batch still
        // open and must leave a folder that opens all the same.
        l.vault->lock();
        QVERIFY2(opens(*l.f.reopen()), qPrintable(row));
        // Tested after the checks, so the last round, in which no fault struck, is verified too.
        if (!reached)
            break;
    }
}

void VaultVersionsTest::restoreNewest() {
    Library l;
    VaultItem item = l.vault->importData(content(0).toUtf8(), u"doc"_qs, u"public.data"_qs);
    for (int generation = 1; generation <= 3; ++generation)
        item = l.replace(item, generation);
    // The versions hold generations 0, 1 and 2, and the item itself holds 3.
    const VaultItemVersion a = item.versions[0], b = item.versions[1], c = item.versions[2];

    const VaultItem restored = l.vault->restoreVersion(c, item);
    // Still three, although the limit is 10: the restored version leaves the list as its contents
    // become current, and generation 3 enters it at the end under a new id. The blob list below
    // confirms that the old blob of generation 2 is gone.
    QCOMPARE(restored.versions.size(), 3);
    QCOMPARE(restored.versions[0], a);
    QCOMPARE(restored.versions[1], b);
    BlobKeys keys(l.f, *l.vault);
    QCOMPARE(keys.contents(restored), content(2).toUtf8());
    QCOMPARE(restored.contentHash, std::optional(ContentDigest::data(content(2).toUtf8())));
    QCOMPARE(restored.byteSize, qint64(content(2).size()));
    QCOMPARE(restored.versions[2].contentHash, item.contentHash);
    QCOMPARE(keys.contents(restored.versions[2]), content(3).toUtf8());
    QCOMPARE(blobNames(l.f), sorted({item.id, a.id, b.id, restored.versions[2].id}));
    QCOMPARE(l.stored(item.id), restored);
}

void VaultVersionsTest::restoreOldestAtTheLimit() {
    Library l(3);
    VaultItem item = l.vault->importData(content(0).toUtf8(), u"doc"_qs, u"public.data"_qs);
    for (int generation = 1; generation <= 3; ++generation)
        item = l.replace(item, generation);
    const VaultItemVersion oldest = item.versions[0];

    // The pruning drops the version being restored; its contents were taken before.
    const VaultItem restored = l.vault->restoreVersion(oldest, item);
    // Before the restore the versions hold generations 0, 1 and 2 and the item 3; afterwards they
    // hold 1, 2 and 3 and the item 0. Three version blobs and the item's own make the four files
    // counted at the end.
    QCOMPARE(restored.versions.size(), 3);
    QCOMPARE(restored.versions[0], item.versions[1]);
    QCOMPARE(restored.versions[1], item.versions[2]);
    BlobKeys keys(l.f, *l.vault);
    QCOMPARE(keys.contents(restored), content(0).toUtf8());
    QCOMPARE(keys.contents(restored.versions[2]), content(3).toUtf8());
    QVERIFY(!l.vault->fileStore().blobExists(oldest.id));
    QCOMPARE(blobNames(l.f).size(), 4);
}

void VaultVersionsTest::restoreForeignVersion() {
    Library l;
    VaultItem owner = l.vault->importData(content(0).toUtf8(), u"owner"_qs, u"public.data"_qs);
    owner = l.replace(owner, 1);
    VaultItem other = l.vault->importData("other", u"other"_qs, u"public.data"_qs);
    const VaultItemVersion foreign = owner.versions.first();

    // A version of another item can be restored too. Its contents are copied into this item, whose
    // previous contents become a version of its own, while the owner's record must not change. An
    // item's own version would leave the list instead.
    other = l.vault->restoreVersion(foreign, other);
    BlobKeys keys(l.f, *l.vault);
    QCOMPARE(keys.contents(other), content(0).toUtf8());
    QCOMPARE(other.versions.size(), 1);
    QCOMPARE(keys.contents(other.versions.first()), QByteArray("other"));
    // The version stays with its item, blob and all.
    QCOMPARE(l.stored(owner.id), owner);
    QCOMPARE(keys.contents(foreign), content(0).toUtf8());
}

void VaultVersionsTest::restoreErrorsChangeNothing_data() {
    QTest::addColumn<QString>("trouble");
    QTest::newRow("version blob missing") << u"missing"_qs;
    QTest::newRow("version blob damaged") << u"damaged"_qs;
    QTest::newRow("unsafe version id") << u"unsafe"_qs;
    QTest::newRow("unknown item") << u"unknown item"_qs;
}

void VaultVersionsTest::restoreErrorsChangeNothing() {
    QFETCH(QString, trouble);
    Library l;
    VaultItem item = l.vault->importData(content(0).toUtf8(), u"doc"_qs, u"public.data"_qs);
    item = l.replace(item, 1);
    VaultItemVersion version = item.versions.first();
    // Worked out now, before one of the rows below puts another id into the version.
    const QString blob = l.f.inContainer(version.id + u".vef"_qs);
    // Fits the row with the missing blob as it stands; the other rows set their own.
    VaultError expected = VaultError::itemNotFound(version.id);
    if (trouble == u"missing") {
        QFile::remove(blob);
    } else if (trouble == u"damaged") {
        QByteArray bytes = TestSupport::readFile(blob);
        // With the damage near the end of the blob, the restore has to read the version through
        // before it changes anything, or the comparison of the files would fail.
        bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 1); // only the final record is hurt
        TestSupport::writeFile(blob, bytes);
        expected = VaultError(Case::integrityCheckFailed);
    } else if (trouble == u"unsafe") {
        version.id = u"../../header"_qs;
        expected = VaultError::itemNotFound(version.id);
    } else {
        item.id = u"00000000-0000-0000-0000-000000000000"_qs;
        expected = VaultError::itemNotFound(item.id);
    }
    const auto files = snapshot(l.f);
    const QList<VaultItem> items = l.vault->items();
    QVERIFY_THROWS_VAULT(l.vault->restoreVersion(version, item), expected);
    QCOMPARE(snapshot(l.f), files);
    QCOMPARE(l.vault->items(), items);
}

void VaultVersionsTest::readingAVersion() {
    Library l;
    VaultItem item = l.vault->importData(content(0).toUtf8(), u"doc"_qs, u"public.data"_qs);
    item = l.replace(item, 1);
    item = l.replace(item, 2);
    QCOMPARE(l.vault->contents(item.versions[0]), content(0).toUtf8());
    QCOMPARE(l.vault->contents(item.versions[1]), content(1).toUtf8());

    VaultItemVersion wrongSalt = item.versions[0];
    // The right blob with the salt of a neighbouring version: it must be refused as damaged, never
    // returned as wrong bytes.
    wrongSalt.fileSalt = item.versions[1].fileSalt;
    QVERIFY_THROWS_VAULT(l.vault->contents(wrongSalt), VaultError(Case::integrityCheckFailed));
    VaultItemVersion unsafe = item.versions[0];
    unsafe.id = u"../index"_qs;
    QVERIFY_THROWS_VAULT(l.vault->contents(unsafe), VaultError::itemNotFound(u"../index"_qs));
    // The record still lists the version, so the error can only come from the missing file; it
    // carries the version's id, not the item's.
    QFile::remove(l.f.inContainer(item.versions[1].id + u".vef"_qs));
    QVERIFY_THROWS_VAULT(l.vault->contents(item.versions[1]), VaultError::itemNotFound(item.versions[1].id));
}

void VaultVersionsTest::discardVersions() {
    Library l;
    VaultItem item = l.vault->importData(content(0).toUtf8(), u"doc"_qs, u"public.data"_qs);
    for (int generation = 1; generation <= 3; ++generation)
        item = l.replace(item, generation);
    // Discarding must leave modifiedAt as it was. Without this step of the clock a new time could
    // equal the old one and go unnoticed.
    l.f.advance(100);
    l.vault->discardVersions(item);
    VaultItem expected = item;
    expected.versions.clear();
    QCOMPARE(l.stored(item.id), expected); // modifiedAt included
    QCOMPARE(blobNames(l.f), QStringList{item.id});

    // An empty history only saves the index.
    const QByteArray storedIndex = TestSupport::readFile(l.f.inContainer(u"index.vef"_qs));
    // The item passed still lists three versions, but the stored record has none left, and that
    // record counts. It does not change, so the differing bytes of the index file are what shows
    // that a save took place.
    l.vault->discardVersions(item);
    QVERIFY(TestSupport::readFile(l.f.inContainer(u"index.vef"_qs)) != storedIndex);
    QCOMPARE(l.stored(item.id), expected);

    // A version blob that will not go is reported after the record without its versions was stored: what
    // stays behind is a blob no record names, never a listed version whose blob is gone.
    item = l.replace(expected, 4);
    // Refuses every removal, whatever the file, while all other steps pass, so the index can still
    // be saved.
    FileOps::setFaultHook(
        [](FileOps::Step step, const QString&) { return step == FileOps::Step::Remove ? EACCES : 0; });
    const auto error = TestSupport::vaultErrorFrom([&] { l.vault->discardVersions(item); });
    FileOps::setFaultHook({});
    QVERIFY(error && error->kind() == Case::storageFailure);
    expected = item;
    expected.versions.clear();
    QCOMPARE(l.stored(item.id), expected);
    // The blob that could not be removed belongs to generation 3, the only version made since the
    // history was emptied.
    QCOMPARE(l.vault->checkIntegrity(false).orphanedBlobs, QStringList{item.versions.first().id});

    QVERIFY_THROWS_VAULT(l.vault->discardVersions(VaultItem()), VaultError::itemNotFound(QString()));
}

void VaultVersionsTest::aKillAtAnyStepLeavesEveryContentReadable_data() {
    QTest::addColumn<QString>("operation");
    for (const char* name : {"replaceContents", "restoreVersion", "discardVersions"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Between the new blob's rename and the index save the stored record still names the old salt; unlock must
// find such a replacement and finish it. Every moment between two durable steps is tried.
void VaultVersionsTest::aKillAtAnyStepLeavesEveryContentReadable() {
    QFETCH(QString, operation);
    // With a limit of 2 the versions hold generations 0 and 1. Replacing the contents therefore
    // has to add generation 2 and drop 0, so the copies also cover the moments around the pruning.
    Library l(2);
    VaultItem item = l.vault->importData(content(0).toUtf8(), u"doc"_qs, u"public.data"_qs);
    item = l.replace(item, 1);
    item = l.replace(item, 2); // at the limit: the next replacement prunes
    l.vault->storeThumbnail("thumbnail", item);
    const QString source = l.file(u"gen3.txt"_qs, content(3).toUtf8());
    const QSet<QByteArray> contents{content(0).toUtf8(), content(1).toUtf8(), content(2).toUtf8(),
                                    content(3).toUtf8()};

    QStringList images;
    FileOps::setFaultHook([&](FileOps::Step step, const QString&) {
        // The hook runs before its step, so each copy shows the folder as a kill just ahead of
        // that step would leave it. Renames and removals are the points where a file name starts
        // to mean something else or vanishes.
        if (step == FileOps::Step::Rename || step == FileOps::Step::SyncFolder ||
            step == FileOps::Step::Remove) {
            // Numbered by the copies made so far: killed-0, killed-1 and so on. The number is
            // taken before the list grows.
            images.append(l.f.scratch.filePath(u"killed-"_qs + QString::number(images.size())));
            TestSupport::copyFolder(l.f.root(), images.last());
        }
        return 0;
    });
    if (operation == u"replaceContents")
        l.vault->replaceContents(item, source);
    else if (operation == u"restoreVersion")
        l.vault->restoreVersion(item.versions.first(), item);
    else
        l.vault->discardVersions(item);
    FileOps::setFaultHook({});
    // Guards the loop below, which would pass without checking anything if no copy had been made.
    QVERIFY(images.size() >= 3);

    for (const QString& image : images) {
        auto killed = Vault::open(image, l.f.custodian, l.f.environment);
        // Unlocking is where an interrupted replacement gets settled, so everything below looks at
        // the vault after that repair.
        killed->unlock(l.f.passphrase, std::nullopt, u"Unlock your vault"_qs);
        const QList<VaultItem> items = killed->items();
        QCOMPARE(items.size(), 1);
        const VaultItem& stored = items.first();
        const QByteArray now = killed->contents(stored);
        QVERIFY2(contents.contains(now), qPrintable(image));
        QCOMPARE(ContentDigest::data(now), stored.contentHash.value());
        for (const VaultItemVersion& version : stored.versions)
            QCOMPARE(ContentDigest::data(killed->contents(version)), version.contentHash.value());
        QVERIFY(stored.versions.size() <= 2);
        // Blobs that no record names are not checked: a kill between the index save and the
        // removal of a pruned blob may leave one behind. A listed blob that is missing or cannot
        // be read is never acceptable.
        const Vault::IntegrityReport report = killed->checkIntegrity(true);
        QVERIFY(report.missingBlobs.isEmpty());
        QVERIFY(report.unreadable.isEmpty());
        QVERIFY(!QFile::exists(image + u"/blobs.noindex/replacement.pending"_qs));
    }
}

void VaultVersionsTest::aLeftoverReplacementFileAboutAStoredSaltIsRemoved() {
    Library l;
    VaultItem item = l.vault->importData(content(0).toUtf8(), u"doc"_qs, u"public.data"_qs);
    const QString pending = l.f.inContainer(u"replacement.pending"_qs);
    // Kept as it was just before the replacement removed it: the index already describes the new salt.
    QByteArray kept;
    // The hook sees the file just before it is removed, the last moment at which its bytes can be
    // taken. The check that they are not empty then proves that the replacement did write and
    // remove such a file.
    FileOps::setFaultHook([&](FileOps::Step step, const QString& path) {
        if (step == FileOps::Step::Remove && path == pending)
            kept = TestSupport::readFile(pending);
        return 0;
    });
    item = l.replace(item, 1);
    FileOps::setFaultHook({});
    QVERIFY(!kept.isEmpty());
    TestSupport::writeFile(pending, kept);
    auto reopened = l.f.reopen();
    QVERIFY(!QFile::exists(pending));
    QCOMPARE(reopened->items(), QList<VaultItem>{item}); // nothing to finish
    QCOMPARE(reopened->contents(item), content(1).toUtf8());

    // One that cannot be read is dropped, and the vault opens as stored.
    TestSupport::writeFile(pending, "not sealed");
    QCOMPARE(l.f.reopen()->items(), QList<VaultItem>{item});
    QVERIFY(!QFile::exists(pending));
}

void VaultVersionsTest::aCutReplacementIsUndoneOnlyOnProof_data() {
    QTest::addColumn<bool>("afterRename"); // the kill came after the new blob's rename
    QTest::addColumn<bool>("readFails");   // reading the item's blob fails at the first unlock
    QTest::newRow("before the rename") << false << false;
    QTest::newRow("before the rename, unreadable at unlock") << false << true;
    QTest::newRow("after the rename") << true << false;
    QTest::newRow("after the rename, unreadable at unlock") << true << true;
}

// Unlock undoes a replacement that a kill cut short only when the item's blob still opens under the salt the
// index names: the kill came before the rename. A blob it cannot read says nothing either way, and dropping
// the journal then would lose the new contents' salt, and the version blob the old contents.
void VaultVersionsTest::aCutReplacementIsUndoneOnlyOnProof() {
    QFETCH(bool, afterRename);
    QFETCH(bool, readFails);
    Library l;
    const VaultItem item = l.vault->importData(content(0).toUtf8(), u"doc"_qs, u"public.data"_qs);
    const QString source = l.file(u"gen1.txt"_qs, content(1).toUtf8());
    const QString image = l.f.scratch.filePath(u"killed"_qs);
    // The moment of the kill is chosen by the file about to be renamed into place. At the item's
    // blob, the old blob is still there; at the index, the new blob is in place but the stored
    // record still names the old salt.
    const QString cut =
        afterRename ? l.f.inContainer(u"index.vef"_qs) : l.f.inContainer(item.id + u".vef"_qs);
    FileOps::setFaultHook([&](FileOps::Step step, const QString& path) {
        // Only the first such rename is copied, so a later save of the same file cannot overwrite
        // the copy.
        if (step == FileOps::Step::Rename && path == cut && !QFileInfo::exists(image))
            TestSupport::copyFolder(l.f.root(), image);
        return 0;
    });
    const VaultItem replaced = l.vault->replaceContents(item, source);
    FileOps::setFaultHook({});
    QVERIFY(QFileInfo::exists(image));
    const QString journal = image + u"/blobs.noindex/replacement.pending"_qs;
    const QString versionBlob = image + u"/blobs.noindex/"_qs + replaced.versions.first().id + u".vef"_qs;
    // Both files exist at either moment: the journal and the version blob are written before the
    // new blob takes the item's name. Unlock depends on this order, since afterwards they alone
    // hold the new salt and the old contents.
    QVERIFY(QFile::exists(journal));
    QVERIFY(QFile::exists(versionBlob));

    const QString blob = image + u"/blobs.noindex/"_qs + item.id + u".vef"_qs;
    if (readFails) {
        // Fails reads of the item's blob in the copy only, so the index and the journal can still
        // be read.
        FileOps::setFaultHook([&](FileOps::Step step, const QString& path) {
            return step == FileOps::Step::Read && path == blob ? EIO : 0;
        });
    }
    auto killed = Vault::open(image, l.f.custodian, l.f.environment);
    killed->unlock(l.f.passphrase, std::nullopt, u"Unlock your vault"_qs);
    FileOps::setFaultHook({});
    if (readFails) {
        // The unlock itself succeeds, but nothing is decided: the journal and the version blob
        // stay, and the record keeps the old salt. The second unlock, with the hook gone, can read
        // the blob and settle the matter.
        QVERIFY(QFile::exists(journal));
        QVERIFY(QFile::exists(versionBlob));
        QCOMPARE(killed->items().first().fileSalt, item.fileSalt);
        killed->lock();
        killed = Vault::open(image, l.f.custodian, l.f.environment);
        killed->unlock(l.f.passphrase, std::nullopt, u"Unlock your vault"_qs);
    }
    QVERIFY(!QFile::exists(journal));
    const VaultItem stored = killed->items().first();
    // If the new blob was in place, unlock finishes the replacement and the old contents become a
    // version. If not, the item is exactly what it was, and the version blob, which no record will
    // ever name, is removed.
    if (afterRename) {
        QCOMPARE(killed->contents(stored), content(1).toUtf8());
        QCOMPARE(stored.versions.size(), 1);
        QCOMPARE(killed->contents(stored.versions.first()), content(0).toUtf8());
    } else {
        QCOMPARE(stored, item);
        QCOMPARE(killed->contents(stored), content(0).toUtf8());
        QVERIFY(!QFile::exists(versionBlob));
    }
    QVERIFY(killed->checkIntegrity(true).isClean());
}

void VaultVersionsTest::lockedVault() {
    Library l;
    VaultItem item = l.vault->importData(content(0).toUtf8(), u"doc"_qs, u"public.data"_qs);
    // The version and the source file are made ready before the lock, so each of the four calls
    // would have valid arguments and the lock is the only thing that can stop it.
    item = l.replace(item, 1);
    const QString file = l.file(u"x"_qs, "x");
    l.vault->lock();
    QVERIFY_THROWS_VAULT(l.vault->replaceContents(item, file), VaultError(Case::vaultLocked));
    QVERIFY_THROWS_VAULT(l.vault->restoreVersion(item.versions.first(), item), VaultError(Case::vaultLocked));
    QVERIFY_THROWS_VAULT(l.vault->discardVersions(item), VaultError(Case::vaultLocked));
    QVERIFY_THROWS_VAULT(l.vault->contents(item.versions.first()), VaultError(Case::vaultLocked));
}

// Runs the tests with a core application, without a display. The moc file must be included after
// it because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(VaultVersionsTest)
#include "tst_vaultversions.moc"
