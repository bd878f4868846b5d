/*
 * Checks the exact text of a vault header and the rules for reading it back. One fixture exists
 * twice, as an object and as its JSON line, and both must be changed together. Most failure and
 * edge cases are made by swapping or cutting a single member of that line, so that each row tests
 * one rule. Writing gives sorted keys and whole seconds; reading ignores order and unknown members
 * but refuses a malformed value, and it reports a version that is too new as a different error
 * from an unreadable header.
 */
#include "Records/VaultHeader.h"
#include "TestSupport.h"

namespace {

// Consecutive bytes make each field's content distinct, so two swapped fields would show:
// `bytesFrom(16, 16)` is 0x10 to 0x1F, for example.
QByteArray bytesFrom(int first, int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(static_cast<char>(first + i));
    return out;
}

// 2025-03-01T09:30:00Z and 2025-03-02T10:00:00Z.
const Timestamp created = Timestamp::fromReferenceSeconds(762514200);
// Both times are whole seconds, because the written form has no fraction and the fixture must
// survive a round trip unchanged.
const Timestamp modified = Timestamp::fromReferenceSeconds(762602400);

VaultHeader fixtureHeader() {
    VaultHeader h;
    h.version = 1;
    h.kdfSalt = bytesFrom(0, 16);
    h.kdfIterations = 600000;
    // In groups of six bits these three bytes are 62, 63, 62, 63, giving "+/+/". That pins the
    // standard Base64 alphabet, as the URL-safe one would write "-_-_".
    h.custodianEnrollment = QByteArray("\xfb\xff\xbf", 3);
    h.hardwareBacked = true;
    h.kekSalt = bytesFrom(16, 16);
    h.wrappedDEK = bytesFrom(32, 12);
    h.recoverySalt = bytesFrom(48, 16);
    h.recoveryWrappedDEK = bytesFrom(64, 12);
    h.recoveryMode = RecoveryMode::recoveryKey;
    h.createdAt = created;
    h.modifiedAt = modified;
    return h;
}

// Fields of 16 bytes end in "==" while the 12-byte ones need no padding, so both forms of Base64
// ending are covered.
const QByteArray fixtureText =
    "{\"createdAt\":\"2025-03-01T09:30:00Z\",\"custodianEnrollment\":\"+/+/\",\"hardwareBacked\":true,"
    "\"kdfIterations\":600000,\"kdfSalt\":\"AAECAwQFBgcICQoLDA0ODw==\",\"kekSalt\":\"EBESExQVFhcYGRobHB0eHw=="
    "\","
    "\"modifiedAt\":\"2025-03-02T10:00:00Z\",\"recoveryMode\":\"recoveryKey\","
    "\"recoverySalt\":\"MDEyMzQ1Njc4OTo7PD0+Pw==\",\"recoveryWrappedDEK\":\"QEFCQ0RFRkdISUpL\",\"version\":1,"
    "\"wrappedDEK\":\"ICEiIyQlJicoKSor\"}";

// The fixture's text with one member replaced (or removed, when `value` is empty).
QByteArray withMember(const char* key, const QByteArray& value) {
    QByteArray text = fixtureText;
    const QByteArray name = QByteArray("\"") + key + "\":";
    const qsizetype start = text.indexOf(name);
    qsizetype end = start + name.size();
    bool inString = false;
    // Stops at the comma or brace that ends the value, skipping any inside a string. For `version`
    // the name takes 10 characters and the value 1, so `end` is `start` + 11.
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (c == '"')
            inString = !inString;
        if (!inString && (c == ',' || c == '}'))
            break;
    }
    if (value.isEmpty()) {
        // With the comma that follows it, or for the last member the comma before it.
        if (text[end] == ',')
            return text.remove(start, end - start + 1);
        // Starting one character earlier with the same length takes the comma in front and stops
        // just before the closing brace, which has to stay for the JSON to be valid.
        return text.remove(start - 1, end - start + 1);
    }
    return text.replace(start + name.size(), end - start - name.size(), value);
}

// Tests compare only this start of the message; the reason after it may vary.
const QString unreadablePrefix = QStringLiteral("Could not read vault header: ");

} // namespace

class VaultHeaderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesOneSortedCompactLine();
    void readsTheFixture();
    void leavesOutAbsentOptionals();
    void fractionsOfSecondsAreCut();
    void optionalMembers_data();
    void optionalMembers();
    void unreadable_data();
    void unreadable();
    void versions_data();
    void versions();
};

void VaultHeaderTest::writesOneSortedCompactLine() {
    QCOMPARE(fixtureHeader().serialized(), fixtureText);
}

void VaultHeaderTest::readsTheFixture() {
    const VaultHeader h = VaultHeader::fromSerialized(fixtureText);
    QCOMPARE(h, fixtureHeader());
    QVERIFY(h.hasRecoverySlot());
    QCOMPARE(h.effectiveRecoveryMode(), RecoveryMode::recoveryKey);
    // Key order, whitespace and unknown members play no part in reading.
    QByteArray spread = "{ \"version\" : 1, \"futureMember\" : [1, 2],\n" + fixtureText.mid(1);
    QCOMPARE(VaultHeader::fromSerialized(spread.replace("\"version\":1,", "")), fixtureHeader());
}

void VaultHeaderTest::leavesOutAbsentOptionals() {
    VaultHeader h = fixtureHeader();
    h.recoverySalt.reset();
    h.recoveryWrappedDEK.reset();
    h.recoveryMode.reset();
    // False is a value, not an absence, so this member must still be written when the three
    // recovery members are gone.
    h.hardwareBacked = false;
    const QByteArray text = h.serialized();
    QVERIFY(text.startsWith("{\"createdAt\":"));
    QVERIFY(text.endsWith("\"wrappedDEK\":\"ICEiIyQlJicoKSor\"}"));
    QVERIFY(!text.contains(' ') && !text.contains('\n'));
    // One search covers all three optional members, as their names share this prefix.
    QVERIFY(!text.contains("recovery"));
    QVERIFY(text.contains("\"hardwareBacked\":false"));
    const VaultHeader back = VaultHeader::fromSerialized(text);
    QCOMPARE(back, h);
    QVERIFY(!back.hasRecoverySlot());
    // Without a stored mode the header reports `passphrase`, even though the member itself stays
    // empty.
    QCOMPARE(back.effectiveRecoveryMode(), RecoveryMode::passphrase);
}

void VaultHeaderTest::fractionsOfSecondsAreCut() {
    VaultHeader h = fixtureHeader();
    h.createdAt = created.addingSeconds(0.75);
    // 59.999 must become 59 seconds. Rounding would carry into the next minute and write 10:01:00.
    h.modifiedAt = modified.addingSeconds(59.999);
    const QByteArray text = h.serialized();
    QVERIFY(text.contains("\"createdAt\":\"2025-03-01T09:30:00Z\""));
    QVERIFY(text.contains("\"modifiedAt\":\"2025-03-02T10:00:59Z\""));
    const VaultHeader back = VaultHeader::fromSerialized(text);
    // The fraction is lost for good, so the header read back differs from the one written until
    // its times are cut to whole seconds too.
    QVERIFY(!(back == h));
    h.createdAt = created;
    h.modifiedAt = modified.addingSeconds(59);
    QCOMPARE(back, h);
}

void VaultHeaderTest::optionalMembers_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("saltPresent");
    QTest::addColumn<bool>("wrappedPresent");
    QTest::addColumn<bool>("modePresent");
    // For optional members null and absent mean the same, and losing one leaves the other two
    // readable.
    QTest::newRow("recoverySalt null") << withMember("recoverySalt", "null") << false << true << true;
    QTest::newRow("recoverySalt absent") << withMember("recoverySalt", {}) << false << true << true;
    QTest::newRow("recoveryWrappedDEK absent")
        << withMember("recoveryWrappedDEK", {}) << true << false << true;
    QTest::newRow("recoveryMode absent") << withMember("recoveryMode", {}) << true << true << false;
    QTest::newRow("recoveryMode null") << withMember("recoveryMode", "null") << true << true << false;
}

void VaultHeaderTest::optionalMembers() {
    QFETCH(QByteArray, text);
    QFETCH(bool, saltPresent);
    QFETCH(bool, wrappedPresent);
    QFETCH(bool, modePresent);
    const VaultHeader h = VaultHeader::fromSerialized(text);
    QCOMPARE(h.recoverySalt.has_value(), saltPresent);
    QCOMPARE(h.recoveryWrappedDEK.has_value(), wrappedPresent);
    QCOMPARE(h.recoveryMode.has_value(), modePresent);
    // A recovery slot needs both the salt and the wrapped key. The mode plays no part: a header
    // without it still has a slot, and one with only a mode and a salt has none.
    QCOMPARE(h.hasRecoverySlot(), saltPresent && wrappedPresent);
    QCOMPARE(h.effectiveRecoveryMode(), modePresent ? RecoveryMode::recoveryKey : RecoveryMode::passphrase);
}

void VaultHeaderTest::unreadable_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty file") << QByteArray();
    // Cuts off just the closing brace.
    QTest::newRow("malformed JSON") << fixtureText.left(fixtureText.size() - 1);
    QTest::newRow("array") << QByteArray("[]");
    // An optional member may be missing but not wrong: an unknown mode fails the read instead of
    // being treated as absent.
    QTest::newRow("mode wrong case") << withMember("recoveryMode", "\"RecoveryKey\"");
    QTest::newRow("mode unknown") << withMember("recoveryMode", "\"biometrics\"");
    QTest::newRow("missing kdfSalt") << withMember("kdfSalt", {});
    QTest::newRow("missing createdAt") << withMember("createdAt", {});
    QTest::newRow("required member null") << withMember("wrappedDEK", "null");
    QTest::newRow("iterations as text") << withMember("kdfIterations", "\"600000\"");
    QTest::newRow("iterations fractional") << withMember("kdfIterations", "600000.5");
    QTest::newRow("hardwareBacked as number") << withMember("hardwareBacked", "1");
    // The value lacks its "==" padding. Together with the next row, where the JSON escape puts a
    // line feed inside the string, it shows that decoding is strict.
    QTest::newRow("bad Base64") << withMember("kekSalt", "\"EBESExQVFhcYGRobHB0eHw\"");
    QTest::newRow("Base64 with line break") << withMember("kekSalt", "\"EBESExQVFhcY\\nGRobHB0eHw==\"");
    // Fractions are cut when writing but refused when reading, so only the form the writer
    // produces is accepted, with the zone included.
    QTest::newRow("fractional date") << withMember("createdAt", "\"2025-03-01T09:30:00.5Z\"");
    QTest::newRow("zone-less date") << withMember("modifiedAt", "\"2025-03-02T10:00:00\"");
    QTest::newRow("date as number") << withMember("createdAt", "762514200");
    // Too new, but also lacking a member: reported as unreadable, not as too new.
    QTest::newRow("version 2 without wrappedDEK")
        << withMember("wrappedDEK", {}).replace("\"version\":1", "\"version\":2");
}

void VaultHeaderTest::unreadable() {
    QFETCH(QByteArray, text);
    const auto error = TestSupport::vaultErrorFrom([&] { VaultHeader::fromSerialized(text); });
    // Must come before the next checks, which dereference `error`.
    QVERIFY(error);
    QCOMPARE(error->kind(), VaultError::Case::storageFailure);
    QVERIFY2(error->text().startsWith(unreadablePrefix), qPrintable(error->text()));
    // There has to be some reason after the prefix, whatever its wording.
    QVERIFY(error->text().size() > unreadablePrefix.size());
}

void VaultHeaderTest::versions_data() {
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<qint64>("found");
    QTest::newRow("0 reads") << QByteArray("0") << qint64(0);
    // There is no lower bound: zero and negative versions are read and kept as they are.
    QTest::newRow("negative reads") << QByteArray("-3") << qint64(-3);
    QTest::newRow("2 too new") << QByteArray("2") << qint64(2);
    QTest::newRow("huge too new") << QByteArray("9223372036854775807") << std::numeric_limits<qint64>::max();
}

void VaultHeaderTest::versions() {
    QFETCH(QByteArray, version);
    QFETCH(qint64, found);
    const QByteArray text = withMember("version", version);
    // 2 is the first version refused, and the error carries both the version found and the highest
    // supported one, 1. Raising the supported version means changing this limit, the 1 below and
    // the "2 too new" row together.
    if (found >= 2) {
        QVERIFY_THROWS_VAULT(VaultHeader::fromSerialized(text),
                             VaultError::unsupportedVaultVersion(found, 1));
    } else {
        QCOMPARE(VaultHeader::fromSerialized(text).version, found);
    }
}

QTEST_GUILESS_MAIN(VaultHeaderTest)
#include "tst_vaultheader.moc"
