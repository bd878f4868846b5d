/*
 * Exercises a custodian that keeps device factors in the system keyring, run against an in-memory
 * keyring whose replies can be scripted and whose calls are recorded. Enrolling stores a 32-byte
 * factor under a new UUID and returns that UUID as UTF-8; reading and discarding take those bytes
 * back as the account to look up. The data-protection keyring is preferred, the legacy one is the
 * fallback, and a factor found in legacy moves over when it is read. Replies have to be scripted
 * before the call they should affect; the tests then check the error, the recorded calls and what
 * both keyrings still hold.
 */
#include "Keys/KeychainKeyCustodian.h"
#include "Platform/InMemoryKeychain.h"
#include "Platform/Uuid.h"
#include "TestSupport.h"

#include <memory>

using Kind = InMemoryKeychain::Kind;
using Operation = InMemoryKeychain::Operation;

namespace {
// Passed to the custodian and used again when a test seeds or inspects the keyring directly; with
// two different names those lookups would miss the item.
const QString service = KeychainKeyCustodian::deviceFactorService();

SecureBytes secret(const QByteArray& bytes) {
    return SecureBytes::fromByteArray(bytes);
}
} // namespace

// Each test builds its own keychain and custodian, so scripted replies, recorded calls and stored
// items don't carry over from one test or data row to the next.
class KeychainKeyCustodianTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void enrollStoresAFactorPerEnrollment();
    void enrollFallsBackToLegacy_data();
    void enrollFallsBackToLegacy();
    void enrollFailure_data();
    void enrollFailure();
    void legacyItemMoves_data();
    void legacyItemMoves();
    void missingFactor_data();
    void missingFactor();
    void discardIsSilent_data();
    void discardIsSilent();
};

void KeychainKeyCustodianTest::enrollStoresAFactorPerEnrollment() {
    auto keychain = std::make_shared<InMemoryKeychain>();
    KeychainKeyCustodian custodian(service, keychain);
    QVERIFY(!custodian.isHardwareBacked());
    // Both names are spelled out so that a changed string fails here. Factors are found by service
    // and account together, so under a renamed service the ones already stored would no longer
    // turn up.
    QCOMPARE(service, u"org.dovevar.Dovevar.device-factor"_qs);
    QCOMPARE(KeychainKeyCustodian::selfTestService(), u"org.dovevar.Dovevar.selftest"_qs);

    const QByteArray first = custodian.enroll();
    const QByteArray second = custodian.enroll();
    QVERIFY(Uuid::isCanonical(QString::fromUtf8(first)));
    QVERIFY(Uuid::isCanonical(QString::fromUtf8(second)));
    QVERIFY(first != second);

    // Every store clears both keyrings for the account before it adds, data-protection first.
    const auto calls = keychain->calls();
    // Two enrollments at three calls each: remove, remove, add. Entries 0 to 2 belong to the first
    // enrollment and 3 to 5 to the second.
    QCOMPARE(calls.size(), size_t(6));
    QCOMPARE(calls[0].operation, Operation::remove);
    QCOMPARE(calls[0].kind, Kind::dataProtection);
    QCOMPARE(calls[1].operation, Operation::remove);
    QCOMPARE(calls[1].kind, Kind::legacy);
    QCOMPARE(calls[2].operation, Operation::add);
    QCOMPARE(calls[2].kind, Kind::dataProtection);
    QCOMPARE(calls[2].account, QString::fromUtf8(first));
    QCOMPARE(calls[2].service, service);

    const auto stored = keychain->item(Kind::dataProtection, service, QString::fromUtf8(first));
    QVERIFY(stored);
    QCOMPARE(stored->size(), size_t(32));
    QCOMPARE(keychain->accessibility(Kind::dataProtection, service, QString::fromUtf8(first)),
             KeychainAccessibility::whenUnlockedThisDeviceOnly);
    // The data-protection add succeeded, so there must be no second copy in the fallback keyring.
    QCOMPARE(keychain->itemCount(Kind::legacy), 0);

    QVERIFY(custodian.deviceFactor(first, u"Unlock your vault"_qs, std::nullopt) == *stored);
    QVERIFY(!(custodian.deviceFactor(second, {}, std::nullopt) == *stored));

    // Discarding one enrollment must leave the other readable. The discarded one then gives the
    // same error as an item that was deleted from the keyring (see missingFactor_data).
    custodian.discard(first);
    QVERIFY_THROWS_VAULT(custodian.deviceFactor(first, {}, std::nullopt),
                         VaultError(VaultError::Case::authenticationFailed));
    QCOMPARE(custodian.deviceFactor(second, {}, std::nullopt).size(), size_t(32));
}

// These add failures make enroll go on to the legacy keyring. Other codes, such as a duplicate
// item, end the enrollment at once; enrollFailure_data covers two of them.
void KeychainKeyCustodianTest::enrollFallsBackToLegacy_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("missing entitlement") << KeychainStatus::missingEntitlement;
    QTest::newRow("not available") << KeychainStatus::notAvailable;
    QTest::newRow("invalid parameter") << KeychainStatus::invalidParameter;
}

void KeychainKeyCustodianTest::enrollFallsBackToLegacy() {
    QFETCH(int, status);
    auto keychain = std::make_shared<InMemoryKeychain>();
    KeychainKeyCustodian custodian(service, keychain);
    // The refusal covers a single add. The add made later by the move in deviceFactor then
    // succeeds, which the second half of this test depends on.
    keychain->answerOnce(Operation::add, Kind::dataProtection, status);

    const QByteArray enrollment = custodian.enroll();
    const QString account = QString::fromUtf8(enrollment);
    const auto legacy = keychain->item(Kind::legacy, service, account);
    QVERIFY(legacy);
    QCOMPARE(keychain->itemCount(Kind::dataProtection), 0);

    // The first read finds it in the legacy keyring, returns it and moves it now that the other one works.
    QVERIFY(custodian.deviceFactor(enrollment, {}, std::nullopt) == *legacy);
    QVERIFY(keychain->item(Kind::dataProtection, service, account) == legacy);
    QVERIFY(!keychain->item(Kind::legacy, service, account));
    // By now the legacy item is gone, so this read has to be served by the data-protection
    // keyring.
    QVERIFY(custodian.deviceFactor(enrollment, {}, std::nullopt) == *legacy);
}

// The number in the reason is the status of the last add tried. With missingEntitlement from
// data-protection and notAvailable from legacy it is -25291, the legacy status, and the first
// status is not reported.
void KeychainKeyCustodianTest::enrollFailure_data() {
    QTest::addColumn<int>("dataProtectionStatus");
    QTest::addColumn<int>("legacyStatus"); // 0: the legacy keyring works
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("legacyTried");
    QTest::newRow("duplicate item, no retry")
        << KeychainStatus::duplicateItem << 0 << u"Keyring store failed (-25299)"_qs << false;
    QTest::newRow("interaction not allowed, no retry")
        << KeychainStatus::interactionNotAllowed << 0 << u"Keyring store failed (-25308)"_qs << false;
    QTest::newRow("fallback, legacy fails too")
        << KeychainStatus::missingEntitlement << KeychainStatus::notAvailable
        << u"Keyring store failed (-25291)"_qs << true;
    QTest::newRow("fallback, legacy duplicate")
        << KeychainStatus::invalidParameter << KeychainStatus::duplicateItem
        << u"Keyring store failed (-25299)"_qs << true;
}

void KeychainKeyCustodianTest::enrollFailure() {
    QFETCH(int, dataProtectionStatus);
    QFETCH(int, legacyStatus);
    QFETCH(QString, reason);
    QFETCH(bool, legacyTried);
    auto keychain = std::make_shared<InMemoryKeychain>();
    KeychainKeyCustodian custodian(service, keychain);
    keychain->answer(Operation::add, Kind::dataProtection, dataProtectionStatus);
    keychain->answer(Operation::add, Kind::legacy, legacyStatus);

    QVERIFY_THROWS_VAULT(custodian.enroll(), VaultError::storageFailure(reason));
    // Removals are recorded too, so adds are counted separately: one when the first status ends
    // the attempt, two when legacy is tried as well. A higher count would mean a keyring was asked
    // again after it refused.
    int adds = 0;
    bool legacyAdd = false;
    for (const auto& call : keychain->calls()) {
        if (call.operation == Operation::add) {
            ++adds;
            legacyAdd = legacyAdd || call.kind == Kind::legacy;
        }
    }
    QCOMPARE(legacyAdd, legacyTried);
    QCOMPARE(adds, legacyTried ? 2 : 1);
    // A failed enrollment must leave nothing behind, since the caller gets no account name with
    // which to discard it.
    QCOMPARE(keychain->itemCount(Kind::dataProtection) + keychain->itemCount(Kind::legacy), 0);
}

// The codes that trigger the fallback in enroll and those that don't are treated alike here:
// whichever one stops the move, the read itself still succeeds.
void KeychainKeyCustodianTest::legacyItemMoves_data() {
    QTest::addColumn<int>("moveStatus"); // the data-protection add during the move
    QTest::addColumn<bool>("moved");
    QTest::newRow("usable keyring") << 0 << true;
    QTest::newRow("missing entitlement") << KeychainStatus::missingEntitlement << false;
    QTest::newRow("not available") << KeychainStatus::notAvailable << false;
    QTest::newRow("duplicate") << KeychainStatus::duplicateItem << false;
    QTest::newRow("interaction not allowed") << KeychainStatus::interactionNotAllowed << false;
}

void KeychainKeyCustodianTest::legacyItemMoves() {
    QFETCH(int, moveStatus);
    QFETCH(bool, moved);
    auto keychain = std::make_shared<InMemoryKeychain>();
    KeychainKeyCustodian custodian(service, keychain);
    const QString account = Uuid::make();
    const SecureBytes factor = secret(TestSupport::pattern(32, 7));
    // Seeded directly, so the factor is known in advance and enroll's own add doesn't meet the
    // status scripted below.
    keychain->insert(Kind::legacy, service, account, factor);
    keychain->answer(Operation::add, Kind::dataProtection, moveStatus);

    QVERIFY(custodian.deviceFactor(account.toUtf8(), {}, std::nullopt) == factor);
    // A failed move never loses the only copy.
    QCOMPARE(keychain->item(Kind::legacy, service, account).has_value(), !moved);
    if (moved)
        QVERIFY(keychain->item(Kind::dataProtection, service, account) == factor);
    // The second read finds the factor in whichever keyring holds it now, so neither a finished
    // nor a failed move changes the answer.
    QVERIFY(custodian.deviceFactor(account.toUtf8(), {}, std::nullopt) == factor);
}

void KeychainKeyCustodianTest::missingFactor_data() {
    QTest::addColumn<QByteArray>("enrollment");
    QTest::addColumn<int>("dataProtectionRead"); // scripted copy status; 0: normal
    QTest::addColumn<bool>("itemExists");
    QTest::addColumn<VaultError>("expected");
    const QByteArray account = Uuid::make().toUtf8();
    const VaultError authentication(VaultError::Case::authenticationFailed);
    QTest::newRow("deleted item") << account << 0 << false << authentication;
    QTest::newRow("keyring refuses the read")
        << account << KeychainStatus::interactionNotAllowed << true << authentication;
    // The byte 0xff can't occur in UTF-8, so these bytes can't be an account name. That is
    // reported as a malformed enrollment, not as a missing factor.
    QTest::newRow("not UTF-8") << QByteArray("\xff\xfe\x80", 3) << 0 << false
                               << VaultError::cryptographicFailure(u"Malformed keyring enrollment"_qs);
}

void KeychainKeyCustodianTest::missingFactor() {
    QFETCH(QByteArray, enrollment);
    QFETCH(int, dataProtectionRead);
    QFETCH(bool, itemExists);
    QFETCH(VaultError, expected);
    auto keychain = std::make_shared<InMemoryKeychain>();
    KeychainKeyCustodian custodian(service, keychain);
    // With an item present, the error in the refused row comes from the scripted status and not
    // from an empty keyring. The content is irrelevant because the read fails.
    if (itemExists)
        keychain->insert(Kind::dataProtection, service, QString::fromUtf8(enrollment), secret("x"));
    keychain->answer(Operation::copyMatching, Kind::dataProtection, dataProtectionRead);
    QVERIFY_THROWS_VAULT(custodian.deviceFactor(enrollment, {}, std::nullopt), expected);
}

void KeychainKeyCustodianTest::discardIsSilent_data() {
    QTest::addColumn<QByteArray>("enrollment");
    QTest::addColumn<int>("removeStatus");
    QTest::addColumn<int>("expectedCalls");
    // 0xc3 opens a two-byte sequence that 0x28 can't continue, so the bytes name no account and
    // the keyring must not be called at all.
    QTest::newRow("not UTF-8") << QByteArray("\xc3\x28", 2) << 0 << 0;
    QTest::newRow("no such item") << Uuid::make().toUtf8() << 0 << 2;
    // Still two calls: a failure in one keyring doesn't stop the removal from the other.
    QTest::newRow("keyring fails") << Uuid::make().toUtf8() << KeychainStatus::notAvailable << 2;
}

void KeychainKeyCustodianTest::discardIsSilent() {
    QFETCH(QByteArray, enrollment);
    QFETCH(int, removeStatus);
    QFETCH(int, expectedCalls);
    auto keychain = std::make_shared<InMemoryKeychain>();
    KeychainKeyCustodian custodian(service, keychain);
    const QByteArray kept = custodian.enroll();
    // enroll has just made two removals and an add, which would otherwise be counted as calls made
    // by discard.
    keychain->clearCalls();
    // Scripted after enroll, because storing a factor also removes from both keyrings.
    keychain->answer(Operation::remove, Kind::dataProtection, removeStatus);
    keychain->answer(Operation::remove, Kind::legacy, removeStatus);

    custodian.discard(enrollment);
    QCOMPARE(int(keychain->calls().size()), expectedCalls);
    QCOMPARE(custodian.deviceFactor(kept, {}, std::nullopt).size(), size_t(32));
}

// The test class is declared in a .cpp file, so its moc output has to be included below for the
// meta-object to be defined.
QTEST_GUILESS_MAIN(KeychainKeyCustodianTest)
#include "tst_keychainkeycustodian.moc"
