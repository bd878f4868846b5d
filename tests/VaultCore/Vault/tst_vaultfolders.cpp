/*
 * Runs a vault through its folder and item edits and checks what it stores, what it refuses and
 * how often it writes its index. Each test builds its own fixture and vault, sets up folders and
 * files, moves the fixture's clock forward where timestamps matter, makes the call, then compares
 * the stored records. Many also reopen the vault to see that the change reached the disk. A
 * counter hooked into the file layer sees the renames of the index file, so it must be built after
 * the set-up and just before the calls it measures. The same hook can make a save fail.
 */
#include "Platform/FileOps.h"
#include "Platform/Uuid.h"
#include "VaultTestSupport.h"

#include <QLocale>

#include <cerrno>

using Case = VaultError::Case;

// Lets the table of createFolderRefusesBadArguments carry an optional parent id in a column and
// fetch it back.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Has the form of a version 4 UUID, so a call given this id fails on the lookup and not on the
// look of the id.
const QString unknownId = u"00000000-0000-4000-8000-000000000000"_qs;

// Counts the index saves (the rename that puts a new "index.vef" in place) while it lives, and makes them
// fail with `failWith` when that is not 0.
class IndexSaves {
public:
    // The count sits behind a shared pointer because the hook keeps its own copy of the lambda.
    // Both copies then reach the same number, and the hook never refers to this object itself.
    explicit IndexSaves(int failWith = 0) : count_(std::make_shared<int>(0)) {
        FileOps::setFaultHook([count = count_, failWith](FileOps::Step step, const QString& path) {
            // Returning 0 lets a step go ahead. The slash in the suffix keeps out files whose
            // names merely end in "index.vef".
            if (step != FileOps::Step::Rename || !path.endsWith(u"/index.vef"))
                return 0;
            // Counted before the result is given, so a save that is made to fail counts as well.
            ++*count;
            return failWith;
        });
    }
    // Installs an empty hook and does not bring back an earlier one. Two living counters would
    // therefore disturb each other, which is why tests that need two close the first in its own
    // block.
    ~IndexSaves() { FileOps::setFaultHook({}); }
    // A copy would clear the hook when it died, while the first object was still counting.
    IndexSaves(const IndexSaves&) = delete;
    IndexSaves& operator=(const IndexSaves&) = delete;
    int count() const { return *count_; }

private:
    std::shared_ptr<int> count_;
};

// The content is made from the name ("a.txt" holds "a.txt-content"), so files with different names
// differ in content too. Without a folder id the file lands at the top level.
VaultItem addFile(Vault& vault, const QString& name, const std::optional<QString>& folderId = std::nullopt) {
    return vault.importData(name.toUtf8() + "-content", name, u"public.plain-text"_qs, folderId);
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once for
// each row. No vault is shared between rows or tests, so they may run in any order.
class VaultFoldersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void createFolderMakesNamesUnique_data();
    void createFolderMakesNamesUnique();
    void createFolderRefusesBadArguments_data();
    void createFolderRefusesBadArguments();
    void createFolderInsideATrashedFolder();
    void lockedVaultRefusesEditsAndAnswersEmpty();
    void renameFolder_data();
    void renameFolder();
    void renameUnknownFolder();
    void moveFolder_data();
    void moveFolder();
    void moveItems();
    void updateItemTakesOnlyNameAndTags();
    void updateItemOfAnUnknownItem();
    void queries();
    void everyEditSavesOnce_data();
    void everyEditSavesOnce();
    void failedSaveKeepsTheChangeForTheNextSave();
};

void VaultFoldersTest::initTestCase() {
    // Folder names compare under the current locale; pinned so that no machine setting changes an answer.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// The expected name keeps the spelling that was asked for and gains a number only on a clash,
// counting from 2.
void VaultFoldersTest::createFolderMakesNamesUnique_data() {
    QTest::addColumn<QStringList>("live");
    QTest::addColumn<QStringList>("trashed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free") << QStringList{u"Music"_qs} << QStringList{} << u"Photos"_qs << u"Photos"_qs;
    QTest::newRow("clash ignores case")
        << QStringList{u"Photos"_qs} << QStringList{} << u"photos"_qs << u"photos 2"_qs;
    // "PHOTOS" clashes with "Photos", and "PHOTOS 2" with "photos 2", since the numbered
    // candidates are compared without case as well. 3 is the first that is free.
    QTest::newRow("first free number")
        << QStringList{u"Photos"_qs, u"photos 2"_qs} << QStringList{} << u"PHOTOS"_qs << u"PHOTOS 3"_qs;
    QTest::newRow("gap is filled") << QStringList{u"Photos"_qs, u"Photos 3"_qs} << QStringList{}
                                   << u"Photos"_qs << u"Photos 2"_qs;
    QTest::newRow("trashed name is free")
        << QStringList{} << QStringList{u"Photos"_qs} << u"Photos"_qs << u"Photos"_qs;
    // Case is ignored beyond ASCII, but an accent still makes a different name, as the next row
    // shows.
    QTest::newRow("accented capitals clash")
        << QStringList{u"Café"_qs} << QStringList{} << u"CAFÉ"_qs << u"CAFÉ 2"_qs;
    QTest::newRow("accents differ") << QStringList{u"Cafe"_qs} << QStringList{} << u"Café"_qs << u"Café"_qs;
    // The name is cleaned before it is compared: trimming and replacing "/" and ":" gives "a-b-c",
    // which is taken, so the result is "a-b-c 2".
    QTest::newRow("trimmed and separators replaced")
        << QStringList{u"a-b-c"_qs} << QStringList{} << u"  a/b:c \t"_qs << u"a-b-c 2"_qs;
}

void VaultFoldersTest::createFolderMakesNamesUnique() {
    QFETCH(QStringList, live);
    QFETCH(QStringList, trashed);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    VaultFixture f;
    auto vault = f.create();
    for (const QString& existing : trashed)
        vault->trashFolder(vault->createFolder(existing));
    for (const QString& existing : live)
        vault->createFolder(existing);
    // A sibling of the same name under another parent is no clash.
    vault->createFolder(name, vault->createFolder(u"Elsewhere"_qs).id);

    // Separates the new folder's timestamps from those of the set-up, so a date taken from an
    // earlier call would show.
    f.advance(5);
    const VaultFolder folder = vault->createFolder(name);
    QCOMPARE(folder.name, expected);
    QVERIFY(!folder.parentID);
    QVERIFY(!folder.isDeleted());
    QVERIFY(Uuid::isCanonical(folder.id));
    QCOMPARE(folder.createdAt, f.now());
    QCOMPARE(folder.modifiedAt, f.now());
    // The list keeps the order of creation, so the new folder is the last one after reopening too.
    QCOMPARE(f.reopen()->folders().last(), folder);
}

void VaultFoldersTest::createFolderRefusesBadArguments_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<QString>>("parent");
    QTest::addColumn<QString>("expected"); // the error's plain form
    // Errors travel through the table as text in their plain form, which includes the detail they
    // carry, such as the missing id.
    const QString invalid = VaultError(Case::invalidFolderName).plainForm();
    QTest::newRow("empty") << QString() << std::optional<QString>() << invalid;
    QTest::newRow("spaces") << u"   "_qs << std::optional<QString>() << invalid;
    QTest::newRow("dot") << u"."_qs << std::optional<QString>() << invalid;
    // Both arguments are bad here. The expected error shows that the name is checked before the
    // parent is looked up.
    QTest::newRow("dot dot") << u" .. "_qs << std::optional(unknownId) << invalid;
    QTest::newRow("unknown parent") << u"Photos"_qs << std::optional(unknownId)
                                    << VaultError::folderNotFound(unknownId).plainForm();
}

void VaultFoldersTest::createFolderRefusesBadArguments() {
    QFETCH(QString, name);
    QFETCH(std::optional<QString>, parent);
    QFETCH(QString, expected);
    VaultFixture f;
    auto vault = f.create();
    vault->createFolder(u"Existing"_qs);
    // Built after "Existing" was created, so only a save by the refused call could raise the count
    // above 0.
    const IndexSaves saves;
    const auto caught = TestSupport::vaultErrorFrom([&] { vault->createFolder(name, parent); });
    QVERIFY(caught);
    QCOMPARE(caught->plainForm(), expected);
    QCOMPARE(saves.count(), 0);
    QCOMPARE(names(vault->folders()), QStringList{u"Existing"_qs});
}

// A trashed parent is accepted, and the child does not take on its deleted state. It therefore
// appears among the live folders although its parent does not.
void VaultFoldersTest::createFolderInsideATrashedFolder() {
    VaultFixture f;
    auto vault = f.create();
    const VaultFolder parent = vault->createFolder(u"Old"_qs);
    vault->trashFolder(parent);
    const VaultFolder child = vault->createFolder(u"New"_qs, parent.id);
    QCOMPARE(child.parentID, std::optional(parent.id));
    QVERIFY(!child.isDeleted());
    QCOMPARE(vault->folders(), QList<VaultFolder>{child});
}

void VaultFoldersTest::lockedVaultRefusesEditsAndAnswersEmpty() {
    VaultFixture f;
    auto vault = f.create();
    const VaultFolder folder = vault->createFolder(u"Photos"_qs);
    const VaultItem item = addFile(*vault, u"a.txt"_qs, folder.id);
    vault->lock();
    const VaultError locked(Case::vaultLocked);
    // Locked comes first, before any argument is looked at.
    QVERIFY_THROWS_VAULT(vault->createFolder(u".."_qs, unknownId), locked);
    // With the vault open, these arguments would raise other errors: an empty name, a folder moved
    // into itself, an unknown destination and an unknown item. Getting the locked error for each
    // proves the order of the checks.
    QVERIFY_THROWS_VAULT(vault->renameFolder(folder, u""_qs), locked);
    QVERIFY_THROWS_VAULT(vault->moveFolder(folder, folder.id), locked);
    QVERIFY_THROWS_VAULT(vault->moveItems({item}, unknownId), locked);
    VaultItem unknown = item;
    unknown.id = unknownId;
    QVERIFY_THROWS_VAULT(vault->updateItem(unknown), locked);
    // Queries do not throw on a locked vault. They answer as if it held nothing, even for a folder
    // id that exists.
    QVERIFY(vault->folders().isEmpty());
    QVERIFY(vault->subfolders(std::nullopt).isEmpty());
    QVERIFY(vault->folderPath(folder.id).isEmpty());
    QVERIFY(vault->folderItemCounts().isEmpty());
    QCOMPARE(vault->itemCountInSubtree(folder.id), 0);
}

// Renaming differs from creating: a clash is refused and no number is added.
void VaultFoldersTest::renameFolder_data() {
    QTest::addColumn<QString>("sibling");
    QTest::addColumn<bool>("siblingTrashed");
    QTest::addColumn<bool>("folderTrashed");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("error");    // the error's plain form, or empty
    QTest::addColumn<QString>("expected"); // the stored name afterwards
    const QString none;
    // "notes" equals "Notes" when case is ignored, so this passes only if the folder is left out
    // of its own clash check.
    QTest::newRow("change of case only")
        << u"Other"_qs << false << false << u"notes"_qs << none << u"notes"_qs;
    // Not a shortcut: the test body still expects one save and a new modifiedAt.
    QTest::newRow("same name") << u"Other"_qs << false << false << u"Notes"_qs << none << u"Notes"_qs;
    // The error names the cleaned form "Work", not the " Work " that was passed in.
    QTest::newRow("live sibling clashes")
        << u"work"_qs << false << false << u" Work "_qs
        << VaultError::duplicateFolderName(u"Work"_qs).plainForm() << u"Notes"_qs;
    QTest::newRow("trashed sibling does not")
        << u"work"_qs << true << false << u"Work"_qs << none << u"Work"_qs;
    QTest::newRow("folder in the trash")
        << u"Other"_qs << false << true << u"Old notes"_qs << none << u"Old notes"_qs;
    QTest::newRow("normalised") << u"Other"_qs << false << false << u" 2024/05:a "_qs << none
                                << u"2024-05-a"_qs;
    QTest::newRow("unusable name") << u"Other"_qs << false << false << u" . "_qs
                                   << VaultError(Case::invalidFolderName).plainForm() << u"Notes"_qs;
}

void VaultFoldersTest::renameFolder() {
    QFETCH(QString, sibling);
    QFETCH(bool, siblingTrashed);
    QFETCH(bool, folderTrashed);
    QFETCH(QString, newName);
    QFETCH(QString, error);
    QFETCH(QString, expected);
    VaultFixture f;
    auto vault = f.create();
    const VaultFolder parent = vault->createFolder(u"Parent"_qs);
    const VaultFolder folder = vault->createFolder(u"Notes"_qs, parent.id);
    const VaultFolder other = vault->createFolder(sibling, parent.id);
    // Names that cannot be used have no normalised form, and creating a folder with one would
    // throw during the set-up.
    if (VaultFolder::normalizedName(newName))
        vault->createFolder(newName); // the same name under another parent is no clash
    if (siblingTrashed)
        vault->trashFolder(other);
    if (folderTrashed)
        vault->trashFolder(folder);
    // Read after the trashing, so it holds the deleted state that a rename has to preserve.
    const VaultFolder before = storedFolder(*vault, folder.id);

    f.advance(10);
    // Only the id of the argument counts.
    VaultFolder stale = folder;
    // The false parent matters. If the method trusted it, it would look for clashes at the top
    // level, where newName was just created, and would refuse the rows that should succeed.
    stale.name = u"Stale"_qs;
    stale.parentID.reset();
    const IndexSaves saves;
    const auto caught = TestSupport::vaultErrorFrom([&] { vault->renameFolder(stale, newName); });
    const VaultFolder stored = storedFolder(*vault, folder.id);
    if (!error.isEmpty()) {
        QVERIFY(caught);
        QCOMPARE(caught->plainForm(), error);
        // A refused rename leaves the whole record alone, modifiedAt included.
        QCOMPARE(stored, before);
        QCOMPARE(saves.count(), 0);
        return;
    }
    QVERIFY2(!caught, qPrintable(caught ? caught->plainForm() : QString()));
    QCOMPARE(saves.count(), 1);
    // Starting from the record as it was, only the name and modifiedAt may differ. A trashed
    // folder thus stays in the trash under its new name.
    VaultFolder renamed = before;
    renamed.name = expected;
    renamed.modifiedAt = f.now();
    QCOMPARE(stored, renamed);
    QCOMPARE(storedFolder(*f.reopen(), folder.id), renamed);
}

void VaultFoldersTest::renameUnknownFolder() {
    VaultFixture f;
    auto vault = f.create();
    QVERIFY_THROWS_VAULT(vault->renameFolder(folderWithId(unknownId), u"X"_qs),
                         VaultError::folderNotFound(unknownId));
    // The name is tested before the folder.
    QVERIFY_THROWS_VAULT(vault->renameFolder(folderWithId(unknownId), u""_qs),
                         VaultError(Case::invalidFolderName));
}

void VaultFoldersTest::moveFolder_data() {
    // The tree: A/B/C (C in the trash), D/a, E in the trash.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("destination"); // empty: the top level; "?": an id the index does not hold
    QTest::addColumn<QString>("error");       // the error's case, or empty
    QTest::newRow("into itself") << u"A"_qs << u"A"_qs << u"invalidFolderMove"_qs;
    QTest::newRow("into its child") << u"A"_qs << u"B"_qs << u"invalidFolderMove"_qs;
    // C lies below B, which lies below A. The search for a loop has to cover trashed folders too,
    // or A could end up inside its own subtree.
    QTest::newRow("into a trashed descendant") << u"A"_qs << u"C"_qs << u"invalidFolderMove"_qs;
    // D already holds "a", which clashes with "A" when case is ignored. A move is refused in that
    // case and does not rename the folder.
    QTest::newRow("onto a sibling's name") << u"A"_qs << u"D"_qs << u"duplicateFolderName"_qs;
    QTest::newRow("unknown folder") << u"?"_qs << u"D"_qs << u"folderNotFound"_qs;
    QTest::newRow("unknown destination") << u"B"_qs << u"?"_qs << u"folderNotFound"_qs;
    QTest::newRow("to the top level") << u"B"_qs << QString() << QString();
    QTest::newRow("into a trashed folder") << u"B"_qs << u"E"_qs << QString();
    // Moving a folder to where it already is succeeds, and still saves and sets modifiedAt.
    QTest::newRow("to the parent it has") << u"B"_qs << u"A"_qs << QString();
    QTest::newRow("sideways") << u"B"_qs << u"D"_qs << QString();
}

void VaultFoldersTest::moveFolder() {
    QFETCH(QString, folder);
    QFETCH(QString, destination);
    QFETCH(QString, error);
    VaultFixture f;
    auto vault = f.create();
    // The keys are case-sensitive, so "A" and "a" are two entries. The records are copies from the
    // time of creation and do not show the later trashing of C and E.
    QHash<QString, VaultFolder> tree;
    tree[u"A"_qs] = vault->createFolder(u"A"_qs);
    tree[u"B"_qs] = vault->createFolder(u"B"_qs, tree[u"A"_qs].id);
    tree[u"C"_qs] = vault->createFolder(u"C"_qs, tree[u"B"_qs].id);
    tree[u"D"_qs] = vault->createFolder(u"D"_qs);
    tree[u"a"_qs] = vault->createFolder(u"a"_qs, tree[u"D"_qs].id);
    tree[u"E"_qs] = vault->createFolder(u"E"_qs);
    vault->trashFolder(tree[u"C"_qs]);
    vault->trashFolder(tree[u"E"_qs]);
    // Placed in a trashed folder on purpose, to check that files deep below a moved folder keep
    // their folder id.
    const VaultItem inside = addFile(*vault, u"inside.txt"_qs, tree[u"C"_qs].id);
    f.advance(10);

    const VaultFolder moved = folder == u"?" ? folderWithId(unknownId) : tree[folder];
    std::optional<QString> target;
    if (destination == u"?")
        target = unknownId;
    else if (!destination.isEmpty())
        target = tree[destination].id;
    // Live and trashed folders together make up the full list, so one comparison shows that a
    // refused move changed nothing.
    const auto before = vault->folders() + vault->trashedFolders();
    const VaultFolder belowBefore = storedFolder(*vault, tree[u"C"_qs].id);
    const IndexSaves saves;
    const auto caught = TestSupport::vaultErrorFrom([&] { vault->moveFolder(moved, target); });

    if (!error.isEmpty()) {
        QVERIFY(caught);
        QCOMPARE(VaultError::caseName(caught->kind()), error);
        // The text of a name clash is the name of the folder being moved, not the "a" it met.
        if (caught->kind() == Case::duplicateFolderName)
            QCOMPARE(caught->text(), u"A"_qs);
        if (caught->kind() == Case::folderNotFound)
            QCOMPARE(caught->text(), unknownId);
        QCOMPARE(saves.count(), 0);
        QCOMPARE(vault->folders() + vault->trashedFolders(), before);
        return;
    }
    QVERIFY2(!caught, qPrintable(caught ? caught->plainForm() : QString()));
    QCOMPARE(saves.count(), 1);
    const VaultFolder stored = storedFolder(*vault, moved.id);
    QCOMPARE(stored.parentID, target);
    QCOMPARE(stored.name, moved.name);
    QCOMPARE(stored.modifiedAt, f.now());
    // Holds for the move into E as well: a folder put into a trashed one does not become deleted
    // itself.
    QVERIFY(!stored.isDeleted());
    // What lies below moves along untouched.
    QCOMPARE(storedFolder(*vault, tree[u"C"_qs].id), belowBefore);
    // The rows that succeed all move B. Under a parent the path is parent, B, C, so 3; at the top
    // level it is B, C, so 2. Trashed folders are part of a path.
    QCOMPARE(vault->folderPath(tree[u"C"_qs].id).size(), target ? 3 : 2);
    QCOMPARE(storedItem(*vault, inside.id).folderID, std::optional(tree[u"C"_qs].id));
}

void VaultFoldersTest::moveItems() {
    VaultFixture f;
    auto vault = f.create();
    const VaultFolder trashed = vault->createFolder(u"Trashed"_qs);
    vault->trashFolder(trashed);
    const VaultItem live = addFile(*vault, u"live.txt"_qs);
    const VaultItem binned = addFile(*vault, u"binned.txt"_qs);
    vault->trashItems({binned});
    // Taken before the clock moves by 30, so a move that set the date anew would be noticed below.
    const Timestamp trashedAt = *storedItem(*vault, binned.id).deletedAt;
    VaultItem unknown = live;
    unknown.id = unknownId;

    // An unknown destination refuses the whole call, and the item stays where it was.
    QVERIFY_THROWS_VAULT(vault->moveItems({live}, unknownId), VaultError::folderNotFound(unknownId));
    QVERIFY(!storedItem(*vault, live.id).folderID);

    f.advance(30);
    {
        const IndexSaves saves;
        VaultItem stale = live;
        stale.originalName = u"ignored"_qs;
        // The unknown item comes first to show that it is skipped without an error and does not
        // stop those after it. The whole list costs one save.
        vault->moveItems({unknown, stale, binned}, trashed.id);
        QCOMPARE(saves.count(), 1);
    }
    const VaultItem movedLive = storedItem(*vault, live.id);
    const VaultItem movedBinned = storedItem(*vault, binned.id);
    QCOMPARE(movedLive.folderID, std::optional(trashed.id));
    QCOMPARE(movedLive.originalName, u"live.txt"_qs);
    QCOMPARE(movedLive.modifiedAt, f.now());
    QVERIFY(!movedLive.isDeleted());
    QCOMPARE(movedBinned.folderID, std::optional(trashed.id));
    // Moving an item that is in the trash neither restores it nor changes when it was deleted.
    QCOMPARE(movedBinned.deletedAt, std::optional(trashedAt));
    // A live item counts as live even inside a trashed folder.
    QCOMPARE(f.reopen()->items(), QList<VaultItem>{movedLive});

    const IndexSaves saves;
    // An empty list, or one without any known item, still writes the index once per call, hence 2.
    // failedSaveKeepsTheChangeForTheNextSave relies on this.
    vault->moveItems({}, std::nullopt);
    vault->moveItems({unknown}, std::nullopt);
    QCOMPARE(saves.count(), 2);
}

void VaultFoldersTest::updateItemTakesOnlyNameAndTags() {
    VaultFixture f;
    auto vault = f.create();
    const VaultFolder folder = vault->createFolder(u"Docs"_qs);
    const VaultItem original = addFile(*vault, u"report.txt"_qs);
    // Read by the caller now, edited later: meanwhile the item moved and went to the trash.
    VaultItem stale = original;
    vault->moveItems({original}, folder.id);
    vault->trashItems({original});
    // The stored record now has a folder and a deletion date, both of which the stale copy lacks.
    const VaultItem current = storedItem(*vault, original.id);

    f.advance(60);
    stale.originalName = u"final report.txt"_qs;
    stale.tags = QStringList{u"work"_qs, u"2024"_qs};
    // Fields a stale or careless record could carry back; none of them may reach the index.
    stale.fileSalt = QByteArray(16, '\x5a');
    stale.contentHash = QString(64, u'0');
    stale.byteSize = 1;
    stale.typeIdentifier = u"public.jpeg"_qs;
    stale.hasThumbnail = true;
    stale.versions = {VaultItemVersion{unknownId, QByteArray(16, '\x01'), 3, std::nullopt, f.now()}};
    stale.createdAt = f.now();
    vault->updateItem(stale);

    // Built on the stored record, so the folder, the deletion date and the file's technical fields
    // must all survive. Only the name and the tags come from the caller.
    VaultItem expected = current;
    expected.originalName = stale.originalName;
    expected.tags = stale.tags;
    expected.modifiedAt = f.now();
    QCOMPARE(storedItem(*vault, original.id), expected);
    QVERIFY(f.reopen()->trashedItems().contains(expected));

    // An unchanged record is still written, with a new modifiedAt.
    f.advance(1);
    const IndexSaves saves;
    vault->updateItem(expected);
    QCOMPARE(saves.count(), 1);
    QCOMPARE(storedItem(*vault, original.id).modifiedAt, f.now());
}

void VaultFoldersTest::updateItemOfAnUnknownItem() {
    VaultFixture f;
    auto vault = f.create();
    VaultItem item = addFile(*vault, u"a.txt"_qs);
    item.id = unknownId;
    const IndexSaves saves;
    QVERIFY_THROWS_VAULT(vault->updateItem(item), VaultError::itemNotFound(unknownId));
    QCOMPARE(saves.count(), 0);
    // An update never adds a record: the unknown id is refused and the one real item remains.
    QCOMPARE(vault->items().size(), 1);
}

// The tree is top with b, A and the trashed c, and deep inside A. File 4 is in no folder and file
// 5 is in the trash.
void VaultFoldersTest::queries() {
    VaultFixture f;
    auto vault = f.create();
    const VaultFolder top = vault->createFolder(u"top"_qs);
    const VaultFolder b = vault->createFolder(u"b"_qs, top.id);
    const VaultFolder a = vault->createFolder(u"A"_qs, top.id);
    const VaultFolder c = vault->createFolder(u"c"_qs, top.id);
    const VaultFolder deep = vault->createFolder(u"deep"_qs, a.id);
    vault->trashFolder(c);
    addFile(*vault, u"1"_qs, top.id);
    addFile(*vault, u"2"_qs, deep.id);
    addFile(*vault, u"3"_qs, deep.id);
    addFile(*vault, u"4"_qs);
    vault->trashItems({addFile(*vault, u"5"_qs, deep.id)});
    addFile(*vault, u"6"_qs, c.id); // live item in a trashed folder still counts

    // Listed in order of creation, with the trashed c left out. subfolders sorts by name instead,
    // so A comes before b although b was created first.
    QCOMPARE(names(vault->folders()), (QStringList{u"top"_qs, u"b"_qs, u"A"_qs, u"deep"_qs}));
    QCOMPARE(names(vault->subfolders(top.id)), (QStringList{u"A"_qs, u"b"_qs}));
    QCOMPARE(names(vault->subfolders(std::nullopt)), QStringList{u"top"_qs});
    QCOMPARE(names(vault->folderPath(deep.id)), (QStringList{u"top"_qs, u"A"_qs, u"deep"_qs}));
    QVERIFY(vault->folderPath(std::nullopt).isEmpty());
    // An unknown id gives an empty path and not an error.
    QVERIFY(vault->folderPath(unknownId).isEmpty());
    const QHash<QString, std::int64_t> counts = vault->folderItemCounts();
    // Counts include everything below a folder: file 1 in top itself, 2 and 3 in deep, and 6 in
    // the trashed c make 4. File 5 is in the trash and does not count.
    QCOMPARE(counts.value(top.id), 4);
    QCOMPARE(counts.value(a.id), 2);
    QCOMPARE(counts.value(deep.id), 2);
    // value() gives 0 for a missing key too, so this holds whether or not an empty folder has an
    // entry.
    QCOMPARE(counts.value(b.id), 0);
    QCOMPARE(counts.value(c.id), 1);
    QCOMPARE(vault->itemCountInSubtree(top.id), 4);
    QCOMPARE(vault->itemCountInSubtree(deep.id), 2);
    QCOMPARE(vault->itemCountInSubtree(unknownId), 0);
}

void VaultFoldersTest::everyEditSavesOnce_data() {
    QTest::addColumn<QString>("operation");
    for (const char* name : {"createFolder", "renameFolder", "moveFolder", "moveItems", "updateItem"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void VaultFoldersTest::everyEditSavesOnce() {
    QFETCH(QString, operation);
    VaultFixture f;
    auto vault = f.create();
    const VaultFolder folder = vault->createFolder(u"Folder"_qs);
    const VaultFolder other = vault->createFolder(u"Other"_qs);
    const VaultItem item = addFile(*vault, u"a.txt"_qs);
    int step = 0;
    const auto run = [&] {
        // The number goes up on each call, giving "Name 1", "Name 2" and so on, so no create or
        // rename repeats a name. It also drives moveFolder: odd calls go into Other, even calls
        // back to the top level. moveItems gets the same item twice, which must not cost a second
        // save.
        const QString name = u"Name "_qs + QString::number(++step);
        if (operation == u"createFolder")
            vault->createFolder(name);
        else if (operation == u"renameFolder")
            vault->renameFolder(folder, name);
        else if (operation == u"moveFolder")
            vault->moveFolder(folder, step % 2 ? std::optional(other.id) : std::nullopt);
        else if (operation == u"moveItems")
            vault->moveItems({item, item}, folder.id);
        else if (operation == u"updateItem")
            vault->updateItem(item);
    };
    {
        const IndexSaves saves;
        run();
        QCOMPARE(saves.count(), 1);
    }
    const IndexSaves saves;
    // Inside a batch the edits are only counted as pending, and endBatch writes them together. Two
    // edits therefore leave the counter at 0 until the end, then at 1.
    vault->beginBatch();
    run();
    run();
    QCOMPARE(vault->pendingWrites(), 2);
    QCOMPARE(saves.count(), 0);
    vault->endBatch();
    QCOMPARE(saves.count(), 1);
}

void VaultFoldersTest::failedSaveKeepsTheChangeForTheNextSave() {
    VaultFixture f;
    auto vault = f.create();
    {
        // The rename reports a full disk, so the new index never takes the place of the old one.
        // The block ends the fault before the later saves.
        const IndexSaves failing(ENOSPC);
        QVERIFY_THROWS_VAULT(
            vault->createFolder(u"Kept"_qs),
            VaultError::storageFailure(u"Could not write index.vef: "_qs +
                                       FileOps::Status{ENOSPC, FileOps::Step::Rename}.description()));
    }
    // The edit is not rolled back: the caller gets an error, yet the folder stays in the open
    // vault while the disk still has the old index.
    QCOMPARE(names(vault->folders()), QStringList{u"Kept"_qs});
    QVERIFY(f.reopen()->folders().isEmpty());
    // Changes nothing itself, but writes the index as it stands in memory, which carries "Kept" to
    // the disk.
    vault->moveItems({}, std::nullopt);
    QCOMPARE(names(f.reopen()->folders()), QStringList{u"Kept"_qs});
}

// Starts the tests without a GUI, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(VaultFoldersTest)
#include "tst_vaultfolders.moc"
