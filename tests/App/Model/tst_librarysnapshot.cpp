// The library snapshot built from a real vault: the three item orders (stable, case-insensitive by name),
// the counts and tags, the byte sums, the folder tree sorted once, the look-ups, and a re-sort that gives
// what a fresh build in that order gives.

#include "LibrarySnapshot.h"

#include "Keys/SoftwareKeyCustodian.h"
#include "Keys/VaultKeyManager.h"
#include "Platform/AtomicFile.h"
#include "Platform/Uuid.h"
#include "TestSupport.h"
#include "Vault/Vault.h"

#include <QtTest>

#include <cstring>

namespace {

// A real vault with a clock the test sets by hand. The clock captures `this`, so a Library must
// stay where it was made and may not be copied or moved.
struct Library {
    ScratchFolder scratch;
    // Must stay above the vault: the clock may be read while the vault is being created, and
    // members are initialised in the order they are declared.
    double now = 1.8e9;
    std::unique_ptr<Vault> vault = Vault::create(
        scratch.filePath(QStringLiteral("vault")), QStringLiteral("a passphrase"),
        std::make_shared<SoftwareKeyCustodian>(), VaultConfiguration(), 2, RecoveryMode::passphrase, [this] {
            Vault::Environment environment;
            // Reads the field at each call, so a change of `now` takes effect for the next thing
            // the vault does.
            environment.clock = [this] { return Timestamp::fromUnixSeconds(now); };
            return environment;
        }());

    // Each item its own contents; `seconds` apart so that dates differ unless told otherwise.
    VaultItem add(const QString& name, qint64 size, const QStringList& tags = {},
                  const QString& type = QStringLiteral("public.plain-text"),
                  const std::optional<QString>& folder = std::nullopt, double seconds = 1) {
        // The clock moves before the import. With 0 seconds the item gets the same date as the one
        // before it, which is how the tests make ties.
        now += seconds;
        QByteArray contents = name.toUtf8() + QByteArray::number(now);
        // Cuts or fills up the contents to exactly `size` bytes, so the byte sums in the tests can
        // be worked out from the arguments.
        contents.resize(size, 'x');
        VaultItem item = vault->importData(contents, name, type, folder);
        if (!tags.isEmpty()) {
            // An import takes no tags, so they need an update of their own. The returned copy has
            // them too.
            item.tags = tags;
            vault->updateItem(item);
        }
        return item;
    }
    LibrarySnapshot take(LibraryOrder order) const { return LibrarySnapshot::build(*vault, order); }
};

// Serves the item lists. The overload for folders below is not a template, so it is preferred for
// a list of folders, whose name is in another field.
template <class Items>
QStringList namesOf(const Items& items) {
    QStringList names;
    for (const VaultItem& item : items)
        names << item.originalName;
    return names;
}

QStringList namesOf(const QList<VaultFolder>& folders) {
    QStringList names;
    for (const VaultFolder& folder : folders)
        names << folder.name;
    return names;
}

} // namespace

class TestLibrarySnapshot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ordersAreStable_data();
    void ordersAreStable();
    void countsTagsAndBytes();
    void trashedFoldersCountWhatTheyHold();
    void folderTreeAndLookUps();
    void resortedEqualsAFreshBuild();
    void foldedTextsMatchAcrossFormsAndCase();
    void rebuildTakesOverOnlyWhatDidNotChange();
    void rebuildOfUnmovedItemsSortsAgainWhereKeysChanged();
    void largeLibrarySortsInPartsAndStaysStable();
};

void TestLibrarySnapshot::ordersAreStable_data() {
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("expected");
    // Imported in the order b.txt, a.txt, A.txt, c.txt: b and A share their size, a and A their date.
    QTest::newRow("by name, letter case ignored, equal names in vault order")
        << int(LibraryOrder::nameAZ) << QStringList{u"a.txt"_qs, u"A.txt"_qs, u"b.txt"_qs, u"c.txt"_qs};
    // With t as the start, the dates are b t+1, a t+2, A t+2 and c t+3. Newest first gives c, then
    // a before A as they were imported, then b.
    QTest::newRow("by date, newest first, equal dates in vault order")
        << int(LibraryOrder::dateNewest) << QStringList{u"c.txt"_qs, u"a.txt"_qs, u"A.txt"_qs, u"b.txt"_qs};
    // The sizes are b 20, a 10, A 20 and c 30. b comes before A because it was imported first.
    QTest::newRow("by size, largest first, equal sizes in vault order")
        << int(LibraryOrder::sizeLargest) << QStringList{u"c.txt"_qs, u"b.txt"_qs, u"A.txt"_qs, u"a.txt"_qs};
}

void TestLibrarySnapshot::ordersAreStable() {
    QFETCH(int, order);
    QFETCH(QStringList, expected);
    Library library;
    library.add(u"b.txt"_qs, 20);
    library.add(u"a.txt"_qs, 10);
    // No time passes, so it shares its date with a.txt. Its 20 bytes tie with b.txt, and its name
    // ties with a.txt.
    library.add(u"A.txt"_qs, 20, {}, u"public.plain-text"_qs, std::nullopt, 0);
    library.add(u"c.txt"_qs, 30);
    const LibrarySnapshot snapshot = library.take(LibraryOrder(order));
    QCOMPARE(namesOf(snapshot.items), expected);
    // The texts follow the items position for position.
    for (qsizetype i = 0; i < snapshot.items.size(); ++i) {
        // For these plain names lower case is the same as the folded text. A sort that moved the
        // items without their texts would fail here.
        QCOMPARE(snapshot.itemTexts[i].name, snapshot.items[i].originalName.toLower());
        // The look-up by id must give the place after sorting, not the place in the vault.
        QCOMPARE(snapshot.itemPosition(snapshot.items[i].id), i);
    }
}

void TestLibrarySnapshot::countsTagsAndBytes() {
    Library library;
    library.add(u"one.jpg"_qs, 100, {u"work"_qs, u"travel"_qs}, u"public.jpeg"_qs);
    const VaultItem second = library.add(u"two.jpg"_qs, 50, {u"work"_qs}, u"public.jpeg"_qs);
    // Its two tags are on no other item, so they must be missing from the counts and the tag list
    // once it is in the trash.
    const VaultItem old = library.add(u"old.jpg"_qs, 7, {u"old"_qs, u"Zebra"_qs}, u"public.jpeg"_qs);
    library.vault->trashItems({old});
    QTemporaryFile replacement;
    QVERIFY(replacement.open());
    replacement.write(QByteArray(80, 'r'));
    // Closing writes the bytes out before the vault reads the file by name. The file itself stays
    // until the object goes out of scope.
    replacement.close();
    // 50 bytes become 80. The old 50 are kept as a version and count there, not among the live
    // bytes.
    library.vault->replaceContents(second, replacement.fileName());

    const LibrarySnapshot snapshot = library.take(LibraryOrder::dateNewest);
    // work is on both live items, travel on the first alone.
    QCOMPARE(snapshot.tagCounts, (LibrarySnapshot::ItemCounts{{u"work"_qs, 2}, {u"travel"_qs, 1}}));
    QCOMPARE(snapshot.allTags, (QStringList{u"travel"_qs, u"work"_qs}));
    QCOMPARE(snapshot.categoryCounts, (LibrarySnapshot::CategoryCounts{{MediaCategory::photo, 2}}));
    // 100 for the first item and 80 for the replaced second one. The 7 bytes of the trashed item
    // are counted apart.
    QCOMPARE(snapshot.liveBytes, 180);
    QCOMPARE(snapshot.trashedBytes, 7);
    QCOMPARE(snapshot.versionBytes, 50);
    QCOMPARE(namesOf(snapshot.trashedItems), QStringList{u"old.jpg"_qs});
    // The texts used for matching are folded, so Zebra is zebra here, while the item keeps the
    // spelling it was given.
    QCOMPARE(snapshot.trashedItemTexts.first().tags, (QStringList{u"old"_qs, u"zebra"_qs}));
    QCOMPARE(snapshot.itemTexts.first().category, MediaCategory::photo);

    // Tags sort by name whatever their letter case.
    library.add(u"three.txt"_qs, 30, {u"apple"_qs, u"Banana"_qs});
    // A comparison by character code would put Banana before apple, because capitals come first
    // there.
    QCOMPARE(library.take(LibraryOrder::nameAZ).allTags,
             (QStringList{u"apple"_qs, u"Banana"_qs, u"travel"_qs, u"work"_qs}));
}

void TestLibrarySnapshot::trashedFoldersCountWhatTheyHold() {
    Library library;
    const VaultFolder trip = library.vault->createFolder(u"Trip"_qs);
    // Inside Trip, so that trashing the parent has to take a nested folder and its items along.
    const VaultFolder day = library.vault->createFolder(u"Day one"_qs, trip.id);
    const VaultFolder kept = library.vault->createFolder(u"Kept"_qs);
    library.add(u"map.pdf"_qs, 10, {}, u"com.adobe.pdf"_qs, trip.id);
    library.add(u"beach.jpg"_qs, 10, {}, u"public.jpeg"_qs, day.id);
    library.add(u"sunset.jpg"_qs, 10, {}, u"public.jpeg"_qs, day.id);
    // An item trashed on its own from a folder that stays is no trashed folder's.
    const VaultItem loose = library.add(u"loose.txt"_qs, 10, {}, u"public.plain-text"_qs, kept.id);
    library.vault->trashItems({loose});
    // Only the top folder is named. Day one and the three items go with it, and loose.txt is in
    // the trash already.
    library.vault->trashFolder(trip);

    const LibrarySnapshot snapshot = library.take(LibraryOrder::dateNewest);
    // Trip counts its own map.pdf and the two pictures in Day one, so 3; Day one counts 2. Kept is
    // not trashed and must have no entry, although loose.txt came from it.
    QCOMPARE(snapshot.trashedFolderCounts, (LibrarySnapshot::ItemCounts{{trip.id, 3}, {day.id, 2}}));
    QCOMPARE(snapshot.folderCounts.value(kept.id), 0);
}

void TestLibrarySnapshot::folderTreeAndLookUps() {
    Library library;
    // Created before Alpha, so the expected order below cannot come from the order of creation.
    const VaultFolder beta = library.vault->createFolder(u"beta"_qs);
    const VaultFolder alpha = library.vault->createFolder(u"Alpha"_qs);
    const VaultFolder child = library.vault->createFolder(u"Child"_qs, alpha.id);
    const VaultFolder gone = library.vault->createFolder(u"Gone"_qs, alpha.id);
    // Gone must then be missing among Alpha's subfolders and show in the list of trashed folders
    // instead.
    library.vault->trashFolder(gone);
    library.add(u"top.txt"_qs, 30);
    library.add(u"in child.txt"_qs, 30, {}, u"public.plain-text"_qs, child.id);
    library.add(u"in alpha.txt"_qs, 30, {}, u"public.plain-text"_qs, alpha.id);

    const LibrarySnapshot snapshot = library.take(LibraryOrder::nameAZ);
    // No id means the top level. Child is not listed there, as only direct subfolders are given.
    QCOMPARE(namesOf(snapshot.subfolders(std::nullopt)), (QStringList{u"Alpha"_qs, u"beta"_qs}));
    QCOMPARE(namesOf(snapshot.subfolders(alpha.id)), QStringList{u"Child"_qs});
    QVERIFY(snapshot.subfolders(beta.id).isEmpty());
    QCOMPARE(namesOf(snapshot.trashedFolders), QStringList{u"Gone"_qs});
    // The path runs from the top down and ends with the folder itself. An id that no folder has
    // gives an empty path.
    QCOMPARE(namesOf(snapshot.folderPath(child.id)), (QStringList{u"Alpha"_qs, u"Child"_qs}));
    QVERIFY(snapshot.folderPath(u"no such folder"_qs).isEmpty());
    // One item directly in Alpha and one in Child: this count includes nested folders, while
    // itemPositionsInFolder() below gives only the items directly inside.
    QCOMPARE(snapshot.folderCounts.value(alpha.id), 2);

    // The snapshot hands out positions in its sorted item list, not records, so they have to be
    // turned into names through that same snapshot.
    const auto itemNamesIn = [&](const std::optional<QString>& folder) {
        QStringList names;
        for (const qsizetype position : snapshot.itemPositionsInFolder(folder))
            names << snapshot.items[position].originalName;
        return names;
    };
    QCOMPARE(itemNamesIn(std::nullopt), QStringList{u"top.txt"_qs});
    QCOMPARE(itemNamesIn(alpha.id), QStringList{u"in alpha.txt"_qs});
    QVERIFY(itemNamesIn(beta.id).isEmpty());
    // Ids are matched as the engine matches them: letter case is part of an id.
    QCOMPARE(snapshot.item(snapshot.items.first().id)->originalName, snapshot.items.first().originalName);
    // Relies on the ids having capital letters; the lower-case form is then a different id and
    // finds nothing.
    QVERIFY(!snapshot.item(snapshot.items.first().id.toLower()).has_value());

    // A lock leaves everything but the live items.
    const LibrarySnapshot locked = snapshot.withoutLiveItems();
    QVERIFY(locked.items.isEmpty());
    // The positions must go with the items, or they would point past the end of an empty list.
    QVERIFY(locked.itemPositionsInFolder(std::nullopt).isEmpty());
    // beta, Alpha and Child. Gone is in the trash and not in this list.
    QCOMPARE(locked.folders.size(), 3);
    QCOMPARE(locked.folderCounts, snapshot.folderCounts);
}

void TestLibrarySnapshot::resortedEqualsAFreshBuild() {
    Library library;
    // All but charlie.txt have 9 letters and so 27 bytes, which makes a four-way tie by size.
    // Bravo.txt and bravo.txt tie by name.
    for (const char* name : {"delta.txt", "Bravo.txt", "alpha.txt", "charlie.txt", "bravo.txt"})
        library.add(QString::fromLatin1(name), qint64(std::strlen(name)) * 3, {}, u"public.plain-text"_qs,
                    std::nullopt, std::strlen(name) % 2);
    // By date the list is the vault order reversed. A re-sort that kept ties as they stand here
    // would put bravo.txt before Bravo.txt, while a fresh build has them the other way round, so
    // ties must go back to the vault order.
    const LibrarySnapshot byDate = library.take(LibraryOrder::dateNewest);
    // Ends with the order the snapshot already has, which must give the same list again.
    for (const LibraryOrder order :
         {LibraryOrder::nameAZ, LibraryOrder::sizeLargest, LibraryOrder::dateNewest}) {
        const LibrarySnapshot resorted = byDate.resorted(order);
        const LibrarySnapshot fresh = library.take(order);
        QCOMPARE(namesOf(resorted.items), namesOf(fresh.items));
        QCOMPARE(resorted.order, order);
        // The look-up table has to be made anew with the order; a table taken over from byDate
        // would give old positions.
        QCOMPARE(resorted.itemPosition(fresh.items.first().id), 0);
        QCOMPARE(resorted.itemTexts.first().name, fresh.itemTexts.first().name);
    }
}

// A search text and a name can hold the same word in different code points, so both have to be
// brought to one form before they are compared.
void TestLibrarySnapshot::foldedTextsMatchAcrossFormsAndCase() {
    // Decomposed and composed forms, and letter case, fold to one text.
    QCOMPARE(LibrarySnapshot::folded(u"E\u0301t\u00c9"_qs), u"\u00e9t\u00e9"_qs);
    // The first text above mixes a letter written with a combining accent and a composed one. This
    // one has composed capitals only, and both must give the same result.
    QCOMPARE(LibrarySnapshot::folded(u"\u00c9T\u00c9"_qs), u"\u00e9t\u00e9"_qs);
}

void TestLibrarySnapshot::rebuildTakesOverOnlyWhatDidNotChange() {
    Library library;
    library.add(u"apple.txt"_qs, 30, {u"Fruit"_qs});
    // Not const, as it is changed and written back further down.
    VaultItem renamed = library.add(u"banana.txt"_qs, 30);
    library.add(u"cherry.txt"_qs, 30);
    const LibrarySnapshot first = library.take(LibraryOrder::nameAZ);
    // Moves from the middle of the list to its end, and gains a tag, so neither its place nor its
    // texts may be taken over.
    renamed.originalName = u"Zucchini.txt"_qs;
    renamed.tags = {u"Green"_qs};
    library.vault->updateItem(renamed);
    library.add(u"Avocado.txt"_qs, 30);
    // Equal to a name kept from before: it comes after it, as it does in the vault.
    library.add(u"APPLE.txt"_qs, 31);

    // The earlier snapshot is handed in so that its work can be used again. apple and cherry are
    // unchanged, banana is renamed and two items are new.
    const LibrarySnapshot second = LibrarySnapshot::build(*library.vault, LibraryOrder::nameAZ, &first);
    QCOMPARE(namesOf(second.items), (QStringList{u"apple.txt"_qs, u"APPLE.txt"_qs, u"Avocado.txt"_qs,
                                                 u"cherry.txt"_qs, u"Zucchini.txt"_qs}));
    // Whatever was taken over, the result must be the same as a build from nothing.
    QCOMPARE(namesOf(second.items), namesOf(library.take(LibraryOrder::nameAZ).items));
    // The changed item has its new texts, while the apple record, which did not change, still has
    // its folded tag.
    QCOMPARE(second.itemTexts.last().name, u"zucchini.txt"_qs);
    QCOMPARE(second.itemTexts.last().tags, QStringList{u"green"_qs});
    QCOMPARE(second.itemTexts.first().tags, QStringList{u"fruit"_qs});
    // The earlier snapshot is untouched.
    QCOMPARE(namesOf(first.items), (QStringList{u"apple.txt"_qs, u"banana.txt"_qs, u"cherry.txt"_qs}));
}

void TestLibrarySnapshot::rebuildOfUnmovedItemsSortsAgainWhereKeysChanged() {
    Library library;
    // Kept for its id and for the replacement below. The dates rise and the sizes are 10, 20 and
    // 30, so by date and by size the list is c, a, b.
    const VaultItem oldest = library.add(u"b.txt"_qs, 10);
    library.add(u"a.txt"_qs, 20);
    library.add(u"c.txt"_qs, 30);
    const LibrarySnapshot first = library.take(LibraryOrder::dateNewest);
    // Taken before the change, to fix the order by size from which the item must later move away.
    const LibrarySnapshot firstBySize = first.resorted(LibraryOrder::sizeLargest);
    QCOMPARE(namesOf(first.items), (QStringList{u"c.txt"_qs, u"a.txt"_qs, u"b.txt"_qs}));
    QCOMPARE(namesOf(firstBySize.items), (QStringList{u"c.txt"_qs, u"a.txt"_qs, u"b.txt"_qs}));

    // New contents: the oldest item becomes the newest and the largest; nothing moves in the vault.
    library.now += 100;
    QTemporaryFile replacement;
    QVERIFY(replacement.open());
    // 50 bytes, more than the 30 of c.txt, so the size order has to change as well as the date
    // order.
    replacement.write(QByteArray(50, 'n'));
    replacement.close();
    library.vault->replaceContents(oldest, replacement.fileName());
    // The records stand in the vault as they did before, so comparing their places would find no
    // change. The build has to notice the new date and size of b.txt.
    const LibrarySnapshot second = LibrarySnapshot::build(*library.vault, LibraryOrder::dateNewest, &first);
    QCOMPARE(namesOf(second.items), (QStringList{u"b.txt"_qs, u"c.txt"_qs, u"a.txt"_qs}));
    // The sizes are now b 50, c 30 and a 20. This fails if the re-sort uses sizes from the earlier
    // snapshot.
    QCOMPARE(namesOf(second.resorted(LibraryOrder::sizeLargest).items),
             (QStringList{u"b.txt"_qs, u"c.txt"_qs, u"a.txt"_qs}));
    QCOMPARE(namesOf(second.resorted(LibraryOrder::nameAZ).items),
             (QStringList{u"a.txt"_qs, u"b.txt"_qs, u"c.txt"_qs}));
    QCOMPARE(second.itemPosition(oldest.id), 0);
}

void TestLibrarySnapshot::largeLibrarySortsInPartsAndStaysStable() {
    // Enough items for the work to be shared among threads, with many equal names, dates and sizes whose
    // order must stay the vault's across the ranges sorted side by side.
    ScratchFolder scratch;
    const QString root = scratch.filePath(QStringLiteral("vault"));
    const QString passphrase = QStringLiteral("a passphrase");
    auto custodian = std::make_shared<SoftwareKeyCustodian>();
    // Creates the folder, the header and the keys, and locks at once. The index it wrote is
    // replaced further down.
    Vault::create(root, passphrase, custodian, VaultConfiguration(), 2, RecoveryMode::passphrase)->lock();
    // Opens the header with the same passphrase and custodian to get at the index key. The test
    // can then write 30000 records in one go, without importing as many files.
    VaultKeyManager keys(custodian);
    keys.unlock(VaultHeader::fromSerialized(TestSupport::readFile(root + QStringLiteral("/header.json"))),
                passphrase, std::nullopt, QStringLiteral("test"), std::nullopt);
    VaultIndex index;
    const int count = 30000;
    for (int i = 0; i < count; ++i) {
        VaultItem item;
        item.id = Uuid::make();
        // 97 different numbers, so about 309 items share each name. Two of three names have a
        // capital N, which must not affect the order.
        item.originalName = (i % 3 ? u"Name "_qs : u"name "_qs) + QString::number(i % 97);
        item.typeIdentifier = u"public.plain-text"_qs;
        // 13 sizes and, below, 29 dates for 30000 items, so large groups are tied in these orders
        // too.
        item.byteSize = i % 13;
        item.modifiedAt = Timestamp::fromReferenceSeconds(double(i % 29));
        // A damaged index may repeat an id: a look-up finds the later record, as a map filled in order would.
        if (i == 20000)
            item.id = index.items[10000].id;
        index.items.append(item);
    }
    const QString repeated = index.items[10000].id;
    // Record 10000 is "Name 9" and record 20000 is "Name 18", so the name tells the two records
    // with the same id apart.
    const QString laterName = index.items[20000].originalName;
    // Must be in place before the vault is opened and unlocked below, as that is how the engine
    // gets these records.
    QVERIFY(
        AtomicFile::write(root + QStringLiteral("/blobs.noindex/index.vef"), index.sealed(keys.indexKey()))
            .ok());
    std::unique_ptr<Vault> vault = Vault::open(root, custodian);
    vault->unlock(passphrase, std::nullopt, QStringLiteral("test"));

    // Made in a lambda so that the collator can be const once its case setting is done.
    const QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    // The expected order, worked out apart from the snapshot: one plain stable sort over the
    // records in vault order. It gives ids because so many names are the same.
    const auto expect = [&](LibraryOrder order) {
        QList<VaultItem> sorted = index.items;
        std::stable_sort(sorted.begin(), sorted.end(), [&](const VaultItem& a, const VaultItem& b) {
            switch (order) {
            case LibraryOrder::dateNewest:
                return a.modifiedAt > b.modifiedAt;
            case LibraryOrder::sizeLargest:
                return a.byteSize > b.byteSize;
            case LibraryOrder::nameAZ:
                // Leaves the switch for the comparison by name below, which the other two orders
                // never reach.
                break;
            }
            return collator.compare(a.originalName.toCaseFolded(), b.originalName.toCaseFolded()) < 0;
        });
        QStringList ids;
        for (const VaultItem& item : sorted)
            ids << item.id;
        return ids;
    };
    // Built once; the loop re-sorts it, first into the order it already has. Parts sorted side by
    // side must merge to the same list as one sort of the whole.
    const LibrarySnapshot built = LibrarySnapshot::build(*vault, LibraryOrder::sizeLargest);
    for (const LibraryOrder order :
         {LibraryOrder::sizeLargest, LibraryOrder::nameAZ, LibraryOrder::dateNewest}) {
        const LibrarySnapshot snapshot = built.resorted(order);
        QStringList ids;
        for (const VaultItem& item : snapshot.items)
            ids << item.id;
        QCOMPARE(ids, expect(order));
        QCOMPARE(snapshot.itemPosition(ids[12345]), 12345);
        qsizetype later = -1;
        // Finds the place of the later of the two records by its id and name together, as the id
        // alone would match both.
        for (qsizetype at = 0; at < snapshot.items.size(); ++at)
            if (snapshot.items[at].id == repeated && snapshot.items[at].originalName == laterName)
                later = at;
        // The later record wins in all three orders, wherever the sort has put the two. A look-up
        // that took the last place in the sorted list instead could give the earlier record.
        QCOMPARE(snapshot.itemPosition(repeated), later);
        QCOMPARE(snapshot.itemTexts[12345].name, snapshot.items[12345].originalName.toCaseFolded());
    }
    // Closes the vault while its scratch folder still exists.
    vault->lock();
}

QTEST_GUILESS_MAIN(TestLibrarySnapshot)
#include "tst_librarysnapshot.moc"
