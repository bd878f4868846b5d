// Runs under tests/support/with-secret-service.sh, against a real gnome-keyring-daemon on a private bus.
#include "Keys/DurableThrottleStore.h"
#include "Keys/KeychainKeyCustodian.h"
#include "Keys/UnlockThrottle.h"
#include "Platform/SecretServiceKeychain.h"
#include "Platform/Uuid.h"
#include "TestSupport.h"

namespace {
// The last field selects the keyring: true for the data-protection one, which these tests expect
// to work. The legacy test builds its own query with false.
KeychainQuery dataProtection(const QString& service, const QString& account) {
    return KeychainQuery{service, account, true};
}
SecureBytes bytes(const QByteArray& b) {
    return SecureBytes::fromByteArray(b);
}
} // namespace

class SecretServiceKeychainTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void itemOperations();
    void legacyKeyringIsNotAvailable();
    void custodianRoundTrip();
    void throttleStore();
};

// When this check fails, Qt Test skips the remaining test functions, so none of them runs without
// a session bus address.
void SecretServiceKeychainTest::initTestCase() {
    QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
             "run this suite through tests/support/with-secret-service.sh");
}

void SecretServiceKeychainTest::itemOperations() {
    SecretServiceKeychain keychain;
    const QString service = u"org.dovevar.Dovevar.test"_qs;
    // A fresh account name on each run makes the itemNotFound answers below hold whatever the
    // keyring already contains.
    const KeychainQuery query = dataProtection(service, Uuid::make());
    // Binary data, NUL bytes included, comes back exactly.
    const QByteArray first = QByteArray("\x00\x01\xff secret \x00", 12);
    SecureBytes read;
    QCOMPARE(keychain.copyMatching(query, read), KeychainStatus::itemNotFound);
    // Updating must not create the item. If it did, the add on the next line would answer
    // duplicateItem instead of 0.
    QCOMPARE(keychain.update(query, bytes("x")), KeychainStatus::itemNotFound);
    QCOMPARE(keychain.add(query, bytes(first), KeychainAccessibility::whenUnlockedThisDeviceOnly), 0);
    QCOMPARE(keychain.add(query, bytes("other"), KeychainAccessibility::whenUnlockedThisDeviceOnly),
             KeychainStatus::duplicateItem);
    QCOMPARE(keychain.copyMatching(query, read), 0);
    // Also shows that the refused second add left the stored value alone. All 12 bytes must
    // return: the value starts and ends with a NUL, so handling it as a C string would yield
    // nothing.
    QCOMPARE(read.toByteArray(), first);

    // Another service with the same account is another item.
    const KeychainQuery neighbour = dataProtection(service + u".other"_qs, query.account);
    QCOMPARE(
        keychain.add(neighbour, bytes("neighbour"), KeychainAccessibility::afterFirstUnlockThisDeviceOnly),
        0);

    // The new value is read back through a second keychain object, so it cannot come from anything
    // the first one holds in memory. The neighbour is read as well, to show that the update
    // matched on service and account together.
    QCOMPARE(keychain.update(query, bytes("second")), 0);
    SecretServiceKeychain fresh;
    QCOMPARE(fresh.copyMatching(query, read), 0);
    QCOMPARE(read.toByteArray(), QByteArray("second"));
    QCOMPARE(fresh.copyMatching(neighbour, read), 0);
    QCOMPARE(read.toByteArray(), QByteArray("neighbour"));

    QCOMPARE(keychain.remove(query), 0);
    QCOMPARE(keychain.remove(query), KeychainStatus::itemNotFound);
    QCOMPARE(keychain.copyMatching(query, read), KeychainStatus::itemNotFound);
    // Removing one item must spare the neighbour. The neighbour is then removed too, so the test
    // leaves nothing in the keyring.
    QCOMPARE(keychain.copyMatching(neighbour, read), 0);
    QCOMPARE(keychain.remove(neighbour), 0);
}

void SecretServiceKeychainTest::legacyKeyringIsNotAvailable() {
    SecretServiceKeychain keychain;
    const KeychainQuery legacy{u"org.dovevar.Dovevar.test"_qs, Uuid::make(), false};
    SecureBytes read;
    // The account is new, so a real lookup would end in itemNotFound and a real add in 0.
    // Answering notAvailable four times means the legacy flag alone decides.
    QCOMPARE(keychain.add(legacy, bytes("x"), KeychainAccessibility::whenUnlockedThisDeviceOnly),
             KeychainStatus::notAvailable);
    QCOMPARE(keychain.update(legacy, bytes("x")), KeychainStatus::notAvailable);
    QCOMPARE(keychain.copyMatching(legacy, read), KeychainStatus::notAvailable);
    QCOMPARE(keychain.remove(legacy), KeychainStatus::notAvailable);
}

void SecretServiceKeychainTest::custodianRoundTrip() {
    const QString service = u"org.dovevar.Dovevar.device-factor"_qs;
    KeychainKeyCustodian custodian(service, Keychain::system());
    const QByteArray enrollment = custodian.enroll();
    // A second enrolment under the same service shows later that factors differ per enrolment and
    // that discarding one keeps the other.
    const QByteArray other = custodian.enroll();
    const SecureBytes factor = custodian.deviceFactor(enrollment, u"Unlock your vault"_qs, std::nullopt);
    QCOMPARE(factor.size(), size_t(32));

    // The factor is in the Secret Service, not in the custodian.
    SecureBytes stored;
    QCOMPARE(
        SecretServiceKeychain().copyMatching(dataProtection(service, QString::fromUtf8(enrollment)), stored),
        0);
    QVERIFY(stored == factor);
    // A new custodian with its own keychain object and an empty reason gets the same factor, so
    // neither the custodian's memory nor the prompt text goes into it.
    QVERIFY(KeychainKeyCustodian(service, std::make_shared<SecretServiceKeychain>())
                .deviceFactor(enrollment, {}, std::nullopt) == factor);
    QVERIFY(!(custodian.deviceFactor(other, {}, std::nullopt) == factor));

    custodian.discard(enrollment);
    // A missing item surfaces as a failed authentication, not as a keyring status.
    QVERIFY_THROWS_VAULT(custodian.deviceFactor(enrollment, {}, std::nullopt),
                         VaultError(VaultError::Case::authenticationFailed));
    custodian.discard(enrollment); // already gone: silent
    QCOMPARE(custodian.deviceFactor(other, {}, std::nullopt).size(), size_t(32));
    custodian.discard(other);
}

void SecretServiceKeychainTest::throttleStore() {
    ScratchFolder scratch;
    const QString file = scratch.filePath(u"security.json"_qs);
    // The clock stands still at this instant, so no time passes between the failures and the
    // check, and the lock-out below is exactly 30.
    const Timestamp now = Timestamp::fromReferenceSeconds(760'000'000);
    auto clock = [now] { return now; };
    {
        // The inner scope destroys this throttle and its store before the file is deleted, as at a
        // program's end. The second throttle therefore starts with only what was stored.
        UnlockThrottle throttle(std::make_shared<DurableThrottleStore>(scratch.path(), file), clock);
        for (int i = 0; i < 5; ++i)
            throttle.recordFailure();
    }
    // The file gone, the keyring's copy still holds the count.
    QVERIFY(QFile::remove(file));
    UnlockThrottle restarted(std::make_shared<DurableThrottleStore>(scratch.path(), file), clock);
    QCOMPARE(restarted.state().failedAttempts, 5);
    QVERIFY_THROWS_VAULT(restarted.check(), VaultError::lockedOut(30));
    restarted.reset();
    // Resetting must clear the keyring's copy as well. Otherwise the five failures would return at
    // the next start.
    QCOMPARE(KeychainThrottleStore(scratch.path()).load(), std::nullopt);
}

QTEST_GUILESS_MAIN(SecretServiceKeychainTest)
#include "tst_secretservicekeychain.moc"
