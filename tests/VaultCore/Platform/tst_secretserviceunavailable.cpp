/*
 * Points the process at a session bus socket that does not exist, then checks how the keychain and
 * the custodian above it fail. The address is set in initTestCase, which Qt Test runs before the
 * other functions, so no keyring call can reach a real bus first. The custodian reports the same
 * outage in two ways: as a storage failure when enrolling, and as a failed authentication when a
 * factor is read.
 */
#include "Keys/KeychainKeyCustodian.h"
#include "Platform/SecretServiceKeychain.h"
#include "TestSupport.h"

// Without a reachable Secret Service every keyring call answers "not available", and the keychain custodian
// reports it in its store failure.
class SecretServiceUnavailableTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void everyCallAnswersNotAvailable_data();
    void everyCallAnswersNotAvailable();
    void custodian();

private:
    ScratchFolder scratch_;
};

void SecretServiceUnavailableTest::initTestCase() {
    // A session bus address where no bus listens, set before anything connects.
    qputenv("DBUS_SESSION_BUS_ADDRESS", (u"unix:path="_qs + scratch_.filePath(u"no-bus"_qs)).toUtf8());
}

void SecretServiceUnavailableTest::everyCallAnswersNotAvailable_data() {
    QTest::addColumn<bool>("dataProtection");
    QTest::newRow("data-protection") << true;
    QTest::newRow("legacy") << false;
}

void SecretServiceUnavailableTest::everyCallAnswersNotAvailable() {
    QFETCH(bool, dataProtection);
    SecretServiceKeychain keychain;
    // A fixed account name is enough here, since nothing can be stored that a later run would
    // meet.
    const KeychainQuery query{u"org.dovevar.Dovevar.test"_qs, u"account"_qs, dataProtection};
    SecureBytes read;
    const SecureBytes data = SecureBytes::fromByteArray("x");
    QCOMPARE(keychain.add(query, data, KeychainAccessibility::whenUnlockedThisDeviceOnly),
             KeychainStatus::notAvailable);
    QCOMPARE(keychain.update(query, data), KeychainStatus::notAvailable);
    QCOMPARE(keychain.copyMatching(query, read), KeychainStatus::notAvailable);
    QCOMPARE(keychain.remove(query), KeychainStatus::notAvailable);
}

void SecretServiceUnavailableTest::custodian() {
    KeychainKeyCustodian custodian(u"org.dovevar.Dovevar.device-factor"_qs);
    // Enrolling has to store a new factor, so the outage shows at once, with the keyring's status
    // number in the message.
    QVERIFY_THROWS_VAULT(custodian.enroll(), VaultError::storageFailure(u"Keyring store failed (-25291)"_qs));
    QVERIFY_THROWS_VAULT(custodian.deviceFactor("A", {}, std::nullopt),
                         VaultError(VaultError::Case::authenticationFailed));
}

QTEST_GUILESS_MAIN(SecretServiceUnavailableTest)
#include "tst_secretserviceunavailable.moc"
