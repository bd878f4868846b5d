/*
 * Exercises moving an encrypted blob from one key to another inside a container, along with the
 * record reader and the flush rules that writing relies on. Two stores with different chunk sizes
 * share one folder, so reading and writing cannot work in step. The failure tests damage the
 * source, use a wrong key or inject a write error, then check that the older target still opens
 * and that no temporary file remains. The fault hook is global state, so it has to be cleared
 * before any check that can return early.
 */
#include "Crypto/RandomBytes.h"
#include "Platform/FileOps.h"
#include "Storage/EncryptedFileStore.h"
#include "TestSupport.h"

#include <QDir>
#include <QtEndian>

using Case = VaultError::Case;

namespace {

// Two stores over one container with different chunk sizes, so that the pull reader has to gather plaintext
// across record boundaries.
class Fixture {
public:
    // Members are initialised in declaration order, and this depends on it: `small` needs
    // `folder`, and `large` takes its path from `small`.
    Fixture()
        : small(folder.filePath(u"blobs.noindex"_qs), 4096), large(small.containerPath(), 10000),
          sourceKey(RandomBytes::generateSecret(32)), targetKey(RandomBytes::generateSecret(32)) {
        // Done once, through one store, since both use the same folder.
        small.ensureContainer();
    }
    // Returns the file as stored, still encrypted, for checks on layout and for tampering.
    QByteArray bytes(const QString& name) const { return TestSupport::readFile(small.blobPath(name)); }
    void setBytes(const QString& name, const QByteArray& bytes) const {
        TestSupport::writeFile(small.blobPath(name), bytes);
    }
    // Hidden files are included so that the marker file, whose name starts with a dot, and any
    // hidden leftovers show up. QDir sorts by name by default, which lets tests compare against a
    // fixed list.
    QStringList containerFiles() const {
        return QDir(small.containerPath()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Declared first, so it is destroyed last and the folder outlives the stores that use it.
    ScratchFolder folder;
    EncryptedFileStore small;
    EncryptedFileStore large;
    SymmetricKey sourceKey;
    SymmetricKey targetKey;
};

} // namespace

class BlobReencryptionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void readerGathersAcrossRecords_data();
    void readerGathersAcrossRecords();
    void damagedSourceLeavesTarget_data();
    void damagedSourceLeavesTarget();
    void missingSourceAndWrongKey();
    void failedTargetWriteLeavesTarget_data();
    void failedTargetWriteLeavesTarget();
    void newBlobsLeaveTheirFlushToTheContainer();
};

// Lengths sit on and around the chunk borders of both stores. The last row is 50497 bytes: 12 full
// source chunks and 1345 bytes over, or 5 full target chunks and 497 over.
void BlobReencryptionTest::roundTrip_data() {
    QTest::addColumn<qsizetype>("length");
    QTest::newRow("empty") << qsizetype(0);
    QTest::newRow("one byte") << qsizetype(1);
    QTest::newRow("one source chunk") << qsizetype(4096);
    QTest::newRow("one target chunk") << qsizetype(10000);
    QTest::newRow("one target chunk + 1") << qsizetype(10001);
    QTest::newRow("several of each") << qsizetype(5 * 4096 + 3 * 10000 + 17);
}

void BlobReencryptionTest::roundTrip() {
    QFETCH(qsizetype, length);
    Fixture f;
    const QByteArray content = TestSupport::pattern(length, 7);
    f.small.writeBlob(content, u"source"_qs, f.sourceKey);
    const QByteArray sourceBefore = f.bytes(u"source"_qs);
    // Puts something else under the target's name first, so the run has to replace a blob and not
    // just create one.
    f.large.writeBlob(QByteArray("older target"), u"target"_qs, f.targetKey);

    QByteArray observed;
    // `large` reads a source written in 4096-byte chunks although its own size is 10000, so the
    // size must come from the blob. The callback receives the plaintext piece by piece, in order.
    f.large.reencryptBlob(u"source"_qs, f.sourceKey, u"target"_qs, f.targetKey,
                          [&](const std::uint8_t* data, std::size_t size) {
                              observed.append(reinterpret_cast<const char*>(data), qsizetype(size));
                          });

    QCOMPARE(observed, content);
    QCOMPARE(f.large.readBlob(u"target"_qs, f.targetKey), content);
    // The target is laid out as the writing store lays out any blob: its own chunk size, full chunks.
    const QByteArray target = f.bytes(u"target"_qs);
    QCOMPARE(qint64(target.size()), EncryptedFileStore::blobSize(length, 10000));
    // The chunk size is stored in the blob itself, as four big-endian bytes from offset 4.
    QCOMPARE(qFromBigEndian<quint32>(target.constData() + 4), quint32(10000));
    // The source key must no longer open the result, which shows that the contents were encrypted
    // anew.
    QVERIFY_THROWS_VAULT(f.large.readBlob(u"target"_qs, f.sourceKey), VaultError(Case::integrityCheckFailed));
    QCOMPARE(f.bytes(u"source"_qs), sourceBefore);
    QCOMPARE(f.containerFiles(),
             (QStringList{u".metadata_never_index"_qs, u"source.vef"_qs, u"target.vef"_qs}));
}

void BlobReencryptionTest::readerGathersAcrossRecords_data() {
    QTest::addColumn<int>("capacity");
    QTest::newRow("smaller than a record") << 1000;
    QTest::newRow("exactly a record") << 4096;
    QTest::newRow("larger than a record") << 6000;
    QTest::newRow("larger than the content") << 100000;
}

// The content is 12788 bytes. A capacity of 1000 gives 12 full reads and one of 788, 4096 gives 3
// and one of 500, 6000 gives 2 and one of 788, and 100000 gives a single short read.
void BlobReencryptionTest::readerGathersAcrossRecords() {
    QFETCH(int, capacity);
    Fixture f;
    const QByteArray content = TestSupport::pattern(3 * 4096 + 500, 3);
    f.small.writeBlob(content, u"A"_qs, f.sourceKey);

    EncryptedFileStore::Reader reader(f.small, u"A"_qs, f.sourceKey);
    QByteArray gathered;
    QByteArray buffer(capacity, '\0');
    for (;;) {
        const std::size_t n =
            reader.read(reinterpret_cast<std::uint8_t*>(buffer.data()), std::size_t(capacity));
        gathered.append(buffer.constData(), qsizetype(n));
        // A read that does not fill the buffer marks the end. Content that was an exact multiple
        // of the capacity would end with a read of 0 bytes.
        if (n < std::size_t(capacity))
            break;
        // Only the verified end may give a short read.
        QVERIFY(gathered.size() <= content.size());
    }
    QCOMPARE(gathered, content);
    // Once the end is reached, further reads return 0 and nextRecord() returns false; neither
    // starts over or fails.
    QCOMPARE(reader.read(reinterpret_cast<std::uint8_t*>(buffer.data()), std::size_t(capacity)), 0u);
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    QVERIFY(!reader.nextRecord(&data, &size));
}

// Damage ranges from the very first byte to the very last record, so it is found at different
// stages of the copying.
void BlobReencryptionTest::damagedSourceLeavesTarget_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("first record flipped") << u"first"_qs;
    QTest::newRow("last data record flipped") << u"last"_qs;
    QTest::newRow("final record dropped") << u"drop final"_qs;
    QTest::newRow("cut inside the final record") << u"cut"_qs;
    QTest::newRow("bad magic") << u"magic"_qs;
}

void BlobReencryptionTest::damagedSourceLeavesTarget() {
    QFETCH(QString, damage);
    Fixture f;
    const QByteArray content = TestSupport::pattern(3 * 4096, 5);
    f.small.writeBlob(content, u"source"_qs, f.sourceKey);
    QByteArray blob = f.bytes(u"source"_qs);
    // A full data record takes 5 + 4096 + 28 = 4129 bytes and the final one 5 + 8 + 28 = 41. These
    // figures must follow the blob format, or the damage lands in another place than the row's
    // name says.
    const qsizetype record = 5 + 4096 + 28;
    const qsizetype finalRecord = 5 + 8 + 28;
    // Records start at offset 8. Flipping a bit at 33 hits the first one; 8 + 2 * 4129 + 25 = 8291
    // lies in the third, which is the last with data. Dropping the final record leaves whole,
    // undamaged data records, so the missing end alone has to be noticed.
    if (damage == u"first")
        blob[8 + 5 + 20] = char(blob[8 + 5 + 20] ^ 1);
    else if (damage == u"last")
        blob[8 + 2 * record + 5 + 20] = char(blob[8 + 2 * record + 5 + 20] ^ 1);
    else if (damage == u"drop final")
        blob.chop(finalRecord);
    else if (damage == u"cut")
        blob.chop(3);
    else
        blob[0] = 'X';
    f.setBytes(u"source"_qs, blob);
    const QByteArray older("the target as it was");
    f.large.writeBlob(older, u"target"_qs, f.targetKey);

    qsizetype observed = 0;
    QVERIFY_THROWS_VAULT(
        f.large.reencryptBlob(u"source"_qs, f.sourceKey, u"target"_qs, f.targetKey,
                              [&](const std::uint8_t*, std::size_t size) { observed += qsizetype(size); }),
        VaultError(Case::integrityCheckFailed));
    // The callback may already have seen plaintext from good records when the damage turns up. A
    // caller must treat what it observed as provisional until the call returns without an error.
    QVERIFY(observed <= content.size());
    QCOMPARE(f.large.readBlob(u"target"_qs, f.targetKey), older);
    QCOMPARE(f.containerFiles(),
             (QStringList{u".metadata_never_index"_qs, u"source.vef"_qs, u"target.vef"_qs}));
}

void BlobReencryptionTest::missingSourceAndWrongKey() {
    Fixture f;
    QVERIFY_THROWS_VAULT(f.large.reencryptBlob(u"absent"_qs, f.sourceKey, u"target"_qs, f.targetKey),
                         VaultError::itemNotFound(u"absent"_qs));
    // A missing source is noticed without leaving a target or temporary file behind.
    QCOMPARE(f.containerFiles(), QStringList{u".metadata_never_index"_qs});

    f.small.writeBlob(TestSupport::pattern(5000), u"source"_qs, f.sourceKey);
    // The target's key is passed for the source as well, so the first key is the wrong one.
    QVERIFY_THROWS_VAULT(f.large.reencryptBlob(u"source"_qs, f.targetKey, u"target"_qs, f.targetKey),
                         VaultError(Case::integrityCheckFailed));
    // A blob copied under another name does not authenticate there.
    QFile::copy(f.small.blobPath(u"source"_qs), f.small.blobPath(u"copy"_qs));
    QVERIFY_THROWS_VAULT(f.large.reencryptBlob(u"copy"_qs, f.sourceKey, u"target"_qs, f.targetKey),
                         VaultError(Case::integrityCheckFailed));
    // There was no target beforehand, and none of the three failed attempts created one.
    QVERIFY(!f.small.blobExists(u"target"_qs));
}

void BlobReencryptionTest::failedTargetWriteLeavesTarget_data() {
    TestSupport::addWriteStepRows();
}

// Fails one step of writing the target per row, with a full disk as the error.
void BlobReencryptionTest::failedTargetWriteLeavesTarget() {
    QFETCH(int, step);
    Fixture f;
    f.small.writeBlob(TestSupport::pattern(3 * 4096), u"source"_qs, f.sourceKey);
    const QByteArray older("the target as it was");
    f.large.writeBlob(older, u"target"_qs, f.targetKey);
    // Installed after both blobs are written, so the set-up is not affected. Matching part of the
    // path also catches a temporary file such as "target.vef.tmp", while work on the source goes
    // through.
    FileOps::setFaultHook([&](FileOps::Step s, const QString& path) {
        return int(s) == step && path.contains(u"target.vef"_qs) ? ENOSPC : 0;
    });
    const auto error = TestSupport::vaultErrorFrom(
        [&] { f.large.reencryptBlob(u"source"_qs, f.sourceKey, u"target"_qs, f.targetKey); });
    // Cleared before the checks, because reading the target back must not run into the fault.
    FileOps::setFaultHook({});
    QVERIFY(error);
    QCOMPARE(error->kind(), Case::storageFailure);
    QCOMPARE(f.large.readBlob(u"target"_qs, f.targetKey), older);
    QCOMPARE(f.containerFiles(),
             (QStringList{u".metadata_never_index"_qs, u"source.vef"_qs, u"target.vef"_qs}));
}

// A blob under a new name is written without flushing, which leaves durability to one
// flushContainer() call after a batch. Replacing an existing blob flushes straight away, since
// older contents are at stake.
void BlobReencryptionTest::newBlobsLeaveTheirFlushToTheContainer() {
    Fixture f;
    const QString source = f.folder.filePath(u"source.bin"_qs);
    const QByteArray content = TestSupport::pattern(3 * 4096 + 1);
    TestSupport::writeFile(source, content);
    QList<std::pair<FileOps::Step, QString>> steps;
    // Returning 0 lets the step go ahead, so here the hook just records the flushes and their
    // order.
    FileOps::setFaultHook([&](FileOps::Step step, const QString& path) {
        if (step == FileOps::Step::Sync || step == FileOps::Step::SyncFolder)
            steps.append({step, QFileInfo(path).fileName()});
        return 0;
    });
    f.small.writeNewBlobFromFile(source, u"new"_qs, f.sourceKey);
    const auto unflushed = steps;
    f.small.writeNewBlobFromFile(source, u"new"_qs, f.sourceKey); // exists now: replaced with its flushes
    // `steps` keeps growing, so each phase is cut out by skipping what the earlier ones recorded.
    const auto replaced = steps.mid(unflushed.size());
    f.small.flushContainer();
    const auto flushed = steps.mid(unflushed.size() + replaced.size());
    FileOps::setFaultHook({});

    QVERIFY(unflushed.isEmpty());
    // The order matters: the new contents are flushed under the temporary name first, and the
    // folder afterwards.
    QCOMPARE(replaced,
             (QList<std::pair<FileOps::Step, QString>>{{FileOps::Step::Sync, u"new.vef.tmp"_qs},
                                                       {FileOps::Step::SyncFolder, u"blobs.noindex"_qs}}));
    // Flushing the container is a single Sync on the folder itself, not a SyncFolder step.
    QCOMPARE(flushed, (QList<std::pair<FileOps::Step, QString>>{{FileOps::Step::Sync, u"blobs.noindex"_qs}}));
    QCOMPARE(f.small.readBlob(u"new"_qs, f.sourceKey), content);
    QCOMPARE(qint64(f.bytes(u"new"_qs).size()), EncryptedFileStore::blobSize(content.size(), 4096));

    // A flush that fails must reach the caller, as nothing else would reveal that new blobs may
    // not be on disk.
    FileOps::setFaultHook(
        [](FileOps::Step step, const QString&) { return step == FileOps::Step::Sync ? EIO : 0; });
    const auto error = TestSupport::vaultErrorFrom([&] { f.small.flushContainer(); });
    FileOps::setFaultHook({});
    QVERIFY(error);
    // The message is compared as well, including the system's text for EIO and the operation that
    // failed.
    QCOMPARE(error->plainForm(),
             VaultError::storageFailure(u"Could not flush container: Input/output error (during fsync)"_qs)
                 .plainForm());
}

QTEST_GUILESS_MAIN(BlobReencryptionTest)
#include "tst_blobreencryption.moc"
