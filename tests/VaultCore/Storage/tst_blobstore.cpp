/*
 * Checks an encrypted blob store by writing blobs, damaging or interrupting them on disk, and
 * comparing what whole reads, range reads and decryption to a file then give. A fixture supplies a
 * scratch folder, a store with 4096-byte chunks and a random key, with the container already made.
 * Raw files are split into records by a parser separate from the store's reader, so an error
 * shared by writer and reader still shows. Failure tests install a fault hook, which stays in
 * force until replaced, and clear it before asserting. The common rule is that a failed operation
 * leaves the old blob or destination untouched.
 */
#include "Crypto/RandomBytes.h"
#include "Platform/FileOps.h"
#include "Storage/EncryptedFileStore.h"
#include "Storage/SpotlightExclusion.h"
#include "TestSupport.h"

#include <QDir>
#include <QtEndian>

using Case = VaultError::Case;

namespace {

struct Record {
    qsizetype offset;
    qsizetype length; // whole record: type, length field and box
};

// Splits a VEF1 file into its records, as an independent reader of the layout.
QList<Record> records(const QByteArray& blob) {
    QList<Record> out;
    // Records start after an 8-byte header: the magic and a big-endian chunk size.
    qsizetype at = 8;
    // Type and length, 5 bytes, must be there before a record is read. The box is not checked
    // against the end of the file, so pass an undamaged blob; the tampering test splits its file
    // before damaging it.
    while (at + 5 <= blob.size()) {
        const auto boxLength = qFromBigEndian<quint32>(blob.constData() + at + 1);
        out.append({at, 5 + qsizetype(boxLength)});
        at += 5 + boxLength;
    }
    return out;
}

class Fixture {
public:
    // Members are initialised in declaration order, so the folder must stay declared before the
    // store that takes its path from it. The container is made here because writing a blob does
    // not create it.
    Fixture() : store(folder.filePath(u"blobs.noindex"_qs), 4096), key(RandomBytes::generateSecret(32)) {
        store.ensureContainer();
    }
    QString path(const QString& name) const { return store.blobPath(name); }
    QByteArray bytes(const QString& name) const { return TestSupport::readFile(path(name)); }
    // Hidden files are listed too, so the index marker appears, as would a leftover temporary file
    // with a leading dot.
    QStringList containerFiles() const {
        return QDir(store.containerPath()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    ScratchFolder folder;
    EncryptedFileStore store;
    SymmetricKey key;
};

} // namespace

// Qt Test runs the private slots and pairs a test with the slot of the same name ending in _data,
// whose columns it fetches by name. Renaming just one of a pair leaves QFETCH without data.
class BlobStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layout_data();
    void layout();
    void chunkSizeIsRaisedAndOnlyInformative();
    void tampering_data();
    void tampering();
    void appendedBytesAreIgnored();
    void rangesAcrossRecords_data();
    void rangesAcrossRecords();
    void failedReplaceKeepsOldBlob_data();
    void failedReplaceKeepsOldBlob();
    void sourceReadErrorKeepsOldBlob();
    void missingBlobs();
    void missingContainer();
    void decryptReplacesDestination();
    void decryptFailureLeavesDestination_data();
    void decryptFailureLeavesDestination();
    void deleteBlob();
    void folderNames();
};

// The lengths sit around the 4096-byte chunk boundary, where the number of records changes, and
// include no content at all.
void BlobStoreTest::layout_data() {
    QTest::addColumn<qsizetype>("length");
    QTest::newRow("empty") << qsizetype(0);
    QTest::newRow("one byte") << qsizetype(1);
    QTest::newRow("one chunk - 1") << qsizetype(4095);
    QTest::newRow("exactly one chunk") << qsizetype(4096);
    QTest::newRow("one chunk + 1") << qsizetype(4097);
    QTest::newRow("three chunks") << qsizetype(3 * 4096);
}

void BlobStoreTest::layout() {
    QFETCH(qsizetype, length);
    Fixture f;
    const QByteArray content = TestSupport::pattern(length);
    f.store.writeBlob(content, u"A"_qs, f.key);
    const QString source = f.folder.filePath(u"source.bin"_qs);
    TestSupport::writeFile(source, content);
    f.store.writeBlobFromFile(source, u"B"_qs, f.key);

    const QByteArray a = f.bytes(u"A"_qs);
    // Rounds up to whole chunks: 4097 bytes give (4097 + 4095) / 4096 = 2, and 0 bytes give 0, so
    // an empty blob has just its final record.
    const qsizetype n = (length + 4095) / 4096;
    // The 8-byte header and the 41-byte final record make 49; a data record adds 5 bytes of type
    // and length and 28 of box overhead. For 4097 bytes that is 49 + 66 + 4097 = 4212.
    QCOMPARE(a.size(), 49 + 33 * n + length);
    QCOMPARE(qint64(a.size()), EncryptedFileStore::blobSize(length, 4096));
    // The explicit size of 8 keeps the zero bytes, which would otherwise end the C string.
    QCOMPARE(a.left(8), QByteArray("VEF1\x00\x00\x10\x00", 8));
    const QList<Record> recs = records(a);
    QCOMPARE(recs.size(), n + 1);
    for (qsizetype k = 0; k < n; ++k) {
        QCOMPARE(a[recs[k].offset], '\0');
        // The last data record holds the remainder: for 4097 bytes and k = 1 that is 1 byte, so 5
        // + 1 + 28 = 34.
        QCOMPARE(recs[k].length, 5 + qMin<qsizetype>(4096, length - k * 4096) + 28);
    }
    QCOMPARE(a[recs.last().offset], '\1');
    QCOMPARE(recs.last().length, 5 + 8 + 28);

    // Both writers lay the file out alike; only the nonces differ.
    const QByteArray b = f.bytes(u"B"_qs);
    QCOMPARE(b.size(), a.size());
    const QList<Record> brecs = records(b);
    for (qsizetype k = 0; k < recs.size(); ++k)
        QCOMPARE(b.mid(brecs[k].offset, 5), a.mid(recs[k].offset, 5));

    QCOMPARE(f.store.readBlob(u"A"_qs, f.key), content);
    QCOMPARE(f.store.readBlob(u"B"_qs, f.key), content);
    const QString out = f.folder.filePath(u"out.bin"_qs);
    f.store.decryptBlob(u"B"_qs, f.key, out);
    QCOMPARE(TestSupport::readFile(out), content);
    QVERIFY(!QFile::exists(out + u".partial"_qs));
    // An exact listing also shows that neither writer left a temporary file behind.
    QCOMPARE(f.containerFiles(), (QStringList{u".metadata_never_index"_qs, u"A.vef"_qs, u"B.vef"_qs}));
}

void BlobStoreTest::chunkSizeIsRaisedAndOnlyInformative() {
    Fixture f;
    // A second store on the same container, so the fixture's helpers reach its blobs. The
    // requested 100 is too small and becomes 4096.
    const EncryptedFileStore small(f.store.containerPath(), 100);
    QCOMPARE(small.chunkSize(), qint64(4096));
    small.writeBlob(QByteArray(), u"E"_qs, f.key);
    QByteArray blob = f.bytes(u"E"_qs);
    QCOMPARE(blob.size(), 49);
    QCOMPARE(blob.left(8), QByteArray("VEF1\x00\x00\x10\x00", 8));
    // Overwrites the chunk size in the header. The blob must still read, because the reader goes
    // by the record lengths and not by this field.
    blob.replace(4, 4, QByteArray("\xff\xff\xff\xff", 4));
    TestSupport::writeFile(f.path(u"E"_qs), blob);
    QCOMPARE(f.store.readBlob(u"E"_qs, f.key), QByteArray());
    // Chunk sizes that would give boxes the reader refuses are lowered to the largest readable one.
    QCOMPARE(EncryptedFileStore(f.store.containerPath(), qint64(1) << 40).chunkSize(),
             EncryptedFileStore::maximumChunkSize);
}

// The row name doubles as the damage value, and the test compares that text to choose what to
// break. A new row needs a branch with the same spelling, or the blob stays intact and the test
// fails.
void BlobStoreTest::tampering_data() {
    QTest::addColumn<QString>("damage");
    for (const char* row : {"cut after magic",
                            "cut inside header",
                            "cut inside a type byte's record",
                            "cut inside a box",
                            "cut one byte short",
                            "drop final record",
                            "drop a data record",
                            "swap data records",
                            "data type to final",
                            "final type to data",
                            "unknown type",
                            "length plus one",
                            "length zero",
                            "length 2^26",
                            "length huge on a short file",
                            "splice from other blob",
                            "renamed A to B",
                            "flip ciphertext bit",
                            "wrong key",
                            "wrong magic",
                            "only magic"})
        QTest::newRow(row) << QString::fromLatin1(row);
}

void BlobStoreTest::tampering() {
    QFETCH(QString, damage);
    Fixture f;
    // 12298 bytes give four data records, the last holding 10 bytes, and the final record as
    // recs[4]. Records 0 to 2 are full, so they can be swapped without changing the file's size.
    const QByteArray content = TestSupport::pattern(3 * 4096 + 10);
    f.store.writeBlob(content, u"A"_qs, f.key);
    // Same length and same key as A, so a record spliced in from here fits exactly, and just its
    // tie to the other blob can give it away.
    f.store.writeBlob(TestSupport::pattern(3 * 4096 + 10, 7), u"Other"_qs, f.key);
    QByteArray blob = f.bytes(u"A"_qs);
    const QList<Record> recs = records(blob);
    const QByteArray other = f.bytes(u"Other"_qs);
    QString readAs = u"A"_qs;
    SymmetricKey key = f.key;
    // Rewrites the big-endian box length of data record 1, one byte past its type, while the box
    // itself stays as it was.
    auto setLength = [&](quint32 value) { qToBigEndian(value, blob.data() + recs[1].offset + 1); };

    // Offsets come from the intact 12479-byte file: record 1 starts at 8 + 4129 = 4137. Cutting at
    // its offset + 3 leaves the type and half of the length field. A box of 4124 bytes is declared
    // as 4125 in the plus-one case, and the lengths around 2^26 reach far past the end. The rename
    // changes no byte, so the blob's name must take part in the check. Cutting to 8 bytes leaves a
    // full header and no record.
    if (damage == u"cut after magic")
        blob.truncate(4);
    else if (damage == u"cut inside header")
        blob.truncate(6);
    else if (damage == u"cut inside a type byte's record")
        blob.truncate(recs[1].offset + 3);
    else if (damage == u"cut inside a box")
        blob.truncate(recs[1].offset + 100);
    else if (damage == u"cut one byte short")
        blob.chop(1);
    else if (damage == u"drop final record")
        blob.truncate(recs.last().offset);
    else if (damage == u"drop a data record")
        blob.remove(recs[1].offset, recs[1].length);
    else if (damage == u"swap data records")
        blob = blob.left(recs[0].offset) + blob.mid(recs[1].offset, recs[1].length) +
               blob.mid(recs[0].offset, recs[0].length) + blob.mid(recs[2].offset);
    else if (damage == u"data type to final")
        blob[recs[1].offset] = 1;
    else if (damage == u"final type to data")
        blob[recs.last().offset] = 0;
    else if (damage == u"unknown type")
        blob[recs[1].offset] = 2;
    else if (damage == u"length plus one")
        setLength(quint32(recs[1].length - 5 + 1));
    else if (damage == u"length zero")
        setLength(0);
    else if (damage == u"length 2^26")
        setLength(1u << 26);
    else if (damage == u"length huge on a short file")
        setLength((1u << 26) - 1);
    else if (damage == u"splice from other blob")
        blob.replace(recs[1].offset, recs[1].length,
                     other.mid(records(other)[1].offset, records(other)[1].length));
    else if (damage == u"renamed A to B")
        readAs = u"B"_qs;
    else if (damage == u"flip ciphertext bit")
        blob[recs[2].offset + 40] = char(blob[recs[2].offset + 40] ^ 0x01);
    else if (damage == u"wrong key")
        key = SymmetricKey(RandomBytes::generateSecret(32));
    else if (damage == u"wrong magic")
        blob[3] = '2';
    else if (damage == u"only magic")
        blob.truncate(8);
    TestSupport::writeFile(f.path(readAs), blob);

    QVERIFY_THROWS_VAULT(f.store.readBlob(readAs, key), VaultError(Case::integrityCheckFailed));
    // Read by ranges, as the content helper asks for them: refused when the reader is made, or where the
    // damage lies.
    try {
        // Two kinds of refusal are accepted: an exception, which must be the integrity error, or a
        // false result from read.
        EncryptedFileStore::RangeReader reader(f.store, readAs, key);
        QByteArray all(reader.size(), '\0');
        QVERIFY(!reader.read(0, reader.size(), all.data()));
    } catch (const VaultError& error) {
        QCOMPARE(error.kind(), Case::integrityCheckFailed);
    }
    // Chunks that passed before the damage was met must not stay on disk, neither under the
    // destination's name nor under the partial one.
    const QString out = f.folder.filePath(u"report.pdf"_qs);
    QVERIFY_THROWS_VAULT(f.store.decryptBlob(readAs, key, out), VaultError(Case::integrityCheckFailed));
    QVERIFY(!QFile::exists(out));
    QVERIFY(!QFile::exists(out + u".partial"_qs));
}

void BlobStoreTest::appendedBytesAreIgnored() {
    Fixture f;
    const QByteArray content = TestSupport::pattern(5000);
    f.store.writeBlob(content, u"A"_qs, f.key);
    // The final record ends the blob, so the reader must stop there and not parse these bytes as
    // another record.
    TestSupport::writeFile(f.path(u"A"_qs), f.bytes(u"A"_qs) + QByteArray("trailing garbage"));
    QCOMPARE(f.store.readBlob(u"A"_qs, f.key), content);
}

void BlobStoreTest::rangesAcrossRecords_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("empty") << qsizetype(0);
    QTest::newRow("within one record") << qsizetype(100);
    QTest::newRow("whole records") << qsizetype(2 * 4096);
    QTest::newRow("a short last record") << qsizetype(3 * 4096 + 10);
}

// Any range reads what the blob holds there, records crossed and the reader's kept record changed in any
// order.
void BlobStoreTest::rangesAcrossRecords() {
    QFETCH(qsizetype, size);
    Fixture f;
    const QByteArray content = TestSupport::pattern(size);
    f.store.writeBlob(content, u"A"_qs, f.key);
    EncryptedFileStore::RangeReader reader(f.store, u"A"_qs, f.key);
    QCOMPARE(reader.size(), size);
    // With 4096-byte records, {4090, 12} takes 6 bytes from record 0 and 6 from record 1, and
    // {8191, 2} one byte on each side of the next boundary. The list jumps back and forth, so a
    // record kept from an earlier read has to be replaced.
    const QList<std::pair<qsizetype, qsizetype>> ranges = {{0, size},
                                                           {size / 2, size - size / 2},
                                                           {0, std::min<qsizetype>(size, 1)},
                                                           {4090, 12},
                                                           {8191, 2},
                                                           {size - 1, 1},
                                                           {4096, 4096},
                                                           {0, 0}};
    for (const auto& [offset, length] : ranges) {
        // Ranges that do not fit the row are skipped: size - 1 is -1 for an empty blob, and {8191,
        // 2} ends at 8193, one past a blob of 8192.
        if (offset < 0 || offset + length > size)
            continue;
        QByteArray read(length, '\0');
        QVERIFY(reader.read(offset, length, read.data()));
        QCOMPARE(read, content.mid(offset, length));
    }
    char byte;
    // Out of bounds gives a false result, not an exception, both just past the end and at a
    // negative offset.
    QVERIFY(!reader.read(size, 1, &byte));
    QVERIFY(!reader.read(-1, 1, &byte));
}

void BlobStoreTest::failedReplaceKeepsOldBlob_data() {
    TestSupport::addWriteStepRows();
}

void BlobStoreTest::failedReplaceKeepsOldBlob() {
    QFETCH(int, step);
    Fixture f;
    const QByteArray old = TestSupport::pattern(9000, 1);
    f.store.writeBlob(old, u"A"_qs, f.key);
    // The hook returns an errno to make a step fail, or 0 to let it run. It is set after the first
    // write so that an old blob exists, and it matches part of the path so that a temporary name
    // containing the blob's file name is caught too.
    FileOps::setFaultHook([&](FileOps::Step s, const QString& path) {
        return int(s) == step && path.contains(u"A.vef"_qs) ? ENOSPC : 0;
    });
    const auto error = TestSupport::vaultErrorFrom(
        [&] { f.store.writeBlob(TestSupport::pattern(9000, 2), u"A"_qs, f.key); });
    // Cleared before the assertions, because a failing one returns at once and would leave a hook
    // that refers to this function's locals.
    FileOps::setFaultHook({});
    QVERIFY(error);
    QCOMPARE(error->kind(), Case::storageFailure);
    const QString reason = FileOps::Status{ENOSPC, FileOps::Step(step)}.description();
    // Only open has a text without the blob's name. For steps other than open and rename just the
    // ending is compared, which leaves the opening words free to differ by step.
    if (step == int(FileOps::Step::Open))
        QCOMPARE(error->text(), u"Could not open blob for writing"_qs); // neither name nor reason
    else if (step == int(FileOps::Step::Rename))
        QCOMPARE(error->text(), u"Could not finalize blob A: "_qs + reason);
    else
        QVERIFY2(error->text().endsWith(u"blob A: "_qs + reason), qPrintable(error->text()));
    QCOMPARE(f.store.readBlob(u"A"_qs, f.key), old);
    QCOMPARE(f.containerFiles(), (QStringList{u".metadata_never_index"_qs, u"A.vef"_qs}));
}

void BlobStoreTest::sourceReadErrorKeepsOldBlob() {
    Fixture f;
    const QByteArray old = TestSupport::pattern(100);
    f.store.writeBlob(old, u"A"_qs, f.key);
    const QString source = f.folder.filePath(u"source.bin"_qs);
    TestSupport::writeFile(source, TestSupport::pattern(5 * 4096));
    int reads = 0;
    // Fails the third read of the source, after two have gone through, so the error comes in the
    // middle of the copy. The counter rises only for reads of this path, because && stops earlier
    // for other calls.
    FileOps::setFaultHook([&](FileOps::Step s, const QString& path) {
        return s == FileOps::Step::Read && path == source && ++reads == 3 ? EIO : 0;
    });
    const auto error =
        TestSupport::vaultErrorFrom([&] { f.store.writeBlobFromFile(source, u"A"_qs, f.key); });
    FileOps::setFaultHook({});
    QVERIFY(error);
    QCOMPARE(error->plainForm(),
             VaultError::storageFailure(u"Could not read source: Input/output error (during read)"_qs)
                 .plainForm());
    QCOMPARE(f.store.readBlob(u"A"_qs, f.key), old);
    QVERIFY_THROWS_VAULT(
        f.store.writeBlobFromFile(f.folder.filePath(u"absent"_qs), u"A"_qs, f.key),
        VaultError::storageFailure(u"Could not open source: No such file or directory (during open)"_qs));
}

void BlobStoreTest::missingBlobs() {
    Fixture f;
    QVERIFY(!f.store.blobExists(u"thumb-X"_qs));
    QVERIFY_THROWS_VAULT(f.store.readBlob(u"thumb-X"_qs, f.key), VaultError::itemNotFound(u"thumb-X"_qs));
    const QString out = f.folder.filePath(u"x.txt"_qs);
    QVERIFY_THROWS_VAULT(f.store.decryptBlob(u"thumb-X"_qs, f.key, out),
                         VaultError::itemNotFound(u"thumb-X"_qs));
    QVERIFY(!QFile::exists(out + u".partial"_qs));
}

void BlobStoreTest::missingContainer() {
    ScratchFolder folder;
    // Neither deep nor blobs.noindex exists, and building the store creates nothing, so a write
    // fails until ensureContainer has made the whole path.
    const EncryptedFileStore store(folder.filePath(u"deep/blobs.noindex"_qs));
    const SymmetricKey key(RandomBytes::generateSecret(32));
    QVERIFY_THROWS_VAULT(store.writeBlob(QByteArray("x"), u"A"_qs, key),
                         VaultError::storageFailure(u"Could not open blob for writing"_qs));
    store.ensureContainer();
    QVERIFY(QFile::exists(store.containerPath() + u"/.metadata_never_index"_qs));
    QCOMPARE(QFileInfo(store.containerPath()).permissions() & QFileDevice::ReadOther,
             QFileDevice::Permissions());
    store.writeBlob(QByteArray("x"), u"A"_qs, key);
    QCOMPARE(store.readBlob(u"A"_qs, key), QByteArray("x"));
    store.ensureContainer(); // again: nothing changes
    QCOMPARE(store.readBlob(u"A"_qs, key), QByteArray("x"));
}

void BlobStoreTest::decryptReplacesDestination() {
    Fixture f;
    f.store.writeBlob(QByteArray("new"), u"A"_qs, f.key);
    const QString out = f.folder.filePath(u"report.pdf"_qs);
    TestSupport::writeFile(out, "old destination");
    f.store.decryptBlob(u"A"_qs, f.key, out);
    QCOMPARE(TestSupport::readFile(out), QByteArray("new"));
    QCOMPARE(f.folder.path(), QFileInfo(out).path());
    // The listing would also show a temporary file whose name starts with report.
    QCOMPARE(QDir(f.folder.path()).entryList({u"report*"_qs}, QDir::Files), QStringList{u"report.pdf"_qs});

    // A file at the partial name may be the user's own: it stays as it is, and the decryption goes beside it.
    TestSupport::writeFile(out + u".partial"_qs, "the user's own");
    f.store.writeBlob(QByteArray("newer"), u"A"_qs, f.key);
    f.store.decryptBlob(u"A"_qs, f.key, out);
    QCOMPARE(TestSupport::readFile(out), QByteArray("newer"));
    QCOMPARE(TestSupport::readFile(out + u".partial"_qs), QByteArray("the user's own"));
    QCOMPARE(QDir(f.folder.path()).entryList({u"report*"_qs}, QDir::Files),
             (QStringList{u"report.pdf"_qs, u"report.pdf.partial"_qs}));
}

void BlobStoreTest::decryptFailureLeavesDestination_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("damagedBlob");
    // Step -1 matches no file step, so the hook stays idle and the damage alone causes the
    // failure.
    QTest::newRow("damaged blob") << -1 << true;
    QTest::newRow("open") << int(FileOps::Step::Open) << false;
    QTest::newRow("write") << int(FileOps::Step::Write) << false;
    QTest::newRow("fsync") << int(FileOps::Step::Sync) << false;
    QTest::newRow("rename") << int(FileOps::Step::Rename) << false;
}

void BlobStoreTest::decryptFailureLeavesDestination() {
    QFETCH(int, step);
    QFETCH(bool, damagedBlob);
    Fixture f;
    f.store.writeBlob(TestSupport::pattern(10000), u"A"_qs, f.key);
    if (damagedBlob) {
        QByteArray blob = f.bytes(u"A"_qs);
        // Cuts into the final record and leaves the three data records whole, so a reader going
        // front to back meets the damage only after decrypting the content.
        blob.chop(3);
        TestSupport::writeFile(f.path(u"A"_qs), blob);
    }
    const QString out = f.folder.filePath(u"report.pdf"_qs);
    TestSupport::writeFile(out, "old destination");
    // Matching on the file name covers the destination and a partial file beside it.
    FileOps::setFaultHook([&](FileOps::Step s, const QString& path) {
        return int(s) == step && path.contains(u"report.pdf"_qs) ? ENOSPC : 0;
    });
    const auto error = TestSupport::vaultErrorFrom([&] { f.store.decryptBlob(u"A"_qs, f.key, out); });
    FileOps::setFaultHook({});
    QVERIFY(error);
    if (damagedBlob)
        QCOMPARE(error->kind(), Case::integrityCheckFailed);
    else if (step == int(FileOps::Step::Open))
        QCOMPARE(error->plainForm(),
                 VaultError::storageFailure(u"Could not open destination"_qs).plainForm());
    else
        QCOMPARE(error->plainForm(),
                 VaultError::storageFailure(u"Could not write report.pdf: "_qs +
                                            FileOps::Status{ENOSPC, FileOps::Step(step)}.description())
                     .plainForm());
    QCOMPARE(TestSupport::readFile(out), QByteArray("old destination"));
    QVERIFY(!QFile::exists(out + u".partial"_qs));
}

void BlobStoreTest::deleteBlob() {
    Fixture f;
    // Deleting a blob that does not exist is not an error.
    f.store.deleteBlob(u"nothing"_qs);
    f.store.writeBlob(QByteArray("x"), u"A"_qs, f.key);
    f.store.deleteBlob(u"A"_qs);
    QVERIFY(!f.store.blobExists(u"A"_qs));
    f.store.writeBlob(QByteArray("x"), u"A"_qs, f.key);
    FileOps::setFaultHook(
        [](FileOps::Step s, const QString&) { return s == FileOps::Step::Remove ? EACCES : 0; });
    const auto error = TestSupport::vaultErrorFrom([&] { f.store.deleteBlob(u"A"_qs); });
    FileOps::setFaultHook({});
    QVERIFY(error);
    QCOMPARE(error->plainForm(),
             VaultError::storageFailure(u"Could not delete blob A: Permission denied (during remove)"_qs)
                 .plainForm());
    QVERIFY(f.store.blobExists(u"A"_qs));
}

void BlobStoreTest::folderNames() {
    // The suffix is added only where it is absent, so both spellings lead to the same folder.
    QCOMPARE(SpotlightExclusion::directoryPath(u"blobs"_qs, u"/root"_qs), u"/root/blobs.noindex"_qs);
    QCOMPARE(SpotlightExclusion::directoryPath(u"blobs.noindex"_qs, u"/root"_qs), u"/root/blobs.noindex"_qs);
    QVERIFY(SpotlightExclusion::isExcluded(u"/root/preview.noindex"_qs));
    QVERIFY(!SpotlightExclusion::isExcluded(u"/root/blobs"_qs));
    ScratchFolder folder;
    QVERIFY(SpotlightExclusion::exclude(folder.path()));
    QVERIFY(QFile::exists(folder.filePath(u".metadata_never_index"_qs)));
}

// Runs the tests under a QCoreApplication, without a GUI. The moc include below is needed because
// the Q_OBJECT class is defined in a .cpp and not in a header.
QTEST_GUILESS_MAIN(BlobStoreTest)
#include "tst_blobstore.moc"
