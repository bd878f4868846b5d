/*
 * Tests a custodian that holds device factors in a map and, when it is given a path, mirrors that
 * map to a JSON file. A typical test enrols, reads the factor back with deviceFactor(), and then
 * reopens the same path with another custodian, damages the file or takes its folder away. That
 * separates what is on disk from what lives in memory. No state is shared between the tests: those
 * that need a file make their own ScratchFolder.
 */
#include "Keys/SoftwareKeyCustodian.h"
#include "TestSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

class SoftwareKeyCustodianTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void survivesANewCustodian();
    void unusableFileStartsEmpty_data();
    void unusableFileStartsEmpty();
    void memoryOnly();
    void malformedEnrollment();
    void failedPersistKeepsTheMap();
};

void SoftwareKeyCustodianTest::survivesANewCustodian() {
    ScratchFolder scratch;
    const QString path = scratch.filePath(u"keystore.json"_qs);
    QByteArray first, second;
    SecureBytes factor;
    {
        // This scope destroys the first custodian before the file is read, so whatever the
        // reopened one knows must have come from the file.
        SoftwareKeyCustodian custodian(path);
        QVERIFY(!custodian.isHardwareBacked());
        first = custodian.enroll();
        second = custodian.enroll();
        QVERIFY(first != second);
        factor = custodian.deviceFactor(first, {}, std::nullopt);
        QCOMPARE(factor.size(), size_t(32));
    }
    // The file is one object: tag to the factor in padded standard Base64.
    const QJsonObject stored = QJsonDocument::fromJson(TestSupport::readFile(path)).object();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(QByteArray::fromBase64(stored.value(QString::fromUtf8(first)).toString().toLatin1()),
             factor.toByteArray());

    SoftwareKeyCustodian reopened(path);
    QVERIFY(reopened.deviceFactor(first, {}, std::nullopt) == factor);
    // discard() has to write the file as well as change the map: the object read below has lost
    // the first tag and kept the second, and a third custodian can still open the second.
    reopened.discard(first);
    QVERIFY_THROWS_VAULT(reopened.deviceFactor(first, {}, std::nullopt),
                         VaultError(VaultError::Case::authenticationFailed));
    const QJsonObject after = QJsonDocument::fromJson(TestSupport::readFile(path)).object();
    QVERIFY(!after.contains(QString::fromUtf8(first)));
    QVERIFY(after.contains(QString::fromUtf8(second)));
    QCOMPARE(SoftwareKeyCustodian(path).deviceFactor(second, {}, std::nullopt).size(), size_t(32));
}

void SoftwareKeyCustodianTest::unusableFileStartsEmpty_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("garbage") << QByteArray("\x01\x02not json at all");
    QTest::newRow("array") << QByteArray("[\"AAAA\"]");
    QTest::newRow("number value") << QByteArray("{\"TAG\":12}");
    QTest::newRow("bad Base64") << QByteArray("{\"TAG\":\"***\"}");
    // "AAECAw==" decodes to the bytes 0, 1, 2, 3; without its padding the same text is refused.
    // One refused member empties the whole map, so GOOD is lost with it.
    QTest::newRow("one bad member among good") << QByteArray("{\"GOOD\":\"AAECAw==\",\"BAD\":\"AAECAw\"}");
}

void SoftwareKeyCustodianTest::unusableFileStartsEmpty() {
    QFETCH(QByteArray, contents);
    ScratchFolder scratch;
    const QString path = scratch.filePath(u"keystore.json"_qs);
    TestSupport::writeFile(path, contents);

    SoftwareKeyCustodian custodian(path);
    // GOOD is a stored tag in the last row alone; in the others this is simply a tag that the
    // empty map does not know.
    QVERIFY_THROWS_VAULT(custodian.deviceFactor("GOOD", {}, std::nullopt),
                         VaultError(VaultError::Case::authenticationFailed));
    // The first enrolment overwrites the file with the one new tag.
    const QByteArray enrollment = custodian.enroll();
    const QJsonObject stored = QJsonDocument::fromJson(TestSupport::readFile(path)).object();
    QCOMPARE(stored.keys(), QStringList{QString::fromUtf8(enrollment)});
}

void SoftwareKeyCustodianTest::memoryOnly() {
    SoftwareKeyCustodian custodian;
    const QByteArray enrollment = custodian.enroll();
    const SecureBytes factor = custodian.deviceFactor(enrollment, {}, std::nullopt);
    QVERIFY(custodian.deviceFactor(enrollment, {}, std::nullopt) == factor);
    // The temporary custodian has a map of its own and no file in common with the first, so the
    // tag is unknown to it.
    QVERIFY_THROWS_VAULT(SoftwareKeyCustodian().deviceFactor(enrollment, {}, std::nullopt),
                         VaultError(VaultError::Case::authenticationFailed));
}

void SoftwareKeyCustodianTest::malformedEnrollment() {
    SoftwareKeyCustodian custodian;
    // The byte 0xff cannot occur in UTF-8, so this enrollment cannot be a tag at all. It gets its
    // own error, apart from the authenticationFailed of a well-formed but unknown tag.
    QVERIFY_THROWS_VAULT(custodian.deviceFactor(QByteArray("\xff", 1), {}, std::nullopt),
                         VaultError::cryptographicFailure(u"Malformed software-custodian enrollment"_qs));
    custodian.discard(QByteArray("\xff", 1)); // silent
}

void SoftwareKeyCustodianTest::failedPersistKeepsTheMap() {
    ScratchFolder scratch;
    const QString folder = scratch.filePath(u"store"_qs);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + u"/keystore.json"_qs;
    SoftwareKeyCustodian custodian(path);
    const QByteArray kept = custodian.enroll();
    const QByteArray dropped = custodian.enroll();
    // The file goes first because rmdir() takes an empty folder only. With the folder gone, the
    // next write fails at its open step, which the expected message names.
    QVERIFY(QFile::remove(path) && QDir().rmdir(folder));

    const VaultError expected = VaultError::storageFailure(
        u"Could not persist software keystore: No such file or directory (during open)"_qs);
    QVERIFY_THROWS_VAULT(custodian.enroll(), expected);
    QVERIFY_THROWS_VAULT(custodian.discard(dropped), expected);
    // The map in memory took both changes; only the file is behind.
    QVERIFY_THROWS_VAULT(custodian.deviceFactor(dropped, {}, std::nullopt),
                         VaultError(VaultError::Case::authenticationFailed));
    QCOMPARE(custodian.deviceFactor(kept, {}, std::nullopt).size(), size_t(32));
}

QTEST_GUILESS_MAIN(SoftwareKeyCustodianTest)
#include "tst_softwarekeycustodian.moc"
