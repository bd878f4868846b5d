/*
 * Checks the full-text search index of a vault from two sides: what queries and backlog lists
 * answer, and which bytes lie in `search.vef`. A test indexes text for some items, compares the
 * file before and after a step, and then locks and unlocks the vault so that later answers come
 * from disk and not from memory. Changes outside a batch are expected in the file at once, those
 * inside a batch at its outermost end, and a spaced end may hold them back for less than a second.
 * Write failures are injected through a process-wide hook, which has to be cleared before the test
 * goes on.
 */
#include "Platform/FileOps.h"
#include "VaultTestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

using Case = VaultError::Case;
using Ids = QSet<QString>;
using TestSupport::idsOnce;

namespace {

const QString unlockReason = u"Unlock your vault"_qs;

// The stored data of `a.txt` is "a.txt-content", so a query for "content" would match if importing
// alone put text into the search index.
VaultItem add(Vault& vault, const QString& name) {
    return vault.importData(name.toUtf8() + "-content", name, u"public.plain-text"_qs);
}

// Hidden files in the container other than the desktop-search marker: the temporary files of atomic writes.
QStringList leftovers(const VaultFixture& f) {
    // QDir::Hidden is needed here: without it, Unix dot files are left out of the listing and the
    // check would pass with temporary files still lying about.
    QStringList out =
        QDir(f.container()).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression(u"^\\."_qs));
    out.removeAll(u".metadata_never_index"_qs);
    return out;
}

// A vault with three items, the last one in the trash, and nothing indexed yet.
struct SearchFixture : VaultFixture {
    // The vault gets its own copy of `trashed`, so the member keeps the record as it was at
    // import, before it went to the trash. Index order is a, b, c, which the expected backlog
    // lists rely on.
    SearchFixture() {
        vault = create();
        a = add(*vault, u"a.txt"_qs);
        b = add(*vault, u"b.txt"_qs);
        trashed = add(*vault, u"c.txt"_qs);
        vault->trashItems({trashed});
    }
    QString searchFile() const { return inContainer(u"search.vef"_qs); }
    // A missing file and an empty one both give an empty array, so tests that mean "no file" ask
    // QFile::exists instead.
    QByteArray stored() const {
        return QFile::exists(searchFile()) ? TestSupport::readFile(searchFile()) : "";
    }
    // Locking drops the index held in memory, so a query after this shows what was written. With
    // nothing pending the lock writes nothing, and a file that a test swapped in survives it.
    void relock() {
        vault->lock();
        vault->unlock(passphrase, std::nullopt, unlockReason);
    }

    // Members of the derived struct are destroyed before its base, so the vault goes before the
    // fixture that made it.
    std::unique_ptr<Vault> vault;
    VaultItem a, b, trashed;
};

} // namespace

// Qt Test runs the private slots as tests, and a slot with the suffix _data supplies the rows for
// the one of the same name. Each test builds its own fixture, so none depends on the order.
class VaultSearchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void withoutAFileEverythingIsUnindexed();
    void changesOutsideABatchSaveAtOnce();
    void batchesSaveAtTheOutermostEnd();
    void batchEndWritesOnlyWhatChanged();
    void backlogWalkedInParts();
    void unreadableFileReadsAsEmpty_data();
    void unreadableFileReadsAsEmpty();
    void blankQueriesReadNothing();
    void clearingDropsTheFile();
    void batchOpenAtLockIsForgotten();
    void spacedBatchEndsHoldBackWithinASecond_data();
    void spacedBatchEndsHoldBackWithinASecond();
    void failedWriteKeepsTheChange_data();
    void failedWriteKeepsTheChange();
    void failedSaveAtTheEndOfABatchIsKept();
    void retainAndPrune();
    void lockedVaultRefuses();
};

void VaultSearchTest::withoutAFileEverythingIsUnindexed() {
    SearchFixture f;
    f.relock();
    // All three items hold "content" in their data, but nothing has indexed them, so the query
    // finds none and all three are in the backlog, the trashed one too.
    QCOMPARE(idsOnce(f.vault->contentMatches(u"content"_qs)), Ids{});
    QCOMPARE(ids(f.vault->unindexedItems()), (QStringList{f.a.id, f.b.id, f.trashed.id}));
    QCOMPARE(f.vault->searchIndexCounts(), (Vault::SearchIndexCounts{0, 0}));
    f.vault->saveSearchIndex(); // nothing changed: nothing to write
    QVERIFY(!QFile::exists(f.searchFile()));
}

void VaultSearchTest::changesOutsideABatchSaveAtOnce() {
    SearchFixture f;
    f.vault->indexText(f.a.id, u"Alpha beta"_qs);
    const QByteArray first = f.stored();
    QVERIFY(!first.isEmpty());

    // An item without text still gets an entry: it leaves the backlog and causes a save, but has
    // no words to match.
    f.vault->markIndexedWithoutText(f.b.id);
    const QByteArray second = f.stored();
    QVERIFY(second != first);
    QCOMPARE(ids(f.vault->unindexedItems()), QStringList{f.trashed.id});
    // One letter is too short for a prefix match: the text of a has "beta", yet "b" finds nothing,
    // while "BE" in the longer query below does.
    QCOMPARE(idsOnce(f.vault->contentMatches(u"b"_qs)), Ids{});

    // Removing an entry that was never there still writes the file.
    f.vault->removeSearchEntry(u"never indexed"_qs);
    QVERIFY(f.stored() != second);

    // What was written is what the next unlock finds.
    f.relock();
    QCOMPARE(idsOnce(f.vault->contentMatches(u"alpha"_qs)), Ids{f.a.id});
    // Upper and lower case are alike, white space around the query is ignored, the order of words
    // is free and a word may be the beginning of an indexed one: "BE" and "alp" fit "beta" and
    // "alpha". All words must match, so "alpha gamma" fails on its second.
    QCOMPARE(idsOnce(f.vault->contentMatches(u"  alpha BE\t"_qs)), Ids{f.a.id});
    QCOMPARE(idsOnce(f.vault->contentMatches(u"beta alp"_qs)), Ids{f.a.id});
    QCOMPARE(idsOnce(f.vault->contentMatches(u"alpha gamma"_qs)), Ids{});
    QCOMPARE(ids(f.vault->unindexedItems()), QStringList{f.trashed.id});
    // The entries are a and b; b counts although it has no text, and the removal of an unknown id
    // changed no number.
    QCOMPARE(f.vault->searchIndexCounts(), (Vault::SearchIndexCounts{2, 2}));

    // A save with nothing pending leaves the file alone (a rewrite would change its random nonce).
    const QByteArray settled = f.stored();
    f.vault->saveSearchIndex();
    QCOMPARE(f.stored(), settled);
}

void VaultSearchTest::batchesSaveAtTheOutermostEnd() {
    SearchFixture f;
    f.vault->indexText(f.a.id, u"first"_qs);
    const QByteArray before = f.stored();

    // Batches nest. The first endBatch closes the inner one and must leave the file alone; the
    // second closes the outer one and writes both the addition and the removal.
    f.vault->beginBatch();
    f.vault->beginBatch();
    f.vault->indexText(f.b.id, u"second"_qs);
    f.vault->removeSearchEntry(f.a.id);
    QCOMPARE(idsOnce(f.vault->contentMatches(u"second"_qs)), Ids{f.b.id}); // in memory at once
    QCOMPARE(f.stored(), before);
    f.vault->endBatch();
    QCOMPARE(f.stored(), before);
    f.vault->endBatch();
    QVERIFY(f.stored() != before);

    f.relock();
    QCOMPARE(idsOnce(f.vault->contentMatches(u"second"_qs)), Ids{f.b.id});
    QCOMPARE(idsOnce(f.vault->contentMatches(u"first"_qs)), Ids{});

    // performBatch saves once at its end, also when its body throws.
    const QByteArray settled = f.stored();
    // The error has to come out of performBatch unchanged, after the save. A failed QCOMPARE in
    // the body returns from the lambda alone, so the throw is not reached and the outer check
    // fails as well.
    QVERIFY_THROWS_VAULT(f.vault->performBatch([&] {
        f.vault->indexText(f.a.id, u"third"_qs);
        QCOMPARE(f.stored(), settled);
        throw VaultError(Case::authenticationFailed);
    }),
                         VaultError(Case::authenticationFailed));
    // "third" must come from the file here, which shows that the throwing batch was saved and not
    // merely kept in memory.
    f.relock();
    QCOMPARE(idsOnce(f.vault->contentMatches(u"third"_qs)), Ids{f.a.id});
}

void VaultSearchTest::batchEndWritesOnlyWhatChanged() {
    SearchFixture f;
    const QString index = f.inContainer(u"index.vef"_qs);
    const QString previous = f.inContainer(u"index.bak.vef"_qs);
    const QByteArray indexBefore = TestSupport::readFile(index);
    const QByteArray previousBefore = TestSupport::readFile(previous);

    // Indexing changes the search index alone: the library index and its previous generation stay as they
    // were, byte for byte.
    f.vault->performBatch([&] {
        f.vault->indexText(f.a.id, u"alpha"_qs);
        f.vault->markIndexedWithoutText(f.b.id);
    });
    QVERIFY(!f.stored().isEmpty());
    QCOMPARE(TestSupport::readFile(index), indexBefore);
    QCOMPARE(TestSupport::readFile(previous), previousBefore);

    // A batch that changes a record writes the index, and a search index without changes stays as it is.
    const QByteArray search = f.stored();
    VaultItem renamed;
    f.vault->performBatch([&] {
        renamed = f.a;
        renamed.originalName = u"renamed.txt"_qs;
        f.vault->updateItem(renamed);
    });
    QVERIFY(TestSupport::readFile(index) != indexBefore);
    // The previous generation holds exactly the index from before the batch. Had the batch written
    // the index twice, its first write would stand here instead.
    QCOMPARE(TestSupport::readFile(previous), indexBefore);
    QCOMPARE(f.stored(), search);
    f.relock();
    QCOMPARE(f.vault->items().first().originalName, u"renamed.txt"_qs);
    QCOMPARE(idsOnce(f.vault->contentMatches(u"alpha"_qs)), Ids{f.a.id});
}

void VaultSearchTest::backlogWalkedInParts() {
    SearchFixture f;
    const VaultItem d = add(*f.vault, u"d.txt"_qs);
    const VaultItem e = add(*f.vault, u"e.txt"_qs);
    f.vault->markIndexedWithoutText(f.b.id);
    // The index order is now a, b, c, d, e; b has an entry, which leaves a, c, d and e.
    QCOMPARE(f.vault->unindexedCount(), 4);

    // In index order, trashed items included, each part after the one before, until the walk is through.
    Vault::UnindexedCursor cursor;
    QCOMPARE(ids(f.vault->nextUnindexedItems(cursor, 2)), (QStringList{f.a.id, f.trashed.id}));
    QCOMPARE(ids(f.vault->nextUnindexedItems(cursor, 2)), (QStringList{d.id, e.id}));
    // The walk stays finished: asking again does not begin another round, so a caller can loop
    // until the list is empty.
    QCOMPARE(ids(f.vault->nextUnindexedItems(cursor, 2)), QStringList());
    QCOMPARE(ids(f.vault->nextUnindexedItems(cursor, 2)), QStringList());

    // Items removed before the cursor move the rest forward: the walk starts again, and misses none.
    Vault::UnindexedCursor again;
    QCOMPARE(ids(f.vault->nextUnindexedItems(again, 2)), (QStringList{f.a.id, f.trashed.id}));
    f.vault->markIndexedWithoutText(f.a.id);
    f.vault->deleteItemPermanently(f.trashed);
    // After the first part the walk stood before d, the fourth of five items. With c deleted d is
    // the third, so going on from the old place would begin at e and miss d.
    QCOMPARE(ids(f.vault->nextUnindexedItems(again, 2)), (QStringList{d.id, e.id}));
    // Handing out d and e did not index them; they stay in the backlog until they get an entry.
    QCOMPARE(f.vault->unindexedCount(), 2);

    f.vault->lock();
    QVERIFY_THROWS_VAULT(f.vault->nextUnindexedItems(again, 2), VaultError(Case::vaultLocked));
    QVERIFY_THROWS_VAULT(f.vault->unindexedCount(), VaultError(Case::vaultLocked));
}

void VaultSearchTest::unreadableFileReadsAsEmpty_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("garbage") << u"garbage"_qs;
    QTest::newRow("empty") << u"empty"_qs;
    QTest::newRow("other vault's") << u"foreign"_qs;
    QTest::newRow("a directory") << u"directory"_qs;
}

void VaultSearchTest::unreadableFileReadsAsEmpty() {
    QFETCH(QString, kind);
    SearchFixture f;
    f.vault->indexText(f.a.id, u"alpha"_qs);
    f.vault->lock();
    // The good file has to go first: QFile::copy does not overwrite an existing file, and a
    // directory cannot be made where a file stands.
    QVERIFY(QFile::remove(f.searchFile()));
    if (kind == u"garbage") {
        TestSupport::writeFile(f.searchFile(), TestSupport::pattern(300));
    } else if (kind == u"empty") {
        TestSupport::writeFile(f.searchFile(), {});
    } else if (kind == u"foreign") {
        // The other vault indexes the same word, so a file wrongly accepted from it would show up
        // as a match for "alpha" below.
        VaultFixture other;
        auto vault = other.create();
        vault->indexText(add(*vault, u"x.txt"_qs).id, u"alpha"_qs);
        QVERIFY(QFile::copy(other.inContainer(u"search.vef"_qs), f.searchFile()));
    } else {
        QVERIFY(QDir().mkpath(f.searchFile()));
    }
    const QByteArray unreadable = f.stored();

    f.vault->unlock(f.passphrase, std::nullopt, unlockReason);
    QCOMPARE(idsOnce(f.vault->contentMatches(u"alpha"_qs)), Ids{});
    QCOMPARE(ids(f.vault->unindexedItems()), (QStringList{f.a.id, f.b.id, f.trashed.id}));
    QCOMPARE(f.vault->searchIndexCounts(), (Vault::SearchIndexCounts{0, 0}));
    QCOMPARE(f.stored(), unreadable); // reading rewrites nothing

    if (kind == u"directory") {
        // The bad entry cannot be replaced by a file: the change stays in memory and the save error shows.
        const auto error = TestSupport::vaultErrorFrom([&] { f.vault->indexText(f.b.id, u"beta"_qs); });
        QVERIFY(error);
        QVERIFY(error->text().startsWith(u"Could not write search index: "_qs));
        QCOMPARE(idsOnce(f.vault->contentMatches(u"beta"_qs)), Ids{f.b.id});
        // The directory still stands in the way of a save, so the checks on the written file do
        // not apply to this row.
        return;
    }
    // The first change replaces the unreadable file with an index that holds b alone. The entry of
    // a is lost for good, so a is back in the backlog and has to be indexed again.
    f.vault->indexText(f.b.id, u"beta"_qs);
    QVERIFY(f.stored() != unreadable);
    f.relock();
    QCOMPARE(idsOnce(f.vault->contentMatches(u"beta"_qs)), Ids{f.b.id});
    QCOMPARE(idsOnce(f.vault->contentMatches(u"alpha"_qs)), Ids{});
    QCOMPARE(ids(f.vault->unindexedItems()), (QStringList{f.a.id, f.trashed.id}));
}

void VaultSearchTest::blankQueriesReadNothing() {
    // The file is read at most once per unlock, so swapping it after a query shows whether that query read
    // it.
    SearchFixture f;
    // Two states of the file from the same vault, both readable to it: the first knows a, the
    // second a and b. Whether "beta" is found tells which of them was loaded.
    f.vault->indexText(f.a.id, u"alpha"_qs);
    const QByteArray onlyA = f.stored();
    f.vault->indexText(f.b.id, u"beta"_qs);
    const QByteArray both = f.stored();

    TestSupport::writeFile(f.searchFile(), onlyA);
    // The lock must not write here, or the index in memory, which knows b, would replace the file
    // just put in place.
    f.relock();
    QCOMPARE(idsOnce(f.vault->contentMatches(u"   "_qs)), Ids{});
    QCOMPARE(idsOnce(f.vault->contentMatches(u" \t \u00a0"_qs)), Ids{});
    QCOMPARE(idsOnce(f.vault->contentMatches(QString())), Ids{});
    TestSupport::writeFile(f.searchFile(), both);
    QCOMPARE(idsOnce(f.vault->contentMatches(u"beta"_qs)), Ids{f.b.id}); // read only now

    // Line breaks are no white space to the trim: such a query reads the index and matches nothing.
    TestSupport::writeFile(f.searchFile(), onlyA);
    // A new unlock is needed, as the query for "beta" has already loaded the file for the one
    // before.
    f.relock();
    QCOMPARE(idsOnce(f.vault->contentMatches(u"\n\r\n"_qs)), Ids{});
    TestSupport::writeFile(f.searchFile(), both);
    QCOMPARE(idsOnce(f.vault->contentMatches(u"beta"_qs)), Ids{}); // the earlier file was loaded
    QCOMPARE(idsOnce(f.vault->contentMatches(u"alpha"_qs)), Ids{f.a.id});
}

void VaultSearchTest::clearingDropsTheFile() {
    SearchFixture f;
    f.vault->indexText(f.a.id, u"alpha"_qs);
    const QByteArray saved = f.stored();

    // Clearing removes the file and leaves an empty index that counts as loaded, so the old file
    // put back next is not read.
    f.vault->clearSearchIndex();
    QVERIFY(!QFile::exists(f.searchFile()));
    TestSupport::writeFile(f.searchFile(), saved); // a search right after must not read it back
    QCOMPARE(idsOnce(f.vault->contentMatches(u"alpha"_qs)), Ids{});
    QCOMPARE(ids(f.vault->unindexedItems()), (QStringList{f.a.id, f.b.id, f.trashed.id}));
    f.vault->saveSearchIndex(); // clearing left nothing pending
    QCOMPARE(f.stored(), saved);

    // The saved file was put back above, so it has to be removed to reach the case without one.
    QVERIFY(QFile::remove(f.searchFile()));
    f.vault->clearSearchIndex(); // no file to remove: no error
    f.vault->indexText(f.b.id, u"beta"_qs);
    f.relock();
    QCOMPARE(idsOnce(f.vault->contentMatches(u"beta"_qs)), Ids{f.b.id});
    QCOMPARE(idsOnce(f.vault->contentMatches(u"alpha"_qs)), Ids{});
}

void VaultSearchTest::batchOpenAtLockIsForgotten() {
    SearchFixture f;
    f.vault->indexText(f.a.id, u"alpha"_qs);
    // Both changes below are in memory while the batch is open. The lock drops them instead of
    // saving half a batch, so the reopened vault still finds a and has b in its backlog.
    f.vault->beginBatch();
    f.vault->indexText(f.b.id, u"beta"_qs);
    f.vault->removeSearchEntry(f.a.id);
    f.vault->lock();

    auto again = f.reopen();
    QCOMPARE(ids(again->unindexedItems()), (QStringList{f.b.id, f.trashed.id}));
    QCOMPARE(idsOnce(again->contentMatches(u"beta"_qs)), Ids{});
    QCOMPARE(idsOnce(again->contentMatches(u"alpha"_qs)), Ids{f.a.id}); // the removal was held back too

    // A search index that a spaced batch end held back goes with the open batch's changes.
    SearchFixture g;
    g.vault->indexText(g.a.id, u"alpha"_qs);
    g.vault->beginBatch();
    g.vault->indexText(g.b.id, u"beta"_qs);
    // No time has passed since alpha was saved, so this end holds beta back. A lock with no batch
    // open would write it; the one below finds a second batch open and writes neither change.
    g.vault->endBatch(Vault::SearchIndexSave::spaced);
    const QByteArray heldBack = g.stored();
    g.vault->beginBatch();
    g.vault->removeSearchEntry(g.a.id);
    g.vault->lock();
    QCOMPARE(g.stored(), heldBack);
}

// A spaced end holds back when at least 0 and less than 1 second has passed since the last save;
// otherwise it writes at once.
void VaultSearchTest::spacedBatchEndsHoldBackWithinASecond_data() {
    QTest::addColumn<double>("later");       // seconds after the last save that the spaced batch ends
    QTest::addColumn<bool>("heldBack");      // by that end
    QTest::addColumn<QString>("thenSaving"); // what saves a held-back change
    QTest::newRow("at once, then saveSearchIndex") << 0.0 << true << u"saveSearchIndex"_qs;
    QTest::newRow("at once, then a batch end that saves at once") << 0.0 << true << u"endBatch"_qs;
    QTest::newRow("at once, then a spaced batch end a second later") << 0.0 << true << u"spaced later"_qs;
    QTest::newRow("at once, then the lock") << 0.0 << true << u"lock"_qs;
    QTest::newRow("at once, then the lock that closes batches") << 0.0 << true << u"closeBatchesAndLock"_qs;
    QTest::newRow("just under a second") << 0.999 << true << u"saveSearchIndex"_qs;
    // The limit itself saves: 0.999 holds back, 1.0 does not. No `thenSaving` is needed, as
    // nothing is left pending.
    QTest::newRow("a second later: saved") << 1.0 << false << QString();
    // Minus 5 is also less than 1, so a check of the upper limit alone would hold the change back
    // until the clock had caught up.
    QTest::newRow("with the clock set back: saved") << -5.0 << false << QString();
}

void VaultSearchTest::spacedBatchEndsHoldBackWithinASecond() {
    QFETCH(double, later);
    QFETCH(bool, heldBack);
    QFETCH(QString, thenSaving);
    SearchFixture f;
    // This save sets the time from which the spacing is measured.
    f.vault->indexText(f.a.id, u"alpha"_qs); // saved at once
    const QByteArray before = f.stored();

    f.vault->beginBatch();
    f.vault->indexText(f.b.id, u"beta"_qs);
    // The clock moves after the change but before the batch ends, since the time of the end is
    // what counts.
    f.advance(later);
    f.vault->endBatch(Vault::SearchIndexSave::spaced);
    // Equal bytes mean that nothing was written: a rewrite, even of the same content, would differ
    // by its random nonce.
    QCOMPARE(f.stored() == before, heldBack);
    // Each way out must write the pending beta. The empty batch shows that an ordinary end saves
    // changes left from an earlier batch, not just its own. Rows already saved match no branch.
    if (thenSaving == u"saveSearchIndex")
        f.vault->saveSearchIndex();
    else if (thenSaving == u"endBatch")
        f.vault->performBatch([] {});
    else if (thenSaving == u"spaced later") {
        // The spacing is over now, so a spaced end writes the change held back before, although
        // its own batch is empty.
        f.advance(1.0);
        f.vault->beginBatch();
        f.vault->endBatch(Vault::SearchIndexSave::spaced);
    } else if (thenSaving == u"lock")
        f.vault->lock();
    else if (thenSaving == u"closeBatchesAndLock")
        f.vault->closeBatchesAndLock();
    QVERIFY(f.stored() != before);
    QVERIFY(leftovers(f).isEmpty());

    auto again = f.reopen();
    QCOMPARE(idsOnce(again->contentMatches(u"beta"_qs)), Ids{f.b.id});
    QCOMPARE(idsOnce(again->contentMatches(u"alpha"_qs)), Ids{f.a.id});
}

void VaultSearchTest::failedWriteKeepsTheChange_data() {
    TestSupport::addWriteStepRows();
}

void VaultSearchTest::failedWriteKeepsTheChange() {
    QFETCH(int, step);
    SearchFixture f;
    f.vault->indexText(f.a.id, u"alpha"_qs);
    const QByteArray before = f.stored();

    // An error number returned by the hook makes that step fail, and 0 lets it go on. The path
    // test limits the failure to the search index.
    FileOps::setFaultHook([&](FileOps::Step s, const QString& path) {
        return int(s) == step && path.contains(u"search.vef"_qs) ? ENOSPC : 0;
    });
    const auto error = TestSupport::vaultErrorFrom([&] { f.vault->indexText(f.b.id, u"beta"_qs); });
    // Cleared before any check can return early: the hook outlives this function, while the lambda
    // refers to its local `step`.
    FileOps::setFaultHook({});
    QVERIFY(error);
    QCOMPARE(error->plainForm(),
             VaultError::storageFailure(u"Could not write search index: "_qs +
                                        FileOps::Status{ENOSPC, FileOps::Step(step)}.description())
                 .plainForm());
    // Whichever step failed, the old file is whole, no temporary file remains, and the change can
    // still be searched in memory.
    QCOMPARE(f.stored(), before);
    QCOMPARE(leftovers(f), QStringList{});
    QCOMPARE(idsOnce(f.vault->contentMatches(u"beta"_qs)), Ids{f.b.id});

    // The flag stayed set: the next save writes the pending change.
    f.vault->saveSearchIndex();
    QVERIFY(f.stored() != before);
    f.relock();
    QCOMPARE(idsOnce(f.vault->contentMatches(u"beta"_qs)), Ids{f.b.id});
    QCOMPARE(idsOnce(f.vault->contentMatches(u"alpha"_qs)), Ids{f.a.id});
}

void VaultSearchTest::failedSaveAtTheEndOfABatchIsKept() {
    SearchFixture f;
    FileOps::setFaultHook([&](FileOps::Step s, const QString& path) {
        return s == FileOps::Step::Rename && path.contains(u"search.vef"_qs) ? EIO : 0;
    });
    f.vault->performBatch([&] { f.vault->indexText(f.a.id, u"alpha"_qs); }); // the batch ignores the error
    FileOps::setFaultHook({});
    // The rename is what puts the file in place, so with that step failing no search index
    // appears, although performBatch reported nothing.
    QVERIFY(!QFile::exists(f.searchFile()));

    // The next change outside a batch writes both.
    f.vault->markIndexedWithoutText(f.b.id);
    f.relock();
    QCOMPARE(idsOnce(f.vault->contentMatches(u"alpha"_qs)), Ids{f.a.id});
    QCOMPARE(ids(f.vault->unindexedItems()), QStringList{f.trashed.id});
}

void VaultSearchTest::retainAndPrune() {
    SearchFixture f;
    f.vault->performBatch([&] {
        for (const VaultItem& item : {f.a, f.b, f.trashed})
            f.vault->indexText(item.id, u"common "_qs + item.originalName);
        // An entry is accepted for an id that belongs to no item, and a query returns it. Pruning
        // has to remove it.
        f.vault->indexText(u"gone"_qs, u"common ghost"_qs);
    });
    QCOMPARE(idsOnce(f.vault->contentMatches(u"common"_qs)), (Ids{f.a.id, f.b.id, f.trashed.id, u"gone"_qs}));

    // Pruning keeps every item the index holds, trashed ones included.
    f.vault->pruneSearchIndex();
    // Pruning saved its result itself, since nothing is pending when the vault locks and the ghost
    // entry stays away after the unlock.
    f.relock();
    QCOMPARE(idsOnce(f.vault->contentMatches(u"common"_qs)), (Ids{f.a.id, f.b.id, f.trashed.id}));
    QCOMPARE(idsOnce(f.vault->contentMatches(u"ghost"_qs)), Ids{});

    // Retaining keeps the entries whose ids are in the set and adds none: of a, b and c only b is
    // left, and "unknown" gets no entry, hence the count of 1. The items that lost theirs return
    // to the backlog.
    f.vault->retainSearchIndex({f.b.id, u"unknown"_qs});
    f.relock();
    QCOMPARE(idsOnce(f.vault->contentMatches(u"common"_qs)), Ids{f.b.id});
    QCOMPARE(ids(f.vault->unindexedItems()), (QStringList{f.a.id, f.trashed.id}));
    QCOMPARE(f.vault->searchIndexCounts().indexedItems, 1);
}

void VaultSearchTest::lockedVaultRefuses() {
    SearchFixture f;
    f.vault->indexText(f.a.id, u"alpha"_qs);
    const QByteArray before = f.stored();
    f.vault->lock();
    const VaultError locked(Case::vaultLocked);
    QVERIFY_THROWS_VAULT(f.vault->indexText(f.b.id, u"beta"_qs), locked);
    QVERIFY_THROWS_VAULT(f.vault->markIndexedWithoutText(f.b.id), locked);
    QVERIFY_THROWS_VAULT(f.vault->removeSearchEntry(f.a.id), locked);
    QVERIFY_THROWS_VAULT(f.vault->retainSearchIndex({}), locked);
    QVERIFY_THROWS_VAULT(f.vault->pruneSearchIndex(), locked);
    QVERIFY_THROWS_VAULT(f.vault->unindexedItems(), locked);
    QVERIFY_THROWS_VAULT(f.vault->contentMatches(u"alpha"_qs), locked);
    // A blank query reads no file in an unlocked vault, but the lock is checked first, so it
    // throws here instead of answering with an empty set.
    QVERIFY_THROWS_VAULT(f.vault->contentMatches(u"  "_qs), locked);
    QVERIFY_THROWS_VAULT(f.vault->searchIndexCounts(), locked);
    QVERIFY_THROWS_VAULT(f.vault->clearSearchIndex(), locked);
    // Unlike the calls above, saving is harmless on a locked vault and does not throw. The file
    // must be unchanged after all of them, the refused clearing included.
    f.vault->saveSearchIndex(); // nothing to save while locked, and no error
    QCOMPARE(f.stored(), before);
}

// The tests need no window system, so this main creates a QCoreApplication. The class with
// Q_OBJECT is declared in a source file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(VaultSearchTest)
#include "tst_vaultsearch.moc"
