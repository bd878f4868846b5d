/*
 * Exercises the search index in memory, as JSON and as an encrypted box. The index gives an item a
 * numbered slot; `ids` maps slots to items, `slots` maps items back, `postings` maps a word to the
 * slots that contain it, and `freeSlots` lists the empty ones for reuse. These four must agree
 * after any change, so many tests run one shared invariant check after changing the index. Other
 * tests cover word matching, the order of slot reuse, a random comparison with a simple model, and
 * the refusal of damaged input.
 */
#include "Crypto/SymmetricCrypto.h"
#include "Records/SearchIndex.h"
#include "TestSupport.h"
#include "VaultError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>
#include <map>

using Ids = QSet<QString>;
using TestSupport::idsOnce;
using Slots = QList<SearchIndex::Slot>;
using Case = VaultError::Case;

namespace {

const QString A = u"AAAAAAAA-0000-0000-0000-000000000000"_qs;
const QString B = u"BBBBBBBB-0000-0000-0000-000000000000"_qs;
const QString C = u"CCCCCCCC-0000-0000-0000-000000000000"_qs;
const QString D = u"DDDDDDDD-0000-0000-0000-000000000000"_qs;

QString itemId(int n) {
    return u"ITEM-"_qs + QString::number(n);
}

// The same seed gives the same key, so a test can seal and open without keeping the key; a
// different seed stands for a wrong key.
SymmetricKey key(quint32 seed) {
    return SymmetricKey::fromByteArray(TestSupport::pattern(32, seed));
}

// The first broken invariant, or an empty text when all hold.
QString brokenInvariant(const SearchIndex& index) {
    // The maps are checked in both directions, because an entry missing from one side would not
    // show when walking only the other. The text returned names the first entry that disagrees.
    const auto& ids = index.ids();
    // The range check has to come before ids.at(), which asserts or misbehaves on an index outside
    // the list.
    for (auto it = index.slots().cbegin(); it != index.slots().cend(); ++it) {
        if (it.value() < 0 || it.value() >= ids.size() || ids.at(it.value()) != it.key())
            return u"slots[%1] = %2 does not point back"_qs.arg(it.key()).arg(it.value());
    }
    Slots empty;
    for (qsizetype s = 0; s < ids.size(); ++s) {
        // An empty entry must turn up in freeSlots; a filled one must be found again through
        // `slots`. The default of -1 matches no position, so an id missing there is reported as
        // well.
        if (!ids.at(s))
            empty.append(static_cast<SearchIndex::Slot>(s));
        else if (index.slots().value(*ids.at(s), -1) != s)
            return u"ids[%1] has no matching entry in slots"_qs.arg(s);
    }
    // The order of freeSlots carries meaning, so a copy is sorted for the comparison. Comparing
    // lists, not sets, also catches a slot that was freed twice.
    Slots free = index.freeSlots();
    std::sort(free.begin(), free.end());
    if (free != empty)
        return u"freeSlots differs from the empty entries of ids"_qs;
    // A word without items must be removed altogether, or tokenCount would count words that no
    // longer occur. A posting on an empty slot would give its next owner words it never had.
    for (auto it = index.postings().cbegin(); it != index.postings().cend(); ++it) {
        if (it.value().isEmpty())
            return u"token %1 has an empty posting set"_qs.arg(it.key());
        for (const SearchIndex::Slot s : it.value()) {
            if (s < 0 || s >= ids.size() || !ids.at(s))
                return u"token %1 holds slot %2, which has no item"_qs.arg(it.key()).arg(s);
        }
    }
    return {};
}

// A macro and not a function, because QVERIFY2 returns from the function it stands in; inside a
// helper it would end the helper and let the test go on. The do-while makes it a single statement.
#define QVERIFY_INVARIANTS(index)                                                                            \
    do {                                                                                                     \
        const QString broken_ = brokenInvariant(index);                                                      \
        QVERIFY2(broken_.isEmpty(), qPrintable(broken_));                                                    \
    } while (false)

// A gets slot 0 and B slot 1, with three words between them: "annual" is shared, "report" and
// "review" have a common beginning.
SearchIndex annualFixture() {
    SearchIndex index;
    index.index(A, u"annual report"_qs);
    index.index(B, u"annual review"_qs);
    return index;
}

} // namespace

class SearchIndexTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyIndex();
    void query_data();
    void query();
    void reindexingReplacesWordsAndKeepsSlot();
    void freedSlotsAreReusedLastFirst_data();
    void freedSlotsAreReusedLastFirst();
    void markIndexedDropsWordsKeepsItem();
    void removeUnknownIdChangesNothing();
    void retainRemovesEveryOtherItem();
    void wordsPastTheCapAreNotSearchable();
    void equalityComparesFreeSlotOrder();
    void randomOperationsMatchAModel();

    void storedFormText();
    void roundTripRebuildsFreeSlotsAscending();
    void decode_data();
    void decode();
    void damagedJsonIsRejected_data();
    void damagedJsonIsRejected();
    void idThatCannotBeEncoded();

    void sealAndOpen();
    void sealedAtEverySize();
    void openWithAnotherKeyFails();
    void damagedBoxIsRejected_data();
    void damagedBoxIsRejected();
};

void SearchIndexTest::emptyIndex() {
    const SearchIndex index;
    QCOMPARE(index.indexedCount(), 0);
    QCOMPARE(index.tokenCount(), 0);
    QVERIFY(!index.contains(A));
    QVERIFY(index.query(u"anything"_qs).isEmpty());
    QVERIFY(index == SearchIndex());
}

void SearchIndexTest::query_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Ids>("expected");

    // An item must match each word of the query. The last distinct word may be just the beginning
    // of an indexed word; those before it must match in full.
    QTest::newRow("shared word") << u"annual"_qs << Ids{A, B};
    QTest::newRow("last word is a prefix") << u"annual rep"_qs << Ids{A};
    QTest::newRow("prefix of both") << u"annual re"_qs << Ids{A, B};
    QTest::newRow("only a prefix") << u"re"_qs << Ids{A, B};
    // "rep" is not the last word, so it is not treated as a prefix, and no item contains it as a
    // complete word.
    QTest::newRow("a word before the last must match exactly") << u"rep annual"_qs << Ids{};
    // The repeated "annual" is dropped, which leaves "annual" in full and "report" as the prefix.
    QTest::newRow("repeated word: the prefix is the last distinct word")
        << u"annual report annual"_qs << Ids{A};
    QTest::newRow("case and punctuation ignored") << u"  ANNUAL, Rev\u2026"_qs << Ids{B};
    // A has one word and B the other; items are intersected, not combined.
    QTest::newRow("words of different items") << u"report review"_qs << Ids{};
    QTest::newRow("unknown first word") << u"yearly report"_qs << Ids{};
    QTest::newRow("unknown prefix") << u"annual x1"_qs << Ids{};
    // One-letter words are ignored, so no search word is left. Such a query finds nothing; it does
    // not find everything.
    QTest::newRow("only one-letter words") << u"a r"_qs << Ids{};
    QTest::newRow("only punctuation") << u"?!., --"_qs << Ids{};
    QTest::newRow("empty") << QString() << Ids{};
    QTest::newRow("line breaks only") << u"\n\n"_qs << Ids{};
    // The indexed word has to begin with the query word, not the other way round.
    QTest::newRow("longer than every word") << u"annually"_qs << Ids{};
}

void SearchIndexTest::query() {
    QFETCH(QString, text);
    QFETCH(Ids, expected);
    QCOMPARE(idsOnce(annualFixture().query(text)), expected);
}

void SearchIndexTest::reindexingReplacesWordsAndKeepsSlot() {
    SearchIndex index = annualFixture();
    // Remembered before the change, since a new slot for a known item would leave the old one
    // pointing nowhere.
    const SearchIndex::Slot slotOfA = index.slots().value(A);
    index.index(A, u"quarterly figures"_qs);
    QVERIFY_INVARIANTS(index);
    QCOMPARE(index.slots().value(A), slotOfA);
    QCOMPARE(idsOnce(index.query(u"report"_qs)), Ids{});
    QCOMPARE(idsOnce(index.query(u"annual"_qs)), Ids{B});
    QCOMPARE(idsOnce(index.query(u"quarterly fig"_qs)), Ids{A});
    // "report" lost its only item and is gone, not kept with an empty set.
    QVERIFY(!index.postings().contains(u"report"_qs));
    // "annual" and "review" remain through B, and A adds "quarterly" and "figures".
    QCOMPARE(index.tokenCount(), 4);
    QCOMPARE(index.indexedCount(), 2);
}

void SearchIndexTest::freedSlotsAreReusedLastFirst_data() {
    QTest::addColumn<QList<int>>("removed");
    QTest::addColumn<Slots>("nextSlots");

    // Six items fill slots 0 to 5. With 3 freed, the first new item takes 3, and the list then
    // grows to 6 and 7.
    QTest::newRow("one freed") << QList<int>{3} << Slots{3, 6, 7};
    // The free slots act as a stack: 5 was freed last and is handed out first, then 3, and only
    // then a new slot.
    QTest::newRow("3 then 5") << QList<int>{3, 5} << Slots{5, 3, 6};
    QTest::newRow("5 then 3") << QList<int>{5, 3} << Slots{3, 5, 6};
    QTest::newRow("none") << QList<int>{} << Slots{6, 7, 8};
}

void SearchIndexTest::freedSlotsAreReusedLastFirst() {
    QFETCH(QList<int>, removed);
    QFETCH(Slots, nextSlots);
    SearchIndex index;
    for (int n = 0; n < 6; ++n)
        QCOMPARE(index.markIndexed(itemId(n)), n);
    // The loop follows the row's order, as that order decides which slot is reused first.
    for (const int n : removed)
        index.remove(itemId(n));
    QVERIFY_INVARIANTS(index);
    for (qsizetype k = 0; k < nextSlots.size(); ++k) {
        const QString id = u"NEW-"_qs + QString::number(k);
        index.index(id, u"fresh words"_qs);
        QCOMPARE(index.slots().value(id), nextSlots.at(k));
    }
    QVERIFY_INVARIANTS(index);
    QCOMPARE(index.indexedCount(), 6 - removed.size() + nextSlots.size());
}

void SearchIndexTest::markIndexedDropsWordsKeepsItem() {
    SearchIndex index = annualFixture();
    const SearchIndex::Slot slotOfA = index.slots().value(A);
    // For a known item markIndexed returns the slot it already has and takes away its words, so
    // the item counts as indexed but no query finds it.
    QCOMPARE(index.markIndexed(A), slotOfA);
    QVERIFY_INVARIANTS(index);
    QVERIFY(index.contains(A));
    QCOMPARE(index.indexedCount(), 2);
    QCOMPARE(idsOnce(index.query(u"annual"_qs)), Ids{B});
    QCOMPARE(idsOnce(index.query(u"rep"_qs)), Ids{});

    // Slots 0 and 1 are still in use, so the new item goes to 2.
    QCOMPARE(index.markIndexed(C), 2);
    QVERIFY(index.contains(C));
    // "report" belonged to A alone and is gone; "annual" and "review" live on through B.
    QCOMPARE(index.tokenCount(), 2);
}

void SearchIndexTest::removeUnknownIdChangesNothing() {
    SearchIndex index = annualFixture();
    index.remove(A);
    // The copy is taken after A was removed, so the second removal of A below meets an id that was
    // known once. Freeing its slot again would put 0 in the list twice, and two later items would
    // share it.
    const SearchIndex before = index;
    index.remove(C);
    index.remove(A);
    QVERIFY(index == before);
    QVERIFY(!index.contains(A));
    QCOMPARE(index.freeSlots(), Slots{0});
    QCOMPARE(idsOnce(index.query(u"rep"_qs)), Ids{});
    QCOMPARE(idsOnce(index.query(u"annual"_qs)), Ids{B});
}

void SearchIndexTest::retainRemovesEveryOtherItem() {
    SearchIndex index;
    index.index(A, u"shared alpha"_qs);
    index.index(B, u"shared beta"_qs);
    index.index(C, u"shared gamma"_qs);
    // D has no words, so it can be found only through the list of ids, not through the postings.
    // It must go all the same.
    index.markIndexed(D);
    // An id that is not in the index may be in the set to keep; it is ignored and not added.
    index.retain({A, C, u"NOT-INDEXED"_qs});
    QVERIFY_INVARIANTS(index);
    QCOMPARE(index.indexedCount(), 2);
    QVERIFY(index.contains(A) && index.contains(C));
    QVERIFY(!index.contains(B) && !index.contains(D) && !index.contains(u"NOT-INDEXED"_qs));
    QCOMPARE(idsOnce(index.query(u"shared"_qs)), (Ids{A, C}));
    QCOMPARE(idsOnce(index.query(u"beta"_qs)), Ids{});
    // Sorted because the order in which retain removes items is not part of what is checked here.
    Slots free = index.freeSlots();
    std::sort(free.begin(), free.end());
    QCOMPARE(free, (Slots{1, 3}));

    // An empty set means that nothing is kept, not that there is nothing to do.
    index.retain({});
    QVERIFY_INVARIANTS(index);
    QCOMPARE(index.indexedCount(), 0);
    QCOMPARE(index.tokenCount(), 0);
}

void SearchIndexTest::wordsPastTheCapAreNotSearchable() {
    QStringList words;
    // The loop includes 20000, so 20001 different words are offered, one more than are kept.
    for (int i = 0; i <= 20000; ++i)
        words.append(u"w"_qs + QString::number(i));
    SearchIndex index;
    index.index(A, words.join(u' '));
    QCOMPARE(index.tokenCount(), 20000);
    QCOMPARE(idsOnce(index.query(u"w0"_qs)), Ids{A});
    QCOMPARE(idsOnce(index.query(u"w19999"_qs)), Ids{A});
    // The words are taken in the order of the text, so the last one is dropped, without an error
    // for the caller.
    QCOMPARE(idsOnce(index.query(u"w20000"_qs)), Ids{});
}

void SearchIndexTest::equalityComparesFreeSlotOrder() {
    SearchIndex first;
    for (const QString& id : {A, B, C, D})
        first.index(id, u"same text"_qs);
    // Copied before the removals, so both indexes start with the same slots and differ only in the
    // order of freeing.
    SearchIndex second = first;
    first.remove(B);
    first.remove(D);
    second.remove(D);
    second.remove(B);
    QCOMPARE(first.ids(), second.ids());
    QCOMPARE(first.slots(), second.slots());
    QCOMPARE(first.postings(), second.postings());
    // The lists are {1, 3} and {3, 1}: the next new item would get slot 3 in one index and slot 1
    // in the other, so the two would drift apart and must not compare equal.
    QVERIFY(!(first == second));
    // Indexing a known item again uses no free slot, so the difference remains.
    second.index(A, u"other text"_qs);
    first.index(A, u"other text"_qs);
    QVERIFY(!(first == second));
}

// Random changes, checked after each step against a plain map of each item's words.
void SearchIndexTest::randomOperationsMatchAModel() {
    // The fixed seed repeats the same sequence of changes on each run, so a failure can be
    // reproduced.
    QRandomGenerator random(20240611);
    QStringList vocabulary;
    // The words run from v100 to v129 and are equally long, so none is the beginning of another. A
    // whole word at the end of a query therefore matches only itself, which the first model check
    // relies on.
    for (int i = 0; i < 30; ++i)
        vocabulary.append(u"v"_qs + QString::number(100 + i));
    std::map<QString, QSet<QString>> model;
    SearchIndex index;

    for (int step = 0; step < 600; ++step) {
        // Just 25 ids for 600 steps means that items are often replaced, removed and added again,
        // so freed slots get reused.
        const QString id = itemId(static_cast<int>(random.bounded(25)));
        // Out of ten, five indexings, two markings without words, two removals and one retain.
        const quint32 operation = random.bounded(10);
        if (operation < 5) {
            QStringList text;
            QSet<QString> words;
            // The number of words, zero to five, is drawn once at the start of the loop. Zero is a
            // case of its own: the item is indexed but has no words.
            for (quint32 k = random.bounded(6); k > 0; --k) {
                const QString word = vocabulary.at(random.bounded(vocabulary.size()));
                // Half of the words are written in capitals while the model keeps them in lower
                // case, so the index has to ignore case.
                text.append(random.bounded(2) ? word.toUpper() : word);
                words.insert(word);
            }
            index.index(id, text.join(u", "_qs));
            model[id] = words;
        } else if (operation < 7) {
            index.markIndexed(id);
            // An empty set, not a missing entry: the item must still count as indexed.
            model[id] = {};
        } else if (operation < 9) {
            index.remove(id);
            model.erase(id);
        } else {
            QSet<QString> keep;
            for (int n = 0; n < 25; ++n) {
                // Keeps about three ids in four, some of which may not be in the index at all.
                if (random.bounded(4) != 0)
                    keep.insert(itemId(n));
            }
            index.retain(keep);
            std::erase_if(model, [&](const auto& entry) { return !keep.contains(entry.first); });
        }

        QVERIFY_INVARIANTS(index);
        QCOMPARE(index.indexedCount(), static_cast<std::int64_t>(model.size()));
        // The union of the model's words is the number of tokens expected; a word left behind
        // after its last item would make the counts differ.
        QSet<QString> allWords;
        for (const auto& [item, words] : model) {
            QCOMPARE(index.contains(item), true);
            allWords.unite(words);
        }
        QCOMPARE(index.tokenCount(), allWords.size());
        const QString first = vocabulary.at(random.bounded(vocabulary.size()));
        const QString second = vocabulary.at(random.bounded(vocabulary.size()));
        Ids expected;
        for (const auto& [item, words] : model) {
            // Both words may happen to be the same, in which case the query has one distinct word
            // and the condition still holds.
            if (words.contains(first) && words.contains(second))
                expected.insert(item);
        }
        QCOMPARE(idsOnce(index.query(first + u' ' + second)), expected);
        // A shorter last word begins several words, among them words removed and given items again since
        // the sorted word table was last brought up to date.
        const QString prefix = second.left(3);
        Ids begun;
        for (const auto& [item, words] : model) {
            if (words.contains(first) && std::any_of(words.cbegin(), words.cend(),
                                                     [&](const QString& w) { return w.startsWith(prefix); }))
                begun.insert(item);
        }
        QCOMPARE(idsOnce(index.query(first + u' ' + prefix)), begun);
        // The id list never grows while a slot is free.
        QVERIFY(index.ids().size() <= 25);

        // Goes through JSON after every fiftieth step, twelve times in all. The three parts are
        // compared one by one because freeSlots comes back in ascending order, which would make
        // the indexes unequal as a whole.
        if (step % 50 == 49) {
            const SearchIndex read = SearchIndex::fromJson(index.toJson());
            QCOMPARE(read.postings(), index.postings());
            QCOMPARE(read.ids(), index.ids());
            QCOMPARE(read.slots(), index.slots());
        }
    }
}

void SearchIndexTest::storedFormText() {
    SearchIndex index;
    // Quotes and case are dropped, so both words become one token with a single entry for slot 0.
    index.index(A, u"Hello \"hello\""_qs);
    QCOMPARE(index.toJson(),
             QByteArray(R"({"p":{"hello":[0]},"i":["AAAAAAAA-0000-0000-0000-000000000000"]})"));
    index.markIndexed(B);
    index.remove(A);
    // The null keeps the place of the removed item. Without it B would move from slot 1 to 0, and
    // postings that refer to slot numbers would point at the wrong item.
    QCOMPARE(index.toJson(), QByteArray(R"({"p":{},"i":[null,"BBBBBBBB-0000-0000-0000-000000000000"]})"));
    QCOMPARE(SearchIndex().toJson(), QByteArray(R"({"p":{},"i":[]})"));
}

void SearchIndexTest::roundTripRebuildsFreeSlotsAscending() {
    SearchIndex index;
    for (int n = 0; n < 6; ++n)
        index.index(itemId(n), u"common word%1 \u00FCber caf\u00E9"_qs.arg(n));
    // Freed in descending order on purpose, so that the order differs from the one after reading.
    index.remove(itemId(4));
    index.remove(itemId(1));
    QCOMPARE(index.freeSlots(), (Slots{4, 1}));

    SearchIndex read = SearchIndex::fromJson(index.toJson());
    QVERIFY_INVARIANTS(read);
    // The free slots are not part of the JSON; they are worked out from the nulls, in ascending
    // order. The next new item therefore gets slot 4 here, while the original index would have
    // used 1.
    QCOMPARE(read.freeSlots(), (Slots{1, 4}));
    QCOMPARE(read.postings(), index.postings());
    QCOMPARE(read.ids(), index.ids());
    QCOMPARE(read.slots(), index.slots());
    // Capital U with umlaut matches the lower-case letter in the text, and the removed items 1 and
    // 4 are missing from the result.
    QCOMPARE(idsOnce(read.query(u"\u00DCBER com"_qs)), (Ids{itemId(0), itemId(2), itemId(3), itemId(5)}));

    read.markIndexed(u"NEW-1"_qs);
    read.markIndexed(u"NEW-2"_qs);
    QCOMPARE(read.slots().value(u"NEW-1"_qs), 4);
    QCOMPARE(read.slots().value(u"NEW-2"_qs), 1);
}

void SearchIndexTest::decode_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QList<std::optional<QString>>>("ids");
    QTest::addColumn<Slots>("freeSlots");
    QTest::addColumn<QStringList>("tokens");

    using IdList = QList<std::optional<QString>>;
    QTest::newRow("empty object") << QByteArray("{}") << IdList{} << Slots{} << QStringList{};
    // Unknown members are skipped, so an object with other names reads as an empty index and not
    // as damage.
    QTest::newRow("other key names") << QByteArray(R"({"postings":{"aa":[0]},"ids":["X"]})") << IdList{}
                                     << Slots{} << QStringList{};
    QTest::newRow("no postings") << QByteArray(R"({"i":["X",null,"Y"]})") << IdList{u"X"_qs, {}, u"Y"_qs}
                                 << Slots{1} << QStringList{};
    // A posting means something only through an id; without the list of ids slot 0 has no item,
    // and the word goes with it.
    QTest::newRow("no ids: no slot holds an item")
        << QByteArray(R"({"p":{"aa":[0]}})") << IdList{} << Slots{} << QStringList{};
    QTest::newRow("null keys") << QByteArray(R"({"p":null,"i":null})") << IdList{} << Slots{}
                               << QStringList{};
    // `ids` comes before the postings here and slot 0 is listed twice; neither the order nor the
    // repetition may change the result.
    QTest::newRow("keys in the other order, unknown keys")
        << QByteArray(R"({"i":["X"],"v":2,"p":{"aa":[0,0]}})") << IdList{u"X"_qs} << Slots{}
        << QStringList{u"aa"_qs};
    // One item cannot hold two slots. The earlier one becomes free, and "aa", which pointed only
    // there, disappears.
    QTest::newRow("an id listed twice keeps its later slot")
        << QByteArray(R"({"p":{"aa":[0],"bb":[1]},"i":["X","X"]})") << IdList{{}, u"X"_qs} << Slots{0}
        << QStringList{u"bb"_qs};
    // "aa" keeps slot 1 and loses the free slot 0. The other words have no valid slot left, or had
    // none to begin with, and are removed. Slots -1 and 7 are integers of the right size, so they
    // are dropped, not treated as damage.
    QTest::newRow("postings on free or missing slots are dropped")
        << QByteArray(R"({"p":{"aa":[0,1],"bb":[0],"cc":[-1,7],"dd":[]},"i":[null,"Y"]})")
        << IdList{{}, u"Y"_qs} << Slots{0} << QStringList{u"aa"_qs};
}

void SearchIndexTest::decode() {
    QFETCH(QByteArray, json);
    QFETCH(QList<std::optional<QString>>, ids);
    QFETCH(Slots, freeSlots);
    QFETCH(QStringList, tokens);
    const SearchIndex index = SearchIndex::fromJson(json);
    QVERIFY_INVARIANTS(index);
    QCOMPARE(index.ids(), ids);
    QCOMPARE(index.freeSlots(), freeSlots);
    // Sorted so that the comparison does not depend on the order in which the keys are returned.
    QStringList read = index.postings().keys();
    read.sort();
    QCOMPARE(read, tokens);
}

void SearchIndexTest::damagedJsonIsRejected_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("search index");
    QTest::newRow("truncated") << QByteArray(R"({"p":{"aa":[0)");
    QTest::newRow("trailing garbage") << QByteArray(R"({"i":[]} x)");
    QTest::newRow("array at the top") << QByteArray(R"([{"i":[]}])");
    QTest::newRow("null at the top") << QByteArray("null");
    QTest::newRow("postings as an array") << QByteArray(R"({"p":[]})");
    QTest::newRow("posting not an array") << QByteArray(R"({"p":{"aa":0}})");
    // Null is accepted for the postings as a whole but not for the slots of a single word.
    QTest::newRow("posting null") << QByteArray(R"({"p":{"aa":null}})");
    QTest::newRow("slot as text") << QByteArray(R"({"p":{"aa":["0"]},"i":["X"]})");
    QTest::newRow("fractional slot") << QByteArray(R"({"p":{"aa":[0.5]},"i":["X"]})");
    // 2147483648 is one more than a signed 32-bit slot can hold. It must be refused, since cutting
    // it to 32 bits would give a different slot number.
    QTest::newRow("slot beyond 32 bits") << QByteArray(R"({"p":{"aa":[2147483648]},"i":["X"]})");
    QTest::newRow("slot below 32 bits") << QByteArray(R"({"p":{"aa":[-2147483649]},"i":["X"]})");
    QTest::newRow("ids as an object") << QByteArray(R"({"i":{"0":"X"}})");
    QTest::newRow("id as a number") << QByteArray(R"({"i":[5]})");
    QTest::newRow("id as a boolean") << QByteArray(R"({"i":[true]})");
    // In a raw string the escape reaches the JSON reader as written. It names half of a surrogate
    // pair, which is no valid character.
    QTest::newRow("id with an unpaired surrogate") << QByteArray(R"({"i":["\ud800"]})");
}

void SearchIndexTest::damagedJsonIsRejected() {
    QFETCH(QByteArray, json);
    // The caller sees one kind of error for anything unreadable, whether the syntax or the shape
    // is wrong.
    QVERIFY_THROWS_VAULT(SearchIndex::fromJson(json), VaultError(Case::integrityCheckFailed));
}

void SearchIndexTest::idThatCannotBeEncoded() {
    SearchIndex index;
    index.index(A, u"words"_qs);
    // A lone low surrogate has no UTF-8 form. The index accepts such an id in memory, and the
    // problem shows only when it is written.
    index.markIndexed(u"X"_qs + QChar(0xDC00));
    const VaultError expected = VaultError::storageFailure(
        u"Could not encode search index: the item id in slot 1 is not valid Unicode text."_qs);
    // A holds slot 0, so the message names slot 1. Sealing goes through the same encoding and must
    // report the same error, not return a box with an altered id.
    QVERIFY_THROWS_VAULT(index.toJson(), expected);
    QVERIFY_THROWS_VAULT(index.sealed(key(1)), expected);
}

void SearchIndexTest::sealAndOpen() {
    SearchIndex index = annualFixture();
    // Together with the removal of B this leaves an item without words and one free slot, so the
    // box must carry both. With a single free slot its order cannot differ, and the whole indexes
    // can be compared below.
    index.markIndexed(C);
    index.remove(B);
    const QByteArray box = index.sealed(key(1));
    const QByteArray json = index.toJson();
    // Encryption adds a fixed number of bytes, whatever the length of the JSON.
    QCOMPARE(box.size(), json.size() + qsizetype(SymmetricCrypto::overhead));
    QVERIFY(!box.contains("annual"));
    // The stored form is a plain box without associated data, so the bare primitive opens it.
    const QJsonObject object = QJsonDocument::fromJson(SymmetricCrypto::open(box, key(1))).object();
    // QJsonObject returns its keys sorted, so "i" comes first here although the text begins with
    // "p".
    QCOMPARE(object.keys(), (QStringList{u"i"_qs, u"p"_qs}));

    const SearchIndex opened = SearchIndex::open(box, key(1));
    QVERIFY(opened == index);
    QCOMPARE(idsOnce(opened.query(u"annual"_qs)), Ids{A});
    // A new nonce each time.
    QVERIFY(index.sealed(key(1)) != box);
}

void SearchIndexTest::sealedAtEverySize() {
    // Ids and words added a few bytes at a time, some removed again: the sealed form ends once at every place
    // within the sealing's work memory as it grows, where the room for the tag moves the memory; and the
    // list of ids, kept written between saves, follows each change.
    SearchIndex index;
    for (int n = 0; n < 400; ++n) {
        // Words repeat every 37 items, so the postings gain slots while the number of words stays
        // small and the list of ids keeps growing.
        index.index(u"id-%1"_qs.arg(n), u"w%1"_qs.arg(n % 37));
        // After item 4 item 1 is removed, after item 9 item 6, and so on. The next item takes the
        // freed slot, so entries in the middle of the list change too, not only its end.
        if (n % 5 == 4)
            index.remove(u"id-%1"_qs.arg(n - 3));
        // Opened and compared in each round, because a fault tied to one particular length would
        // show at that length only.
        const SearchIndex opened = SearchIndex::open(index.sealed(key(1)), key(1));
        QCOMPARE(opened.ids(), index.ids());
        QCOMPARE(opened.postings(), index.postings());
    }
}

void SearchIndexTest::openWithAnotherKeyFails() {
    const QByteArray box = annualFixture().sealed(key(1));
    QVERIFY_THROWS_VAULT(SearchIndex::open(box, key(2)), VaultError(Case::integrityCheckFailed));
}

void SearchIndexTest::damagedBoxIsRejected_data() {
    QTest::addColumn<QByteArray>("box");
    const QByteArray good = annualFixture().sealed(key(1));
    QByteArray flipped = good;
    // A single changed bit is enough: the authentication tag no longer fits and nothing is
    // decrypted.
    flipped[20] = static_cast<char>(flipped[20] ^ 0x01);
    QTest::newRow("flipped byte") << flipped;
    QTest::newRow("truncated tag") << good.left(good.size() - 1);
    QTest::newRow("shorter than nonce and tag") << good.left(27);
    QTest::newRow("empty") << QByteArray();
    // Sealed with the right key, so decryption succeeds and the refusal has to come from reading
    // the contents. It ends in the same error as a broken box.
    QTest::newRow("sealed text that is not JSON") << SymmetricCrypto::seal(QByteArray("not json"), key(1));
    QTest::newRow("sealed JSON of the wrong shape")
        << SymmetricCrypto::seal(QByteArray(R"({"p":[]})"), key(1));
    // The contents and key are right, but open passes no associated data, so the tag does not
    // match. Adding such data on one side only would make stored indexes unreadable.
    QTest::newRow("sealed with associated data")
        << SymmetricCrypto::seal(annualFixture().toJson(), key(1), QByteArray("search.vef"));
}

void SearchIndexTest::damagedBoxIsRejected() {
    QFETCH(QByteArray, box);
    QVERIFY_THROWS_VAULT(SearchIndex::open(box, key(1)), VaultError(Case::integrityCheckFailed));
}

QTEST_GUILESS_MAIN(SearchIndexTest)
#include "tst_searchindex.moc"
