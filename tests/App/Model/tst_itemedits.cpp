// The item edits of the screens against the real engine: each works on the record as the vault stores it
// when it runs (live or in the trash), so that a record the screen held since it opened is never written
// back over newer contents; exports take the current contents; a failed export write is reported.

#include "ModelFixture.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>

namespace {

// Looks among the live items first and then in the trash, so that the same checks serve both rows
// of the table. The result is a copy, and it is empty when neither list has the id.
std::optional<VaultItem> find(const VaultViewModel& model, const QString& id) {
    if (std::optional<VaultItem> live = model.item(id))
        return live;
    for (const VaultItem& item : model.trashedItems())
        if (item.id == id)
            return item;
    return std::nullopt;
}

// A file that cannot be opened reads as an empty array. A missing export therefore fails the
// comparison with the expected bytes instead of stopping the test.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestItemEdits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void editsKeepNewerContents_data();
    void editsKeepNewerContents();
    void equalTagsLeaveTheRecord();
    void versionsRestoreAndDiscard();
    void failedExportWriteIsPresented();
    void previewCopiesAreRemovedOnlyInThePreviewFolder();
};

// The screen holds `opened` from before a replacement; renaming or tagging by id must keep the replacement.
void TestItemEdits::editsKeepNewerContents_data() {
    QTest::addColumn<bool>("trashed");
    QTest::newRow("live item") << false;
    QTest::newRow("item in the trash") << true;
}

// Runs once for each row. The order is the point: the record is taken, the contents are replaced
// behind its back, and only then do the tag, name and export calls run, with nothing but the id.
void TestItemEdits::editsKeepNewerContents() {
    QFETCH(bool, trashed);
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    const QString source = f.scratch.filePath(u"notes.txt"_qs);
    TestSupport::writeFile(source, "first contents");
    // The future has to be finished before the list is read, as the import does its work outside
    // this call.
    QVERIFY(ModelFixture::finished(model->importItems({source})));
    QCOMPARE(model->items().size(), 1);
    // A copy, which later changes in the model do not reach. From the replacement on it is out of
    // date, as a record held by an open screen would be.
    VaultItem opened = model->items()[0];
    if (trashed) {
        QVERIFY(ModelFixture::finished(model->moveToTrash({opened})));
        // The item has left the live list here, so it is read again through find(). The
        // dereference relies on the item being in the trash once the future has finished.
        opened = *find(*model, opened.id);
    }

    const QString replacement = f.scratch.filePath(u"new.txt"_qs);
    TestSupport::writeFile(replacement, "second contents, longer");
    QFuture<std::optional<VaultItem>> replaced = model->replaceContents(opened.id, replacement);
    QVERIFY(ModelFixture::finished(replaced));
    // The result is an optional record. A finished future alone would not tell a replacement from
    // a failure, so the value is checked too.
    QVERIFY(replaced.result().has_value());

    // If this edit or the rename below wrote back the record held in `opened`, the version list
    // would be empty again and the contents would be the first ones. The checks further down would
    // then fail.
    QFuture<bool> tagged = model->saveTags(opened.id, {u"work"_qs, u"travel"_qs});
    QVERIFY(ModelFixture::finished(tagged));
    QVERIFY(tagged.result());
    QFuture<bool> renamed = model->renameItem(opened.id, u"renamed.txt"_qs);
    QVERIFY(ModelFixture::finished(renamed));
    QVERIFY(renamed.result());

    // Read again by id, because neither edit changes the copy in `opened`.
    const std::optional<VaultItem> now = find(*model, opened.id);
    QVERIFY(now);
    QCOMPARE(now->tags, QStringList({u"work"_qs, u"travel"_qs}));
    QCOMPARE(now->originalName, u"renamed.txt"_qs);
    // One version, holding the first contents. The replacement made it, and neither tagging nor
    // renaming may add another or drop it.
    QCOMPARE(now->versions.size(), 1);
    // In the trash row the edits must leave the item in the trash: neither a replacement nor a
    // rename may bring it back.
    QCOMPARE(now->isDeleted(), trashed);
    QFuture<std::optional<QByteArray>> contents = model->data(*now);
    QVERIFY(ModelFixture::finished(contents));
    QCOMPARE(contents.result(), std::optional<QByteArray>("second contents, longer"));

    // The export takes the stored record: the one the screen opened with has the old file salt.
    const QString exported = f.scratch.filePath(u"exported.txt"_qs);
    // The trailing underscore is needed because `export` is a C++ keyword.
    QFuture<bool> export_ = model->exportItem(opened.id, exported);
    QVERIFY(ModelFixture::finished(export_));
    QVERIFY(export_.result());
    QCOMPARE(readFile(exported), QByteArray("second contents, longer"));
    // Checked last, so it covers the whole sequence: an error presented by an earlier step and
    // still standing would show here.
    QVERIFY(!model->errorMessage());
}

// Saving the tags an item already has must not count as a change, and an edit of an id that is not
// in the vault must fail with a message.
void TestItemEdits::equalTagsLeaveTheRecord() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    const QString source = f.scratch.filePath(u"a.txt"_qs);
    TestSupport::writeFile(source, "a");
    QVERIFY(ModelFixture::finished(model->importItems({source})));
    const VaultItem item = model->items()[0];
    QVERIFY(ModelFixture::finished(model->saveTags(item.id, {u"x"_qs})));
    const VaultItem tagged = *model->item(item.id);
    *f.clockSeconds += 100;
    // The clock is now 100 seconds ahead, so a write of the record would give it a later date. The
    // unchanged modifiedAt shows that nothing was written.
    QVERIFY(ModelFixture::finished(model->saveTags(item.id, {u"x"_qs})));
    QCOMPARE(model->item(item.id)->modifiedAt, tagged.modifiedAt);

    // A well-formed id that no item has. The future must still finish, with false as its result,
    // so that the caller can tell the edit from one that worked.
    QFuture<bool> missing = model->renameItem(u"00000000-0000-0000-0000-000000000000"_qs, u"b"_qs);
    QVERIFY(ModelFixture::finished(missing));
    QVERIFY(!missing.result());
    QVERIFY(model->errorMessage());
}

void TestItemEdits::versionsRestoreAndDiscard() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    const QString source = f.scratch.filePath(u"v.txt"_qs);
    TestSupport::writeFile(source, "one");
    QVERIFY(ModelFixture::finished(model->importItems({source})));
    const VaultItem item = model->items()[0];
    // A replacement moves the contents before it to the end of the version list. After "two" the
    // list is one; after "three" it is one, two, with "three" as the current contents.
    for (const char* next : {"two", "three"}) {
        const QString path = f.scratch.filePath(QString::fromLatin1(next));
        TestSupport::writeFile(path, next);
        QVERIFY(ModelFixture::finished(model->replaceContents(item.id, path)));
    }
    // `item` was copied before the replacements and has no versions, so the record is taken again
    // for the list.
    const VaultItem replaced = *model->item(item.id);
    QCOMPARE(replaced.versions.size(), 2);

    QFuture<std::optional<QByteArray>> oldest = model->versionContents(replaced.versions[0]);
    QVERIFY(ModelFixture::finished(oldest));
    QCOMPARE(oldest.result(), std::optional<QByteArray>("one"));

    // The version comes from the record read above, while the item is named by its id alone. The
    // current contents go from "three" back to "one".
    QVERIFY(ModelFixture::finished(model->restoreVersion(item.id, replaced.versions[0])));
    const VaultItem restored = *model->item(item.id);
    QFuture<std::optional<QByteArray>> current = model->data(restored);
    QVERIFY(ModelFixture::finished(current));
    QCOMPARE(current.result(), std::optional<QByteArray>("one"));
    // Still two, as before the restore: going back to an old version neither shortens nor
    // lengthens the list.
    QCOMPARE(restored.versions.size(), 2);

    // Discarding empties the list on the stored record, so the check below reads the item again
    // instead of using `restored`.
    QFuture<bool> discarded = model->discardVersions(item.id);
    QVERIFY(ModelFixture::finished(discarded));
    QVERIFY(discarded.result());
    QVERIFY(model->item(item.id)->versions.isEmpty());
}

void TestItemEdits::failedExportWriteIsPresented() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    // The parent folder is never created, so the file cannot be opened for writing, whatever
    // rights the test runs with.
    const QString into = f.scratch.filePath(u"no such folder/out.txt"_qs);
    QFuture<bool> written = model->writeExportedFile("bytes", into);
    QVERIFY(ModelFixture::finished(written));
    QVERIFY(!written.result());
    QVERIFY(model->errorMessage());
    // The message names the file without its folder. The check before this one leaves the test
    // when there is no message, so the dereference has a value.
    QVERIFY2(model->errorMessage()->contains(u"Could not write out.txt"_qs),
             qPrintable(*model->errorMessage()));

    const QString good = f.scratch.filePath(u"out.txt"_qs);
    // The same call with a folder that exists, to show that the failure came from the path and
    // that an earlier failure does not block a later write.
    QFuture<bool> done = model->writeExportedFile("bytes", good);
    QVERIFY(ModelFixture::finished(done));
    QVERIFY(done.result());
    QCOMPARE(readFile(good), QByteArray("bytes"));
}

void TestItemEdits::previewCopiesAreRemovedOnlyInThePreviewFolder() {
    ModelFixture f;
    auto model = f.makeModel();
    f.putInPreview(u"copy.txt"_qs);
    const QString outside = f.scratch.filePath(u"keep.txt"_qs);
    TestSupport::writeFile(outside, "mine");
    // This path begins with the preview folder, but its ".." leads out again. A plain comparison
    // of prefixes would let it through, so the model has to resolve the path first.
    model->removePreviewCopy(f.previewFolder() + u"/../keep.txt"_qs);
    model->removePreviewCopy(outside);
    QVERIFY(QFile::exists(outside));
    // A real copy in the folder does go. Without this step the check above would also pass if the
    // call never removed a file.
    model->removePreviewCopy(f.previewFolder() + u"/copy.txt"_qs);
    QVERIFY(!QFile::exists(f.previewFolder() + u"/copy.txt"_qs));
}

QTEST_GUILESS_MAIN(TestItemEdits)
#include "tst_itemedits.moc"
