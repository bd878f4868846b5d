/*
 * Checks that reading an index in several ranges gives exactly what reading it whole gives, in
 * acceptance as well as in content. Plain JSON goes through IndexRangeDecoder and is compared with
 * VaultIndex::fromJson; sealed bytes go through VaultIndex::open, with and without preparation
 * ahead of it. Damaged and misleading documents are made by editing the written JSON byte by byte,
 * so these edits depend on its compact form and on the order of its members. Both reading helpers
 * turn a JsonDecodeError into an empty optional, which lets a refusal be compared like any other
 * result.
 */
#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "Platform/JsonDecodeError.h"
#include "Records/IndexCodec.h"
#include "Records/IndexRangeDecoder.h"
#include "Records/VaultIndex.h"
#include "TestSupport.h"
#include "VaultTestSupport.h"

#include <optional>

namespace {

const Timestamp clockTime = Timestamp::fromReferenceSeconds(760000000);
// Handed to both readers as their clock, so that a time taken from it cannot make two readings
// differ.
Timestamp fixedClock() {
    return clockTime;
}

// An id of the written length, different for each number.
QString idFor(int n) {
    // The prefix has 24 characters and the number is padded to 12, which makes 36: idFor(7) ends
    // in 000000000007.
    return u"00000000-0000-4000-8000-"_qs + QString::number(n).rightJustified(12, u'0');
}

// Items whose names hold what a cut could stumble over: brackets, commas, quotes, escapes, the very text
// that marks where an item begins, and characters beyond ASCII.
VaultIndex trickyIndex(int count) {
    // Once written as JSON, the quotes inside these names carry backslashes, so the byte edits
    // below, which search for bare quotes, do not match inside a name.
    const QStringList names{u"},{\"id\":\"00000000-0000-4000-8000-000000000000\",\"originalName\":\"x"_qs,
                            u"],\"folders\":[ \\ \" , [ ] { }"_qs, u"back\\slash\\\"\\"_qs,
                            QStringLiteral("\u00e9t\u00e9 \u2603 \U0001F600 \u0001 tab\there"),
                            u"plain.txt"_qs};
    VaultIndex index;
    for (int i = 0; i < count; ++i) {
        VaultItem item;
        item.id = idFor(i);
        // The five names take turns: item 4 is the first called plain.txt, then item 9, and so on.
        // The rows that replace plain.txt need at least five items.
        item.originalName = names[i % names.size()];
        item.typeIdentifier = u"public.plain-text"_qs;
        item.byteSize = i;
        item.fileSalt = QByteArray(16, char(i));
        // Fractions such as 0.25, 0.5 and 0.125 are exact in binary floating point, so these
        // arguments bring no rounding into the comparisons.
        item.createdAt = Timestamp::fromReferenceSeconds(1000.25 + i);
        item.modifiedAt = Timestamp::fromReferenceSeconds(2000.5 + i);
        if (i % 3 == 0)
            item.tags = {u"a,b"_qs, u"[c]"_qs};
        // Version ids start at 100000 and 200000 and the folder's is 900000, clear of the item ids
        // as long as there are fewer than 100000 items; the largest index here has 20000.
        if (i % 4 == 0)
            item.versions = {{idFor(100000 + i), QByteArray(16, '\x02'), 3, u"h"_qs,
                              Timestamp::fromReferenceSeconds(0.125)},
                             {idFor(200000 + i), QByteArray(16, '\x03'), 4, std::nullopt,
                              Timestamp::fromReferenceSeconds(1.5)}};
        index.items.append(item);
    }
    // The folder's name imitates the end of the items' list, in case a search for that end runs on
    // into the folders.
    index.folders = {{idFor(900000), u"]}\"folders\""_qs, std::nullopt, Timestamp::fromReferenceSeconds(1),
                      Timestamp::fromReferenceSeconds(2), std::nullopt}};
    return index;
}

std::optional<VaultIndex> wholeReading(const QByteArray& json) {
    try {
        // This reading is the reference the ranged one is measured against. Exceptions other than
        // JsonDecodeError pass through and fail the test.
        return VaultIndex::fromJson(json, fixedClock);
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

std::optional<VaultIndex> rangedReading(IndexRangeDecoder& decoder, const QByteArray& json, int ranges) {
    // The decoder reads a little beyond the text, as the box it is given in the vault has room for.
    QByteArray padded = json + QByteArray(64, '\0');
    try {
        // The length given is that of the document without its padding: the zeros may be read but
        // are no part of the text.
        return decoder.decode(padded.constData(), static_cast<std::size_t>(json.size()), ranges, fixedClock);
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

// Adds `member` to each item, after its id.
QByteArray insertIntoEachItem(QByteArray json, const QByteArray& member) {
    // The search text starts with the closing quote of the id, so the new member lands between the
    // id and the name. Replaced text is not searched again, so a member that itself contains this
    // text is inserted once per item. The array is taken by value, and the caller's copy stays as
    // it was.
    return json.replace("\",\"originalName\":", "\"," + member + ",\"originalName\":");
}

SymmetricKey newKey() {
    // 32 random bytes, different at each call, so a second call serves as a wrong key.
    return SymmetricKey(RandomBytes::generateSecret(32));
}

// An index whose plaintext, in two ranges, is large enough for the ranges' parsers to be made ahead of it:
// few items with long names.
const VaultIndex& largeIndex() {
    // Built at the first call and shared by the tests after that, since making 20000 items is
    // slow. The lengthened names alone add 20000 times 400, or 8 million, characters.
    static const VaultIndex index = [] {
        VaultIndex large = trickyIndex(20000);
        for (VaultItem& item : large.items)
            item.originalName += QString(400, u'n');
        return large;
    }();
    return index;
}

const QByteArray& largeIndexJson() {
    static const QByteArray json = largeIndex().toJson();
    return json;
}

} // namespace

class IndexRangeDecoderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void agreesWithTheWholeDocument_data();
    void agreesWithTheWholeDocument();
    void depthLimitAsForTheWholeDocument();
    void sealedIndexOnDisk();
    void aPreparedDecoderReadsAlike_data();
    void aPreparedDecoderReadsAlike();
    void anOpenReadsAlikeWhateverItsPreparation_data();
    void anOpenReadsAlikeWhateverItsPreparation();
};

void IndexRangeDecoderTest::agreesWithTheWholeDocument_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("reads");
    const QByteArray written = trickyIndex(40).toJson();
    const QByteArray emptyItems = VaultIndex().toJson();
    // The first spot from half way on where one object closes and another opens with an id. The
    // offset is that of the closing brace, so middle + 1 is the comma, and the searched text is 9
    // bytes long, the count replaced further down.
    const qsizetype middle = written.indexOf("},{\"id\":\"", written.size() / 2);
    // Two item-shaped objects side by side contain the same bytes that separate real items, so a
    // cut found by searching for them can fall inside this list.
    const QByteArray nested = "\"x\":[{\"id\":\"" + idFor(7).toLatin1() +
                              "\",\"originalName\":\"n\"},{\"id\":\"" + idFor(8).toLatin1() +
                              "\",\"originalName\":\"m\"}]";

    QTest::newRow("as written") << written << true;
    QTest::newRow("no items") << emptyItems << true;
    // The escapes decode to a closing brace, a comma, an opening brace, a quoted id and a closing
    // bracket, which must stay text in a name and not become structure.
    QTest::newRow("unicode escapes of brackets, quotes and a surrogate pair")
        << QByteArray(written).replace("\"plain.txt\"",
                                       "\"\\u007d,\\u007b\\\"id\\\":\\\"\\ud83d\\ude00\\u005d\"")
        << true;
    QTest::newRow("an item-shaped list in an unknown member of each item")
        << insertIntoEachItem(written, nested) << true;
    // The last three bytes close the folder, the folders' list and the document. They are taken
    // off, the new members are added to the folder, and the same three are put back.
    QTest::newRow("the folders' key inside an unknown member of a folder")
        << written.chopped(3) + ",\"z\":[],\"folders\":[1]}]}" << true;
    QTest::newRow("white space between the items")
        << QByteArray(written).replace("},{\"id\":\"", "} ,\n{\"id\":\"") << true;
    QTest::newRow("a second items member after the folders")
        << QByteArray(written).chopped(1) + ",\"items\":[1]}" << true;

    for (const int percent : {10, 50, 90, 99})
        QTest::addRow("cut short at %d %%", percent) << written.left(written.size() * percent / 100) << false;
    QTest::newRow("a trailing comma after the last item")
        << QByteArray(written).replace("}],\"folders\"", "},],\"folders\"") << false;
    QTest::newRow("an empty place between two items") << QByteArray(written).insert(middle + 1, ",") << false;
    QTest::newRow("no comma between two items") << QByteArray(written).remove(middle + 1, 1) << false;
    QTest::newRow("a number among the items") << QByteArray(written).insert(middle + 1, "1,") << false;
    QTest::newRow("an item missing a member")
        << QByteArray(written).replace(middle, 9, "},{\"ID\":\"") << false;
    // The new string runs on to the quote that should open originalName and ends there, so the
    // letters that follow are no valid JSON.
    QTest::newRow("an unclosed string in an unknown member")
        << insertIntoEachItem(written, "\"x\":\"},{") << false;
    // The byte ff occurs nowhere in valid UTF-8.
    QTest::newRow("invalid UTF-8 in a name")
        << QByteArray(written).replace("plain.txt", "plain\xff.txt") << false;
    QTest::newRow("a bad escape in a name")
        << QByteArray(written).replace("plain.txt", "plain\\q.txt") << false;
    QTest::newRow("the items' list closed early") << QByteArray(written).insert(middle + 1, "]") << false;
    QTest::newRow("an item's opening just before the end of the items")
        << QByteArray("{\"schemaVersion\":1,\"items\":[{\"a\":1},{\"id\":\"x\"}],\"folders\":[]}") << false;
    QTest::newRow("garbage after the document") << written + "}" << false;
}

void IndexRangeDecoderTest::agreesWithTheWholeDocument() {
    QFETCH(QByteArray, json);
    QFETCH(bool, reads);
    const std::optional<VaultIndex> whole = wholeReading(json);
    // The expectation is first held against the whole reading, so a wrong row fails here and is
    // not blamed on the ranges.
    QCOMPARE(whole.has_value(), reads);
    IndexRangeDecoder decoder;
    // The same decoder again and again: what one call left in its memory must not reach the next.
    for (const int ranges : {1, 2, 3, 4, 7, 40, 100}) {
        const std::optional<VaultIndex> ranged = rangedReading(decoder, json, ranges);
        QVERIFY2(ranged.has_value() == reads, qPrintable(QString::number(ranges)));
        if (reads)
            QVERIFY2(*ranged == *whole, qPrintable(QString::number(ranges)));
    }
}

void IndexRangeDecoderTest::depthLimitAsForTheWholeDocument() {
    // A list nested in an unknown member of an item, at every depth around the parser's limit.
    const QByteArray written = trickyIndex(12).toJson();
    IndexRangeDecoder decoder;
    int accepted = 0;
    int refused = 0;
    // The list already lies inside the document, the items' list and the item, so these depths
    // come to 1018 up to 1028 levels in total. A reader that starts at an item does not meet the
    // outer two, yet has to refuse at the same depth as the whole reading.
    for (int depth = 1015; depth <= 1025; ++depth) {
        const QByteArray json =
            insertIntoEachItem(written, "\"x\":" + QByteArray(depth, '[') + QByteArray(depth, ']'));
        const bool whole = wholeReading(json).has_value();
        (whole ? accepted : refused) += 1;
        for (const int ranges : {2, 4})
            QVERIFY2(rangedReading(decoder, json, ranges).has_value() == whole,
                     qPrintable(QString::number(depth)));
    }
    // The limit lies inside the depths tried.
    QVERIFY(accepted > 0 && refused > 0);
}

void IndexRangeDecoderTest::sealedIndexOnDisk() {
    ScratchFolder scratch;
    const QString path = scratch.filePath(u"index.vef"_qs);
    const SymmetricKey key = newKey();
    // Large enough to be read in ranges where the machine has more than one processor.
    const VaultIndex index = trickyIndex(6000);
    const QByteArray json = index.toJson();
    QVERIFY(json.size() > (1 << 20));

    TestSupport::writeFile(path, index.sealed(key));
    QCOMPARE(VaultIndex::open(TestSupport::readFile(path), key, fixedClock), index);

    // One error covers both kinds of damage: sealed bytes that were altered, and a plaintext that
    // decrypts but is no index.
    const VaultError damaged(VaultError::Case::integrityCheckFailed);
    QByteArray flipped = TestSupport::readFile(path);
    // Flips a single bit in the middle of the sealed file, which is enough for the open to be
    // refused.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x20);
    TestSupport::writeFile(path, flipped);
    QVERIFY_THROWS_VAULT(VaultIndex::open(TestSupport::readFile(path), key, fixedClock), damaged);

    // Plaintexts that open but do not read as an index, damaged where a cut may fall.
    const qsizetype middle = json.indexOf("},{\"id\":\"", json.size() / 2);
    // In turn: the second half missing, a doubled comma, an item or version whose id goes by
    // another name, and a bracket after the end.
    for (const QByteArray& plaintext : {json.left(json.size() / 2), QByteArray(json).insert(middle + 1, ","),
                                        QByteArray(json).replace(middle, 9, "},{\"ID\":\""), json + "]"}) {
        // Sealed directly with the right key, so decryption succeeds and the refusal has to come
        // from reading the JSON.
        TestSupport::writeFile(path, SymmetricCrypto::seal(plaintext, key));
        QVERIFY_THROWS_VAULT(VaultIndex::open(TestSupport::readFile(path), key, fixedClock), damaged);
    }

    // A valid plaintext that every cut misleads still reads as the whole document does.
    const QByteArray misleading = insertIntoEachItem(
        json, "\"x\":[{\"id\":\"" + idFor(1).toLatin1() + "\",\"originalName\":\"n\"},{\"id\":\"" +
                  idFor(2).toLatin1() + "\",\"originalName\":\"m\"}]");
    TestSupport::writeFile(path, SymmetricCrypto::seal(misleading, key));
    // Equal to the original index, because the unknown member x is skipped and leaves no trace in
    // the items.
    QCOMPARE(VaultIndex::open(TestSupport::readFile(path), key, fixedClock), index);
}

void IndexRangeDecoderTest::aPreparedDecoderReadsAlike_data() {
    QTest::addColumn<double>("preparedShare"); // of the length decoded
    QTest::addColumn<int>("preparedRanges");
    QTest::newRow("prepared for this length") << 1.0 << 2;
    QTest::newRow("for a third of it") << 0.33 << 2;
    QTest::newRow("for twice it") << 2.0 << 2;
    QTest::newRow("in more ranges") << 1.0 << 5;
}

void IndexRangeDecoderTest::aPreparedDecoderReadsAlike() {
    QFETCH(double, preparedShare);
    QFETCH(int, preparedRanges);
    const QByteArray& json = largeIndexJson();
    QVERIFY(json.size() > (9 << 20));
    // One range means the document is read whole, and there would be nothing to compare.
    if (IndexRangeDecoder::rangesFor(std::size_t(json.size())) <= 1)
        QSKIP("one processor: nothing is read in ranges, so nothing is prepared");
    IndexRangeDecoder decoder;
    // The share scales the length announced, not the document: for 10000000 bytes, 0.33 announces
    // 3300000 and 2.0 announces 20000000. A preparation that guessed wrong may not change the
    // result.
    decoder.prepare(static_cast<std::size_t>(static_cast<double>(json.size()) * preparedShare),
                    preparedRanges);
    // At least one of the two counts differs from the prepared one, and the second decode meets a
    // decoder that has been used already.
    for (const int ranges : {2, 3}) {
        const std::optional<VaultIndex> ranged = rangedReading(decoder, json, ranges);
        QVERIFY2(ranged && *ranged == largeIndex(), qPrintable(QString::number(ranges)));
    }
    // Refusals as before, and nothing of a refused document in what reads next.
    QVERIFY(!rangedReading(decoder, json.left(json.size() * 3 / 4), 2));
    // 40 items after 20000: anything left over from the refused document would show as a
    // difference.
    const QByteArray small = trickyIndex(40).toJson();
    QCOMPARE(rangedReading(decoder, small, 2), wholeReading(small));
}

void IndexRangeDecoderTest::anOpenReadsAlikeWhateverItsPreparation_data() {
    QTest::addColumn<double>("preparedShare"); // of the sealed length
    QTest::addColumn<bool>("finishedFirst");
    QTest::addColumn<bool>("stopped"); // its stop flag raised from the start
    QTest::newRow("finished before the open") << 1.0 << true << false;
    QTest::newRow("started just before the open, which may find it at work") << 1.0 << false << false;
    QTest::newRow("for a length too short to prepare") << 0.0 << true << false;
    QTest::newRow("stopped") << 1.0 << true << true;
}

void IndexRangeDecoderTest::anOpenReadsAlikeWhateverItsPreparation() {
    QFETCH(double, preparedShare);
    QFETCH(bool, finishedFirst);
    QFETCH(bool, stopped);
    if (IndexRangeDecoder::rangesFor(std::size_t(largeIndexJson().size())) <= 1)
        QSKIP("one processor: nothing is read in ranges, so nothing is prepared");
    const SymmetricKey key = newKey();
    const QByteArray sealed = largeIndex().sealed(key);
    // The flag is shared with the preparation and raised before that is constructed, so a stopped
    // one finds it set from its first look.
    const auto stop = std::make_shared<CancellationFlag>();
    if (stopped)
        stop->cancel();
    // A share of 0.0 announces a length of zero.
    IndexCodec::OpenPreparation preparation(
        static_cast<std::size_t>(static_cast<double>(sealed.size()) * preparedShare), stop);
    // Without this call the preparation may still be at work when the open begins, and the open
    // has to cope with that too.
    if (finishedFirst)
        preparation.finish();
    // The open is given no handle to the preparation, and its result must be the same in all four
    // rows.
    QCOMPARE(VaultIndex::open(sealed, key, fixedClock), largeIndex());
    preparation.finish();
    // A second finish, and the destruction after it, have nothing left to do.
    preparation.finish();
    // A wrong key must still be refused after a preparation and a successful open.
    QVERIFY_THROWS_VAULT(VaultIndex::open(sealed, newKey(), fixedClock),
                         VaultError(VaultError::Case::integrityCheckFailed));
}

QTEST_GUILESS_MAIN(IndexRangeDecoderTest)
#include "tst_indexrangedecoder.moc"
