/*
 * Puts a vault on disk into a known state and compares what the integrity check and the repair
 * report about it, mostly as whole reports. Damage is done from outside the library: files beside
 * the index are written, removed or altered, and the index itself is rewritten through
 * storedIndex. For that the vault object is closed first and opened again after, so that the new
 * object loads the edited index. A check yields a report; the repair takes it with three switches,
 * for removing orphaned blobs, dropping items whose blob is missing and rehoming unreachable
 * folders, and returns a report of what is left.
 */
#include "Crypto/RandomBytes.h"
#include "Platform/Uuid.h"
#include "VaultTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

using Case = VaultError::Case;
using Report = Vault::IntegrityReport;

namespace {

const QString textType = u"public.plain-text"_qs;

// The name's hash goes into the pattern along with the size, so that files of one size made under
// different names do not as a rule hold the same bytes.
VaultItem addFile(Vault& vault, const QString& name, qsizetype size = 100) {
    return vault.importData(TestSupport::pattern(size, quint32(qHash(name))), name, textType);
}

// The index as it lies on disk, opened with keys derived from the stored header by a key manager of the
// test's own; `edit` may change it, and it is then sealed and stored again. This stands for a vault that an
// older build, a crash or a damaged disk left in a state the library's operations never produce. The vault
// object of the fixture must be closed meanwhile.
VaultIndex storedIndex(const VaultFixture& f, const std::function<void(VaultIndex&)>& edit = {}) {
    VaultKeyManager keys(f.custodian, f.environment.clock);
    keys.unlock(VaultHeader::fromSerialized(TestSupport::readFile(f.inRoot(u"header.json"_qs))), f.passphrase,
                std::nullopt, u"Unlock your vault"_qs, std::nullopt);
    const SymmetricKey key = keys.indexKey();
    const QString path = f.inContainer(u"index.vef"_qs);
    VaultIndex index = VaultIndex::open(TestSupport::readFile(path), key);
    // Without an edit the file is only read. That matters where a test looks at what a repair has
    // saved: the look must not write the index again.
    if (edit) {
        edit(index);
        // Sealed with the key it was opened with, which the vault derives again at its next
        // unlock; under another key the reopened vault could not load the index.
        TestSupport::writeFile(path, index.sealed(key));
    }
    return index;
}

// Builds a folder record without asking a vault, so a test can give it a parent that exists
// nowhere or that lies below it. The two dates differ by a second (created 100 gives modified
// 101), so a comparison notices if one is overwritten with the other.
VaultFolder folder(const QString& name, const std::optional<QString>& parentID, double created) {
    VaultFolder made;
    made.id = Uuid::make();
    made.name = name;
    made.parentID = parentID;
    made.createdAt = Timestamp::fromReferenceSeconds(created);
    made.modifiedAt = Timestamp::fromReferenceSeconds(created + 1);
    return made;
}

// Damages a file in place and keeps its length. A negative offset counts from the end: in a file
// of 300 bytes, -1 is byte 299 and -200 is byte 100. The offset must fall inside the file.
void flipByte(const QString& path, qint64 offset) {
    QByteArray bytes = TestSupport::readFile(path);
    if (offset < 0)
        offset += bytes.size();
    // XOR with a mask that is not zero changes the byte whatever its value was, so the damage can
    // never turn out to be no damage.
    bytes[offset] = char(bytes[offset] ^ 0x20);
    TestSupport::writeFile(path, bytes);
}

// Takes the list by value, so the caller's stays as it was. It is used for orphans, whose order in
// the report the tests leave open.
QStringList sorted(QStringList names) {
    names.sort();
    return names;
}

// A clean report of a vault holding `items` items.
Report cleanReport(std::int64_t items) {
    // The other fields keep their defaults, so comparing a report with this one also demands that
    // nothing is missing, unreadable, orphaned or unreachable.
    Report report;
    report.checkedItems = items;
    return report;
}

// QFileInfo gives 0 for a file that does not exist, so a lost blob shows up as a wrong size.
qint64 fileSize(const QString& path) {
    return QFileInfo(path).size();
}

} // namespace

// Each test makes a fixture of its own, so none depends on what another left behind. A slot ending
// in _data fills the rows for the test whose name it extends.
class VaultIntegrityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newVaultIsClean_data();
    void newVaultIsClean();
    void missingAndUnreadableContents_data();
    void missingAndUnreadableContents();
    void strayFilesAreOrphansWithTheirSizes();
    void thumbnailsAndVersionsAreAccountedFor();
    void unreachableFoldersAreRehomed();
    void foldersLeftByAnEmptiedTrashAreRehomed();
    void dropBrokenRemovesItemsWithoutContents();
    void repairAlwaysSavesByTheSaveRule();
    void repairSparesWhatTheIndexNowAccountsFor();
    void lockedVault();
};

// Both depths must give the same answer here: without items there are no contents for the deep
// check to decrypt.
void VaultIntegrityTest::newVaultIsClean_data() {
    QTest::addColumn<bool>("deep");
    QTest::newRow("quick") << false;
    QTest::newRow("deep") << true;
}

void VaultIntegrityTest::newVaultIsClean() {
    QFETCH(bool, deep);
    VaultFixture f;
    auto vault = f.create();
    vault->saveIndex(); // a previous generation beside the index
    // Text for an id that no item has is enough to bring the search file into being, and the vault
    // still counts no items.
    vault->indexText(Uuid::make(), u"some words"_qs);
    // If one of these files were not there, a clean report would say nothing about whether the
    // check knows it as the vault's own.
    for (const QString& name :
         {u"index.vef"_qs, u"index.bak.vef"_qs, u"search.vef"_qs, u".metadata_never_index"_qs})
        QVERIFY2(QFile::exists(f.inContainer(name)), qPrintable(name));
    // Nothing but a file named "<name>.vef" can be a blob.
    for (const QString& name : {u"A.vef.tmp"_qs, u".B.vef.tmp-x1"_qs, u"C.VEF"_qs, u"vef"_qs, u"D.vefx"_qs})
        TestSupport::writeFile(f.inContainer(name), "left over");
    // A folder with the name of a blob. Going by the name alone would report it as an orphan.
    QVERIFY(QDir(f.container()).mkdir(u"E.vef"_qs));

    const Report report = vault->checkIntegrity(deep);
    // Comparing the whole report pins the item count and the orphaned bytes too, not just the
    // verdict of isClean.
    QCOMPARE(report, Report{});
    QVERIFY(report.isClean());
}

// Each row spoils a different part of the blob. A deep check that read just the header, or stopped
// after the first chunk, would pass some rows and fail the later ones.
void VaultIntegrityTest::missingAndUnreadableContents_data() {
    QTest::addColumn<qint64>("offset"); // of the byte changed in the blob; negative counts from the end
    QTest::newRow("magic") << qint64(0);
    QTest::newRow("record length") << qint64(EncryptedFileStore::headerLength + 2);
    QTest::newRow("first chunk") << qint64(EncryptedFileStore::headerLength + 40);
    // The damaged file is two full chunks and 12345 bytes long, so a spot 200 bytes before the end
    // is still within its last chunk.
    QTest::newRow("last chunk") << qint64(-200);
    QTest::newRow("final record's tag") << qint64(-1);
}

// Separates the two depths: the quick check asks whether an item's blob is there, and the deep one
// also decrypts it. The same vault is checked with one blob damaged, then with another one removed
// as well.
void VaultIntegrityTest::missingAndUnreadableContents() {
    QFETCH(qint64, offset);
    VaultFixture f;
    auto vault = f.create();
    const VaultItem kept = addFile(*vault, u"kept.txt"_qs);
    const VaultItem gone = addFile(*vault, u"gone.txt"_qs);
    // Several chunks, so that the damage can sit past the first one.
    const VaultItem damaged =
        addFile(*vault, u"damaged.bin"_qs, 2 * EncryptedFileStore::defaultChunkSize + 12345);
    const VaultItem trashed = addFile(*vault, u"trashed.txt"_qs);
    vault->trashItems({trashed});

    flipByte(f.inContainer(damaged.id + u".vef"_qs), offset);
    // The damaged blob still has its name and its length, so the quick check finds nothing to
    // report.
    Report quick = vault->checkIntegrity(false);
    QVERIFY(quick.isClean());
    // Four items were added and one of them is in the trash: trashed items are counted and checked
    // like the others.
    QCOMPARE(quick.checkedItems, 4);
    Report deep = vault->checkIntegrity(true);
    QCOMPARE(deep.unreadable, QStringList{damaged.id});
    QVERIFY(deep.missingBlobs.isEmpty());
    QVERIFY(!deep.isClean());

    // A missing blob is missing in both checks, and never also unreadable.
    QVERIFY(QFile::remove(f.inContainer(gone.id + u".vef"_qs)));
    quick = vault->checkIntegrity(false);
    QCOMPARE(quick.missingBlobs, QStringList{gone.id});
    QVERIFY(quick.unreadable.isEmpty());
    deep = vault->checkIntegrity(true);
    // Fields not set here stay empty, so the comparison also shows that the removed and the
    // damaged blob produce no orphans.
    Report expected;
    expected.missingBlobs = {gone.id};
    expected.unreadable = {damaged.id};
    expected.checkedItems = 4;
    QCOMPARE(deep, expected);
}

// Covers two kinds of orphan: a genuine blob whose record has gone from the index, and files of
// arbitrary bytes that merely carry the blob suffix.
void VaultIntegrityTest::strayFilesAreOrphansWithTheirSizes() {
    VaultFixture f;
    auto vault = f.create();
    const VaultItem kept = addFile(*vault, u"kept.txt"_qs, 5000);
    const VaultItem forgotten = addFile(*vault, u"forgotten.txt"_qs, 7000);
    vault.reset();
    // Removes just the record and leaves the blob lying there, which is what makes it an orphan.
    storedIndex(f, [&](VaultIndex& index) { index.removeItemWithID(forgotten.id); });
    TestSupport::writeFile(f.inContainer(u"stray.vef"_qs), TestSupport::pattern(1234));
    TestSupport::writeFile(f.inContainer(u".hidden.vef"_qs), TestSupport::pattern(10));
    const qint64 forgottenSize = fileSize(f.inContainer(forgotten.id + u".vef"_qs));
    // An orphan counts with its size on disk, that of the whole blob, and not with the 7000 bytes
    // of contents sealed in it.
    QCOMPARE(forgottenSize, EncryptedFileStore::blobSize(7000));

    vault = f.reopen();
    const Report report = vault->checkIntegrity(true);
    // Orphans are listed without the suffix, so ".hidden.vef" becomes ".hidden". Being hidden does
    // not exempt a file.
    QCOMPARE(sorted(report.orphanedBlobs), sorted({forgotten.id, u"stray"_qs, u".hidden"_qs}));
    QCOMPARE(report.orphanedBytes, forgottenSize + 1234 + 10);
    QCOMPARE(report.checkedItems, 1);
    QVERIFY(report.missingBlobs.isEmpty() && report.unreadable.isEmpty());

    // With the first switch alone the repair deletes the orphans. The report it returns describes
    // the vault afterwards, hence no orphaned bytes.
    const Report repaired = vault->repair(report, true, false, false);
    QVERIFY(repaired.isClean());
    QCOMPARE(repaired.orphanedBytes, 0);
    for (const QString& name : {forgotten.id + u".vef"_qs, u"stray.vef"_qs, u".hidden.vef"_qs})
        QVERIFY2(!QFile::exists(f.inContainer(name)), qPrintable(name));
    QVERIFY(vault->checkIntegrity(true).isClean()); // the item that stays still decrypts
}

// The same two files are judged twice: as orphans while no record names them, and as accounted for
// once the item in the index does.
void VaultIntegrityTest::thumbnailsAndVersionsAreAccountedFor() {
    VaultFixture f;
    auto vault = f.create();
    const VaultItem item = addFile(*vault, u"a.txt"_qs);
    const QString versionId = Uuid::make();
    const QString thumbnailFile = f.inContainer(u"thumb-"_qs + item.id + u".vef"_qs);
    const QString versionFile = f.inContainer(versionId + u".vef"_qs);
    TestSupport::writeFile(thumbnailFile, TestSupport::pattern(100));
    TestSupport::writeFile(versionFile, TestSupport::pattern(200));

    Report report = vault->checkIntegrity(false);
    QCOMPARE(sorted(report.orphanedBlobs), sorted({u"thumb-"_qs + item.id, versionId}));
    // The thumbnail's 100 bytes and the version's 200.
    QCOMPARE(report.orphanedBytes, 300);

    vault.reset();
    storedIndex(f, [&](VaultIndex& index) {
        // Edits a copy, which upsertItem then puts in place of the record with the same id. The
        // item must be in the index, for the result of the lookup is dereferenced at once.
        VaultItem stored = *index.itemWithID(item.id);
        stored.hasThumbnail = true;
        VaultItemVersion version;
        // The version's id is the name of its file without the suffix; this is what ties the stray
        // file to the item.
        version.id = versionId;
        version.fileSalt = RandomBytes::generate(16);
        version.byteSize = 150;
        version.supersededAt = f.now();
        stored.versions.append(version);
        index.upsertItem(stored);
    });
    vault = f.reopen();
    // Neither is ever decrypted: their bytes here are not even blobs.
    QCOMPARE(vault->checkIntegrity(true), cleanReport(1));

    // Only the item's own contents are required to be there.
    QVERIFY(QFile::remove(thumbnailFile));
    QVERIFY(QFile::remove(versionFile));
    QCOMPARE(vault->checkIntegrity(true), cleanReport(1));
}

// Folders are unreachable when following their parents does not lead to the root, be it because a
// parent does not exist or because the chain runs in a circle. The repair clears their parent and
// leaves the rest of the record alone.
void VaultIntegrityTest::unreachableFoldersAreRehomed() {
    VaultFixture f;
    // Creates the vault and closes it at once: what is wanted is its files, for storedIndex to
    // edit.
    f.create().reset();
    const VaultFolder top = folder(u"Top"_qs, std::nullopt, 100);
    const VaultFolder child = folder(u"Child"_qs, top.id, 110);
    const VaultFolder dangling = folder(u"Dangling"_qs, Uuid::make(), 120);
    // Its own parent exists, and the chain breaks one step further up. Looking at the direct
    // parent alone would miss this folder.
    const VaultFolder danglingChild = folder(u"Below dangling"_qs, dangling.id, 130);
    // The id of B is known only once B is made, so A starts at the root and is given its parent
    // afterwards. The result is a circle, A to B to A, in which a walk without a stop would never
    // end.
    VaultFolder cycleA = folder(u"Cycle A"_qs, std::nullopt, 140);
    const VaultFolder cycleB = folder(u"Cycle B"_qs, cycleA.id, 150);
    cycleA.parentID = cycleB.id;
    VaultFolder ownParent = folder(u"Own parent"_qs, std::nullopt, 160);
    ownParent.parentID = ownParent.id;
    ownParent.deletedAt = f.now(); // the trash is checked too
    const QList<VaultFolder> folders{top, child, dangling, danglingChild, cycleA, cycleB, ownParent};
    storedIndex(f, [&](VaultIndex& index) { index.folders = folders; });

    auto vault = f.reopen();
    const Report report = vault->checkIntegrity(false);
    // The list follows the order of the folders in the index, so it is compared unsorted.
    QCOMPARE(report.unreachableFolders,
             (QStringList{dangling.id, danglingChild.id, cycleA.id, cycleB.id, ownParent.id}));
    QStringList byTheIndex; // the index's own answer, folder by folder
    const VaultIndex index = storedIndex(f);
    for (const VaultFolder& each : index.folders)
        if (!index.isReachableFromRoot(each.id))
            byTheIndex.append(each.id);
    QCOMPARE(report.unreachableFolders, byTheIndex);
    QVERIFY(!report.isClean());

    QCOMPARE(vault->repair(report, false, false, true), Report{});
    vault.reset();
    const QList<VaultFolder> stored = storedIndex(f).folders; // saved by the repair
    QCOMPARE(stored.size(), folders.size());
    // Comparing position by position also shows that the repair keeps the folders in their order.
    for (qsizetype i = 0; i < folders.size(); ++i) {
        VaultFolder expected = folders[i];
        // Each listed folder loses its own parent, so "Below dangling" ends up at the root beside
        // "Dangling", no longer inside it.
        if (report.unreachableFolders.contains(expected.id))
            expected.parentID.reset(); // name, dates and trash state as they were
        QCOMPARE(stored[i], expected);
    }
    QCOMPARE(f.reopen()->checkIntegrity(true), Report{});
}

// Reaches unreachable folders through the vault's own operations, without editing the index.
void VaultIntegrityTest::foldersLeftByAnEmptiedTrashAreRehomed() {
    VaultFixture f;
    auto vault = f.create();
    const VaultFolder removed = vault->createFolder(u"Removed"_qs);
    const VaultFolder survivor = vault->createFolder(u"Survivor"_qs);
    const VaultFolder below = vault->createFolder(u"Below"_qs, survivor.id);
    const VaultItem item = addFile(*vault, u"kept.txt"_qs);
    vault->moveItems({item}, below.id);
    vault->trashFolder(removed);
    vault->moveFolder(survivor, removed.id); // a live folder inside a trashed one
    // Takes away the record of the trashed folder but not the live one inside it, whose parent id
    // now names a folder that is gone. "Below" is cut off along with it.
    vault->emptyTrash();

    const Report report = vault->checkIntegrity(true);
    QCOMPARE(report.unreachableFolders, (QStringList{survivor.id, below.id}));
    QCOMPARE(report.checkedItems, 1);
    QCOMPARE(vault->repair(report, true, true, true), cleanReport(1));
    for (const VaultFolder& folder : vault->folders())
        QVERIFY(!folder.parentID);
    QCOMPARE(vault->items().first().folderID, std::optional(below.id)); // items keep their folder
    vault.reset();
    QCOMPARE(f.reopen()->checkIntegrity(true), cleanReport(1));
}

// Dropping concerns items without a blob. An item whose blob is there but cannot be decrypted
// keeps its record, and an id that leads out of the container must not get a file there deleted.
void VaultIntegrityTest::dropBrokenRemovesItemsWithoutContents() {
    VaultFixture f;
    auto vault = f.create();
    const VaultItem kept = addFile(*vault, u"kept.txt"_qs);
    const VaultItem lost = addFile(*vault, u"lost.txt"_qs);
    const VaultItem damaged = addFile(*vault, u"damaged.txt"_qs);
    vault.reset();
    const QString versionId = Uuid::make();
    const QString escapeId = u"../escape"_qs;
    storedIndex(f, [&](VaultIndex& index) {
        VaultItem withExtras = *index.itemWithID(lost.id);
        withExtras.hasThumbnail = true;
        VaultItemVersion version;
        version.id = versionId;
        version.fileSalt = RandomBytes::generate(16);
        version.supersededAt = f.now();
        withExtras.versions.append(version);
        index.upsertItem(withExtras);
        // A copy of a healthy record in which the id alone is wrong. Joined to the container's
        // path, "../escape" and the suffix would give escape.vef in the vault's root, one level
        // up.
        VaultItem hostile = kept;
        hostile.id = escapeId; // names a file outside the container
        index.items.append(hostile);
    });
    const QString thumbnailFile = f.inContainer(u"thumb-"_qs + lost.id + u".vef"_qs);
    const QString versionFile = f.inContainer(versionId + u".vef"_qs);
    const QString outside = f.inRoot(u"escape.vef"_qs);
    TestSupport::writeFile(thumbnailFile, TestSupport::pattern(64));
    TestSupport::writeFile(versionFile, TestSupport::pattern(321));
    TestSupport::writeFile(outside, TestSupport::pattern(10));
    QVERIFY(QFile::remove(f.inContainer(lost.id + u".vef"_qs)));
    flipByte(f.inContainer(damaged.id + u".vef"_qs), -5);

    vault = f.reopen();
    const Report deep = vault->checkIntegrity(true);
    // The second id counts as missing although escape.vef exists: a file outside the container is
    // not accepted as an item's contents.
    QCOMPARE(deep.missingBlobs, (QStringList{lost.id, escapeId}));
    QCOMPARE(deep.unreadable, QStringList{damaged.id});
    QCOMPARE(deep.checkedItems, 4);

    const Report afterDrop = vault->repair(deep, false, true, false);
    Report expected;
    expected.orphanedBlobs = {versionId}; // the dropped item's earlier version stays until removed
    expected.orphanedBytes = 321;
    expected.checkedItems = 2; // the unreadable item is never dropped; the report is a quick one
    QCOMPARE(afterDrop, expected);
    // The thumbnail goes together with its item, unlike the earlier version, which turns up as an
    // orphan in the report above.
    QVERIFY(!QFile::exists(thumbnailFile));
    QVERIFY(QFile::exists(outside));
    QCOMPARE(TestSupport::readFile(outside), TestSupport::pattern(10));

    // The report of the first repair feeds the second, which is how the version's file gets
    // removed: dropping and removing orphans take two passes here.
    QCOMPARE(vault->repair(afterDrop, true, false, false), cleanReport(2));
    QVERIFY(!QFile::exists(versionFile));
    QVERIFY(QFile::exists(outside));
    vault.reset();
    QStringList ids;
    for (const VaultItem& item : storedIndex(f).items)
        ids.append(item.id);
    // The two records with a blob remain, the damaged one among them, and in their old order.
    QCOMPARE(ids, (QStringList{kept.id, damaged.id}));
}

void VaultIntegrityTest::repairAlwaysSavesByTheSaveRule() {
    VaultFixture f;
    auto vault = f.create();
    addFile(*vault, u"a.txt"_qs);
    const QString indexFile = f.inContainer(u"index.vef"_qs);
    const Report clean = vault->checkIntegrity(false);

    // Sealing the same index again gives other bytes, so a changed file proves a save even though
    // the contents are the same.
    QByteArray before = TestSupport::readFile(indexFile);
    QCOMPARE(vault->repair(clean, false, false, false), clean);
    QVERIFY(TestSupport::readFile(indexFile) != before); // sealed afresh

    // Within a batch the repair's save is held back: it counts as one pending write, and the file
    // changes when the batch ends.
    vault->beginBatch();
    before = TestSupport::readFile(indexFile);
    QCOMPARE(vault->repair(clean, true, true, true), clean);
    QCOMPARE(vault->pendingWrites(), 1);
    QCOMPARE(TestSupport::readFile(indexFile), before);
    vault->endBatch();
    QVERIFY(TestSupport::readFile(indexFile) != before);
}

void VaultIntegrityTest::repairSparesWhatTheIndexNowAccountsFor() {
    VaultFixture f;
    auto vault = f.create();
    const VaultItem item = addFile(*vault, u"a.txt"_qs);
    const QByteArray header = TestSupport::readFile(f.inRoot(u"header.json"_qs));
    // A report older than the vault's state, or not this vault's: every name in it now has its record.
    Report stale;
    stale.missingBlobs = {item.id};
    // With the suffix added, these names would lead to the item's blob, the index itself and
    // header.vef in the vault's root. The last is written below, so that there is a file to lose.
    stale.orphanedBlobs = {item.id, u"index"_qs, u"../header"_qs};
    TestSupport::writeFile(f.inRoot(u"header.vef"_qs), "bait");

    // All three switches are on, and still nothing is deleted or dropped: the repair compares the
    // report's names with the vault as it is now.
    QCOMPARE(vault->repair(stale, true, true, true), cleanReport(1));
    QVERIFY(QFile::exists(f.inContainer(item.id + u".vef"_qs)));
    QVERIFY(QFile::exists(f.inContainer(u"index.vef"_qs)));
    QVERIFY(QFile::exists(f.inRoot(u"header.vef"_qs)));
    QCOMPARE(TestSupport::readFile(f.inRoot(u"header.json"_qs)), header);
    QCOMPARE(vault->itemCount(), 1);
    QCOMPARE(vault->checkIntegrity(true), cleanReport(1));
}

void VaultIntegrityTest::lockedVault() {
    VaultFixture f;
    auto vault = f.create();
    addFile(*vault, u"a.txt"_qs);
    // Taken while the vault is still open, so that the repair below gets a proper report and can
    // fail only because of the lock.
    const Report report = vault->checkIntegrity(false);
    vault->lock();
    QVERIFY_THROWS_VAULT(vault->checkIntegrity(false), VaultError(Case::vaultLocked));
    QVERIFY_THROWS_VAULT(vault->checkIntegrity(true), VaultError(Case::vaultLocked));
    QVERIFY_THROWS_VAULT(vault->repair(report, true, true, true), VaultError(Case::vaultLocked));
    // An object that has not been unlocked yet refuses just as one that was locked again.
    auto opened = f.open();
    QVERIFY_THROWS_VAULT(opened->checkIntegrity(false), VaultError(Case::vaultLocked));
}

// No window system is needed. The include after it is there because a class with Q_OBJECT is
// defined in this source file, so its generated code has to be compiled here.
QTEST_GUILESS_MAIN(VaultIntegrityTest)
#include "tst_vaultintegrity.moc"
