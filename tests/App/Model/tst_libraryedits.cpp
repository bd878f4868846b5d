// The folder and trash edits the library screens make through the model: each runs on the work queue,
// refreshes the lists after a success and presents a failure.

#include "ModelFixture.h"

#include <QtTest>

namespace {

// Where the vault keeps the data of one item. The tests use it to see that the data is gone, or to
// put an obstacle in its place.
QString blobFile(const ModelFixture& f, const QString& id) {
    return f.vaultFolder() + QStringLiteral("/blobs.noindex/") + id + QStringLiteral(".vef");
}

// Gives the first entry with exactly this name, or nothing. It returns a copy, so the result
// outlives a list that was passed as a temporary.
template <class List>
auto named(const List& list, const QString& name) -> std::optional<typename List::value_type> {
    for (const auto& entry : list) {
        // Folders and items keep their name in different fields. The choice is made at compile
        // time, because the branch for the other type would not compile.
        if constexpr (std::is_same_v<typename List::value_type, VaultFolder>) {
            if (entry.name == name)
                return entry;
        } else if (entry.originalName == name) {
            return entry;
        }
    }
    return std::nullopt;
}

} // namespace

class TestLibraryEdits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function, so each starts with a new, empty and unlocked vault. A
    // failure here skips the function.
    void init() {
        f = std::make_unique<ModelFixture>();
        model = f->makeModel();
        QVERIFY(f->createUnlocked(*model));
    }
    // The model came from the fixture and goes first, while what it works with still exists.
    void cleanup() {
        model.reset();
        f.reset();
    }

    void foldersAreCreatedRenamedMovedTrashedAndPutBack() {
        const auto created = model->createFolder(QStringLiteral("Letters"), std::nullopt);
        QVERIFY(ModelFixture::finished(created));
        // The result is an optional folder, and the dereference relies on the creation having
        // worked. Its id is the parent of the next folder.
        const VaultFolder letters = *created.result();
        QVERIFY(named(model->folders(), QStringLiteral("Letters")));
        // Created inside the first folder so that the move to the top level further down has
        // something to change.
        QVERIFY(ModelFixture::finished(model->createFolder(QStringLiteral("Old"), letters.id)));
        const VaultFolder old = *named(model->folders(), QStringLiteral("Old"));

        QVERIFY(ModelFixture::finished(model->renameFolder(letters, QStringLiteral("Mail"))));
        QVERIFY(named(model->folders(), QStringLiteral("Mail")));
        // No parent means the top level. The list is read again afterwards, as `old` keeps the
        // parent it had when it was copied.
        QVERIFY(ModelFixture::finished(model->moveFolder(old, std::nullopt)));
        QVERIFY(!named(model->folders(), QStringLiteral("Old"))->parentID);

        // `old` dates from before the move and still names its former parent. Trashing and putting
        // back must find the folder all the same.
        QVERIFY(ModelFixture::finished(model->trashFolder(old)));
        QVERIFY(!named(model->folders(), QStringLiteral("Old")));
        QVERIFY(named(model->trashedFolders(), QStringLiteral("Old")));
        const auto putBack = model->putBackFolders({old});
        QVERIFY(ModelFixture::finished(putBack));
        QVERIFY(putBack.result());
        QVERIFY(named(model->folders(), QStringLiteral("Old")));
    }

    void aFailedEditIsPresentedAndTellsSo() {
        VaultFolder missing;
        // Well formed, but no folder has this id, so the rename fails in the vault and not on a
        // malformed argument.
        missing.id = QStringLiteral("00000000-0000-0000-0000-000000000000");
        missing.name = QStringLiteral("Gone");
        const auto renamed = model->renameFolder(missing, QStringLiteral("Other"));
        QVERIFY(ModelFixture::finished(renamed));
        QVERIFY(!renamed.result());
        QVERIFY(model->errorMessage());
    }

    void everyFolderThatCannotBePutBackIsReported() {
        QVERIFY(ModelFixture::finished(model->createFolder(QStringLiteral("First"), std::nullopt)));
        QVERIFY(ModelFixture::finished(model->createFolder(QStringLiteral("Second"), std::nullopt)));
        const VaultFolder first = *named(model->folders(), QStringLiteral("First"));
        const VaultFolder second = *named(model->folders(), QStringLiteral("Second"));
        // Both folders go to the trash while the index can still be saved. The obstacle comes
        // after this.
        QVERIFY(ModelFixture::finished(model->trashFolder(first)));
        QVERIFY(ModelFixture::finished(model->trashFolder(second)));
        // The index can no longer be saved: a non-empty directory stands where it is written. (Indexing,
        // which holds its saves back in a batch, has ended first.)
        QTRY_VERIFY_WITH_TIMEOUT(!model->isIndexing(), 20000);
        // An empty job that is waited for: work queued before it is done, so no late save meets
        // the file while it is being swapped.
        f->queue->runAndWait([] {});
        const QString index = f->vaultFolder() + QStringLiteral("/blobs.noindex/index.vef");
        // The file must go first, as a directory cannot be made where a file stands.
        QVERIFY(QFile::remove(index));
        QVERIFY(QDir().mkpath(index + QStringLiteral("/inside")));
        // Two folders and two failures: the call must go on after the first one. Splitting an
        // empty text gives one part, so the count below also fails when there is no message.
        const auto putBack = model->putBackFolders({first, second});
        QVERIFY(ModelFixture::finished(putBack));
        QVERIFY(!putBack.result());
        // Both failures are in the message, one a line.
        QCOMPARE(model->errorMessage().value_or(QString()).split(u'\n').size(), 2);
    }

    void itemsAreMovedPutBackRenamedAndDeleted() {
        // The model gives up the vault first, so that the fixture can open it with an engine of
        // its own. The model sees the new records at the next unlock.
        model->lock();
        f->withEngine([&](Vault& vault) {
            f->importText(vault, QStringLiteral("a.txt"), "alpha");
            f->importText(vault, QStringLiteral("b.txt"), "beta");
            vault.createFolder(QStringLiteral("Box"));
        });
        QVERIFY(f->unlock(*model));
        const VaultItem a = *named(model->items(), QStringLiteral("a.txt"));
        const VaultItem b = *named(model->items(), QStringLiteral("b.txt"));
        // The vault has just the one folder made above, so the first is the right one.
        const VaultFolder box = model->folders().first();

        QVERIFY(ModelFixture::finished(model->moveItems({a}, box.id)));
        QCOMPARE(named(model->items(), QStringLiteral("a.txt"))->folderID, std::optional<QString>(box.id));
        QVERIFY(ModelFixture::finished(model->renameItem(a.id, QStringLiteral("renamed.txt"))));
        QVERIFY(named(model->items(), QStringLiteral("renamed.txt")));

        // `a` was copied before the move and the rename, and is handed over here and to the
        // deletion below in that old state.
        QVERIFY(ModelFixture::finished(model->moveToTrash({a, b})));
        // Only b comes back. That leaves a alone in the trash for the deletion, and makes the
        // empty trash below a real check.
        QVERIFY(ModelFixture::finished(model->putBackItems({b})));
        QVERIFY(named(model->items(), QStringLiteral("b.txt")));

        // Deleting for good forgets the thumbnail and removes the record and its data.
        model->thumbnailCache().setObject(QImage(4, 4, QImage::Format_RGB32), a.id, 1);
        QVERIFY(ModelFixture::finished(model->deleteItemPermanently(a)));
        // The cache was filled by hand above, so an empty answer here means that the deletion took
        // the entry out.
        QVERIFY(!model->thumbnailCache().object(a.id));
        QVERIFY(model->trashedItems().isEmpty());
        QVERIFY(!QFileInfo::exists(blobFile(*f, a.id)));

        // b is live again, so it has to be trashed once more before emptying the trash can remove
        // it.
        QVERIFY(
            ModelFixture::finished(model->moveToTrash({*named(model->items(), QStringLiteral("b.txt"))})));
        QVERIFY(ModelFixture::finished(model->emptyTrash()));
        QVERIFY(model->trashedItems().isEmpty() && model->items().isEmpty());
    }

    void aDeletionThatFailsKeepsTheItemInTheTrash() {
        model->lock();
        f->withEngine([&](Vault& vault) {
            // Imported and trashed by the engine, so the model finds the item in the trash from
            // its first unlock on.
            const VaultItem item = f->importText(vault, QStringLiteral("a.txt"), "alpha");
            vault.trashItems({item});
        });
        QVERIFY(f->unlock(*model));
        const VaultItem item = model->trashedItems().first();
        // A non-empty directory where the data file was: removing it fails, even for root.
        QVERIFY(QFile::remove(blobFile(*f, item.id)));
        // mkpath also makes the directory that takes the place of the data file, and the one
        // inside keeps it from being empty.
        QVERIFY(QDir().mkpath(blobFile(*f, item.id) + QStringLiteral("/inside")));
        const auto deleted = model->deleteItemPermanently(item);
        QVERIFY(ModelFixture::finished(deleted));
        QVERIFY(!deleted.result());
        QVERIFY(model->errorMessage());
        // The record must stay when its data could not be removed, so that the item is still shown
        // and the deletion can be tried again.
        QCOMPARE(model->trashedItems().size(), 1);
    }

    // A locked vault is not an error. The future still finishes, with an empty result, and no
    // message is shown.
    void withoutAnOpenVaultNothingHappens() {
        model->lock();
        const auto created = model->createFolder(QStringLiteral("Later"), std::nullopt);
        QVERIFY(ModelFixture::finished(created));
        QVERIFY(!created.result());
        QVERIFY(!model->errorMessage());
    }

private:
    std::unique_ptr<ModelFixture> f;
    // Declared after the fixture, so it is also destroyed before it if cleanup() did not run.
    std::unique_ptr<VaultViewModel> model;
};

QTEST_GUILESS_MAIN(TestLibraryEdits)
#include "tst_libraryedits.moc"
