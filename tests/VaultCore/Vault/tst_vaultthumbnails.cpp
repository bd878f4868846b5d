/*
 * Checks how a vault stores an item's thumbnail, finds it again and reads it back. Each test body
 * creates a vault in a temporary fixture, imports at least one item, and then compares three
 * things that must agree: the record's hasThumbnail flag, the "thumb-" blob beside the item's own
 * blob, and what thumbnail() returns. Storing needs an unlocked vault and an id the index knows.
 * Reading is more forgiving: a bad or absent blob yields no thumbnail, and only a locked vault is
 * reported as an error.
 */
#include "BlobKeys.h"
#include "Platform/AtomicFile.h"

#include <QFile>

using Case = VaultError::Case;

namespace {

// Builds the path from the id alone, so it also serves for items the vault does not hold; an id
// "ab" gives "thumb-ab.vef".
QString thumbnailFile(const VaultFixture& f, const VaultItem& item) {
    return f.inContainer(u"thumb-"_qs + item.id + u".vef"_qs);
}

} // namespace

class VaultThumbnailsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs a slot ending in _data first and then calls the slot of the same name once for
    // each row.
    void storeAndRead_data();
    void storeAndRead();
    void thumbnailKeysDifferFromContentKeys();
    void readingGivesNoneRatherThanFailing_data();
    void readingGivesNoneRatherThanFailing();
    void storeErrors();
    void fiftiethChangeOfABatchSaves();
};

void VaultThumbnailsTest::storeAndRead_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("trashed");
    QTest::newRow("jpeg-sized") << TestSupport::pattern(40000) << false;
    // Empty bytes are still a thumbnail: they must come back as an optional holding an empty
    // array, not as no value.
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("item in the trash") << QByteArray("small") << true;
}

void VaultThumbnailsTest::storeAndRead() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, trashed);
    VaultFixture f;
    auto vault = f.create();
    const VaultItem item = vault->importData("contents", u"a.jpg"_qs, u"public.jpeg"_qs);
    if (trashed)
        vault->trashItems({item});
    // Taken after the trashing, so that the deletion date is part of what has to survive the
    // store.
    const VaultItem before = storedItem(*vault, item.id);
    // Moves the clock, so that a store which touched modifiedAt would show up in the comparison
    // below.
    f.advance(60);

    // The argument is the record as imported. In the trash row it lacks the deletion date, so the
    // comparison also shows that the stored record is changed rather than replaced by the
    // argument.
    vault->storeThumbnail(bytes, item);
    VaultItem expected = before;
    expected.hasThumbnail = true;
    QCOMPARE(storedItem(*vault, item.id), expected); // nothing else changes, not even modifiedAt
    // Read with the caller's record: the flag is what counts, not the index.
    QCOMPARE(vault->thumbnail(expected), std::optional(bytes));

    // A second store replaces the first whole.
    vault->storeThumbnail("second", item);
    QCOMPARE(vault->thumbnail(expected), std::optional(QByteArray("second")));
    QCOMPARE(storedItem(*vault, item.id), expected);

    // The first vault is gone before the second opens, so the flag and the bytes checked below
    // must come from disk.
    vault.reset();
    auto reopened = f.reopen();
    QCOMPARE(storedItem(*reopened, item.id), expected);
    QCOMPARE(reopened->thumbnail(expected), std::optional(QByteArray("second")));
}

void VaultThumbnailsTest::thumbnailKeysDifferFromContentKeys() {
    VaultFixture f;
    auto vault = f.create();
    const VaultItem item = vault->importData("contents", u"a.jpg"_qs, u"public.jpeg"_qs);
    vault->storeThumbnail("thumbnail", item);
    const BlobKeys keys(f, *vault);
    const QString thumbName = u"thumb-"_qs + item.id;
    // The salt is the fixed prefix and the id; the item's file salt plays no part.
    const SymmetricKey thumbKey = keys.key(thumbName, "Pilgrimly.miniature.q4:" + item.id.toUtf8());
    const SymmetricKey contentKey = keys.key(item.id, item.fileSalt);
    QVERIFY(thumbKey.bytes() != contentKey.bytes());
    QCOMPARE(vault->fileStore().readBlob(thumbName, thumbKey), QByteArray("thumbnail"));
    // Each blob opens only under its own key: crossing the two keys must fail the integrity check,
    // not return wrong bytes.
    QVERIFY_THROWS_VAULT(vault->fileStore().readBlob(thumbName, contentKey),
                         VaultError(Case::integrityCheckFailed));
    QVERIFY_THROWS_VAULT(vault->fileStore().readBlob(item.id, thumbKey),
                         VaultError(Case::integrityCheckFailed));
    // Nor does the content key under the thumbnail's name, nor the thumbnail salt under the item's name.
    QVERIFY(keys.key(thumbName, item.fileSalt).bytes() != thumbKey.bytes());
    // Same salt as thumbKey but another blob name; since the keys differ, the name takes part in
    // the derivation as well.
    QVERIFY(keys.key(item.id, "Pilgrimly.miniature.q4:" + item.id.toUtf8()).bytes() != thumbKey.bytes());

    // The key depends on the id alone, so it outlives a replacement of the contents.
    const QString replacement = f.scratch.filePath(u"new.jpg"_qs);
    TestSupport::writeFile(replacement, "new contents");
    const VaultItem replaced = vault->replaceContents(item, replacement);
    // Replacing the contents drops the old thumbnail, both the flag and the file, because it
    // showed the former contents.
    QVERIFY(!replaced.hasThumbnail);
    QVERIFY(!QFile::exists(thumbnailFile(f, item)));
    vault->storeThumbnail("new thumbnail", replaced);
    // Uses the key computed before the replacement, so the read succeeds only if storeThumbnail
    // derived the same key again.
    QCOMPARE(vault->fileStore().readBlob(thumbName, thumbKey), QByteArray("new thumbnail"));
}

// The strings select a branch in the test below. "unsafe" is its final else, so a new row needs a
// branch of its own ahead of that.
void VaultThumbnailsTest::readingGivesNoneRatherThanFailing_data() {
    QTest::addColumn<QString>("trouble");
    QTest::newRow("flag false, blob present") << u"flag"_qs;
    QTest::newRow("blob missing") << u"missing"_qs;
    QTest::newRow("blob damaged") << u"damaged"_qs;
    QTest::newRow("blob truncated") << u"truncated"_qs;
    QTest::newRow("another item's thumbnail") << u"swapped"_qs;
    QTest::newRow("unsafe id") << u"unsafe"_qs;
}

void VaultThumbnailsTest::readingGivesNoneRatherThanFailing() {
    QFETCH(QString, trouble);
    VaultFixture f;
    auto vault = f.create();
    const VaultItem first = vault->importData("one", u"one"_qs, u"public.data"_qs);
    const VaultItem second = vault->importData("two", u"two"_qs, u"public.data"_qs);
    vault->storeThumbnail("first thumbnail", first);
    vault->storeThumbnail("second thumbnail", second);
    // Read again after the store because `first` was returned before the flag was set; with it, a
    // missing result would prove nothing about the blob.
    VaultItem item = storedItem(*vault, first.id);
    const QString blob = thumbnailFile(f, item);
    QByteArray bytes = TestSupport::readFile(blob);
    // "flag" and "unsafe" change just the caller's copy of the record, while the other rows change
    // the file on disk.
    if (trouble == u"flag")
        item.hasThumbnail = false;
    else if (trouble == u"missing")
        QFile::remove(blob);
    else if (trouble == u"damaged")
        bytes[25] = char(bytes[25] ^ 1);
    else if (trouble == u"truncated")
        bytes.chop(1);
    else if (trouble == u"swapped")
        bytes = TestSupport::readFile(thumbnailFile(f, second));
    else
        item.id = u"../blobs.noindex/"_qs + item.id;
    // Limited to the rows that edited the bytes: writing them back in the "missing" row would
    // recreate the blob that was just removed.
    if (trouble == u"damaged" || trouble == u"truncated" || trouble == u"swapped")
        TestSupport::writeFile(blob, bytes);
    QCOMPARE(vault->thumbnail(item), std::nullopt);
}

void VaultThumbnailsTest::storeErrors() {
    VaultFixture f;
    auto vault = f.create();
    const VaultItem item = vault->importData("one", u"one"_qs, u"public.data"_qs);
    VaultItem unknown = item;
    unknown.id = u"00000000-0000-0000-0000-000000000000"_qs;
    // The id is checked before anything is written, so the refused call leaves no blob behind.
    QVERIFY_THROWS_VAULT(vault->storeThumbnail("x", unknown), VaultError::itemNotFound(unknown.id));
    QVERIFY(!QFile::exists(thumbnailFile(f, unknown)));

    // A failed blob write leaves the flag and the index as they were.
    const QByteArray storedIndex = TestSupport::readFile(f.inContainer(u"index.vef"_qs));
    // The hook's return value is the errno the step fails with, and 0 lets it go ahead. Only
    // writes to thumbnail paths fail here, so an index write would have gone through and shown up
    // in the comparison below.
    FileOps::setFaultHook([](FileOps::Step step, const QString& path) {
        return step == FileOps::Step::Write && path.contains(u"thumb-"_qs) ? ENOSPC : 0;
    });
    // The error is caught and kept, so that the hook can be cleared before a check has the chance
    // to leave the function early.
    const auto error = TestSupport::vaultErrorFrom([&] { vault->storeThumbnail("x", item); });
    FileOps::setFaultHook({});
    QVERIFY(error && error->kind() == Case::storageFailure);
    QVERIFY(!storedItem(*vault, item.id).hasThumbnail);
    QCOMPARE(TestSupport::readFile(f.inContainer(u"index.vef"_qs)), storedIndex);
    QVERIFY(!QFile::exists(thumbnailFile(f, item)));

    vault->storeThumbnail("x", item);
    // A record with the flag set, so that the lock is the only reason left for thumbnail() to
    // refuse.
    VaultItem flagged = storedItem(*vault, item.id);
    vault->lock();
    QVERIFY_THROWS_VAULT(vault->storeThumbnail("x", item), VaultError(Case::vaultLocked));
    QVERIFY_THROWS_VAULT(vault->thumbnail(flagged), VaultError(Case::vaultLocked));
}

// Inside a batch, changes are held back until fifty have gathered. The item itself is imported
// before the batch and does not count: 49 imports leave 49 pending, and storeThumbnail as the
// fiftieth writes the index and brings the count to 0.
void VaultThumbnailsTest::fiftiethChangeOfABatchSaves() {
    VaultFixture f;
    auto vault = f.create();
    const VaultItem item = vault->importData("one", u"one"_qs, u"public.data"_qs);
    vault->beginBatch();
    for (int i = 0; i < 49; ++i)
        vault->importData(QByteArray::number(i), u"n"_qs, u"public.data"_qs);
    // The index file as it stands with 49 changes waiting; it has to differ once the thumbnail is
    // stored.
    const QByteArray held = TestSupport::readFile(f.inContainer(u"index.vef"_qs));
    QCOMPARE(vault->pendingWrites(), qint64(49));
    vault->storeThumbnail("x", item);
    QCOMPARE(vault->pendingWrites(), qint64(0));
    QVERIFY(TestSupport::readFile(f.inContainer(u"index.vef"_qs)) != held);
    vault->endBatch();
}

QTEST_GUILESS_MAIN(VaultThumbnailsTest)
#include "tst_vaultthumbnails.moc"
