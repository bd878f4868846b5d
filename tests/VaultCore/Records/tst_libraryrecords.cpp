/*
 * Pins down the JSON text, the decoding rules, equality and the text clean-up of VaultItem and
 * VaultFolder. The helpers at the top build a full item, a bare item and a raw JSON text; tests
 * copy one and change a detail, so a failure points at that detail. Where a slot has a partner
 * ending in _data, Qt Test runs the partner first to fill a table, then runs the slot once per
 * row, and QFETCH reads the columns by name. Tests share constants only, so they can run in any
 * order.
 */
#include "Platform/JsonDecodeError.h"
#include "Records/LibraryRecords.h"
#include "TestSupport.h"

namespace {

const QString itemID = QStringLiteral("0F8E2C4A-1B3D-4E5F-8A9B-0C1D2E3F4A5B");
const QString folderID = QStringLiteral("9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D");

VaultItemVersion sampleVersion() {
    return {QStringLiteral("11111111-2222-4333-8444-555555555555"), QByteArray(16, '\x01'), 42,
            QStringLiteral("ab"), Timestamp::fromReferenceSeconds(700000000.5)};
}

// Fills in each optional value and uses text that needs care in JSON: quotes, a slash and
// non-ASCII letters. Tests that need one difference copy this item and change a single field.
VaultItem fullItem() {
    return VaultItem(itemID, QStringLiteral("Caf\u00e9 \"menu\"/2024.pdf"), QStringLiteral("com.adobe.pdf"),
                     1234, QByteArray(16, '\xff'), Timestamp::fromReferenceSeconds(762514200),
                     Timestamp::fromReferenceSeconds(762514200.25),
                     {QStringLiteral("Work"), QStringLiteral("\u00e9t\u00e9")}, QStringLiteral("cd"), true,
                     folderID, Timestamp::fromReferenceSeconds(762600000), {sampleVersion()});
}

// The counterpart of fullItem: optionals unset, lists empty, size zero. It shows what is still
// written when there is nothing to say.
VaultItem bareItem() {
    return VaultItem(itemID, QStringLiteral("a.txt"), QStringLiteral("public.plain-text"), 0,
                     QByteArray(16, '\0'), Timestamp::fromReferenceSeconds(1),
                     Timestamp::fromReferenceSeconds(2), {}, std::nullopt, false, std::nullopt, std::nullopt,
                     {});
}

// A minimal item JSON with every required member; `extra` is spliced in before the closing brace.
QByteArray itemJson(const QByteArray& extra = {}) {
    // The text stops after modifiedAt without a comma, so a non-empty `extra` must begin with its
    // own comma. With no `extra` the closing brace alone completes the object.
    return "{\"id\":\"X\",\"originalName\":\"n\",\"typeIdentifier\":\"public.data\",\"byteSize\":5,"
           "\"fileSalt\":\"AAAAAAAAAAAAAAAAAAAAAA==\",\"createdAt\":10,\"modifiedAt\":11.5" +
           extra + "}";
}

} // namespace

class LibraryRecordsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void itemWritesFixedOrder();
    void itemLeavesOutNones();
    void itemRoundTrips_data();
    void itemRoundTrips();
    void itemDefaults_data();
    void itemDefaults();
    void itemDecodingFailures_data();
    void itemDecodingFailures();
    void folderJson();
    void folderWithoutDatesTakesTheClock();
    void equality();
    void parseTags_data();
    void parseTags();
    void normalizeAndJoinTags();
    void normalizedFolderName_data();
    void normalizedFolderName();
};

void LibraryRecordsTest::itemWritesFixedOrder() {
    // Compares the whole text, so a change in member order, spacing, number format or escaping
    // fails here. Quotes are escaped while the slash is not, accented letters are raw UTF-8, and a
    // whole-second date has no decimal point. The salt of sixteen 0xff bytes gives five Base64
    // groups of four slashes, then "/w==" for the last byte.
    QCOMPARE(
        fullItem().toJson(),
        QByteArray(
            "{\"id\":\"0F8E2C4A-1B3D-4E5F-8A9B-0C1D2E3F4A5B\",\"originalName\":\"Caf\xc3\xa9 "
            "\\\"menu\\\"/2024.pdf\","
            "\"typeIdentifier\":\"com.adobe.pdf\",\"byteSize\":1234,\"fileSalt\":\"/////////////////////"
            "w==\","
            "\"createdAt\":762514200,\"modifiedAt\":762514200.25,\"tags\":[\"Work\",\"\xc3\xa9t\xc3\xa9\"],"
            "\"contentHash\":\"cd\",\"hasThumbnail\":true,\"folderID\":\"9A8B7C6D-5E4F-4A3B-8C2D-"
            "1E0F9A8B7C6D\","
            "\"deletedAt\":762600000,\"versions\":[{\"id\":\"11111111-2222-4333-8444-555555555555\","
            "\"fileSalt\":\"AQEBAQEBAQEBAQEBAQEBAQ==\",\"byteSize\":42,\"contentHash\":\"ab\","
            "\"supersededAt\":700000000.5}]}"));
}

void LibraryRecordsTest::itemLeavesOutNones() {
    const QByteArray json = bareItem().toJson();
    QVERIFY(!json.contains("contentHash") && !json.contains("folderID") && !json.contains("deletedAt"));
    // Also fixes the order around a gap: contentHash belongs between these two members, and
    // leaving it out must not leave a stray comma.
    QVERIFY(json.contains("\"tags\":[],\"hasThumbnail\":false,"));
    QVERIFY(json.endsWith(",\"versions\":[]}"));
    // No text value in bareItem contains "null", so a match could only be a JSON null written for
    // an unset optional.
    QVERIFY(!json.contains("null"));
}

void LibraryRecordsTest::itemRoundTrips_data() {
    QTest::addColumn<VaultItem>("item");
    QTest::newRow("every field") << fullItem();
    QTest::newRow("no optionals") << bareItem();
    VaultItem controls = bareItem();
    // Mixes characters that have short escapes, a control character that does not, and one outside
    // the 16-bit range, which QString holds as two code units.
    controls.originalName = QStringLiteral("tab\there\nquote\" back\\ \x01 \U0001F600");
    // The largest 64-bit integer needs more digits than a double can hold, so reading the number
    // by way of a double would change it.
    controls.byteSize = std::numeric_limits<std::int64_t>::max();
    // A tiny negative date tests the sign and the small-number format in one value.
    controls.createdAt = Timestamp::fromReferenceSeconds(-1.0e-7);
    controls.fileSalt = TestSupport::pattern(17);
    QTest::newRow("escapes, extremes, one byte past a group") << controls;
    VaultItem twoPast = bareItem();
    // Eighteen bytes divide evenly into Base64's groups of three, so this salt is written without
    // padding, unlike the 16-byte and 17-byte ones.
    twoPast.fileSalt = TestSupport::pattern(18, 3);
    // These tags take two, three and four bytes per code point in UTF-8, the last one with a
    // joiner between two emoji.
    twoPast.tags = {QStringLiteral("\u00c5"), QStringLiteral("\u20ac"),
                    QStringLiteral("\U0001F468\u200D\U0001F469")};
    QTest::newRow("two bytes past a group, multi-byte tags") << twoPast;
}

void LibraryRecordsTest::itemRoundTrips() {
    QFETCH(VaultItem, item);
    // Equality accepts canonically equivalent spellings, so this check alone would not notice a
    // name whose accents were recomposed; the exact text is pinned in itemWritesFixedOrder.
    QCOMPARE(VaultItem::fromJson(item.toJson()), item);
}

void LibraryRecordsTest::itemDefaults_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("absent") << itemJson();
    // An explicit null must give the same result as a missing member, for the lists and the flag
    // as well as for the true optionals.
    QTest::newRow("null") << itemJson(",\"tags\":null,\"versions\":null,\"hasThumbnail\":null,"
                                      "\"contentHash\":null,\"folderID\":null,\"deletedAt\":null");
    // The unknown member holds nested values, so the reader has to skip a whole structure and not
    // just one token.
    QTest::newRow("unknown members") << itemJson(",\"rating\":5,\"extra\":{\"a\":[1,{}]}");
}

void LibraryRecordsTest::itemDefaults() {
    QFETCH(QByteArray, json);
    const VaultItem item = VaultItem::fromJson(json);
    QCOMPARE(item.id, u"X"_qs);
    QCOMPARE(item.byteSize, 5);
    QCOMPARE(item.modifiedAt, Timestamp::fromReferenceSeconds(11.5));
    QVERIFY(item.tags.isEmpty());
    QVERIFY(item.versions.isEmpty());
    QVERIFY(!item.hasThumbnail);
    QVERIFY(!item.contentHash && !item.folderID && !item.deletedAt);
    QVERIFY(!item.isDeleted());
}

void LibraryRecordsTest::itemDecodingFailures_data() {
    QTest::addColumn<QByteArray>("json");
    // The comma goes together with the member. Were it left behind, the row would fail as broken
    // JSON and no longer prove that fileSalt is required.
    QByteArray noSalt = itemJson();
    noSalt.replace("\"fileSalt\":\"AAAAAAAAAAAAAAAAAAAAAA==\",", "");
    QTest::newRow("no fileSalt") << noSalt;
    QTest::newRow("byteSize as string")
        << QByteArray(itemJson()).replace("\"byteSize\":5", "\"byteSize\":\"5\"");
    // A fraction is refused, not cut down to 5.
    QTest::newRow("byteSize fractional")
        << QByteArray(itemJson()).replace("\"byteSize\":5", "\"byteSize\":5.5");
    // Null stands for "absent" only where absence is allowed; for a required member it is an
    // error.
    QTest::newRow("required id null") << QByteArray(itemJson()).replace("\"id\":\"X\"", "\"id\":null");
    QTest::newRow("date as text")
        << QByteArray(itemJson()).replace("\"createdAt\":10", "\"createdAt\":\"10\"");
    // Three characters without padding do not make a Base64 group of four, and the reader must
    // refuse them, not decode what it can.
    QTest::newRow("salt not Base64") << QByteArray(itemJson()).replace("AAAAAAAAAAAAAAAAAAAAAA==", "AAA");
    QTest::newRow("tag not a string") << itemJson(",\"tags\":[\"a\",1]");
    QTest::newRow("tags not a list") << itemJson(",\"tags\":\"a,b\"");
    QTest::newRow("hasThumbnail as text") << itemJson(",\"hasThumbnail\":\"true\"");
    // The entry has an id, a salt and a size but no supersededAt. An error inside a nested version
    // fails the whole item; the entry is not skipped.
    QTest::newRow("version without date")
        << itemJson(",\"versions\":[{\"id\":\"V\",\"fileSalt\":\"AA==\",\"byteSize\":1}]");
    QTest::newRow("not an object") << QByteArray("[1]");
    QTest::newRow("not JSON") << QByteArray("{\"id\":");
}

void LibraryRecordsTest::itemDecodingFailures() {
    QFETCH(QByteArray, json);
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, VaultItem::fromJson(json));
}

void LibraryRecordsTest::folderJson() {
    VaultFolder folder{folderID,
                       u"Taxes"_qs,
                       itemID,
                       Timestamp::fromReferenceSeconds(5),
                       Timestamp::fromReferenceSeconds(6.5),
                       Timestamp::fromReferenceSeconds(7)};
    QCOMPARE(folder.toJson(),
             QByteArray("{\"id\":\"9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D\",\"name\":\"Taxes\","
                        "\"parentID\":\"0F8E2C4A-1B3D-4E5F-8A9B-0C1D2E3F4A5B\",\"createdAt\":5,"
                        "\"modifiedAt\":6.5,\"deletedAt\":7}"));
    QCOMPARE(VaultFolder::fromJson(folder.toJson()), folder);
    QVERIFY(folder.isDeleted());
    // Clearing both optionals on the same folder shows that their members vanish from the text and
    // that the rest keeps its order.
    folder.parentID.reset();
    folder.deletedAt.reset();
    QCOMPARE(folder.toJson(),
             QByteArray("{\"id\":\"9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D\",\"name\":\"Taxes\","
                        "\"createdAt\":5,\"modifiedAt\":6.5}"));
    QCOMPARE(VaultFolder::fromJson(folder.toJson()), folder);
    // The missing name is what fails here: absent dates are filled in from the clock, as
    // folderWithoutDatesTakesTheClock shows.
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, VaultFolder::fromJson("{\"id\":\"F\"}"));
    // An optional member may be absent or null, but a value of the wrong type is still an error.
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError,
                             VaultFolder::fromJson("{\"id\":\"F\",\"name\":\"n\",\"parentID\":3}"));
}

void LibraryRecordsTest::folderWithoutDatesTakesTheClock() {
    int calls = 0;
    // Returns 101 on the first call and 102 on the second, so the results below reveal both how
    // often the clock was read and in which order.
    const auto clock = [&] { return Timestamp::fromReferenceSeconds(100 + ++calls); };
    const VaultFolder folder =
        VaultFolder::fromJson("{\"id\":\"F\",\"name\":\"n\",\"createdAt\":null}", clock);
    // One date is null and the other absent, and both count as missing. createdAt is read first,
    // so it is never later than modifiedAt with a clock that moves forward.
    QCOMPARE(calls, 2);
    QCOMPARE(folder.createdAt, Timestamp::fromReferenceSeconds(101));
    QCOMPARE(folder.modifiedAt, Timestamp::fromReferenceSeconds(102));

    // Without a clock argument the current time is used. The two calls to now() bracket the stored
    // dates, and <= allows for readings that fall on the same instant.
    const Timestamp before = Timestamp::now();
    const VaultFolder real = VaultFolder::fromJson("{\"id\":\"F\",\"name\":\"n\"}");
    QVERIFY(before <= real.createdAt);
    QVERIFY(real.createdAt <= real.modifiedAt);
    QVERIFY(real.modifiedAt <= Timestamp::now());

    // A present date is kept; only the absent one is read from the clock.
    calls = 0;
    const VaultFolder half = VaultFolder::fromJson("{\"id\":\"F\",\"name\":\"n\",\"modifiedAt\":3}", clock);
    QCOMPARE(calls, 1);
    QCOMPARE(half.modifiedAt, Timestamp::fromReferenceSeconds(3));
}

void LibraryRecordsTest::equality() {
    const VaultItem item = fullItem();
    VaultItem respelled = item;
    // Equality is sensitive to case in tags, although parseTags treats "Work" and "work" as
    // duplicates. A mere respelling therefore counts as a change.
    respelled.tags[0] = u"work"_qs;
    QVERIFY(!(respelled == item));
    VaultItem touched = item;
    // Dates are compared without tolerance. A double of this size moves in steps of about 1.2e-7,
    // so an added thousandth is not lost to rounding.
    touched.modifiedAt = touched.modifiedAt.addingSeconds(1e-3);
    QVERIFY(!(touched == item));
    VaultItem versionChanged = item;
    versionChanged.versions[0].byteSize = 43;
    QVERIFY(!(versionChanged == item));
    // Canonically equivalent spellings are the same text.
    VaultItem decomposed = item;
    // The accent is a separate code point here, so a plain QString comparison would call the names
    // different.
    decomposed.originalName = QStringLiteral("Cafe\u0301 \"menu\"/2024.pdf");
    QVERIFY(decomposed == item);
    VaultFolder folder{u"F"_qs, QStringLiteral("\u00c5r"), std::nullopt, {}, {}, std::nullopt};
    VaultFolder other = folder;
    other.name = QStringLiteral("A\u030ar");
    QVERIFY(folder == other);
    other.parentID = u"P"_qs;
    QVERIFY(!(folder == other));
}

void LibraryRecordsTest::parseTags_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("tags");
    // Pieces are trimmed before empty ones are dropped and before duplicates are sought. The first
    // spelling wins, so "Work" stays and "work" goes.
    QTest::newRow("spaces, case, empty pieces")
        << u" Work, work,, ,Family ,"_qs << QStringList{u"Work"_qs, u"Family"_qs};
    QTest::newRow("leading and doubled commas") << u",,a,,b,"_qs << QStringList{u"a"_qs, u"b"_qs};
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("line breaks trimmed") << u"\ntax\r\n,Tax"_qs << QStringList{u"tax"_qs};
    // The full lower-case form of U+0130 is "i" plus U+0307, which makes both pieces equal. A
    // one-to-one mapping would give a bare "i" and keep both tags.
    QTest::newRow("full lower-case mapping")
        << QStringLiteral("\u0130stanbul,i\u0307stanbul") << QStringList{QStringLiteral("\u0130stanbul")};
    QTest::newRow("canonical equivalence")
        << QStringLiteral("\u00e9t\u00e9,E\u0301TE\u0301") << QStringList{QStringLiteral("\u00e9t\u00e9")};
    // Lowercasing leaves the sharp s alone, so "strasse" and its other spelling stay two tags.
    // Case folding would turn it into "ss" and merge them.
    QTest::newRow("lowercase is not case folding")
        << QStringLiteral("STRASSE,stra\u00dfe") << QStringList{u"STRASSE"_qs, QStringLiteral("stra\u00dfe")};
    // The combining accent joins the comma into one user-perceived character, so splitting has to
    // work on such characters and not on single code units.
    QTest::newRow("comma with combining mark is no separator")
        << QStringLiteral("a,\u0301b") << QStringList{QStringLiteral("a,\u0301b")};
}

void LibraryRecordsTest::parseTags() {
    QFETCH(QString, text);
    QFETCH(QStringList, tags);
    QCOMPARE(VaultItem::parseTags(text), tags);
}

void LibraryRecordsTest::normalizeAndJoinTags() {
    // The order of first appearance is kept, not sorted: "B" precedes "A", the later "b" is a
    // duplicate, and the empty and tab-only entries disappear.
    QCOMPARE(VaultItem::normalizeTags({u"  B "_qs, u""_qs, u"A"_qs, u"b"_qs, u"\t"_qs}),
             (QStringList{u"B"_qs, u"A"_qs}));
    VaultItem item = bareItem();
    QCOMPARE(item.joinedTags(), QString());
    item.tags = {u"A"_qs, u"B"_qs};
    QCOMPARE(item.joinedTags(), u"A, B"_qs);
}

// An empty optional as the expected value means that the name cannot be used and has no
// replacement.
void LibraryRecordsTest::normalizedFolderName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("spaces") << u"   "_qs << std::optional<QString>();
    QTest::newRow("empty") << QString() << std::optional<QString>();
    QTest::newRow("dot") << u"."_qs << std::optional<QString>();
    // Trimming has to come before the test for dots; otherwise the padding would let ".." through.
    QTest::newRow("dot-dot padded") << u"  ..\n"_qs << std::optional<QString>();
    QTest::newRow("three dots kept") << u"..."_qs << std::optional<QString>(u"..."_qs);
    // Separators become hyphens here, whereas SafeFileName::make puts underscores.
    QTest::newRow("separators") << u" a/b:c "_qs << std::optional<QString>(u"a-b-c"_qs);
    QTest::newRow("inner spaces and case")
        << u"My  Taxes (2024)!"_qs << std::optional<QString>(u"My  Taxes (2024)!"_qs);
}

void LibraryRecordsTest::normalizedFolderName() {
    QFETCH(QString, name);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(VaultFolder::normalizedName(name), expected);
}

// Runs the tests under a QCoreApplication, without a GUI. The .moc file below must be included
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(LibraryRecordsTest)
#include "tst_libraryrecords.moc"
