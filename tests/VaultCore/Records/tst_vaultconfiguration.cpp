/*
 * Checks how vault settings are written to JSON, read back and adjusted for a build channel.
 * Expected texts are spelled out in full or by prefix, so a change in key names, key order or
 * number format shows up here. Reading is tolerant of absent, null and unknown members but strict
 * about types and spelling, and the decoding tables cover both sides. The sanitizing table then
 * shows that limits on values are applied in a separate step, since decoding alone lets negative
 * numbers through.
 */
#include "Platform/JsonDecodeError.h"
#include "Records/VaultConfiguration.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Each value set here differs from its default. A field forgotten by the writer or the reader
// would come back as the default and break the round trip, so a new field needs a non-default
// value here too.
VaultConfiguration everythingSet() {
    VaultConfiguration c;
    c.autoLockSeconds = 0;
    c.lockOnBackground = false;
    c.lockOnFocusLoss = false;
    c.confirmPassphraseForSensitiveActions = false;
    c.quickUnlockExpiryHours = 12;
    c.deviceFactorRequiresBiometrics = false;
    // The quarter second is exact in binary, so the number can be written and read back without
    // rounding.
    c.lastBackupAt = Timestamp::fromReferenceSeconds(762521400.25);
    c.disguiseMode = DisguiseMode::calculatorDecoy;
    c.storageModel = StorageModel::encryptedDiskImage;
    c.decoyUnlockCode = QStringLiteral("1234");
    c.deleteOriginalAfterImport = true;
    c.trashRetentionDays = -1;
    c.versionLimit = 3;
    c.listSortOrder = QStringLiteral("name");
    c.browseLayout = QStringLiteral("list");
    c.contentSearchEnabled = false;
    c.imageTextSearchEnabled = true;
    return c;
}

// Needs the compact form: the search pattern has the colon right after the closing quote, and the
// pretty form puts a space between them.
QStringList keysInOrder(const QByteArray& json) {
    // QJsonObject sorts its keys, so the written order is read off the text itself.
    QStringList keys;
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    QList<std::pair<qsizetype, QString>> found;
    // For {"b":1,"a":2} the sorted keys give the pairs (7, a) and (1, b), and sorting by position
    // restores b, a. The quotes and colon in the pattern keep a key from matching inside a longer
    // key or a string value.
    for (const QString& key : object.keys())
        found.append({json.indexOf('"' + key.toUtf8() + "\":"), key});
    std::sort(found.begin(), found.end());
    for (const auto& [position, key] : found)
        keys.append(key);
    return keys;
}

} // namespace

class VaultConfigurationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultsEncodeToThirteenKeys();
    void everyFieldRoundTripsInWriterOrder();
    void sortedPrettyFormReadsBack();
    void decoding_data();
    void decoding();
    void decodingFailures_data();
    void decodingFailures();
    void sanitizing_data();
    void sanitizing();
    void decoyActivity();
    void rawValues();
};

void VaultConfigurationTest::defaultsEncodeToThirteenKeys() {
    const QByteArray json = VaultConfiguration().toJson().serialize();
    // Four of the seventeen fields have no value by default: the backup time, the decoy code, the
    // sort order and the browse layout. They are left out entirely rather than written as null,
    // which leaves thirteen keys.
    QCOMPARE(json, QByteArray("{\"autoLockSeconds\":120,\"lockOnBackground\":true,\"lockOnFocusLoss\":true,"
                              "\"confirmPassphraseForSensitiveActions\":true,\"quickUnlockExpiryHours\":0,"
                              "\"deviceFactorRequiresBiometrics\":true,\"disguiseMode\":\"discreet\","
                              "\"storageModel\":\"perFile\",\"deleteOriginalAfterImport\":false,"
                              "\"trashRetentionDays\":30,\"versionLimit\":10,\"contentSearchEnabled\":true,"
                              "\"imageTextSearchEnabled\":false}"));
    QCOMPARE(VaultConfiguration::fromJsonData(json), VaultConfiguration());
}

void VaultConfigurationTest::everyFieldRoundTripsInWriterOrder() {
    const VaultConfiguration c = everythingSet();
    const QByteArray json = c.toJson().serialize();
    // The writer's order is fixed but not alphabetical; `browseLayout`, for one, comes after
    // `contentSearchEnabled`.
    QCOMPARE(keysInOrder(json),
             (QStringList{u"autoLockSeconds"_qs, u"lockOnBackground"_qs, u"lockOnFocusLoss"_qs,
                          u"confirmPassphraseForSensitiveActions"_qs, u"quickUnlockExpiryHours"_qs,
                          u"deviceFactorRequiresBiometrics"_qs, u"lastBackupAt"_qs, u"disguiseMode"_qs,
                          u"storageModel"_qs, u"decoyUnlockCode"_qs, u"deleteOriginalAfterImport"_qs,
                          u"trashRetentionDays"_qs, u"versionLimit"_qs, u"listSortOrder"_qs,
                          u"contentSearchEnabled"_qs, u"browseLayout"_qs, u"imageTextSearchEnabled"_qs}));
    // The time is a plain JSON number of reference seconds with its fraction kept, not a date
    // string.
    QVERIFY(json.contains("\"lastBackupAt\":762521400.25"));
    QCOMPARE(VaultConfiguration::fromJsonData(json), c);
    // Equality sees each field: one change makes the two differ.
    VaultConfiguration other = c;
    other.lastBackupAt = Timestamp::fromReferenceSeconds(762521400.5);
    QVERIFY(!(other == c));
}

void VaultConfigurationTest::sortedPrettyFormReadsBack() {
    const VaultConfiguration c = everythingSet();
    const QByteArray json = c.toJson().serialize(OrderedJson::Style::Pretty, true);
    // With sorting on, `browseLayout` moves up to second place, and this style puts a space on
    // both sides of the colon. Reading must not depend on either.
    QVERIFY(json.startsWith("{\n  \"autoLockSeconds\" : 0,\n  \"browseLayout\" : \"list\","));
    QCOMPARE(VaultConfiguration::fromJsonData(json), c);
}

void VaultConfigurationTest::decoding_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<VaultConfiguration>("expected");
    const VaultConfiguration defaults;
    QTest::newRow("empty object") << QByteArray("{}") << defaults;
    // Null counts as absent even for fields that always hold a value: `autoLockSeconds` becomes
    // 120 again instead of failing.
    QTest::newRow("nulls take defaults")
        << QByteArray("{\"autoLockSeconds\":null,\"versionLimit\":null,\"lastBackupAt\":null,"
                      "\"disguiseMode\":null,\"decoyUnlockCode\":null}")
        << defaults;
    QTest::newRow("unknown key ignored")
        << QByteArray("{\"shareWithFriends\":true,\"x\":{\"y\":[1]}}") << defaults;
    VaultConfiguration some;
    some.trashRetentionDays = -7;
    // This is the largest signed 64-bit value. Passing it through a double would round it up to
    // 9223372036854775808 and out of range, so integers have to be read exactly.
    some.autoLockSeconds = 9223372036854775807LL;
    some.decoyUnlockCode = u" "_qs;
    some.lastBackupAt = Timestamp::fromReferenceSeconds(5);
    // -7.0 is accepted because its fraction is zero, and the whole number 5 is accepted as a time.
    // The negative retention and the code of one space are taken as they are.
    QTest::newRow("some fields, any order, integral forms")
        << QByteArray("{\"decoyUnlockCode\":\" \",\"trashRetentionDays\":-7.0,"
                      "\"autoLockSeconds\":9223372036854775807,\"lastBackupAt\":5}")
        << some;
}

void VaultConfigurationTest::decoding() {
    QFETCH(QByteArray, json);
    QFETCH(VaultConfiguration, expected);
    QCOMPARE(VaultConfiguration::fromJsonData(json), expected);
}

void VaultConfigurationTest::decodingFailures_data() {
    QTest::addColumn<QByteArray>("json");
    // Enum names must match letter for letter. An unknown one fails the whole decode instead of
    // falling back to the default.
    QTest::newRow("disguise another word") << QByteArray("{\"disguiseMode\":\"calculator\"}");
    QTest::newRow("disguise capitalised") << QByteArray("{\"disguiseMode\":\"Discreet\"}");
    QTest::newRow("storage capitalised") << QByteArray("{\"storageModel\":\"PerFile\"}");
    QTest::newRow("retention as string") << QByteArray("{\"trashRetentionDays\":\"30\"}");
    QTest::newRow("fractional integer") << QByteArray("{\"autoLockSeconds\":1.5}");
    // One more than the largest signed 64-bit value: it is refused, not wrapped or clamped.
    QTest::newRow("integer too large") << QByteArray("{\"versionLimit\":9223372036854775808}");
    // No conversion between JSON types takes place, so 1 isn't true, and "30" or 1234 doesn't
    // stand in for the other type.
    QTest::newRow("boolean as number") << QByteArray("{\"lockOnBackground\":1}");
    QTest::newRow("date as text") << QByteArray("{\"lastBackupAt\":\"2025-03-01T09:30:00Z\"}");
    QTest::newRow("code as number") << QByteArray("{\"decoyUnlockCode\":1234}");
    QTest::newRow("not an object") << QByteArray("[]");
    QTest::newRow("not JSON") << QByteArray("{\"autoLockSeconds\":");
}

void VaultConfigurationTest::decodingFailures() {
    QFETCH(QByteArray, json);
    // Broken syntax, a wrong top-level type and a bad member all surface as the same exception
    // type.
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, VaultConfiguration::fromJsonData(json));
}

void VaultConfigurationTest::sanitizing_data() {
    QTest::addColumn<VaultConfiguration>("input");
    QTest::addColumn<BuildChannel>("channel");
    QTest::addColumn<VaultConfiguration>("expected");

    VaultConfiguration negativeExpiry;
    negativeExpiry.quickUnlockExpiryHours = -5;
    negativeExpiry.autoLockSeconds = -1;
    negativeExpiry.trashRetentionDays = -2;
    negativeExpiry.versionLimit = -3;
    // Only the expiry is raised to 0. The other negative numbers must come out unchanged, which is
    // why the expected value starts as a copy of the input.
    VaultConfiguration expiryFixed = negativeExpiry;
    expiryFixed.quickUnlockExpiryHours = 0;
    QTest::newRow("negative expiry only") << negativeExpiry << BuildChannel::developerID << expiryFixed;

    VaultConfiguration decoy;
    decoy.disguiseMode = DisguiseMode::calculatorDecoy;
    VaultConfiguration discreet;
    QTest::newRow("decoy without code") << decoy << BuildChannel::developerID << discreet;
    // Each row holds a copy of what was streamed into it, so `decoy` and `discreet` can be changed
    // and reused without touching earlier rows. In the expected value only the mode falls back;
    // the code stays as it was.
    decoy.decoyUnlockCode = QString();
    discreet.decoyUnlockCode = QString();
    QTest::newRow("decoy with empty code") << decoy << BuildChannel::developerID << discreet;
    // A single space is not empty, so it is enough to keep the decoy mode.
    decoy.decoyUnlockCode = u" "_qs;
    QTest::newRow("decoy with a space") << decoy << BuildChannel::developerID << decoy;
    decoy.decoyUnlockCode = u"42"_qs;
    discreet.decoyUnlockCode = u"42"_qs;
    // The app store channel drops the mode even with a usable code, and "42" is still kept in the
    // result.
    QTest::newRow("app store drops decoy") << decoy << BuildChannel::appStore << discreet;

    VaultConfiguration image;
    image.storageModel = StorageModel::encryptedDiskImage;
    QTest::newRow("developer keeps image") << image << BuildChannel::developerID << image;
    // Here the storage model falls back to `perFile`, which makes the result equal to the
    // defaults.
    QTest::newRow("app store drops image") << image << BuildChannel::appStore << VaultConfiguration();
}

void VaultConfigurationTest::sanitizing() {
    QFETCH(VaultConfiguration, input);
    QFETCH(BuildChannel, channel);
    QFETCH(VaultConfiguration, expected);
    // `sanitized` must return a changed copy; comparing with this snapshot catches a version that
    // alters its own object.
    const VaultConfiguration before = input;
    QCOMPARE(input.sanitized(channel), expected);
    QCOMPARE(input, before);
}

// The decoy is active only with both the calculator mode and a non-empty code. The steps change
// one condition at a time, and an empty code counts the same as none.
void VaultConfigurationTest::decoyActivity() {
    VaultConfiguration c;
    c.decoyUnlockCode = u"1"_qs;
    QVERIFY(!c.isDecoyActive());
    c.disguiseMode = DisguiseMode::calculatorDecoy;
    QVERIFY(c.isDecoyActive());
    c.decoyUnlockCode = QString();
    QVERIFY(!c.isDecoyActive());
    c.decoyUnlockCode.reset();
    QVERIFY(!c.isDecoyActive());
}

void VaultConfigurationTest::rawValues() {
    QCOMPARE(disguiseModeFromRawValue(u"Discreet"), std::nullopt);
    QCOMPARE(disguiseModeFromRawValue(u"calculatorDecoy"), DisguiseMode::calculatorDecoy);
    QCOMPARE(storageModelFromRawValue(u"encryptedDiskImage"), StorageModel::encryptedDiskImage);
    QCOMPARE(buildChannelFromRawValue(u"developerID"), BuildChannel::developerID);
    // Lookup is case-sensitive to the last letter and reports a miss as an empty optional rather
    // than an error.
    QCOMPARE(buildChannelFromRawValue(u"developerId"), std::nullopt);
    QCOMPARE(allStorageModels, (std::array{StorageModel::perFile, StorageModel::encryptedDiskImage}));
    QCOMPARE(allDisguiseModes, (std::array{DisguiseMode::discreet, DisguiseMode::calculatorDecoy}));
    QCOMPARE(rawValue(BuildChannel::appStore), u"appStore"_qs);
    // The enum hashes as its raw string does under the same seed, so changing a raw value changes
    // the hash as well.
    QCOMPARE(qHash(StorageModel::perFile, 7), qHash(u"perFile"_qs, 7));
}

QTEST_GUILESS_MAIN(VaultConfigurationTest)
#include "tst_vaultconfiguration.moc"
