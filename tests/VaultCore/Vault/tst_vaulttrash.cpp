/*
 * Checks what happens to records and blob files when items and folders are trashed, restored,
 * purged or deleted for good. The rule behind most of the tests is an order: the index without a
 * record is saved first, and only then are its blobs removed, so an interruption can leave a stray
 * blob but not a record whose contents are gone. The tests observe that order through the FileOps
 * fault hook, either with FileWatch or with a hook of their own. There is one hook at a time, so
 * these must not overlap. Results are often checked again in a reopened vault, to tell what was
 * saved from what is only in memory.
 */
#include "BlobKeys.h"
#include "Platform/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

using Case = VaultError::Case;

namespace {

// Has the form of a UUID, so a call given it does nothing because no record matches, not because
// the id is malformed.
const QString unknownId = u"00000000-0000-4000-8000-000000000000"_qs;

// Counts the index saves (the rename that puts a new "index.vef" in place) while it lives; blob removals of
// the paths in `undeletable` fail with EACCES.
class FileWatch {
public:
    // The paths are compared whole, so they must be spelled as FileOps reports them; the callers
    // build them with f.inContainer().
    explicit FileWatch(QStringList undeletable = {})
        : saves_(std::make_shared<int>(0)), removals_(std::make_shared<QStringList>()) {
        // The hook holds its own references to the counters instead of a pointer to this object,
        // so it does not depend on the object's lifetime.
        FileOps::setFaultHook(
            [saves = saves_, removals = removals_, undeletable](FileOps::Step step, const QString& path) {
                // The slash keeps out files whose names merely end in "index.vef". A save inside a
                // batch that is held back does no rename and so is not counted.
                if (step == FileOps::Step::Rename && path.endsWith(u"/index.vef"))
                    ++*saves;
                if (step != FileOps::Step::Remove)
                    return 0;
                // Noted before the outcome is decided, so removals() lists attempts in order,
                // including refused ones and those for files that do not exist.
                removals->append(path);
                return undeletable.contains(path) ? EACCES : 0;
            });
    }
    // Clears whatever hook is set, not just its own. Two watches that overlap would therefore
    // disturb each other, which is why the tests below confine a first watch to a block before
    // they make a second.
    ~FileWatch() { FileOps::setFaultHook({}); }
    // A copy going out of scope would clear the hook while the original was still counting.
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;
    int saves() const { return *saves_; }
    const QStringList& removals() const { return *removals_; }

private:
    std::shared_ptr<int> saves_;
    std::shared_ptr<QStringList> removals_;
};

// The contents follow from the name, "a" giving "a-content", so a test can work out what an item
// must hold from its originalName alone.
VaultItem addFile(Vault& vault, const QString& name, const std::optional<QString>& folderId = std::nullopt) {
    return vault.importData(name.toUtf8() + "-content", name, u"public.plain-text"_qs, folderId);
}

} // namespace

class VaultTrashTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lockedVaultRefusesEverything();
    void trashItemsUsesOneDatePerCall();
    void trashFolderTakesItsSubtree();
    void trashFolderOfAnUnknownId();
    void restoreItemsRehomes_data();
    void restoreItemsRehomes();
    void restoreFolderBringsBackItsSubtree();
    void restoreLiveFolderRestoresWhatLiesBelow();
    void emptyTrashDeletesEverythingStored();
    void emptyTrashForgetsTheRecordsBeforeTheBlobs();
    void aKillAtABlobRemovalLeavesEveryRecordReadable_data();
    void aKillAtABlobRemovalLeavesEveryRecordReadable();
    void aFailedSaveDeletesNothing_data();
    void aFailedSaveDeletesNothing();
    void deleteItemPermanently();
    void deleteItemPermanentlyLeavesAnOrphanOnFailure();
    void deleteItemPermanentlyStaysInTheContainer();
    void idsOfTheContainersOwnFilesNameNoBlob();
    void everyCallSavesOnce_data();
    void everyCallSavesOnce();

private:
    // A clock that moves one second on every reading, so that a date shows which reading it came from.
    static void tickOnEveryReading(VaultFixture& f);
};

// Turns the clock into a counter as well: starting from 100, the first reading gives 101 and the
// next 102. Comparing *f.clockSeconds before and after a call then tells how often the call read
// the time.
void VaultTrashTest::tickOnEveryReading(VaultFixture& f) {
    f.environment.clock = [c = f.clockSeconds] {
        *c += 1;
        return Timestamp::fromReferenceSeconds(*c);
    };
}

void VaultTrashTest::lockedVaultRefusesEverything() {
    VaultFixture f;
    auto vault = f.create();
    const VaultFolder folder = vault->createFolder(u"F"_qs);
    const VaultItem item = addFile(*vault, u"a"_qs, folder.id);
    // Puts something in the trash before locking, so that restoring and emptying would have work
    // to do and only the lock can stop them.
    vault->trashFolder(folder);
    vault->lock();
    const VaultError locked(Case::vaultLocked);
    const FileWatch watch;
    QVERIFY_THROWS_VAULT(vault->trashItems({item}), locked);
    QVERIFY_THROWS_VAULT(vault->trashFolder(folder), locked);
    QVERIFY_THROWS_VAULT(vault->restoreItems({item}), locked);
    QVERIFY_THROWS_VAULT(vault->restoreFolder(folder), locked);
    QVERIFY_THROWS_VAULT(vault->emptyTrash(), locked);
    QVERIFY_THROWS_VAULT(vault->deleteItemPermanently(item), locked);
    // The listing does not throw when locked; it answers with an empty list although a folder is
    // in the trash.
    QVERIFY(vault->trashedFolders().isEmpty());
    QVERIFY(watch.removals().isEmpty());
    QVERIFY(QFile::exists(f.inContainer(item.id + u".vef"_qs)));
}

void VaultTrashTest::trashItemsUsesOneDatePerCall() {
    VaultFixture f;
    tickOnEveryReading(f);
    auto vault = f.create();
    const VaultItem early = addFile(*vault, u"early"_qs);
    // Trashed by an earlier call, so its date is older than the one the next call hands out.
    vault->trashItems({early});
    const Timestamp earlyDate = *storedItem(*vault, early.id).deletedAt;
    const VaultItem a = addFile(*vault, u"a"_qs);
    const VaultItem b = addFile(*vault, u"b"_qs);
    const VaultItem c = addFile(*vault, u"c"_qs);
    const VaultItem keep = addFile(*vault, u"keep"_qs);

    const double before = *f.clockSeconds;
    // Mixes in an id nobody has and an item already in the trash: the first is skipped, the second
    // is left as it is, and neither stops the rest.
    vault->trashItems({a, itemWithId(unknownId), b, early, c});
    // One reading for the whole call, which is how a, b and c come to share a date.
    QCOMPARE(*f.clockSeconds, before + 1);
    const auto date = std::optional(Timestamp::fromReferenceSeconds(before + 1));
    for (const VaultItem& item : {a, b, c}) {
        QCOMPARE(storedItem(*vault, item.id).deletedAt, date);
        // Trashing is no edit of the item.
        QCOMPARE(storedItem(*vault, item.id).modifiedAt, item.modifiedAt);
    }
    // Trashing again does not renew the date, so the time an item has already spent in the trash
    // still counts.
    QCOMPARE(storedItem(*vault, early.id).deletedAt, std::optional(earlyDate));
    QCOMPARE(vault->items(), QList<VaultItem>{keep});
    QCOMPARE(names(f.reopen()->trashedItems()), (QStringList{u"early"_qs, u"a"_qs, u"b"_qs, u"c"_qs}));
}

void VaultTrashTest::trashFolderTakesItsSubtree() {
    VaultFixture f;
    tickOnEveryReading(f);
    auto vault = f.create();
    // The tree is A > B > C, with Other beside it as the part that must stay untouched.
    const VaultFolder a = vault->createFolder(u"A"_qs);
    const VaultFolder b = vault->createFolder(u"B"_qs, a.id);
    const VaultFolder c = vault->createFolder(u"C"_qs, b.id);
    const VaultFolder other = vault->createFolder(u"Other"_qs);
    const VaultItem inA = addFile(*vault, u"inA"_qs, a.id);
    const VaultItem inC = addFile(*vault, u"inC"_qs, c.id);
    const VaultItem binnedEarlier = addFile(*vault, u"binnedEarlier"_qs, b.id);
    const VaultItem top = addFile(*vault, u"top"_qs);
    const VaultItem elsewhere = addFile(*vault, u"elsewhere"_qs, other.id);
    // C and one item of B go first, each at its own moment, so that the later trashing of A meets
    // parts of its subtree that already have a date.
    vault->trashFolder(c);
    vault->trashItems({binnedEarlier});
    const auto cDate = storedFolder(*vault, c.id).deletedAt;
    const auto itemDate = storedItem(*vault, binnedEarlier.id).deletedAt;
    // Confirms that the two earlier dates differ; if they were equal, the checks below could not
    // tell whose date was kept.
    QVERIFY(cDate < itemDate);

    const double before = *f.clockSeconds;
    vault->trashFolder(a);
    // Folders and items of the subtree are all stamped from a single reading of the clock.
    QCOMPARE(*f.clockSeconds, before + 1);
    const auto date = std::optional(Timestamp::fromReferenceSeconds(before + 1));
    QCOMPARE(storedFolder(*vault, a.id).deletedAt, date);
    QCOMPARE(storedFolder(*vault, b.id).deletedAt, date);
    // C keeps its earlier date. The call fills in only what was still live, here A, B and inA.
    QCOMPARE(storedFolder(*vault, c.id).deletedAt, cDate);
    QCOMPARE(storedItem(*vault, inA.id).deletedAt, date);
    QCOMPARE(storedItem(*vault, inC.id).deletedAt, cDate); // went with C
    QCOMPARE(storedItem(*vault, binnedEarlier.id).deletedAt, itemDate);
    // The item still names its folder while in the trash, and restoring relies on that to put it
    // back.
    QCOMPARE(storedItem(*vault, inA.id).folderID, std::optional(a.id));
    QCOMPARE(storedFolder(*vault, a.id).modifiedAt, a.modifiedAt);
    QCOMPARE(vault->items(), (QList<VaultItem>{top, elsewhere}));
    QCOMPARE(vault->folders(), QList<VaultFolder>{other});
    auto reopened = f.reopen();
    QCOMPARE(names(reopened->trashedFolders()), (QStringList{u"A"_qs, u"B"_qs, u"C"_qs}));
}

void VaultTrashTest::trashFolderOfAnUnknownId() {
    VaultFixture f;
    auto vault = f.create();
    const VaultFolder gone = vault->createFolder(u"Gone"_qs);
    vault->trashFolder(gone);
    // Made inside a trashed folder, so the folder outlives it when the trash is emptied.
    const VaultFolder orphan = vault->createFolder(u"Orphan"_qs, gone.id);
    const VaultItem inOrphan = addFile(*vault, u"inOrphan"_qs, orphan.id);
    const VaultItem top = addFile(*vault, u"top"_qs);
    vault->emptyTrash();
    // The orphan is live and survives, yet its parent id now points at a folder that has no
    // record.
    QCOMPARE(vault->folders(), QList<VaultFolder>{orphan});
    QCOMPARE(storedFolder(*vault, orphan.id).parentID, std::optional(gone.id));

    // The folder has no record any more, but the search for its subtree goes by parent ids and
    // still finds the orphan and, through it, the item inside.
    vault->trashFolder(folderWithId(gone.id));
    // Just the orphan: trashing an id without a record creates no folder for it.
    QCOMPARE(vault->trashedFolders().size(), 1);
    QVERIFY(storedFolder(*vault, orphan.id).isDeleted());
    QVERIFY(storedItem(*vault, inOrphan.id).isDeleted());
    QCOMPARE(vault->items(), QList<VaultItem>{top});

    // No folder names this id as its parent either, so the call changes nothing and raises no
    // error.
    vault->trashFolder(folderWithId(unknownId));
    QCOMPARE(vault->items(), QList<VaultItem>{top});
}

void VaultTrashTest::restoreItemsRehomes_data() {
    QTest::addColumn<QString>("folderState"); // of the item's folder when it is restored
    QTest::addColumn<bool>("backInFolder");
    QTest::newRow("live folder") << u"live"_qs << true;
    QTest::newRow("trashed folder") << u"trashed"_qs << false;
    QTest::newRow("missing folder") << u"missing"_qs << false;
    // An item that had no folder has none afterwards, so false holds here too, though nothing is
    // rehomed.
    QTest::newRow("top level") << u"none"_qs << false;
}

void VaultTrashTest::restoreItemsRehomes() {
    QFETCH(QString, folderState);
    QFETCH(bool, backInFolder);
    VaultFixture f;
    auto vault = f.create();
    const VaultFolder folder = vault->createFolder(u"Folder"_qs);
    std::optional<QString> home;
    if (folderState != u"none")
        home = folder.id;
    // Imported at the top level and moved later, because each row needs the move at a different
    // point or not at all.
    const VaultItem item = addFile(*vault, u"item"_qs);
    const VaultItem live = addFile(*vault, u"live"_qs);
    if (folderState == u"missing") {
        // A live item may sit in a trashed folder; emptying the trash then leaves it pointing at nothing.
        vault->trashFolder(folder);
        vault->moveItems({item}, folder.id);
        vault->emptyTrash();
        QVERIFY(vault->folders().isEmpty() && vault->trashedFolders().isEmpty());
    } else if (home) {
        vault->moveItems({item}, home);
    }
    // The item is trashed on its own before its folder is, so restoring it concerns the item
    // alone.
    vault->trashItems({item});
    if (folderState == u"trashed")
        vault->trashFolder(folder);
    // Both records are taken after the moves and the trashing, so what differs from them later was
    // done by restoreItems.
    const VaultItem before = storedItem(*vault, item.id);
    const VaultItem liveBefore = storedItem(*vault, live.id);

    // If restoring counted as an edit, modifiedAt would now be ten seconds later and the
    // comparisons would fail.
    f.advance(10);
    // The unknown id and the item that is not in the trash are passed over, and the one between
    // them is still restored.
    vault->restoreItems({itemWithId(unknownId), item, live});
    // Restoring may clear the deletion date and, where the folder is not live, the folder id.
    // Comparing whole records proves that no other field moved.
    VaultItem expected = before;
    expected.deletedAt.reset();
    if (!backInFolder)
        expected.folderID.reset();
    QCOMPARE(storedItem(*vault, item.id), expected);
    QCOMPARE(storedItem(*vault, live.id), liveBefore);
    QCOMPARE(storedItem(*f.reopen(), item.id), expected);
    // Restoring an item does not bring its folder back, which is why the item has to move to the
    // top level.
    if (folderState == u"trashed")
        QVERIFY(storedFolder(*vault, folder.id).isDeleted());
}

void VaultTrashTest::restoreFolderBringsBackItsSubtree() {
    VaultFixture f;
    auto vault = f.create();
    const VaultFolder parent = vault->createFolder(u"Parent"_qs);
    const VaultFolder sub = vault->createFolder(u"Sub"_qs, parent.id);
    const VaultFolder subsub = vault->createFolder(u"SubSub"_qs, sub.id);
    const VaultItem inParent = addFile(*vault, u"inParent"_qs, parent.id);
    const VaultItem inSub = addFile(*vault, u"inSub"_qs, sub.id);
    const VaultItem inSubSub = addFile(*vault, u"inSubSub"_qs, subsub.id);
    const VaultItem trashedAlone = addFile(*vault, u"trashedAlone"_qs, subsub.id);
    const VaultItem top = addFile(*vault, u"top"_qs);
    // These two are trashed separately, 100 seconds before the folder, and so carry a different
    // date from the rest of the subtree.
    vault->trashItems({trashedAlone, top});
    f.advance(100);
    vault->trashFolder(parent);

    f.advance(100);
    vault->restoreFolder(sub);
    // The parent stays in the trash, so the restored folder comes back at the top level.
    VaultFolder rehomed = storedFolder(*vault, sub.id);
    QVERIFY(!rehomed.isDeleted());
    QVERIFY(!rehomed.parentID);
    QCOMPARE(rehomed.modifiedAt, sub.modifiedAt);
    // Only the restored folder itself is rehomed. SubSub keeps its parent, as that parent is live
    // again.
    QCOMPARE(storedFolder(*vault, subsub.id).parentID, std::optional(sub.id));
    QVERIFY(!storedFolder(*vault, subsub.id).isDeleted());
    QVERIFY(storedFolder(*vault, parent.id).isDeleted());
    // trashedAlone comes back as well, although it was trashed earlier and by itself: what counts
    // is lying below the folder, not the date.
    QCOMPARE(names(vault->items()), (QStringList{u"inSub"_qs, u"inSubSub"_qs, u"trashedAlone"_qs}));
    QCOMPARE(storedItem(*vault, trashedAlone.id).folderID, std::optional(subsub.id));
    // inParent stays because its folder was not restored, and top because it lies outside the
    // subtree.
    QCOMPARE(names(vault->trashedItems()), (QStringList{u"inParent"_qs, u"top"_qs}));
    QCOMPARE(names(f.reopen()->folders()), (QStringList{u"Sub"_qs, u"SubSub"_qs}));

    // Once its parent is live again, a restored folder keeps its place.
    vault->moveFolder(sub, parent.id);
    vault->restoreFolder(parent);
    QCOMPARE(names(vault->folders()), (QStringList{u"Parent"_qs, u"Sub"_qs, u"SubSub"_qs}));
    vault->trashFolder(sub);
    vault->restoreFolder(sub);
    QCOMPARE(storedFolder(*vault, sub.id).parentID, std::optional(parent.id));
    QCOMPARE(names(vault->items()),
             (QStringList{u"inParent"_qs, u"inSub"_qs, u"inSubSub"_qs, u"trashedAlone"_qs}));
    QCOMPARE(storedItem(*vault, inSub.id).folderID, std::optional(sub.id));
    QCOMPARE(storedItem(*vault, inParent.id).folderID, std::optional(parent.id));
    QCOMPARE(storedItem(*vault, inSubSub.id).folderID, std::optional(subsub.id));
}

void VaultTrashTest::restoreLiveFolderRestoresWhatLiesBelow() {
    VaultFixture f;
    auto vault = f.create();
    const VaultFolder gone = vault->createFolder(u"Gone"_qs);
    vault->trashFolder(gone);
    // A live folder whose parent is in the trash keeps that parent: only a trashed folder is rehomed.
    const VaultFolder live = vault->createFolder(u"Live"_qs, gone.id);
    const VaultFolder below = vault->createFolder(u"Below"_qs, live.id);
    const VaultItem item = addFile(*vault, u"item"_qs, below.id);
    vault->trashFolder(below);
    // The argument is not in the trash itself, yet the call still walks down from it and restores
    // Below with its item.
    vault->restoreFolder(live);
    QCOMPARE(storedFolder(*vault, live.id).parentID, std::optional(gone.id));
    QVERIFY(!storedFolder(*vault, below.id).isDeleted());
    QCOMPARE(vault->items().size(), 1);
    QCOMPARE(vault->items().first().id, item.id);
    // Restoring works downwards only, so the trashed parent above stays where it is.
    QVERIFY(storedFolder(*vault, gone.id).isDeleted());
}

void VaultTrashTest::emptyTrashDeletesEverythingStored() {
    VaultFixture f;
    auto vault = f.create();
    const VaultFolder folder = vault->createFolder(u"Folder"_qs);
    const VaultFolder survivor = vault->createFolder(u"Survivor"_qs);
    const VaultItem trashed = addFile(*vault, u"trashed"_qs, folder.id);
    const VaultItem live = addFile(*vault, u"live"_qs);
    vault->trashFolder(folder);
    vault->moveFolder(survivor, folder.id); // a live folder inside a trashed one
    // A thumbnail blob is deleted whether or not the record says it has one.
    TestSupport::writeFile(f.inContainer(u"thumb-"_qs + trashed.id + u".vef"_qs), "thumbnail");
    // Paired with the same check after the emptying: with no text indexed, emptying the trash must
    // not create a search index.
    QVERIFY(!QFile::exists(f.inContainer(u"search.vef"_qs)));

    {
        const FileWatch watch;
        vault->emptyTrash();
        QCOMPARE(watch.saves(), 1);
    }
    QVERIFY(!QFile::exists(f.inContainer(trashed.id + u".vef"_qs)));
    QVERIFY(!QFile::exists(f.inContainer(u"thumb-"_qs + trashed.id + u".vef"_qs)));
    QVERIFY(QFile::exists(f.inContainer(live.id + u".vef"_qs)));
    QVERIFY(!QFile::exists(f.inContainer(u"search.vef"_qs)));
    auto reopened = f.reopen();
    QVERIFY(reopened->trashedItems().isEmpty());
    QVERIFY(reopened->trashedFolders().isEmpty());
    QCOMPARE(reopened->items(), QList<VaultItem>{live});
    QCOMPARE(reopened->folders().size(), 1);
    // The survivor still names the deleted folder as its parent; emptying the trash does not
    // rewrite live folders.
    QCOMPARE(reopened->folders().first().parentID, std::optional(folder.id));

    const FileWatch watch;
    // With nothing in the trash the call still stores the index once, but attempts no removal.
    vault->emptyTrash();
    QCOMPARE(watch.saves(), 1);
    QVERIFY(watch.removals().isEmpty());
}

void VaultTrashTest::emptyTrashForgetsTheRecordsBeforeTheBlobs() {
    VaultFixture f;
    auto vault = f.create();
    const VaultFolder folder = vault->createFolder(u"Folder"_qs);
    const VaultItem first = addFile(*vault, u"first"_qs);
    const VaultItem second = addFile(*vault, u"second"_qs);
    const VaultItem third = addFile(*vault, u"third"_qs);
    vault->trashItems({first, second, third});
    vault->trashFolder(folder);
    // The middle blob of three, so that the test sees both what happens before the failure and
    // what happens after it.
    const QString stuck = f.inContainer(second.id + u".vef"_qs);

    {
        const FileWatch watch({stuck});
        // The error names the blob that would not go, and it is thrown only after the remaining
        // blobs have been tried.
        QVERIFY_THROWS_VAULT(
            vault->emptyTrash(),
            VaultError::storageFailure(u"Could not delete blob "_qs + second.id + u": "_qs +
                                       FileOps::Status{EACCES, FileOps::Step::Remove}.description()));
        // The index without them was stored before the first blob went, and a blob that will not go does
        // not keep the others.
        QCOMPARE(watch.saves(), 1);
        // Removals follow the order of the items, so the failing blob was neither the first nor
        // the last to be tried.
        QCOMPARE(watch.removals().first(), f.inContainer(first.id + u".vef"_qs));
    }
    QVERIFY(!QFile::exists(f.inContainer(first.id + u".vef"_qs)));
    QVERIFY(QFile::exists(stuck));
    QVERIFY(!QFile::exists(f.inContainer(third.id + u".vef"_qs)));
    // The records are gone in memory too, even though the call threw.
    QVERIFY(vault->trashedItems().isEmpty());
    QVERIFY(vault->trashedFolders().isEmpty());
    auto reopened = f.reopen();
    QVERIFY(reopened->trashedItems().isEmpty());
    // What stayed behind is a blob no record names, which the repair removes.
    QCOMPARE(reopened->checkIntegrity(true).orphanedBlobs, QStringList{second.id});
    // Works from a new report and must return a clean one, after which the blob that could not be
    // deleted earlier is gone.
    QVERIFY(reopened->repair(reopened->checkIntegrity(false), true, false, false).isClean());
    QVERIFY(!QFile::exists(stuck));
}

void VaultTrashTest::aKillAtABlobRemovalLeavesEveryRecordReadable_data() {
    QTest::addColumn<QString>("operation");
    // The names are matched by the tests' branches, where purgeExpiredTrash is the final else; a
    // further operation would need its own branch.
    for (const char* name : {"emptyTrash", "deleteItemPermanently", "purgeExpiredTrash"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void VaultTrashTest::aKillAtABlobRemovalLeavesEveryRecordReadable() {
    QFETCH(QString, operation);
    VaultFixture f;
    VaultConfiguration configuration;
    configuration.trashRetentionDays = 0; // opening the images below purges nothing
    auto vault = f.create(RecoveryMode::recoveryKey, configuration);
    QList<VaultItem> items;
    for (int i = 0; i < 3; ++i)
        items.append(addFile(*vault, u"item "_qs + QString::number(i)));
    // Two items go to the trash and the third stays live, so each image holds records of both
    // kinds unless the operation has already forgotten the trashed ones.
    vault->trashItems({items[0], items[1]});
    // 40 days is past the 30 that purgeExpiredTrash is given below, so both trashed items count as
    // expired.
    f.advance(40 * 86400.0);

    // Before each blob removal, a copy of the folder: what a kill at that moment would leave.
    QStringList images;
    // Captures local variables by reference, so the hook has to be cleared before this function
    // returns.
    FileOps::setFaultHook([&](FileOps::Step step, const QString& path) {
        // Restricted to .vef files inside the container, so that removing other files produces no
        // image.
        if (step == FileOps::Step::Remove && path.startsWith(f.container()) && path.endsWith(u".vef"_qs)) {
            images.append(f.scratch.filePath(u"killed-"_qs + QString::number(images.size())));
            TestSupport::copyFolder(f.root(), images.last());
        }
        // Returns 0 so the removal then goes ahead and the operation runs to its end, giving one
        // image for each blob.
        return 0;
    });
    if (operation == u"emptyTrash")
        vault->emptyTrash();
    else if (operation == u"deleteItemPermanently")
        vault->deleteItemPermanently(items[0]);
    else
        vault->purgeExpiredTrash(30, f.now());
    FileOps::setFaultHook({});
    // Guards against a loop over nothing. Even deleting a single item gives two images, as its own
    // blob and its thumbnail's are both tried.
    QVERIFY(images.size() >= 2);

    for (const QString& image : images) {
        // Opened like any other vault folder, so what a killed process left behind goes through
        // the normal opening and unlocking.
        auto killed = Vault::open(image, f.custodian, f.environment);
        killed->unlock(f.passphrase, std::nullopt, u"Unlock your vault"_qs);
        const Vault::IntegrityReport report = killed->checkIntegrity(true);
        // Orphaned blobs are expected in these images and so are not checked; a record without its
        // blob would break the rule.
        QVERIFY2(report.missingBlobs.isEmpty(), qPrintable(image));
        QVERIFY(report.unreadable.isEmpty());
        // Reading each remaining item goes further than finding its file: "item 2" must decrypt to
        // "item 2-content".
        for (const VaultItem& item : killed->items() + killed->trashedItems())
            QCOMPARE(killed->contents(item), item.originalName.toUtf8() + "-content");
    }
}

void VaultTrashTest::aFailedSaveDeletesNothing_data() {
    // Shares the rows above, so both tests cover the same three operations.
    aKillAtABlobRemovalLeavesEveryRecordReadable_data();
}

void VaultTrashTest::aFailedSaveDeletesNothing() {
    QFETCH(QString, operation);
    VaultFixture f;
    VaultConfiguration configuration;
    configuration.trashRetentionDays = 0; // reopening purges nothing
    auto vault = f.create(RecoveryMode::recoveryKey, configuration);
    const VaultItem live = addFile(*vault, u"live"_qs);
    const VaultItem trashed = addFile(*vault, u"trashed"_qs);
    vault->trashItems({trashed});
    f.advance(40 * 86400.0);
    // Makes the index write fail as if the disk were full. `contains` is used rather than a match
    // on the end, so a path with something added after the name is caught as well.
    FileOps::setFaultHook([](FileOps::Step step, const QString& path) {
        return step == FileOps::Step::Write && path.contains(u"index.vef"_qs) ? ENOSPC : 0;
    });
    // All three operations must pass on the same error from the index write. As the index is
    // stored before any blob is removed, failing there means nothing has been deleted yet.
    if (operation == u"emptyTrash")
        QVERIFY_THROWS_VAULT(
            vault->emptyTrash(),
            VaultError::storageFailure(u"Could not write index.vef: "_qs +
                                       FileOps::Status{ENOSPC, FileOps::Step::Write}.description()));
    else if (operation == u"deleteItemPermanently")
        QVERIFY_THROWS_VAULT(
            vault->deleteItemPermanently(trashed),
            VaultError::storageFailure(u"Could not write index.vef: "_qs +
                                       FileOps::Status{ENOSPC, FileOps::Step::Write}.description()));
    else
        QVERIFY_THROWS_VAULT(
            vault->purgeExpiredTrash(30, f.now()),
            VaultError::storageFailure(u"Could not write index.vef: "_qs +
                                       FileOps::Status{ENOSPC, FileOps::Step::Write}.description()));
    FileOps::setFaultHook({});
    // The item is still in the trash, in memory and on disk, and still opens: the call can simply be
    // made again.
    QCOMPARE(vault->trashedItems().size(), 1);
    QCOMPARE(vault->contents(trashed), QByteArray("trashed-content"));
    QCOMPARE(f.reopen()->trashedItems().size(), 1);
    // The same trash, once the index can be written again: the repeated call finds the item and
    // finishes the job.
    vault->emptyTrash();
    QVERIFY(vault->trashedItems().isEmpty());
    QVERIFY(!QFile::exists(f.inContainer(trashed.id + u".vef"_qs)));
    QCOMPARE(f.reopen()->items(), QList<VaultItem>{live});
}

void VaultTrashTest::deleteItemPermanently() {
    VaultFixture f;
    auto vault = f.create();
    const VaultItem live = addFile(*vault, u"live"_qs);
    const VaultItem missingBlob = addFile(*vault, u"missingBlob"_qs);
    const VaultItem keep = addFile(*vault, u"keep"_qs);
    vault->trashItems({missingBlob});
    // Takes the file away behind the vault's back, leaving a trashed record with no blob.
    QVERIFY(QFile::remove(f.inContainer(missingBlob.id + u".vef"_qs)));

    {
        const FileWatch watch;
        // The stored record says what is stored, not the argument.
        VaultItem stale = live;
        // This version exists only in the argument. The exact list of removals below would not
        // match if it had been consulted.
        stale.versions = {VaultItemVersion{unknownId, QByteArray(16, '\x01'), 3, std::nullopt, f.now()}};
        vault->deleteItemPermanently(stale);
        QCOMPARE(watch.saves(), 1);
        // The thumbnail path is tried although none was ever stored; a file that is not there is
        // no error.
        QCOMPARE(watch.removals(), (QStringList{f.inContainer(live.id + u".vef"_qs),
                                                f.inContainer(u"thumb-"_qs + live.id + u".vef"_qs)}));
    }
    // The missing blob does not make the call fail, otherwise such a record could not be got rid
    // of this way.
    vault->deleteItemPermanently(missingBlob);
    QVERIFY(!QFile::exists(f.inContainer(live.id + u".vef"_qs)));
    QCOMPARE(vault->items(), QList<VaultItem>{keep});
    QVERIFY(vault->trashedItems().isEmpty());
    QCOMPARE(f.reopen()->items(), QList<VaultItem>{keep});
    QVERIFY(!QFile::exists(f.inContainer(u"search.vef"_qs)));

    // An item the index no longer holds still has the blobs named after it removed.
    const QString leftover = f.inContainer(u"thumb-"_qs + unknownId + u".vef"_qs);
    TestSupport::writeFile(leftover, "leftover");
    const FileWatch watch;
    vault->deleteItemPermanently(itemWithId(unknownId));
    QVERIFY(!QFile::exists(leftover));
    // The index is stored even though there was no record to take out of it.
    QCOMPARE(watch.saves(), 1);
    QCOMPARE(vault->items(), QList<VaultItem>{keep});

    // Its search entry goes with it, in memory and in the stored search index.
    const VaultItem indexed = addFile(*vault, u"indexed"_qs);
    // Creates a search entry for this item, the first one in this test.
    vault->indexText(indexed.id, u"zebra crossing"_qs);
    QCOMPARE(vault->contentMatches(u"zebra"_qs), QStringList{indexed.id});
    vault->deleteItemPermanently(indexed);
    QVERIFY(vault->contentMatches(u"zebra"_qs).isEmpty());
    // A reopened vault reads the stored search index, so this shows that the entry was removed
    // there and not just in memory.
    QVERIFY(f.reopen()->contentMatches(u"zebra"_qs).isEmpty());
}

void VaultTrashTest::deleteItemPermanentlyLeavesAnOrphanOnFailure() {
    VaultFixture f;
    auto vault = f.create();
    const VaultItem item = addFile(*vault, u"item"_qs);
    const QString thumbnail = f.inContainer(u"thumb-"_qs + item.id + u".vef"_qs);
    TestSupport::writeFile(thumbnail, "thumbnail");
    {
        // Refuses only the thumbnail; the item's own blob can still be deleted.
        const FileWatch watch({thumbnail});
        QVERIFY_THROWS_VAULT(
            vault->deleteItemPermanently(item),
            VaultError::storageFailure(u"Could not delete blob thumb-"_qs + item.id + u": "_qs +
                                       FileOps::Status{EACCES, FileOps::Step::Remove}.description()));
        QCOMPARE(watch.saves(), 1);
    }
    // The record went first, so what the failure leaves is a file no record names, never a record whose
    // contents are gone.
    QVERIFY(!QFile::exists(f.inContainer(item.id + u".vef"_qs)));
    QVERIFY(vault->items().isEmpty());
    auto reopened = f.reopen();
    QVERIFY(reopened->items().isEmpty());
    // The leftover is reported by its blob name, "thumb-" and the id, without the extension.
    QCOMPARE(reopened->checkIntegrity(false).orphanedBlobs, QStringList{u"thumb-"_qs + item.id});
}

void VaultTrashTest::deleteItemPermanentlyStaysInTheContainer() {
    VaultFixture f;
    auto vault = f.create();
    // Ids from a damaged or foreign index must never name a file outside the container.
    const QString outside = f.inRoot(u"victim.vef"_qs);
    TestSupport::writeFile(outside, "keep me");
    const FileWatch watch;
    vault->deleteItemPermanently(itemWithId(u"../victim"_qs));
    QVERIFY(QFile::exists(outside));
    // The path is turned down before any removal is tried, and the call does not throw.
    QVERIFY(watch.removals().isEmpty());
}

// "index.vef", "index.bak.vef" and "search.vef" share the blobs' folder and extension. A damaged or crafted
// index whose items are called "index" or "index.bak" must not make emptying the trash delete the library.
void VaultTrashTest::idsOfTheContainersOwnFilesNameNoBlob() {
    VaultFixture f;
    auto vault = f.create();
    const VaultItem kept = addFile(*vault, u"kept.txt"_qs);
    // Makes search.vef exist, so that its survival can be checked below.
    vault->indexText(kept.id, u"zebra crossing"_qs);
    const BlobKeys keys(f, *vault);
    // Opens the stored index with its own key, adds the crafted records and seals it again, so the
    // vault accepts it as a valid index.
    VaultIndex index =
        VaultIndex::open(TestSupport::readFile(f.inContainer(u"index.vef"_qs)), keys.indexKey());
    // "INDEX" is there for file systems that ignore case, where INDEX.vef and index.vef are the
    // same file.
    for (const QString& id : {u"index"_qs, u"index.bak"_qs, u"search"_qs, u"INDEX"_qs}) {
        VaultItem crafted = kept;
        crafted.id = id;
        crafted.hasThumbnail = true;
        index.items.append(crafted);
    }
    TestSupport::writeFile(f.inContainer(u"index.vef"_qs), index.sealed(keys.indexKey()));
    vault.reset();

    vault = f.reopen();
    // The kept item and the four crafted ones: the records are loaded, not filtered out.
    QCOMPARE(vault->itemCount(), std::int64_t(5));
    // Reading is refused as well, so the index file is not treated as an item's contents.
    QVERIFY_THROWS_VAULT(vault->contents(itemWithId(u"index"_qs)), VaultError::itemNotFound(u"index"_qs));
    // The kept item comes first in the list, so mid(1) trashes just the four crafted ones.
    vault->trashItems(vault->items().mid(1));
    vault->emptyTrash();
    QVERIFY(vault->trashedItems().isEmpty());
    for (const QString& file : {u"index.vef"_qs, u"index.bak.vef"_qs, u"search.vef"_qs})
        QVERIFY2(QFile::exists(f.inContainer(file)), qPrintable(file));
    // The survival of the files is not enough: a fresh vault must also be able to open the index
    // and the search index and find the kept item in both.
    vault.reset();
    vault = f.reopen();
    QCOMPARE(vault->items(), QList<VaultItem>{kept});
    QCOMPARE(vault->contentMatches(u"zebra"_qs), QStringList{kept.id});
    QCOMPARE(vault->contents(kept), QByteArray("kept.txt-content"));
    QVERIFY(vault->checkIntegrity(true).isClean());
}

void VaultTrashTest::everyCallSavesOnce_data() {
    QTest::addColumn<QString>("operation");
    // Inside a batch: the index saves and the changes still held back after two calls. A removal stores the
    // index at once, before any blob goes; emptyTrash finds nothing left to remove after its first call. The
    // batch's end writes the index once more only when changes are held back.
    QTest::addColumn<int>("batchSaves");
    QTest::addColumn<int>("heldBack");
    for (const char* name : {"trashItems", "trashFolder", "restoreItems", "restoreFolder", "emptyTrash"})
        QTest::newRow(name) << QString::fromLatin1(name) << 0 << 2;
    QTest::newRow("deleteItemPermanently") << u"deleteItemPermanently"_qs << 2 << 0;
}

void VaultTrashTest::everyCallSavesOnce() {
    QFETCH(QString, operation);
    VaultFixture f;
    auto vault = f.create();
    const VaultFolder folder = vault->createFolder(u"Folder"_qs);
    QList<VaultItem> items;
    for (int i = 0; i < 4; ++i)
        items.append(addFile(*vault, u"item "_qs + QString::number(i), folder.id));
    // n matters only to deleteItemPermanently, which needs an item that is still there on each of
    // its three runs. The other operations repeat the same call.
    const auto run = [&](qsizetype n) {
        if (operation == u"trashItems")
            vault->trashItems(items);
        else if (operation == u"trashFolder")
            vault->trashFolder(folder);
        else if (operation == u"restoreItems")
            vault->restoreItems(items);
        else if (operation == u"restoreFolder")
            vault->restoreFolder(folder);
        else if (operation == u"emptyTrash")
            vault->emptyTrash();
        else if (operation == u"deleteItemPermanently")
            vault->deleteItemPermanently(items[n]);
    };
    // Restoring and emptying need something in the trash for their first run.
    if (operation.startsWith(u"restore") || operation == u"emptyTrash")
        vault->trashFolder(folder);
    {
        // Outside a batch, one call makes one save, however many records it changes.
        const FileWatch watch;
        run(0);
        QCOMPARE(watch.saves(), 1);
    }
    QFETCH(int, batchSaves);
    QFETCH(int, heldBack);
    const FileWatch watch;
    vault->beginBatch();
    // For trashing and restoring, the first run has already done the work, so these two change no
    // record and are still counted as one held-back change each.
    run(1);
    run(2);
    QCOMPARE(vault->pendingWrites(), heldBack);
    QCOMPARE(watch.saves(), batchSaves);
    vault->endBatch();
    // For trashItems that is 0 saves during the batch and 1 at its end; for deleteItemPermanently
    // it is 2 during the batch and none added.
    QCOMPARE(watch.saves(), batchSaves + (heldBack > 0 ? 1 : 0));
    QCOMPARE(vault->pendingWrites(), 0);
}

QTEST_GUILESS_MAIN(VaultTrashTest)
#include "tst_vaulttrash.moc"
