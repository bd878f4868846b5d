/*
 * Checks how items leave a vault in decrypted form: as single exports, as temporary preview copies
 * and as whole folder trees. The tests fill a fresh vault through add() or importData(), export
 * it, then compare the returned counts and the listing from tree() with exact expectations, so a
 * stray partial file fails a test as surely as a missing one. Where a test needs folder records
 * that the facade would not make, it closes the vault, edits the sealed index with rewriteIndex()
 * and reopens it. In the expected summaries the first number is folders, the second files and the
 * last failures.
 */
#include "Keys/VaultKeyManager.h"
#include "Platform/FileOps.h"
#include "VaultTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <climits>
#include <sys/stat.h>

using Case = VaultError::Case;

namespace {

// The type that add() gives its items; the tests that go through it look at names and places, not
// types.
const QString plainText = u"public.plain-text"_qs;

// Every entry below a folder, relative, directories ending in "/", sorted.
QStringList tree(const QString& folder) {
    QStringList entries;
    // Hidden and System make dot files and dangling links show up too, so leftovers of those kinds
    // cannot slip past a comparison.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        entries.append(QDir(folder).relativeFilePath(path) + (it.fileInfo().isDir() ? u"/"_qs : QString()));
    }
    // Plain code unit order, which expected lists must follow: a space sorts before '.' and '/',
    // so "photo 2.jpg" comes before "photo.jpg" and "Folder 2/" before "Folder/".
    entries.sort();
    return entries;
}

QByteArray contentFor(const QString& name) {
    return name.toUtf8() + "-content";
}

// Stores a small text item whose content ends in the number of items held before the import: in an
// empty vault, two items named photo.jpg get "photo.jpg-content0" and "photo.jpg-content1". This
// lets a test tell equal names apart by content. The folder id need not belong to an existing
// folder, which some tests use to file items before the folder record is written.
VaultItem add(Vault& vault, const QString& name, const std::optional<QString>& folder = std::nullopt) {
    // Duplicates allowed: several tests store equal names, and each name's content differs anyway.
    return vault.importData(contentFor(name) + QByteArray::number(vault.items().size()), name, plainText,
                            folder, false);
}

// Builds a folder record by hand, with a chosen id and parent and without any check, for use
// inside rewriteIndex(). The time is fixed, so records do not depend on when the test runs.
VaultFolder folderRecord(const QString& id, const QString& name, const std::optional<QString>& parent) {
    VaultFolder folder;
    folder.id = id;
    folder.name = name;
    folder.parentID = parent;
    folder.createdAt = Timestamp::fromReferenceSeconds(760'000'000.0);
    folder.modifiedAt = folder.createdAt;
    return folder;
}

// Rewrites the stored index of a vault that no Vault object holds unlocked, through the key manager's public
// interface with the fixture's passphrase and device factor: the way to bring in records the facade refuses
// to make (parent cycles, ids of an unsafe form), as a damaged or foreign index could hold them.
void rewriteIndex(const VaultFixture& f, const std::function<void(VaultIndex&)>& change) {
    // This object stays locked and only supplies the header that the key manager needs for
    // unlocking.
    const auto closed = f.open();
    VaultKeyManager keys(f.custodian, f.environment.clock);
    // Has to come before indexKey() is used; the same key then opens the index and seals the
    // changed one, so the next f.reopen() can read it.
    keys.unlock(closed->header(), f.passphrase, std::nullopt, u"Unlock your vault"_qs, std::nullopt);
    const QString path = f.inContainer(u"index.vef"_qs);
    VaultIndex index = VaultIndex::open(TestSupport::readFile(path), keys.indexKey());
    change(index);
    TestSupport::writeFile(path, index.sealed(keys.indexKey()));
}

// Damages one byte in place without changing the file's length. XOR with a nonzero value changes
// the byte whatever it held. The offset must lie inside the file.
void flipByte(const QString& path, qint64 offset) {
    QByteArray bytes = TestSupport::readFile(path);
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x5a);
    TestSupport::writeFile(path, bytes);
}

int modeOf(const QString& path) {
    // Zeroed first, so a failed stat gives mode 0, which matches none of the modes the tests
    // expect.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // Keeps the permission bits and drops the file type bits that st_mode also carries.
    return static_cast<int>(st.st_mode & 0777);
}

} // namespace

// Each test builds its own VaultFixture, so no vault or file carries over to the next. A slot
// ending in _data fills the table for the slot of the same name, which Qt Test then runs once per
// row.
class VaultExportTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void itemsLeaveInDecryptedForm();
    void previewNames_data();
    void previewNames();
    void itemFailuresLeaveNoFile_data();
    void itemFailuresLeaveNoFile();
    void lockedVaultRefusesEverything();
    void libraryExportSkipsTheTrash();
    void nameCollisionsGetNumbers();
    void partialNamesAreNeverTakenFromOthers();
    void missingBlobIsCountedAndTheRestWritten();
    void parentCyclesEnd();
    void unknownFolderWritesAnEmptyDestination();
    void destinationThatCannotBeCreated();
    void subfolderThatCannotBeCreatedIsSkipped();
};

void VaultExportTest::itemsLeaveInDecryptedForm() {
    VaultFixture f;
    auto vault = f.create();
    // Two full default chunks and 17 bytes more, so the round trip covers chunk borders as well as
    // a short last chunk.
    const QByteArray big = TestSupport::pattern(EncryptedFileStore::defaultChunkSize * 2 + 17);
    const VaultItem item = vault->importData(big, u"big.bin"_qs, u"public.data"_qs);
    QCOMPARE(vault->contents(item), big);

    // An existing file at the destination is replaced, and no partial file stays beside it.
    const QString destination = f.scratch.filePath(u"out.bin"_qs);
    TestSupport::writeFile(destination, "older");
    vault->exportItem(item, destination);
    QCOMPARE(TestSupport::readFile(destination), big);
    QCOMPARE(modeOf(destination), 0600);
    QVERIFY(!QFile::exists(destination + u".partial"_qs));

    // Without a directory the preview lands in the vault's private temporary folder. Each copy is a file of
    // its own: a second one leaves the first, which its viewer may have changed, as it is; and no copy is
    // flushed to the disk.
    QStringList synced;
    // Records the path of each sync step and returns 0, so the writes themselves go on as usual.
    FileOps::setFaultHook([&](FileOps::Step step, const QString& path) {
        if (step == FileOps::Step::Sync)
            synced.append(path);
        return 0;
    });
    const QString preview = vault->decryptToTemporaryFile(item);
    QCOMPARE(QFileInfo(preview).path(), f.environment.temporaryFolder);
    QVERIFY2(QFileInfo(preview).fileName().endsWith(u"-big.bin"_qs), qPrintable(preview));
    QCOMPARE(TestSupport::readFile(preview), big);
    QCOMPARE(modeOf(preview), 0600);
    TestSupport::writeFile(preview, "edited by a viewer");
    const QString second = vault->decryptToTemporaryFile(item);
    // An empty hook ends the recording. It covered just the two preview copies; the export above
    // ran before it was set.
    FileOps::setFaultHook({});
    QVERIFY(second != preview);
    QCOMPARE(TestSupport::readFile(second), big);
    QCOMPARE(TestSupport::readFile(preview), "edited by a viewer");
    // Two entries for two calls, so no partial file was left in the temporary folder either.
    QCOMPARE(tree(f.environment.temporaryFolder).size(), 2);
    QCOMPARE(synced, QStringList());

    // Item operations use the value passed: a trashed item still decrypts.
    vault->trashItems({item});
    QCOMPARE(vault->contents(item), big);
    // Folder listings leave trashed items out, although the item value still opens its content.
    QVERIFY(vault->itemsInFolder(std::nullopt).isEmpty());
}

void VaultExportTest::previewNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // "<id>" stands for the item's id
    QTest::newRow("plain") << u"photo.jpg"_qs << u"photo.jpg"_qs;
    QTest::newRow("separators") << u"a/b:c"_qs << u"a_b_c"_qs;
    // The expected name has each '/' turned into '_', which gives ".._.._escape.txt", and then
    // lacks the two leading dots. Without separators the name cannot lead out of the preview
    // folder.
    QTest::newRow("parent reference") << u"../../escape.txt"_qs << u"_.._escape.txt"_qs;
    QTest::newRow("empty") << QString() << u"<id>"_qs;
    // Once the leading dots are gone nothing is left of this name, so the item's id stands in, as
    // for an empty one.
    QTest::newRow("only dots") << u"..."_qs << u"<id>"_qs;
}

void VaultExportTest::previewNames() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    VaultFixture f;
    auto vault = f.create();
    const VaultItem item = add(*vault, name);
    const QString folder = f.scratch.filePath(u"previews"_qs);
    QVERIFY(QDir().mkpath(folder));
    const QString written = vault->decryptToTemporaryFile(item, folder);
    // The id exists only after the import, so the placeholder from the table is filled in here.
    expected.replace(u"<id>"_qs, item.id);
    // "<16 hex digits>-" before the safe name.
    const QString fileName = QFileInfo(written).fileName();
    QCOMPARE(QFileInfo(written).path(), folder);
    QVERIFY2(QRegularExpression(u"^[0-9a-f]{16}-"_qs).match(fileName).hasMatch(), qPrintable(fileName));
    // Skips the 16 hex digits and the dash, 17 characters in all, to reach the safe name.
    QCOMPARE(fileName.mid(17), expected);
    QCOMPARE(tree(folder), QStringList{fileName});
    QCOMPARE(TestSupport::readFile(written), vault->contents(item));
}

void VaultExportTest::itemFailuresLeaveNoFile_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("missing blob") << u"missing"_qs;
    QTest::newRow("damaged second chunk") << u"damaged"_qs;
    QTest::newRow("unsafe id") << u"unsafe"_qs;
}

void VaultExportTest::itemFailuresLeaveNoFile() {
    QFETCH(QString, fault);
    VaultFixture f;
    auto vault = f.create();
    // One full chunk and 100 bytes more, so that a second chunk exists which can be damaged while
    // the first stays good.
    VaultItem item = vault->importData(TestSupport::pattern(EncryptedFileStore::defaultChunkSize + 100),
                                       u"doc.bin"_qs, u"public.data"_qs);
    const QString blob = f.inContainer(item.id + u".vef"_qs);
    // Holds for the damaged row; the other two rows replace it with itemNotFound.
    VaultError expected(Case::integrityCheckFailed);
    if (fault == u"missing") {
        QVERIFY(QFile::remove(blob));
        expected = VaultError::itemNotFound(item.id);
    } else if (fault == u"damaged") {
        // Lands in the second chunk, whose content is 100 bytes long. The first chunk still
        // decrypts, so the fault shows up only after part of the content has been read, when a
        // careless writer would already have output on disk.
        flipByte(blob, QFileInfo(blob).size() - 100);
    } else {
        // A name that would reach outside the container, with a blob waiting there.
        QVERIFY(QFile::copy(blob, f.inRoot(u"escape.vef"_qs)));
        // Changed only in the local copy, after the blob was copied. The error expected below
        // carries this altered id, and it must come even though a file exists at the place the id
        // points to.
        item.id = u"../escape"_qs;
        expected = VaultError::itemNotFound(item.id);
    }

    const QString folder = f.scratch.filePath(u"out"_qs);
    QVERIFY(QDir().mkpath(folder));
    const QString fresh = QDir(folder).filePath(u"fresh.bin"_qs);
    const QString existing = QDir(folder).filePath(u"existing.bin"_qs);
    TestSupport::writeFile(existing, "keep me");

    // The same error is expected from each way out: reading to memory, a new file, an existing
    // file, and a preview in a given or the default folder.
    QVERIFY_THROWS_VAULT(vault->contents(item), expected);
    QVERIFY_THROWS_VAULT(vault->exportItem(item, fresh), expected);
    QVERIFY_THROWS_VAULT(vault->exportItem(item, existing), expected);
    QVERIFY_THROWS_VAULT(vault->decryptToTemporaryFile(item, folder), expected);
    QVERIFY_THROWS_VAULT(vault->decryptToTemporaryFile(item), expected);
    // Neither fresh.bin nor a partial or preview file remains, and the file that was there before
    // keeps its old content.
    QCOMPARE(tree(folder), QStringList{u"existing.bin"_qs});
    QCOMPARE(TestSupport::readFile(existing), QByteArray("keep me"));
    QVERIFY(tree(f.environment.temporaryFolder).isEmpty());
}

void VaultExportTest::lockedVaultRefusesEverything() {
    VaultFixture f;
    auto vault = f.create();
    const VaultItem item = add(*vault, u"a.txt"_qs);
    vault->lock();
    const VaultError locked(Case::vaultLocked);
    const QString destination = f.scratch.filePath(u"export"_qs);
    QVERIFY_THROWS_VAULT(vault->contents(item), locked);
    QVERIFY_THROWS_VAULT(vault->exportItem(item, destination), locked);
    QVERIFY_THROWS_VAULT(vault->decryptToTemporaryFile(item), locked);
    QVERIFY_THROWS_VAULT(vault->exportFolder(std::nullopt, destination), locked);
    // The listing answers a locked vault with an empty list, while the calls above throw.
    QVERIFY(vault->itemsInFolder(std::nullopt).isEmpty());
    // The refusal comes before the destination folder is made.
    QVERIFY(!QFile::exists(destination));
}

void VaultExportTest::libraryExportSkipsTheTrash() {
    VaultFixture f;
    auto vault = f.create();
    add(*vault, u"one.txt"_qs);
    add(*vault, u"two.txt"_qs);
    const VaultFolder folder = vault->createFolder(u"Folder"_qs);
    add(*vault, u"inner.txt"_qs, folder.id);
    const VaultFolder binned = vault->createFolder(u"Binned folder"_qs);
    const VaultFolder below = vault->createFolder(u"Below"_qs, binned.id);
    add(*vault, u"hidden.txt"_qs, binned.id);
    add(*vault, u"deeper.txt"_qs, below.id);
    // Takes the nested folder along: neither hidden.txt nor deeper.txt, one level further down,
    // may appear in the export.
    vault->trashFolder(binned);
    // One of these items lies in a folder that is still live, so trash has to be judged for the
    // item itself and not only for its folder.
    vault->trashItems({add(*vault, u"binned.txt"_qs), add(*vault, u"binned in folder.txt"_qs, folder.id)});
    const QString folderId = folder.id;
    const QString destination = f.scratch.filePath(u"Vault Export"_qs);
    // One folder, "Folder", and three files: one.txt, two.txt and inner.txt.
    QCOMPARE(vault->exportFolder(std::nullopt, destination), (Vault::TransferSummary{1, 3, 0, 0}));
    QCOMPARE(tree(destination),
             (QStringList{u"Folder/"_qs, u"Folder/inner.txt"_qs, u"one.txt"_qs, u"two.txt"_qs}));
    // Compares contents at the top level, where the id is empty, and then inside "Folder"; the
    // differing contents from add() would reveal swapped files.
    for (const std::optional<QString>& id : {std::optional<QString>(), std::optional<QString>(folderId)})
        for (const VaultItem& item : vault->itemsInFolder(id)) {
            const QString path = id ? destination + u"/Folder/"_qs + item.originalName
                                    : destination + u'/' + item.originalName;
            QCOMPARE(TestSupport::readFile(path), vault->contents(item));
        }
    QCOMPARE(modeOf(destination + u"/Folder"_qs), 0700);
    QCOMPARE(modeOf(destination + u"/one.txt"_qs), 0600);

    // Exporting into the same directory again numbers every name.
    QCOMPARE(vault->exportFolder(std::nullopt, destination), (Vault::TransferSummary{1, 3, 0, 0}));
    // Only the names that clash at the top get a number. The new "Folder 2" starts out empty, so
    // inner.txt keeps its plain name inside it.
    QCOMPARE(tree(destination),
             (QStringList{u"Folder 2/"_qs, u"Folder 2/inner.txt"_qs, u"Folder/"_qs, u"Folder/inner.txt"_qs,
                          u"one 2.txt"_qs, u"one.txt"_qs, u"two 2.txt"_qs, u"two.txt"_qs}));
}

void VaultExportTest::nameCollisionsGetNumbers() {
    VaultFixture f;
    const QString notesId = u"33333333-3333-4333-8333-333333333333"_qs;
    const QString planA = u"44444444-4444-4444-8444-444444444444"_qs;
    const QString planB = u"55555555-5555-4555-8555-555555555555"_qs;
    {
        // Lives in its own block, so that the vault is gone before rewriteIndex() changes the
        // index on disk.
        auto vault = f.create();
        for (const QString& name : {u"photo.jpg"_qs, u"photo.jpg"_qs, u"photo.jpg"_qs, u"README"_qs,
                                    u"README"_qs, u"README"_qs, QString(), u".."_qs, u"Notes"_qs,
                                    u"report.pdf"_qs, u"a/b:c"_qs, u"a_b_c"_qs, u"name."_qs, u"name."_qs})
            add(*vault, name);
        // Filed under an id whose folder record is added only by the rewrite below.
        add(*vault, u"inside.txt"_qs, notesId);
    }
    rewriteIndex(f, [&](VaultIndex& index) {
        index.folders.append(folderRecord(notesId, u"Notes"_qs, std::nullopt));
        index.folders.append(folderRecord(planA, u"plan.final"_qs, std::nullopt));
        index.folders.append(folderRecord(planB, u"plan.final"_qs, std::nullopt));
    });
    auto vault = f.reopen();
    const QString destination = f.scratch.filePath(u"dest"_qs);
    QVERIFY(QDir().mkpath(destination));
    TestSupport::writeFile(destination + u"/report.pdf"_qs, "the user's own report");

    // Fourteen items at the top and inside.txt make fifteen files; Notes and the two plan.final
    // folders make three folders.
    QCOMPARE(vault->exportFolder(std::nullopt, destination), (Vault::TransferSummary{3, 15, 0, 0}));
    // The number goes before the last dot, for folders too: "plan 2.final". A name that ends in a
    // dot, or has none, gets it at the end: "name. 2", "README 2". The empty name and ".." both
    // become "file", so the second is "file 2". The item Notes keeps its name and the folder
    // becomes "Notes 2", so a level's files take their names before its subfolders do.
    QCOMPARE(tree(destination),
             (QStringList{u"Notes"_qs, u"Notes 2/"_qs, u"Notes 2/inside.txt"_qs, u"README"_qs, u"README 2"_qs,
                          u"README 3"_qs, u"a_b_c"_qs, u"a_b_c 2"_qs, u"file"_qs, u"file 2"_qs, u"name."_qs,
                          u"name. 2"_qs, u"photo 2.jpg"_qs, u"photo 3.jpg"_qs, u"photo.jpg"_qs,
                          u"plan 2.final/"_qs, u"plan.final/"_qs, u"report 2.pdf"_qs, u"report.pdf"_qs}));
    QCOMPARE(TestSupport::readFile(destination + u"/report.pdf"_qs), QByteArray("the user's own report"));
    // Index order decides which copy gets which number.
    const QList<VaultItem> top = vault->itemsInFolder(std::nullopt);
    QCOMPARE(TestSupport::readFile(destination + u"/photo.jpg"_qs), vault->contents(top[0]));
    QCOMPARE(TestSupport::readFile(destination + u"/photo 3.jpg"_qs), vault->contents(top[2]));
    // "a/b:c" turns into "a_b_c" and, being earlier in the index, takes the plain name; the item
    // really called "a_b_c" gets the number.
    QCOMPARE(TestSupport::readFile(destination + u"/a_b_c"_qs), vault->contents(top[10]));
    QCOMPARE(TestSupport::readFile(destination + u"/report 2.pdf"_qs), vault->contents(top[9]));
}

// Each file goes to "<name>.partial" first. A file of that name that the user keeps, or that an earlier item
// of the same export wrote, is neither removed nor written over, and every counted file is on disk.
void VaultExportTest::partialNamesAreNeverTakenFromOthers() {
    VaultFixture f;
    auto vault = f.create();
    // Added first so that it is also exported first. When a.txt has its turn, the name
    // "a.txt.partial" already holds a finished export, so the item moves on to "a 2.txt" although
    // "a.txt" itself is free.
    const VaultItem partialFirst = add(*vault, u"a.txt.partial"_qs);
    const VaultItem plain = add(*vault, u"a.txt"_qs);
    const VaultItem report = add(*vault, u"report.pdf"_qs);

    const QString destination = f.scratch.filePath(u"dest"_qs);
    QVERIFY(QDir().mkpath(destination));
    TestSupport::writeFile(destination + u"/report.pdf.partial"_qs, "the user's download");
    QCOMPARE(vault->exportFolder(std::nullopt, destination), (Vault::TransferSummary{0, 3, 0, 0}));
    QCOMPARE(tree(destination),
             (QStringList{u"a 2.txt"_qs, u"a.txt.partial"_qs, u"report 2.pdf"_qs, u"report.pdf.partial"_qs}));
    QCOMPARE(TestSupport::readFile(destination + u"/a.txt.partial"_qs), vault->contents(partialFirst));
    QCOMPARE(TestSupport::readFile(destination + u"/a 2.txt"_qs), vault->contents(plain));
    QCOMPARE(TestSupport::readFile(destination + u"/report 2.pdf"_qs), vault->contents(report));
    QCOMPARE(TestSupport::readFile(destination + u"/report.pdf.partial"_qs),
             QByteArray("the user's download"));

    // A single export to a name whose ".partial" is taken writes beside it instead.
    const QString single = f.scratch.filePath(u"single"_qs);
    QVERIFY(QDir().mkpath(single));
    TestSupport::writeFile(single + u"/report.pdf.partial"_qs, "the user's download");
    // Here the caller chose the final name, so it is kept and only the partial file goes
    // elsewhere, unlike in a folder export, where the item gets a numbered name.
    vault->exportItem(report, single + u"/report.pdf"_qs);
    QCOMPARE(TestSupport::readFile(single + u"/report.pdf"_qs), vault->contents(report));
    QCOMPARE(TestSupport::readFile(single + u"/report.pdf.partial"_qs), QByteArray("the user's download"));
    QCOMPARE(tree(single), (QStringList{u"report.pdf"_qs, u"report.pdf.partial"_qs}));

    // A link at the partial name is not written through either.
    const QString target = f.scratch.filePath(u"elsewhere.txt"_qs);
    TestSupport::writeFile(target, "elsewhere");
    // Opening this name for writing would follow the link and overwrite elsewhere.txt, whose text
    // is therefore compared below.
    QVERIFY(QFile::link(target, single + u"/b.txt.partial"_qs));
    vault->exportItem(plain, single + u"/b.txt"_qs);
    QCOMPARE(TestSupport::readFile(target), QByteArray("elsewhere"));
    QCOMPARE(TestSupport::readFile(single + u"/b.txt"_qs), vault->contents(plain));
}

void VaultExportTest::missingBlobIsCountedAndTheRestWritten() {
    VaultFixture f;
    auto vault = f.create();
    add(*vault, u"first.txt"_qs);
    const VaultItem lost = add(*vault, u"lost.txt"_qs);
    const VaultItem damaged = add(*vault, u"damaged.txt"_qs);
    add(*vault, u"last.txt"_qs);
    QVERIFY(QFile::remove(f.inContainer(lost.id + u".vef"_qs)));
    // Damages the blob near its start, so this item fails on its content while lost.txt fails
    // because its blob is absent.
    flipByte(f.inContainer(damaged.id + u".vef"_qs), 20);
    const QString destination = f.scratch.filePath(u"dest"_qs);
    // The two bad items count as one failure each and do not stop the export: last.txt, added
    // after them, is still written.
    QCOMPARE(vault->exportFolder(std::nullopt, destination), (Vault::TransferSummary{0, 2, 0, 2}));
    QCOMPARE(tree(destination), (QStringList{u"first.txt"_qs, u"last.txt"_qs}));
}

void VaultExportTest::parentCyclesEnd() {
    // Two folders that are each other's parent, and one that is its own parent: none is reachable from the
    // top level, but each can still be exported by its id, and each is written once.
    VaultFixture f;
    const QString a = u"AAAAAAAA-0000-4000-8000-000000000001"_qs;
    const QString b = u"BBBBBBBB-0000-4000-8000-000000000002"_qs;
    const QString self = u"CCCCCCCC-0000-4000-8000-000000000003"_qs;
    {
        auto vault = f.create();
        // The facade never makes a cycle, so the test writes one into the stored index below.
        const VaultFolder outer = vault->createFolder(u"Outer"_qs);
        const VaultFolder inner = vault->createFolder(u"Inner"_qs, outer.id);
        // Outer would end up below its own child, which the facade refuses.
        QVERIFY_THROWS_VAULT(vault->moveFolder(outer, inner.id), VaultError(Case::invalidFolderMove));
        // Puts Outer and Inner in the trash, so that they do not turn up in the library export at
        // the end, which expects no folder at all.
        vault->trashFolder(outer);
        add(*vault, u"top.txt"_qs);
        add(*vault, u"in-a.txt"_qs, a);
        add(*vault, u"in-b.txt"_qs, b);
        add(*vault, u"in-self.txt"_qs, self);
    }
    rewriteIndex(f, [&](VaultIndex& index) {
        // A hangs below B and B below A, so neither has a path up to the top level.
        index.folders.append(folderRecord(a, u"A"_qs, b));
        index.folders.append(folderRecord(b, u"B"_qs, a));
        index.folders.append(folderRecord(self, u"Self"_qs, self));
    });
    auto vault = f.reopen();

    const QString fromA = f.scratch.filePath(u"from-a"_qs);
    // The export starts in A and writes in-a.txt, then goes into its child B and writes in-b.txt.
    // B's child is A again, which has been done, so it ends there. The starting folder becomes the
    // destination itself and is not counted, which leaves one folder and two files.
    QCOMPARE(vault->exportFolder(a, fromA), (Vault::TransferSummary{1, 2, 0, 0}));
    QCOMPARE(tree(fromA), (QStringList{u"B/"_qs, u"B/in-b.txt"_qs, u"in-a.txt"_qs}));

    const QString fromSelf = f.scratch.filePath(u"from-self"_qs);
    // The folder is its own child, but as it is the starting point it is not entered a second
    // time.
    QCOMPARE(vault->exportFolder(self, fromSelf), (Vault::TransferSummary{0, 1, 0, 0}));
    QCOMPARE(tree(fromSelf), QStringList{u"in-self.txt"_qs});

    const QString library = f.scratch.filePath(u"library"_qs);
    // The walk starts from folders without a parent. A, B and Self all name one, so their items
    // stay out and only top.txt is written.
    QCOMPARE(vault->exportFolder(std::nullopt, library), (Vault::TransferSummary{0, 1, 0, 0}));
    QCOMPARE(tree(library), QStringList{u"top.txt"_qs});
}

void VaultExportTest::unknownFolderWritesAnEmptyDestination() {
    VaultFixture f;
    auto vault = f.create();
    add(*vault, u"a.txt"_qs);
    const QString destination = f.scratch.filePath(u"deep/er/dest"_qs);
    // An unknown id is not an error: the destination is still made, with its missing parent
    // folders, and the summary stays at zero.
    QCOMPARE(vault->exportFolder(u"no such folder"_qs, destination), (Vault::TransferSummary{}));
    QVERIFY(QFileInfo(destination).isDir());
    QVERIFY(tree(destination).isEmpty());
}

void VaultExportTest::destinationThatCannotBeCreated() {
    VaultFixture f;
    auto vault = f.create();
    add(*vault, u"a.txt"_qs);
    const QString blocker = f.scratch.filePath(u"blocker"_qs);
    TestSupport::writeFile(blocker, "a file, not a folder");
    // If the destination itself cannot be made the whole export throws, whereas a subfolder that
    // fails is only counted. The message names just the last part of the path.
    QVERIFY_THROWS_VAULT(vault->exportFolder(std::nullopt, blocker + u"/Vault Export"_qs),
                         VaultError::storageFailure(u"Could not create Vault Export: Not a directory"_qs));
    // Here the destination is an existing file, and the same reason is expected as when a file
    // stands in the place of its parent.
    QVERIFY_THROWS_VAULT(vault->exportFolder(std::nullopt, blocker),
                         VaultError::storageFailure(u"Could not create blocker: Not a directory"_qs));
    QCOMPARE(TestSupport::readFile(blocker), QByteArray("a file, not a folder"));
}

void VaultExportTest::subfolderThatCannotBeCreatedIsSkipped() {
    // A chain of folders with the longest names an export writes soon passes the system's path limit: the
    // first folder that cannot be made counts one failure and takes everything below it along, while the
    // folders before it and their items are written.
    VaultFixture f;
    const QString longName(200, u'n');
    // Each level adds 201 bytes, a slash and 200 letters, so 30 levels come to 6030 bytes, well
    // past a PATH_MAX of 4096 as on Linux.
    constexpr int depth = 30;
    QStringList ids;
    for (int level = 0; level < depth; ++level)
        ids.append(QStringLiteral("DDDDDDDD-0000-4000-8000-%1").arg(level, 12, 10, QLatin1Char('0')));
    {
        auto vault = f.create();
        for (const QString& id : ids)
            add(*vault, u"x"_qs, id);
    }
    rewriteIndex(f, [&](VaultIndex& index) {
        // Level 0 sits at the top and each later folder hangs below the one before it, which makes
        // a single chain.
        for (int level = 0; level < depth; ++level)
            index.folders.append(folderRecord(
                ids[level], longName, level == 0 ? std::nullopt : std::optional<QString>(ids[level - 1])));
    });
    auto vault = f.reopen();
    const QString destination = f.scratch.filePath(u"dest"_qs);

    // What the system allows: a path of PATH_MAX - 1 bytes; an item also needs room for its partial name.
    Vault::TransferSummary expected;
    // The real location of the scratch folder counts towards the limit, so the expected numbers
    // are worked out for each run and not written down as constants.
    QString folder = QFileInfo(destination).absoluteFilePath();
    for (int level = 0; level < depth; ++level) {
        folder += u'/' + longName;
        // PATH_MAX includes the closing zero byte, so a path of exactly that many bytes is already
        // too long. The loop stops here because deeper folders are not tried and add no failures
        // of their own.
        if (QFile::encodeName(folder).size() >= PATH_MAX) {
            ++expected.failures;
            break;
        }
        ++expected.folders;
        // "/x.partial" takes 10 bytes. With a limit of 4096, a folder path of 4086 to 4095 bytes
        // can still be made, but its item cannot be written and counts as a failure.
        if (QFile::encodeName(folder + u"/x.partial"_qs).size() < PATH_MAX)
            ++expected.files;
        else
            ++expected.failures;
    }
    // Makes sure the limit falls inside the chain; otherwise the comparison below would not
    // exercise both the written part and the part cut off.
    QVERIFY(expected.folders > 5 && expected.folders < depth);
    QCOMPARE(vault->exportFolder(std::nullopt, destination), expected);
}

// The tests need no windows, so a core application without a GUI is enough to run them.
QTEST_GUILESS_MAIN(VaultExportTest)
#include "tst_vaultexport.moc"
