/*
 * Checks an in-memory vault index against small hand-built lists of items and folders, covering
 * lookups, edits, tree walks, naming, JSON and sealing. The two builder functions make records
 * with fixed times and salt, so whole lists can be compared by value. Many of the lists are
 * damaged on purpose, with repeated ids, missing parents or parent cycles, to pin down which
 * record wins and where a walk stops. Table-driven tests take their rows from the slot of the same
 * name ending in `_data`. Test functions build their own index and share just the default locale,
 * which is pinned before the first test and put back after the last.
 */
#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "Platform/UnicodeText.h"
#include "Records/VaultIndex.h"
#include "TestSupport.h"
#include "VaultTestSupport.h"

#include <QLocale>

namespace {

using OptionalID = std::optional<QString>;

// Builds an item whose fields depend on the arguments alone, so two calls with equal arguments
// give equal records. The name is derived from the id, "B" giving "B.txt", and upserts() relies on
// this to tell an untouched record from a replaced one. The folder id is not checked against any
// index, which lets tests place items in folders that do not exist.
VaultItem item(const QString& id, OptionalID folder = std::nullopt, bool trashed = false,
               OptionalID hash = std::nullopt) {
    VaultItem i;
    i.id = id;
    i.originalName = id + u".txt"_qs;
    i.typeIdentifier = u"public.plain-text"_qs;
    i.fileSalt = QByteArray(16, '\x07');
    i.createdAt = Timestamp::fromReferenceSeconds(1);
    i.modifiedAt = Timestamp::fromReferenceSeconds(2);
    i.folderID = std::move(folder);
    i.contentHash = std::move(hash);
    // A deletion time is the sole difference between a trashed record and a live one; the folder
    // and hash stay set, so lookups for live items have to test for it.
    if (trashed)
        i.deletedAt = Timestamp::fromReferenceSeconds(3);
    return i;
}

// Folder counterpart of item(), with the same fixed times. The parent may name a folder that is
// absent, listed later or even the folder itself, and the tree tests use all three.
VaultFolder folder(const QString& id, const QString& name, OptionalID parent = std::nullopt,
                   bool trashed = false) {
    VaultFolder f{id,
                  name,
                  std::move(parent),
                  Timestamp::fromReferenceSeconds(1),
                  Timestamp::fromReferenceSeconds(2),
                  std::nullopt};
    if (trashed)
        f.deletedAt = Timestamp::fromReferenceSeconds(3);
    return f;
}

// Draws 32 random bytes per call, so a second call yields a different key. sealAndOpen() depends
// on that for its wrong-key check.
SymmetricKey newKey() {
    return SymmetricKey(RandomBytes::generateSecret(32));
}

} // namespace

// Qt Test runs the private slots in declaration order, and a failed check leaves just the current
// function. State set outside a function's own locals must therefore be restored before a check
// can return early.
class VaultIndexTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void firstMatchLookups();
    void manyAtOnceMatchOneAtATime();
    void upserts();
    void liveItemByContentHash();
    void itemsInFolder();
    void childFoldersSortByLocale();
    void subtrees();
    void itemCountsByFolder();
    void reachability();
    void folderPaths();
    void uniqueFolderNames_data();
    void uniqueFolderNames();
    void liveSiblings();
    void jsonForm();
    void sealAndOpen();
    void largeIndexSealsWhatOneWriterWrites();
    void itemsTakenAtPositionsGoBackWhereTheyWere_data();
    void itemsTakenAtPositionsGoBackWhereTheyWere();
    void openFailures_data();
    void openFailures();

private:
    // The default locale found at start-up, kept so that cleanupTestCase() can restore it.
    QLocale savedLocale_;
};

void VaultIndexTest::initTestCase() {
    // Folder names sort and match by the current locale: pinned so that results do not depend on the machine.
    savedLocale_ = QLocale();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void VaultIndexTest::cleanupTestCase() {
    QLocale::setDefault(savedLocale_);
}

// With repeated ids the record listed first wins, in lookups and in removals.
void VaultIndexTest::firstMatchLookups() {
    VaultIndex index;
    VaultItem first = item(u"A"_qs);
    first.originalName = u"first"_qs;
    VaultItem second = item(u"A"_qs, std::nullopt, true);
    second.originalName = u"second"_qs;
    index.items = {item(u"Z"_qs), first, second};
    // The first "F" is trashed and still wins over the live one: lookup by id goes by position and
    // ignores the trash state.
    index.folders = {folder(u"F"_qs, u"one"_qs, std::nullopt, true), folder(u"F"_qs, u"two"_qs)};

    QCOMPARE(index.itemWithID(u"A"_qs)->originalName, u"first"_qs);
    QCOMPARE(index.folderWithID(u"F"_qs)->name, u"one"_qs);
    QVERIFY(!index.itemWithID(u"nothing"_qs));
    // Ids compare by canonical equivalence.
    index.items.append(item(QStringLiteral("\u00c5")));
    // The stored id is the single character U+00C5, the one asked for is "A" followed by the
    // combining ring U+030A. A plain string comparison would miss it.
    QVERIFY(index.itemWithID(QStringLiteral("A\u030a")));

    // One call removes one record. After the first call the duplicate is still listed and becomes
    // the first match for the next.
    QCOMPARE(index.removeItemWithID(u"A"_qs)->originalName, u"first"_qs);
    QCOMPARE(ids(index.items), (QStringList{u"Z"_qs, u"A"_qs, QStringLiteral("\u00c5")}));
    QCOMPARE(index.removeItemWithID(u"A"_qs)->originalName, u"second"_qs);
    // A third removal finds no match, returns nothing and leaves the other two items, "Z" and
    // U+00C5, alone.
    QVERIFY(!index.removeItemWithID(u"A"_qs));
    QCOMPARE(index.items.size(), 2);

    // A removed folder's children stay as they are.
    index.folders.append(folder(u"G"_qs, u"child"_qs, u"F"_qs));
    QCOMPARE(index.removeFolderWithID(u"F"_qs)->name, u"one"_qs);
    QCOMPARE(index.removeFolderWithID(u"F"_qs)->name, u"two"_qs);
    QVERIFY(!index.removeFolderWithID(u"F"_qs));
    // "G" still names "F" as its parent although both "F" records are gone, so removing a folder
    // can leave orphans behind.
    QCOMPARE(index.folders, (QList<VaultFolder>{folder(u"G"_qs, u"child"_qs, u"F"_qs)}));
}

// The batch forms behave as the single lookups and removals do, duplicates and canonical forms included.
void VaultIndexTest::manyAtOnceMatchOneAtATime() {
    VaultIndex index;
    index.items = {
        item(u"Z"_qs), item(u"A"_qs), item(QStringLiteral("\u00c5")), item(u"A"_qs, std::nullopt, true),
        item(u"B"_qs), item(u"A"_qs)};
    const QHash<QString, qsizetype> positions = index.firstItemPositions();
    // Six items give four entries, because the three records called "A" share one.
    QCOMPARE(positions.size(), 4);
    // "A" stands at positions 1, 3 and 5, and the map keeps the lowest.
    QCOMPARE(positions.value(u"A"_qs), 1);
    // The map is keyed by the canonical form of an id, so a caller has to convert an id with
    // canonicalKey() before looking it up.
    QCOMPARE(positions.value(UnicodeText::canonicalKey(QStringLiteral("A\u030a"))), 2);

    // An id removes as many records as the times it is listed. The second case takes "A" at 1 and
    // 3 and U+00C5 at 2, leaving Z, B, A. The third asks for "A" four times where three exist, and
    // the surplus request does nothing, leaving Z and U+00C5.
    const QList<QList<QString>> cases = {
        {u"A"_qs},
        {u"A"_qs, u"A"_qs, QStringLiteral("A\u030a"), u"missing"_qs},
        {u"B"_qs, u"A"_qs, u"A"_qs, u"A"_qs, u"A"_qs},
        {},
    };
    // Taken before any removal, to show later that editing a copy never writes through to the list
    // it shares with `index`.
    const QByteArray unchanged = index.toJson();
    for (const QList<QString>& removal : cases) {
        // From a list shared with `index`, and from one of its own.
        VaultIndex batch = index;
        VaultIndex own = index;
        // QList copies share their storage until one is changed. Detaching here gives `own` a
        // buffer with no other user, so removal meets both situations.
        own.items.detach();
        VaultIndex single = index;
        batch.removeItemsWithIDs(removal);
        own.removeItemsWithIDs(removal);
        for (const QString& id : removal)
            single.removeItemWithID(id);
        // Comparing whole indexes also checks the order of the records that remain, not just which
        // ones they are.
        QCOMPARE(batch, single);
        QCOMPARE(own, single);
        QCOMPARE(index.toJson(), unchanged);
    }
}

// An upsert replaces the first record with the same id where it stands, and appends when there is
// none. Positions of existing records do not change.
void VaultIndexTest::upserts() {
    VaultIndex index;
    index.items = {item(u"A"_qs), item(u"B"_qs), item(u"B"_qs)};
    VaultItem changed = item(u"B"_qs);
    changed.originalName = u"renamed"_qs;
    index.upsertItem(changed);
    QCOMPARE(ids(index.items), (QStringList{u"A"_qs, u"B"_qs, u"B"_qs}));
    QCOMPARE(index.items[1].originalName, u"renamed"_qs);
    // The second "B" keeps its old name: a duplicate is neither updated nor dropped.
    QCOMPARE(index.items[2].originalName, u"B.txt"_qs);
    index.upsertItem(item(u"C"_qs));
    QCOMPARE(ids(index.items), (QStringList{u"A"_qs, u"B"_qs, u"B"_qs, u"C"_qs}));

    index.upsertFolder(folder(u"F"_qs, u"x"_qs));
    index.upsertFolder(folder(u"F"_qs, u"y"_qs));
    // Two upserts with one id leave one folder, holding the later name.
    QCOMPARE(names(index.folders), QStringList{u"y"_qs});
}

// Finds the first item in index order that has the hash and is not trashed. Of the three with
// "h1", "trashed" is passed over and "live" comes before "later"; being inside a folder makes no
// difference.
void VaultIndexTest::liveItemByContentHash() {
    VaultIndex index;
    index.items = {item(u"none"_qs), item(u"trashed"_qs, std::nullopt, true, u"h1"_qs),
                   item(u"other"_qs, {}, false, u"h2"_qs), item(u"live"_qs, u"F"_qs, false, u"h1"_qs),
                   item(u"later"_qs, {}, false, u"h1"_qs)};
    QCOMPARE(index.liveItemWithContentHash(u"h1"_qs)->id, u"live"_qs);
    QVERIFY(!index.liveItemWithContentHash(u"h3"_qs));
    // The item "none" has no hash at all, and a null string must not be taken as matching it.
    QVERIFY(!index.liveItemWithContentHash(QString()));
}

// No folder id means the top level. Item "3" is there too but is trashed, so it is left out, and
// the rest keep index order.
void VaultIndexTest::itemsInFolder() {
    VaultIndex index;
    index.items = {item(u"1"_qs), item(u"2"_qs, u"F"_qs), item(u"3"_qs, {}, true), item(u"4"_qs),
                   item(u"5"_qs, u"F"_qs)};
    QCOMPARE(ids(index.itemsInFolder(std::nullopt)), (QStringList{u"1"_qs, u"4"_qs}));
    QCOMPARE(ids(index.itemsInFolder(u"F"_qs)), (QStringList{u"2"_qs, u"5"_qs}));
    // An id that no item uses gives an empty list, not an error.
    QVERIFY(index.itemsInFolder(u"G"_qs).isEmpty());
}

// Lists direct, live children. Folder "5" is missing from the results because it is trashed, and
// "6" because it lies inside "3".
void VaultIndexTest::childFoldersSortByLocale() {
    VaultIndex index;
    index.folders = {folder(u"1"_qs, u"zebra"_qs),           folder(u"2"_qs, QStringLiteral("\u00c4pfel")),
                     folder(u"3"_qs, u"Birnen"_qs),          folder(u"4"_qs, u"birnen"_qs),
                     folder(u"5"_qs, u"Apfel"_qs, {}, true), folder(u"6"_qs, u"inner"_qs, u"3"_qs),
                     folder(u"7"_qs, u"BIRNEN"_qs)};
    // Accents sort with their letter and case is ignored: the three spellings of "Birnen" keep index order.
    QCOMPARE(ids(index.childFolders(std::nullopt)),
             (QStringList{u"2"_qs, u"3"_qs, u"4"_qs, u"7"_qs, u"1"_qs}));
    // The nested folder appears when its own parent is asked for.
    QCOMPARE(ids(index.childFolders(u"3"_qs)), QStringList{u"6"_qs});
    QVERIFY(index.childFolders(u"6"_qs).isEmpty());

    // Swedish sorts "\u00c4" after "z".
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    // The result is stored and the English locale restored before the comparison. A failing
    // QCOMPARE returns at once, and would otherwise leave Swedish as the default for the tests
    // that follow.
    const QStringList swedish = ids(index.childFolders(std::nullopt));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(swedish, (QStringList{u"3"_qs, u"4"_qs, u"7"_qs, u"1"_qs, u"2"_qs}));
}

// The folders form one tree, R over C1 and C2 with G below C2, and one loop in which A and B are
// each other's parent.
void VaultIndexTest::subtrees() {
    VaultIndex index;
    index.folders = {folder(u"R"_qs, u"r"_qs),
                     folder(u"C1"_qs, u"c1"_qs, u"R"_qs),
                     folder(u"C2"_qs, u"c2"_qs, u"R"_qs, true),
                     folder(u"G"_qs, u"g"_qs, u"C2"_qs),
                     folder(u"A"_qs, u"a"_qs, u"B"_qs),
                     folder(u"B"_qs, u"b"_qs, u"A"_qs)};
    index.items = {item(u"1"_qs, u"R"_qs), item(u"2"_qs, u"G"_qs), item(u"3"_qs, u"G"_qs, true),
                   item(u"4"_qs), item(u"5"_qs, u"A"_qs)};
    // C2 is trashed, yet it and its child G belong to the subtree: the walk does not stop at the
    // trash state.
    QCOMPARE(index.folderIDsInSubtree(u"R"_qs), (QSet<QString>{u"R"_qs, u"C1"_qs, u"C2"_qs, u"G"_qs}));
    // The starting id is part of the result even when no folder has it, so the set is not proof
    // that the folder exists.
    QCOMPARE(index.folderIDsInSubtree(u"unknown"_qs), QSet<QString>{u"unknown"_qs});
    // The loop ends once it comes back to a folder already collected.
    QCOMPARE(index.folderIDsInSubtree(u"A"_qs), (QSet<QString>{u"A"_qs, u"B"_qs}));
    // Items "1" in R and "2" in G count. "3" is trashed, and "4" is at the top level.
    QCOMPARE(index.itemCountInSubtree(u"R"_qs), 2);
    QCOMPARE(index.itemCountInSubtree(u"C1"_qs), 0);
    // Item "5" lies in A, which is reached from B through the loop.
    QCOMPARE(index.itemCountInSubtree(u"B"_qs), 1);
    QCOMPARE(index.trashedItems().size(), 1);
    QCOMPARE(ids(index.trashedFolders()), QStringList{u"C2"_qs});
}

// One call gives the totals of live items for the listed folders, including what lies in folders
// below them.
void VaultIndexTest::itemCountsByFolder() {
    VaultIndex index;
    index.folders = {folder(u"F"_qs, u"f"_qs),
                     folder(u"S"_qs, u"s"_qs, u"F"_qs),
                     folder(u"E"_qs, u"empty"_qs),
                     folder(u"O"_qs, u"orphan"_qs, u"missing"_qs),
                     folder(u"A"_qs, u"a"_qs, u"B"_qs),
                     folder(u"B"_qs, u"b"_qs, u"A"_qs),
                     folder(u"U"_qs, u"under cycle"_qs, u"A"_qs),
                     folder(u"T"_qs, u"trashed"_qs, u"F"_qs, true)};
    index.items = {item(u"1"_qs, u"F"_qs),  item(u"2"_qs, u"F"_qs),       item(u"3"_qs, u"F"_qs, true),
                   item(u"4"_qs, u"S"_qs),  item(u"5"_qs, u"S"_qs),       item(u"6"_qs, u"S"_qs),
                   item(u"7"_qs, u"O"_qs),  item(u"8"_qs, u"A"_qs),       item(u"9"_qs, u"B"_qs),
                   item(u"10"_qs, u"B"_qs), item(u"11"_qs, u"U"_qs),      item(u"12"_qs, u"T"_qs),
                   item(u"13"_qs),          item(u"14"_qs, u"nowhere"_qs)};
    // F has 2 of its own, 3 from S and 1 from the trashed T, so 6. A, B and the folder U below
    // them count just their own items, since nothing is passed up around or into a loop;
    // itemCountInSubtree does follow loops, as subtrees() shows. Items "13" and "14" are in no
    // listed folder and add to no total, while "E" still gets an entry of 0.
    const QHash<QString, std::int64_t> expected{{u"F"_qs, 6}, {u"S"_qs, 3}, {u"E"_qs, 0}, {u"O"_qs, 1},
                                                {u"A"_qs, 1}, {u"B"_qs, 2}, {u"U"_qs, 1}, {u"T"_qs, 1}};
    QCOMPARE(index.itemCountsByFolder(), expected);

    // A damaged index can list a folder twice: under the same parent, or under another folder of the same
    // branch. Its items still count once above it, as itemCountInSubtree counts them.
    VaultIndex twice;
    twice.folders = {folder(u"P"_qs, u"p"_qs), folder(u"K"_qs, u"k"_qs, u"P"_qs),
                     folder(u"L"_qs, u"l"_qs, u"P"_qs), folder(u"K"_qs, u"k"_qs, u"P"_qs),
                     folder(u"K"_qs, u"k"_qs, u"L"_qs)};
    twice.items = {item(u"1"_qs, u"K"_qs), item(u"2"_qs, u"K"_qs), item(u"3"_qs, u"L"_qs)};
    const auto counts = twice.itemCountsByFolder();
    // P gets two from K and one from L. Adding K again for its second listing under P would make
    // 5.
    QCOMPARE(counts.value(u"P"_qs), 3);
    QCOMPARE(counts.value(u"P"_qs), twice.itemCountInSubtree(u"P"_qs));
    QCOMPARE(counts.value(u"K"_qs), 2);
    // L keeps its own single item, so the late listing of K under L passes nothing up to L.
    QCOMPARE(counts.value(u"L"_qs), 1);
}

// A folder is reachable when its chain of parents ends at one without a parent. Being trashed does
// not break the chain, as T and its child C show. An unknown id, a missing parent, a loop of two
// and a folder that is its own parent all fail.
void VaultIndexTest::reachability() {
    VaultIndex index;
    index.folders = {folder(u"T"_qs, u"t"_qs, {}, true),      folder(u"C"_qs, u"c"_qs, u"T"_qs),
                     folder(u"O"_qs, u"o"_qs, u"missing"_qs), folder(u"A"_qs, u"a"_qs, u"B"_qs),
                     folder(u"B"_qs, u"b"_qs, u"A"_qs),       folder(u"S"_qs, u"self"_qs, u"S"_qs)};
    QVERIFY(index.isReachableFromRoot(u"T"_qs));
    QVERIFY(index.isReachableFromRoot(u"C"_qs));
    QVERIFY(!index.isReachableFromRoot(u"unknown"_qs));
    QVERIFY(!index.isReachableFromRoot(u"O"_qs));
    QVERIFY(!index.isReachableFromRoot(u"A"_qs));
    QVERIFY(!index.isReachableFromRoot(u"S"_qs));
}

// A path runs from the outermost folder down to the one asked for, both included. G is listed
// ahead of its ancestors to show that index order plays no part.
void VaultIndexTest::folderPaths() {
    VaultIndex index;
    index.folders = {folder(u"G"_qs, u"g"_qs, u"C"_qs), folder(u"T"_qs, u"t"_qs),
                     folder(u"C"_qs, u"c"_qs, u"T"_qs), folder(u"O"_qs, u"o"_qs, u"missing"_qs),
                     folder(u"P"_qs, u"p"_qs, u"O"_qs), folder(u"A"_qs, u"a"_qs, u"B"_qs),
                     folder(u"B"_qs, u"b"_qs, u"A"_qs)};
    QCOMPARE(ids(index.folderPath(u"G"_qs)), (QStringList{u"T"_qs, u"C"_qs, u"G"_qs}));
    // O's parent is missing, so the path starts at O instead of coming back empty.
    QCOMPARE(ids(index.folderPath(u"P"_qs)), (QStringList{u"O"_qs, u"P"_qs}));
    QVERIFY(index.folderPath(std::nullopt).isEmpty());
    QVERIFY(index.folderPath(u"unknown"_qs).isEmpty());
    const QList<VaultFolder> cycle = index.folderPath(u"A"_qs);
    // A loop has no top, so the climb is cut off at 512 entries. It starts from A and alternates,
    // which puts A last, B just before it, and so on backwards.
    QCOMPARE(cycle.size(), 512);
    QCOMPARE(cycle.last().id, u"A"_qs);
    QCOMPARE(cycle[510].id, u"B"_qs);
}

// A value streamed into a row must have exactly the type of its column, which is why the rows say
// `OptionalID()` and not `std::nullopt`.
void VaultIndexTest::uniqueFolderNames_data() {
    QTest::addColumn<QList<VaultFolder>>("folders");
    QTest::addColumn<QString>("name");
    QTest::addColumn<OptionalID>("parent");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free") << QList<VaultFolder>{folder(u"1"_qs, u"Other"_qs)} << u"Taxes"_qs << OptionalID()
                          << u"Taxes"_qs;
    // Case is ignored when looking for a clash, but the result keeps the capitals of the requested
    // name.
    QTest::newRow("other capitalisation")
        << QList<VaultFolder>{folder(u"1"_qs, u"TAXES"_qs)} << u"Taxes"_qs << OptionalID() << u"Taxes 2"_qs;
    // Numbering starts at 2, and the numbered candidates are compared without regard to case as
    // well: "taxes 2" blocks "Taxes 2".
    QTest::newRow("name and 2 taken")
        << QList<VaultFolder>{folder(u"1"_qs, u"Taxes"_qs), folder(u"2"_qs, u"taxes 2"_qs)} << u"Taxes"_qs
        << OptionalID() << u"Taxes 3"_qs;
    // The lowest free number is used, not one above the highest taken.
    QTest::newRow("gap is reused") << QList<VaultFolder>{folder(u"1"_qs, u"Taxes"_qs),
                                                         folder(u"3"_qs, u"Taxes 3"_qs)}
                                   << u"Taxes"_qs << OptionalID() << u"Taxes 2"_qs;
    // A trashed folder does not hold on to its name.
    QTest::newRow("only trashed sibling") << QList<VaultFolder>{folder(u"1"_qs, u"Taxes"_qs, {}, true)}
                                          << u"Taxes"_qs << OptionalID() << u"Taxes"_qs;
    QTest::newRow("other parent") << QList<VaultFolder>{folder(u"1"_qs, u"Taxes"_qs, u"P"_qs)} << u"Taxes"_qs
                                  << OptionalID() << u"Taxes"_qs;
    // Siblings under the requested parent are the ones that matter. "Taxes" in P forces a number,
    // while "Taxes 2" at the top level does not push it on to 3.
    QTest::newRow("under a parent") << QList<VaultFolder>{folder(u"1"_qs, u"Taxes"_qs, u"P"_qs),
                                                          folder(u"2"_qs, u"Taxes 2"_qs)}
                                    << u"Taxes"_qs << OptionalID(u"P"_qs) << u"Taxes 2"_qs;
    // Unlike case, an accent makes a different name, so "Resume" stays free.
    QTest::newRow("accent is a difference")
        << QList<VaultFolder>{folder(u"1"_qs, QStringLiteral("R\u00e9sum\u00e9"))} << u"Resume"_qs
        << OptionalID() << u"Resume"_qs;
    // The leading space comes back as given; any trimming is left to the caller.
    QTest::newRow("not trimmed") << QList<VaultFolder>{folder(u"1"_qs, u"x"_qs)} << u" x"_qs << OptionalID()
                                 << u" x"_qs;
}

void VaultIndexTest::uniqueFolderNames() {
    QFETCH(QList<VaultFolder>, folders);
    QFETCH(QString, name);
    QFETCH(OptionalID, parent);
    QFETCH(QString, expected);
    VaultIndex index;
    index.folders = folders;
    QCOMPARE(index.uniqueFolderName(name, parent), expected);
}

// Uses the same notion of a clash as the unique names: live folders, same parent, case ignored.
// The optional third argument names a folder to leave out of the search.
void VaultIndexTest::liveSiblings() {
    VaultIndex index;
    index.folders = {folder(u"1"_qs, u"Taxes"_qs), folder(u"2"_qs, u"Photos"_qs, {}, true),
                     folder(u"3"_qs, u"Inner"_qs, u"1"_qs)};
    QVERIFY(index.hasLiveSibling(u"taxes"_qs, std::nullopt));
    // Leaving out "1" lets that folder be renamed to another capitalisation of its own name
    // without clashing with itself.
    QVERIFY(!index.hasLiveSibling(u"taxes"_qs, std::nullopt, u"1"_qs));
    // Leaving out an unrelated folder hides nothing: "1" is still found.
    QVERIFY(index.hasLiveSibling(u"taxes"_qs, std::nullopt, u"3"_qs));
    QVERIFY(!index.hasLiveSibling(u"Photos"_qs, std::nullopt));
    // "Inner" exists, but inside "1", so it does not clash at the top level. The next check finds
    // it under its parent.
    QVERIFY(!index.hasLiveSibling(u"Inner"_qs, std::nullopt));
    QVERIFY(index.hasLiveSibling(u"INNER"_qs, u"1"_qs));
}

// Pins the exact bytes: member order, no white space, and empty lists written out instead of
// omitted.
void VaultIndexTest::jsonForm() {
    VaultIndex index;
    QCOMPARE(index.toJson(), QByteArray("{\"schemaVersion\":1,\"items\":[],\"folders\":[]}"));
    index.items = {item(u"I"_qs)};
    index.folders = {folder(u"F"_qs, u"f"_qs)};
    // The index adds just the frame; what stands inside the lists is the records' own JSON,
    // unchanged.
    QCOMPARE(index.toJson(), "{\"schemaVersion\":1,\"items\":[" + index.items[0].toJson() +
                                 "],\"folders\":[" + index.folders[0].toJson() + "]}");
    QCOMPARE(VaultIndex::fromJson(index.toJson()), index);
    // A date far beyond any real one still reads back as written (its plain digits would not fit 64 bits).
    index.folders[0].createdAt = Timestamp::fromReferenceSeconds(7.600000010066667e+19);
    index.items[0].modifiedAt = Timestamp::fromReferenceSeconds(-1e300);
    QCOMPARE(VaultIndex::fromJson(index.toJson()), index);
}

// Seals an index with optional fields both set and unset, and opens it again.
void VaultIndexTest::sealAndOpen() {
    VaultIndex index;
    VaultItem withVersion = item(u"I"_qs, u"F"_qs, false, u"abc"_qs);
    withVersion.tags = {u"x"_qs, u"y"_qs};
    withVersion.versions = {
        {u"V"_qs, QByteArray(16, '\x02'), 3, std::nullopt, Timestamp::fromReferenceSeconds(0.125)}};
    index.items = {withVersion, item(u"J"_qs, {}, true)};
    // The quotation marks need escaping in JSON and the first letter is outside ASCII, so the
    // round trip covers both.
    index.folders = {folder(u"F"_qs, QStringLiteral("\u00c5r / \"2024\""))};
    const SymmetricKey key = newKey();
    const QByteArray box = index.sealed(key);
    // The box is exactly the JSON plus a fixed overhead, so its size reveals the length of the
    // plaintext.
    QCOMPARE(box.size(), index.toJson().size() + qsizetype(SymmetricCrypto::overhead));
    QCOMPARE(VaultIndex::open(box, key), index);
    // A fresh nonce each time.
    QVERIFY(index.sealed(key) != box);
    // A wrong key is reported as a failed integrity check, the same error as damaged contents.
    QVERIFY_THROWS_VAULT(VaultIndex::open(box, newKey()), VaultError(VaultError::Case::integrityCheckFailed));

    // Sealed by hand, because toJson() always writes both lists. Lists that are absent open as
    // empty ones.
    const QByteArray bare = SymmetricCrypto::seal(QByteArray("{\"schemaVersion\":1}"), key);
    const VaultIndex empty = VaultIndex::open(bare, key);
    QVERIFY(empty.items.isEmpty() && empty.folders.isEmpty());
    // Versions below 1 are accepted, a null list counts as empty, and members with unknown names
    // are ignored.
    for (const char* accepted :
         {"{\"schemaVersion\":0,\"items\":null}", "{\"schemaVersion\":-4,\"extra\":true}"})
        QVERIFY(VaultIndex::open(SymmetricCrypto::seal(QByteArray(accepted), key), key).items.isEmpty());
}

void VaultIndexTest::largeIndexSealsWhatOneWriterWrites() {
    // Large enough for the items to be written in parts side by side; the second, smaller index reuses the
    // parts' buffers, which must hand on nothing of the first.
    const SymmetricKey key = newKey();
    for (const int count : {25003, 21001}) {
        VaultIndex index;
        index.items.reserve(count);
        for (int i = 0; i < count; ++i) {
            // The remainders vary the records so that their JSON differs in shape and length. Item
            // 35, for example, is at the top level (35 % 7 is 0), is live, has the hash "1085" and
            // gets a tag ending in 2.
            VaultItem record = item(u"I"_qs + QString::number(i), i % 7 ? OptionalID(u"F"_qs) : std::nullopt,
                                    i % 11 == 0, QString::number(i * 31));
            if (i % 5 == 0)
                record.tags = {QStringLiteral("t\u00e4g %1").arg(i % 3)};
            index.items.append(record);
        }
        index.folders = {folder(u"F"_qs, u"f"_qs)};
        const QByteArray box = index.sealed(key);
        // Decrypting without parsing allows a comparison byte for byte with toJson(), so a lost
        // comma or a swapped part would show even if the result could still be read.
        QCOMPARE(SymmetricCrypto::open(box, key), index.toJson());
        QCOMPARE(VaultIndex::open(box, key), index);
    }
}

// Positions are in ascending order and within 0 to 6, as the index under test holds seven items.
void VaultIndexTest::itemsTakenAtPositionsGoBackWhereTheyWere_data() {
    QTest::addColumn<QList<qsizetype>>("positions");
    QTest::newRow("none") << QList<qsizetype>{};
    QTest::newRow("first and last") << QList<qsizetype>{0, 6};
    QTest::newRow("a run in the middle") << QList<qsizetype>{2, 3, 4};
    QTest::newRow("every other") << QList<qsizetype>{1, 3, 5};
    QTest::newRow("all") << QList<qsizetype>{0, 1, 2, 3, 4, 5, 6};
}

void VaultIndexTest::itemsTakenAtPositionsGoBackWhereTheyWere() {
    QFETCH(QList<qsizetype>, positions);
    VaultIndex index;
    // Two records share an id, as in a damaged index: positions, not ids, say which go.
    for (const char* id : {"A", "B", "C", "B", "D", "E", "F"})
        index.items.append(item(QString::fromLatin1(id)));
    // Kept untouched as the source for the expected lists and for the final comparison.
    const VaultIndex before = index;
    const std::vector<qsizetype> at(positions.cbegin(), positions.cend());

    const QList<VaultItem> taken = index.takeItemsAt(at);
    QList<VaultItem> expectTaken;
    QList<VaultItem> expectKept;
    // Splits the old list by position. For 2, 3, 4 the taken items are C, B, D and the kept ones
    // A, B, E, F, both in index order.
    for (qsizetype i = 0; i < before.items.size(); ++i)
        (positions.contains(i) ? expectTaken : expectKept).append(before.items[i]);
    QCOMPARE(taken, expectTaken);
    QCOMPARE(index.items, expectKept);

    // The positions are those of the full list, not of the shortened one. After taking 0 and 6,
    // five items are left, and position 6 exists again only once A is back at 0.
    index.putItemsBack(taken, at);
    QCOMPARE(index, before);
}

// Rows hold plaintext that is sealed properly later, so what fails is the reading of the contents.
void VaultIndexTest::openFailures_data() {
    QTest::addColumn<QByteArray>("plaintext");
    QTest::addColumn<VaultError>("expected");
    const VaultError damaged(VaultError::Case::integrityCheckFailed);
    // A well-formed index of a newer schema gets an error of its own, carrying the version found
    // and the one supported.
    QTest::newRow("schema 2") << QByteArray("{\"schemaVersion\":2,\"items\":[],\"folders\":[]}")
                              << VaultError::unsupportedVaultVersion(2, 1);
    // Damage takes precedence over the version: an unreadable item is reported as such even when
    // the schema is too new.
    QTest::newRow("schema 2 with a damaged item")
        << QByteArray("{\"schemaVersion\":2,\"items\":[{}]}") << damaged;
    QTest::newRow("not JSON") << QByteArray("not json") << damaged;
    QTest::newRow("empty plaintext") << QByteArray() << damaged;
    QTest::newRow("no schemaVersion") << QByteArray("{\"items\":[]}") << damaged;
    QTest::newRow("schemaVersion as text") << QByteArray("{\"schemaVersion\":\"1\"}") << damaged;
    // Whereas a missing list is fine, a record in a list must be complete.
    QTest::newRow("item missing a member")
        << QByteArray("{\"schemaVersion\":1,\"items\":[{\"id\":\"A\"}]}") << damaged;
    QTest::newRow("folder wrongly typed")
        << QByteArray("{\"schemaVersion\":1,\"folders\":[{\"id\":1,\"name\":\"n\"}]}") << damaged;
    QTest::newRow("items not a list") << QByteArray("{\"schemaVersion\":1,\"items\":{}}") << damaged;
    // The byte 0xFF never occurs in valid UTF-8. It sits in a member that would otherwise be
    // ignored, so the encoding of the whole text matters.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"schemaVersion\":1,\"x\":\"\xff\"}") << damaged;
    // The object before the stray "x" is acceptable by itself, so reading must not stop at its
    // closing brace.
    QTest::newRow("trailing garbage") << QByteArray("{\"schemaVersion\":1} x") << damaged;
}

void VaultIndexTest::openFailures() {
    QFETCH(QByteArray, plaintext);
    QFETCH(VaultError, expected);
    const SymmetricKey key = newKey();
    // The same key seals and opens, which rules out decryption as the cause of the error.
    QVERIFY_THROWS_VAULT(VaultIndex::open(SymmetricCrypto::seal(plaintext, key), key), expected);
    // Too short to be a box at all.
    QVERIFY_THROWS_VAULT(VaultIndex::open(QByteArray(27, '\0'), key),
                         VaultError(VaultError::Case::integrityCheckFailed));
}

// No window system is needed to run this. The moc output is included below because the class with
// Q_OBJECT is declared in a source file.
QTEST_GUILESS_MAIN(VaultIndexTest)
#include "tst_vaultindex.moc"
