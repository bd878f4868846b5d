#include "BlobKeys.h"
#include "Crypto/ContentDigest.h"
#include "Platform/FileOps.h"
#include "Platform/NativePath.h"
#include "Platform/Uuid.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Case = VaultError::Case;

namespace {

const QString emptyHash = u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_qs;

QString writeSource(const VaultFixture& f, const QString& relative, const QByteArray& content) {
    const QString path = f.scratch.filePath(u"in/"_qs + relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    TestSupport::writeFile(path, content);
    return path;
}

QStringList containerFiles(const VaultFixture& f) {
    return QDir(f.container()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

std::optional<VaultFolder> folderNamed(const Vault& vault, const QString& name) {
    for (const VaultFolder& folder : vault.folders())
        if (folder.name == name)
            return folder;
    return std::nullopt;
}

} // namespace

class VaultImportTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void importFileRecord_data();
    void importFileRecord();
    void importFileErrorsWriteNothing();
    void duplicatesRefusedAndAllowed();
    void refusedDuplicateLeavesNoBlob_data();
    void refusedDuplicateLeavesNoBlob();
    void candidateThatDoesNotCount_data();
    void candidateThatDoesNotCount();
    void onlyTheFirstLiveCandidateIsTried();
    void duplicateLookupFollowsTheIndex();
    void folderTree();
    void folderEdgeCases();
    void namesThatAreNotUtf8();
    void folderImportOfAFileChangesNothing();
    void folderImportInsideABatchSavesAtTheOuterEnd();
    void blobsOfABatchAreFlushedBeforeTheIndexNamesThem();
    void lockedVault();
};

void VaultImportTest::importFileRecord_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("type");
    QTest::newRow("empty file") << u"empty.txt"_qs << QByteArray() << u"public.plain-text"_qs;
    QTest::newRow("text") << u"notes.txt"_qs << QByteArray("hello\n") << u"public.plain-text"_qs;
    QTest::newRow("jpeg by content, no extension")
        << u"photo"_qs << QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11) + TestSupport::pattern(64)
        << u"public.jpeg"_qs;
    QTest::newRow("unknown kind") << u"blob"_qs << TestSupport::pattern(3000) << u"public.data"_qs;
    QTest::newRow("several chunks") << u"big.bin"_qs << TestSupport::pattern(2 * 1024 * 1024 + 5)
                                    << u"public.data"_qs;
    // Large enough to be fingerprinted on a second thread while it is sealed.
    QTest::newRow("fingerprinted alongside")
        << u"large.bin"_qs << TestSupport::pattern(5 * 1024 * 1024 + 3) << u"public.data"_qs;
}

void VaultImportTest::importFileRecord() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, type);
    VaultFixture f;
    auto vault = f.create();
    const QString source = writeSource(f, name, content);
    const Timestamp before = f.now();

    // A folder id the index does not hold is recorded as given.
    const VaultItem item = vault->importFile(source, u"NOT-A-FOLDER"_qs);
    QVERIFY(Uuid::isCanonical(item.id));
    QCOMPARE(item.originalName, name);
    QCOMPARE(item.typeIdentifier, type);
    QCOMPARE(item.byteSize, qint64(content.size()));
    QCOMPARE(item.fileSalt.size(), 16);
    QCOMPARE(item.contentHash, std::optional(ContentDigest::data(content)));
    QCOMPARE(item.createdAt, before);
    QCOMPARE(item.modifiedAt, before);
    QVERIFY(item.tags.isEmpty());
    QVERIFY(!item.hasThumbnail);
    QVERIFY(item.versions.isEmpty());
    QCOMPARE(item.folderID, std::optional(u"NOT-A-FOLDER"_qs));
    QVERIFY(!item.deletedAt);
    if (content.isEmpty()) {
        QCOMPARE(*item.contentHash, emptyHash);
        QCOMPARE(QFileInfo(f.inContainer(item.id + u".vef"_qs)).size(), qint64(49));
    }

    BlobKeys keys(f, *vault);
    QCOMPARE(keys.contents(item), content);
    QVERIFY(QFile::exists(source)); // removing the original is the application's choice
    // Saved at once outside a batch.
    vault.reset();
    auto reopened = f.reopen();
    QCOMPARE(reopened->items(), QList<VaultItem>{item});
}

void VaultImportTest::importFileErrorsWriteNothing() {
    VaultFixture f;
    auto vault = f.create();
    const QStringList before = containerFiles(f);
    QVERIFY_THROWS_VAULT(vault->importFile(f.scratch.filePath(u"in/absent.txt"_qs)),
                         VaultError::storageFailure(u"Could not open absent.txt to fingerprint it"_qs));

    // A pipe would block the import for ever: refused before it is opened.
    const QString fifo = f.scratch.filePath(u"pipe"_qs);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY_THROWS_VAULT(vault->importFile(fifo),
                         VaultError::storageFailure(u"Could not open pipe to fingerprint it"_qs));

    // The blob write fails: no record, no blob, no temporary file. A large file is written by a thread of
    // its own while the next piece is sealed; the failure is reported all the same.
    for (const QByteArray& content : {QByteArray("alpha"), TestSupport::pattern(5 << 20, 4)}) {
        const QString source = writeSource(f, u"a.txt"_qs, content);
        auto writes = std::make_shared<int>(0);
        FileOps::setFaultHook([writes](FileOps::Step step, const QString& path) {
            if (step != FileOps::Step::Write || !path.endsWith(u".vef.tmp"_qs))
                return 0;
            return ++*writes >= 3 ? ENOSPC : 0; // the header and a record pass first
        });
        const auto error = TestSupport::vaultErrorFrom([&] { vault->importFile(source); });
        FileOps::setFaultHook({});
        QVERIFY(error && error->kind() == Case::storageFailure);
        QVERIFY2(error->text().contains(FileOps::describe(ENOSPC)), qPrintable(error->text()));
        QVERIFY(vault->items().isEmpty());
        QCOMPARE(containerFiles(f), before);
    }
}

void VaultImportTest::duplicatesRefusedAndAllowed() {
    VaultFixture f;
    auto vault = f.create();
    const QString first = writeSource(f, u"first.txt"_qs, "same bytes");
    const QString second = writeSource(f, u"second.txt"_qs, "same bytes");
    const VaultItem original = vault->importFile(first);
    const QByteArray storedIndex = TestSupport::readFile(f.inContainer(u"index.vef"_qs));

    QVERIFY_THROWS_VAULT(vault->importFile(second), VaultError::duplicateItem(u"first.txt"_qs));
    QVERIFY_THROWS_VAULT(vault->importData("same bytes", u"data"_qs, u"public.data"_qs),
                         VaultError::duplicateItem(u"first.txt"_qs));
    QCOMPARE(vault->items(), QList<VaultItem>{original});
    QCOMPARE(TestSupport::readFile(f.inContainer(u"index.vef"_qs)), storedIndex);
    QCOMPARE(vault->duplicate(second), std::optional(original));
    QVERIFY(!vault->duplicate(writeSource(f, u"other.txt"_qs, "other bytes")));
    // The check decrypts as a stream: no decrypted copy is ever written.
    QVERIFY(QDir(f.environment.temporaryFolder).isEmpty());

    const VaultItem again = vault->importFile(second, std::nullopt, false);
    QCOMPARE(again.contentHash, original.contentHash);
    QCOMPARE(names(vault->items()), (QStringList{u"first.txt"_qs, u"second.txt"_qs}));
}

void VaultImportTest::refusedDuplicateLeavesNoBlob_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("inBatch");
    QTest::newRow("small") << 5000 << false;
    QTest::newRow("small, in a batch") << 5000 << true;
    QTest::newRow("large") << (5 << 20) << false;
    QTest::newRow("large, in a batch") << (5 << 20) << true;
}

// The file is sealed while it is fingerprinted; a duplicate known only at its end discards what was written.
void VaultImportTest::refusedDuplicateLeavesNoBlob() {
    QFETCH(int, size);
    QFETCH(bool, inBatch);
    VaultFixture f;
    auto vault = f.create();
    const QByteArray content = TestSupport::pattern(size, 9);
    const VaultItem original = vault->importFile(writeSource(f, u"first.bin"_qs, content));
    const QStringList files = containerFiles(f);
    const QString second = writeSource(f, u"second.bin"_qs, content);
    const auto attempt = [&] { vault->importFile(second); };
    if (inBatch)
        QVERIFY_THROWS_VAULT(vault->performBatch(attempt), VaultError::duplicateItem(u"first.bin"_qs));
    else
        QVERIFY_THROWS_VAULT(attempt(), VaultError::duplicateItem(u"first.bin"_qs));
    QCOMPARE(containerFiles(f), files);
    QCOMPARE(vault->items(), QList<VaultItem>{original});
}

void VaultImportTest::candidateThatDoesNotCount_data() {
    QTest::addColumn<QString>("candidate");
    QTest::newRow("in the trash") << u"trashed"_qs;
    QTest::newRow("blob missing") << u"missing"_qs;
    QTest::newRow("blob damaged") << u"damaged"_qs;
    QTest::newRow("blob of another item") << u"swapped"_qs;
    QTest::newRow("stored bytes differ from the hash") << u"stale"_qs;
}

// A file is refused only when the first live candidate really holds its bytes; anything else lets it in.
void VaultImportTest::candidateThatDoesNotCount() {
    QFETCH(QString, candidate);
    VaultFixture f;
    auto vault = f.create();
    const QByteArray content("shared content");
    const VaultItem existing = vault->importData(content, u"existing"_qs, u"public.data"_qs);
    const VaultItem other = vault->importData("other content", u"other"_qs, u"public.data"_qs);
    const QString blob = f.inContainer(existing.id + u".vef"_qs);
    if (candidate == u"trashed") {
        vault->trashItems({existing});
    } else if (candidate == u"missing") {
        QVERIFY(QFile::remove(blob));
    } else if (candidate == u"damaged") {
        QByteArray bytes = TestSupport::readFile(blob);
        bytes[20] = char(bytes[20] ^ 1);
        TestSupport::writeFile(blob, bytes);
    } else if (candidate == u"swapped") {
        QVERIFY(QFile::remove(blob));
        QVERIFY(QFile::copy(f.inContainer(other.id + u".vef"_qs), blob));
    } else {
        // Bytes other than the recorded hash's, under the record's own name and key.
        BlobKeys keys(f, *vault);
        vault->fileStore().writeBlob("not the shared content", existing.id,
                                     keys.key(existing.id, existing.fileSalt));
    }
    const QString source = writeSource(f, u"new.txt"_qs, content);
    const VaultItem added = vault->importFile(source);
    QCOMPARE(added.contentHash, existing.contentHash);
    QVERIFY(QDir(f.environment.temporaryFolder).isEmpty());
}

void VaultImportTest::onlyTheFirstLiveCandidateIsTried() {
    VaultFixture f;
    auto vault = f.create();
    const QByteArray content("twice");
    const VaultItem first = vault->importData(content, u"first"_qs, u"public.data"_qs);
    vault->importData(content, u"second"_qs, u"public.data"_qs, std::nullopt, false);
    // The first candidate's blob is gone: the second, intact one is not tried, so the file goes in.
    QVERIFY(QFile::remove(f.inContainer(first.id + u".vef"_qs)));
    vault->importFile(writeSource(f, u"third"_qs, content));
    QCOMPARE(vault->itemCount(), qint64(3));
    // Once the first is in the trash, the second is the candidate and refuses the file.
    vault->trashItems({first});
    QVERIFY_THROWS_VAULT(vault->importFile(writeSource(f, u"fourth"_qs, content)),
                         VaultError::duplicateItem(u"second"_qs));
}

// Trashing and replaced contents between imports change which item is first; a reloaded index is followed.
void VaultImportTest::duplicateLookupFollowsTheIndex() {
    VaultFixture f;
    auto vault = f.create();
    const QString a = writeSource(f, u"a"_qs, "AAA");
    const QString b = writeSource(f, u"b"_qs, "BBB");
    const VaultItem first = vault->importFile(a);
    const VaultItem second = vault->importFile(a, std::nullopt, false);
    QCOMPARE(vault->duplicate(a)->id, first.id);
    vault->trashItems({first});
    QCOMPARE(vault->duplicate(a)->id, second.id);
    QVERIFY(!vault->duplicate(b));
    vault->replaceContents(second, b);
    QVERIFY(!vault->duplicate(a));
    QCOMPARE(vault->duplicate(b)->id, second.id);
    QVERIFY_THROWS_VAULT(vault->importFile(b), VaultError::duplicateItem(u"a"_qs));
    vault->lock();
    vault->unlock(f.passphrase, std::nullopt, u"Unlock your vault"_qs);
    QCOMPARE(vault->duplicate(b)->id, second.id);
    QVERIFY(!vault->duplicate(a));
}

void VaultImportTest::folderTree() {
    VaultFixture f;
    auto vault = f.create();
    const QString root = f.scratch.filePath(u"in/Trip"_qs);
    writeSource(f, u"Trip/a.txt"_qs, "a");
    writeSource(f, u"Trip/B.txt"_qs, "b");
    writeSource(f, u"Trip/10.jpg"_qs, "ten");
    writeSource(f, u"Trip/9.jpg"_qs, "nine");
    writeSource(f, u"Trip/.hidden"_qs, "hidden");
    writeSource(f, u"Trip/sub/c.txt"_qs, "c");
    writeSource(f, u"Trip/sub/dup.txt"_qs, "a");
    writeSource(f, u"Trip/   /lost.txt"_qs, "lost"); // a name of spaces only is refused as a folder name
    writeSource(f, u"Trip/.hiddendir/inner.txt"_qs, "inner");
    QVERIFY(QFile::link(root + u"/a.txt"_qs, root + u"/link.txt"_qs));
    QVERIFY(QFile::link(root + u"/sub"_qs, root + u"/linkdir"_qs));
    QCOMPARE(::mkfifo(QFile::encodeName(root + u"/pipe"_qs).constData(), 0600), 0);

    const Vault::TransferSummary summary = vault->importFolder(root + u"/"_qs);
    // Trip and sub; a, B, 10, 9, c; dup.txt repeats a.txt; the refused folder and the pipe failed, and are
    // named.
    QCOMPARE(summary, (Vault::TransferSummary{2, 5, 1, 2, {u"   "_qs, u"pipe"_qs}}));
    QCOMPARE(vault->batchDepth(), qint64(0));
    const auto trip = folderNamed(*vault, u"Trip"_qs);
    const auto sub = folderNamed(*vault, u"sub"_qs);
    QVERIFY(trip && sub);
    QVERIFY(!trip->parentID);
    QCOMPARE(sub->parentID, std::optional(trip->id));
    QCOMPARE(vault->folders().size(), 2);
    // Plain code-point order: upper case before lower case, "10" before "9".
    QCOMPARE(names(vault->items()),
             (QStringList{u"10.jpg"_qs, u"9.jpg"_qs, u"B.txt"_qs, u"a.txt"_qs, u"c.txt"_qs}));
    for (const VaultItem& item : vault->items())
        QCOMPARE(item.folderID, std::optional(item.originalName == u"c.txt" ? sub->id : trip->id));

    // Saved at the end of the folder's batch.
    vault.reset();
    QCOMPARE(f.reopen()->itemCount(), qint64(5));
}

// Bytes that are not UTF-8 in a name: the file still opens, and the vault stores a readable name.
void VaultImportTest::namesThatAreNotUtf8() {
    VaultFixture f;
    auto vault = f.create();
    const QByteArray in = QFile::encodeName(f.scratch.filePath(u"in"_qs));
    QVERIFY(QDir().mkpath(f.scratch.filePath(u"in"_qs)));
    const auto writeRaw = [](const QByteArray& path, const QByteArray& content) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
        ::close(fd);
    };
    writeRaw(in + "/caf\xe9.txt", "latin-1 name");
    const VaultItem single = vault->importFile(NativePath::decode(in + "/caf\xe9.txt"));
    QCOMPARE(single.originalName, u"café.txt"_qs);
    QCOMPARE(single.byteSize, std::int64_t(12));
    QCOMPARE(vault->contents(single), QByteArray("latin-1 name"));

    // A folder of such a name, holding one, and a byte that no Latin-1 letter stands for.
    QCOMPARE(::mkdir((in + "/Fotos \xe9t\xe9").constData(), 0700), 0);
    writeRaw(in + "/Fotos \xe9t\xe9/plage\x81.jpg", "beach");
    const Vault::TransferSummary summary = vault->importFolder(NativePath::decode(in + "/Fotos \xe9t\xe9"));
    QCOMPARE(summary, (Vault::TransferSummary{1, 1, 0, 0}));
    QVERIFY(folderNamed(*vault, u"Fotos été"_qs));
    QVERIFY(names(vault->items()).contains(u"plage\uFFFD.jpg"_qs));
}

void VaultImportTest::folderEdgeCases() {
    VaultFixture f;
    auto vault = f.create();
    QDir().mkpath(f.scratch.filePath(u"in/Empty"_qs));
    QCOMPARE(vault->importFolder(f.scratch.filePath(u"in/Empty"_qs)), (Vault::TransferSummary{1, 0, 0, 0}));
    // The same name again beside it gets the next free number.
    QCOMPARE(vault->importFolder(f.scratch.filePath(u"in/Empty"_qs)), (Vault::TransferSummary{1, 0, 0, 0}));
    QVERIFY(folderNamed(*vault, u"Empty 2"_qs));

    // A directory whose listing fails yields its folder and nothing inside it.
    writeSource(f, u"Locked/x.txt"_qs, "x");
    const QString locked = f.scratch.filePath(u"in/Locked"_qs);
    QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    if (::access(QFile::encodeName(locked + u"/x.txt"_qs).constData(), R_OK) != 0) {
        QCOMPARE(vault->importFolder(locked), (Vault::TransferSummary{1, 0, 0, 0}));
        QVERIFY(folderNamed(*vault, u"Locked"_qs));
    }
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Into a parent the index does not hold: createFolder's error, after the batch closed.
    QVERIFY_THROWS_VAULT(vault->importFolder(f.scratch.filePath(u"in/Empty"_qs), u"NO-SUCH-FOLDER"_qs),
                         VaultError::folderNotFound(u"NO-SUCH-FOLDER"_qs));
    QCOMPARE(vault->batchDepth(), qint64(0));

    // Duplicates allowed: a second import of the same tree adds its files again.
    writeSource(f, u"Pair/one"_qs, "1");
    writeSource(f, u"Pair/two"_qs, "1");
    const QString pair = f.scratch.filePath(u"in/Pair"_qs);
    QCOMPARE(vault->importFolder(pair), (Vault::TransferSummary{1, 1, 1, 0}));
    QCOMPARE(vault->importFolder(pair, std::nullopt, false), (Vault::TransferSummary{1, 2, 0, 0}));
}

void VaultImportTest::folderImportOfAFileChangesNothing() {
    VaultFixture f;
    auto vault = f.create();
    const QString file = writeSource(f, u"report.pdf"_qs, "%PDF-1.4");
    const QByteArray storedIndex = TestSupport::readFile(f.inContainer(u"index.vef"_qs));
    QVERIFY_THROWS_VAULT(vault->importFolder(file),
                         VaultError::storageFailure(u"report.pdf is not a folder"_qs));
    QVERIFY_THROWS_VAULT(vault->importFolder(f.scratch.filePath(u"in/absent"_qs)),
                         VaultError::storageFailure(u"absent is not a folder"_qs));
    QCOMPARE(vault->batchDepth(), qint64(0));
    QVERIFY(vault->folders().isEmpty());
    QCOMPARE(TestSupport::readFile(f.inContainer(u"index.vef"_qs)), storedIndex);
}

void VaultImportTest::folderImportInsideABatchSavesAtTheOuterEnd() {
    VaultFixture f;
    auto vault = f.create();
    writeSource(f, u"Docs/a"_qs, "a");
    const QByteArray storedIndex = TestSupport::readFile(f.inContainer(u"index.vef"_qs));
    vault->performBatch([&] {
        QCOMPARE(vault->importFolder(f.scratch.filePath(u"in/Docs"_qs)),
                 (Vault::TransferSummary{1, 1, 0, 0}));
        QCOMPARE(vault->batchDepth(), qint64(1));
        QCOMPARE(TestSupport::readFile(f.inContainer(u"index.vef"_qs)), storedIndex);
    });
    QVERIFY(TestSupport::readFile(f.inContainer(u"index.vef"_qs)) != storedIndex);
    vault.reset();
    QCOMPARE(f.reopen()->itemCount(), qint64(1));
}

// Inside a batch the imported blobs skip their own flushes; every save of the index flushes the container
// first, and a failed flush keeps the index from naming them.
void VaultImportTest::blobsOfABatchAreFlushedBeforeTheIndexNamesThem() {
    VaultFixture f;
    auto vault = f.create();
    for (int i = 0; i < 3; ++i)
        writeSource(f, u"Batch/%1.txt"_qs.arg(i), QByteArray::number(i));
    const QByteArray storedIndex = TestSupport::readFile(f.inContainer(u"index.vef"_qs));

    FileOps::setFaultHook([&](FileOps::Step step, const QString& path) {
        return step == FileOps::Step::Sync && path == f.container() ? EIO : 0;
    });
    QCOMPARE(vault->importFolder(f.scratch.filePath(u"in/Batch"_qs)), (Vault::TransferSummary{1, 3, 0, 0}));
    FileOps::setFaultHook({});
    QCOMPARE(TestSupport::readFile(f.inContainer(u"index.vef"_qs)), storedIndex);

    QStringList events;
    FileOps::setFaultHook([&](FileOps::Step step, const QString& path) {
        if (step == FileOps::Step::Sync || step == FileOps::Step::Open)
            events.append(QFileInfo(path).fileName().section(u'.', 0, 1));
        return 0;
    });
    vault->saveIndex();
    vault->saveIndex();
    FileOps::setFaultHook({});
    QCOMPARE(events.first(), u"blobs.noindex"_qs);  // the container's flush before anything of the index
    QCOMPARE(events.count(u"blobs.noindex"_qs), 1); // and only while blobs are waiting for it
    vault.reset();
    auto reopened = f.reopen();
    BlobKeys keys(f, *reopened);
    for (const VaultItem& item : reopened->items())
        QCOMPARE(keys.contents(item), item.originalName.section(u'.', 0, 0).toUtf8());

    // Outside a batch each blob is flushed on its own.
    events.clear();
    FileOps::setFaultHook([&](FileOps::Step step, const QString& path) {
        if (step == FileOps::Step::Sync)
            events.append(QFileInfo(path).fileName());
        return 0;
    });
    const VaultItem single = reopened->importFile(writeSource(f, u"single.txt"_qs, "single"));
    FileOps::setFaultHook({});
    QVERIFY(events.contains(single.id + u".vef.tmp"_qs));
    QVERIFY(!events.contains(u"blobs.noindex"_qs));
}

void VaultImportTest::lockedVault() {
    VaultFixture f;
    auto vault = f.create();
    const QString file = writeSource(f, u"a.txt"_qs, "a");
    vault->lock();
    QVERIFY_THROWS_VAULT(vault->importFile(file), VaultError(Case::vaultLocked));
    QVERIFY_THROWS_VAULT(vault->importFolder(f.scratch.filePath(u"in"_qs)), VaultError(Case::vaultLocked));
    QVERIFY_THROWS_VAULT(vault->duplicate(file), VaultError(Case::vaultLocked));
    QCOMPARE(vault->batchDepth(), qint64(0));
}

QTEST_GUILESS_MAIN(VaultImportTest)
#include "tst_vaultimport.moc"
