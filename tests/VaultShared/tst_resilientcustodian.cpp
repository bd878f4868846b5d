/*
 * Exercises a custodian that enrols in simulated hardware when it can and in an in-memory keychain
 * otherwise. The enrolment bytes start with a tag, "SE:" or "KC:", and later requests follow that
 * tag rather than the present state of the hardware. Tests steer the two simulated stores through
 * the fixture and then look at the tag, the hardware-backed flag and the number of stored items.
 * The last slot covers the factory, which names the kinds of custodian and builds the default one.
 */
#include "CustodianFactory.h"
#include "Keys/SimulatedHardwareKeyAgreement.h"
#include "Platform/InMemoryKeychain.h"
#include "ResilientCustodian.h"
#include "TestSupport.h"

using Kind = InMemoryKeychain::Kind;

namespace {

struct Fixture {
    std::shared_ptr<SimulatedHardwareKeyAgreement> hardware =
        std::make_shared<SimulatedHardwareKeyAgreement>();
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    // Members are initialised in declaration order, so the hardware and keychain must stay above
    // the custodian that receives them. The shared pointers let a test change either store after
    // the custodian has been built.
    ResilientCustodian custodian{SecureEnclaveCustodian::BiometricGate::required, hardware, keychain};
};

} // namespace

class ResilientCustodianTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void enrolsInHardwareWhenItCan();
    void fallsBackToTheKeyring_data();
    void fallsBackToTheKeyring();
    void keyringFailureKeepsTheLastChoice();
    void malformedEnrolments_data();
    void malformedEnrolments();
    void requestsGoToTheTaggedCustodian();
    void factoryKinds();
};

void ResilientCustodianTest::enrolsInHardwareWhenItCan() {
    Fixture f;
    // Before any enrolment the flag is false, even though the hardware is available.
    QVERIFY(!f.custodian.isHardwareBacked());
    const QByteArray enrollment = f.custodian.enroll();
    QVERIFY(enrollment.startsWith("SE:"));
    QVERIFY(f.custodian.isHardwareBacked());
    const SecureBytes factor = f.custodian.deviceFactor(enrollment, u"Unlock your vault"_qs, std::nullopt);
    QCOMPARE(factor.size(), std::size_t(32));
    // The factor depends on the enrolment and not on the prompt text, so asking again with other
    // words must give the same 32 bytes.
    QVERIFY(factor == f.custodian.deviceFactor(enrollment, u"again"_qs, std::nullopt));
    QCOMPARE(f.keychain->itemCount(Kind::dataProtection), 0);
    f.custodian.discard(enrollment); // the key lives only inside the enrolment
}

void ResilientCustodianTest::fallsBackToTheKeyring_data() {
    QTest::addColumn<bool>("hardwareAvailable");
    QTest::newRow("no secure hardware") << false;
    QTest::newRow("hardware refuses the key") << true;
}

void ResilientCustodianTest::fallsBackToTheKeyring() {
    QFETCH(bool, hardwareAvailable);
    Fixture f;
    // Both rows must end in the keyring: either the hardware is absent, or it is present and
    // refuses to create a key. The creation failure is set only for the second row, to keep the
    // two causes apart.
    f.hardware->setAvailable(hardwareAvailable);
    if (hardwareAvailable)
        f.hardware->setKeyCreationFailure(u"blocked"_qs);
    const QByteArray enrollment = f.custodian.enroll();
    QVERIFY(enrollment.startsWith("KC:"));
    QVERIFY(!f.custodian.isHardwareBacked());
    // Unlike a hardware enrolment, this one leaves an item in the keychain, which discard has to
    // remove again.
    QCOMPARE(f.keychain->itemCount(Kind::dataProtection), 1);
    QCOMPARE(f.custodian.deviceFactor(enrollment, u"r"_qs, std::nullopt).size(), std::size_t(32));
    f.custodian.discard(enrollment);
    QCOMPARE(f.keychain->itemCount(Kind::dataProtection), 0);
}

void ResilientCustodianTest::keyringFailureKeepsTheLastChoice() {
    Fixture f;
    (void)f.custodian.enroll(); // hardware: the last choice is the hardware
    f.hardware->setAvailable(false);
    // The scripted answer makes the keychain refuse the add. With the hardware gone as well,
    // enroll has nowhere left to go and throws.
    f.keychain->answer(InMemoryKeychain::Operation::add, Kind::dataProtection, -25299);
    QVERIFY(TestSupport::vaultErrorFrom([&] { f.custodian.enroll(); }));
    // The flag changes only when an enrolment succeeds in a store, so the failed attempt leaves it
    // at hardware.
    QVERIFY(f.custodian.isHardwareBacked());
}

void ResilientCustodianTest::malformedEnrolments_data() {
    QTest::addColumn<QByteArray>("enrollment");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << QByteArray() << u"Malformed enrollment"_qs;
    // A tag takes three bytes, so two are malformed whatever they contain. "se:xyz" is long enough
    // but unknown, because tags are case-sensitive.
    QTest::newRow("two bytes") << QByteArray("SE") << u"Malformed enrollment"_qs;
    QTest::newRow("lower-case tag") << QByteArray("se:xyz") << u"Unknown custodian tag"_qs;
    QTest::newRow("other tag") << QByteArray("XX:xyz") << u"Unknown custodian tag"_qs;
}

// Both operations read the tag before doing anything else, so a bad enrolment must give the same
// error and reason from each.
void ResilientCustodianTest::malformedEnrolments() {
    QFETCH(QByteArray, enrollment);
    QFETCH(QString, reason);
    Fixture f;
    const VaultError expected = VaultError::cryptographicFailure(reason);
    QVERIFY_THROWS_VAULT(f.custodian.deviceFactor(enrollment, u"r"_qs, std::nullopt), expected);
    QVERIFY_THROWS_VAULT(f.custodian.discard(enrollment), expected);
}

void ResilientCustodianTest::requestsGoToTheTaggedCustodian() {
    Fixture f;
    const QByteArray hardwareEnrollment = f.custodian.enroll();
    // The hardware goes away later: the vault's "SE:" enrolment still goes to it, and fails there.
    f.hardware->setAvailable(false);
    const auto error = TestSupport::vaultErrorFrom(
        [&] { f.custodian.deviceFactor(hardwareEnrollment, u"r"_qs, std::nullopt); });
    QVERIFY(error);
    // The error must be the hardware's own; falling back to the keyring here would hide that the
    // vault's key cannot be reached.
    QCOMPARE(error->kind(), VaultError::Case::secureEnclaveUnavailable);
    QVERIFY(f.custodian.isHardwareBacked()); // set before the request, whatever its outcome

    // A new enrolment is free to choose again: with the hardware still unavailable it goes to the
    // keyring, and the flag follows.
    const QByteArray keyringEnrollment = f.custodian.enroll();
    QVERIFY(keyringEnrollment.startsWith("KC:"));
    QVERIFY(!f.custodian.isHardwareBacked());
    // Exactly "KC:": the keyring custodian's own rules apply to the empty payload.
    QVERIFY(TestSupport::vaultErrorFrom([&] { f.custodian.deviceFactor("KC:", u"r"_qs, std::nullopt); }));
}

void ResilientCustodianTest::factoryKinds() {
    using CustodianFactory::Kind;
    // Inside this function Kind means the factory's kinds and hides the file-wide alias for the
    // keychain's. Each kind must survive conversion to its raw value and back.
    for (const Kind kind : {Kind::secureEnclave, Kind::keychain, Kind::software})
        QCOMPARE(CustodianFactory::kindFromRawValue(CustodianFactory::rawValue(kind)), std::optional(kind));
    QVERIFY(!CustodianFactory::kindFromRawValue(u"secure enclave"_qs));
    QCOMPARE(CustodianFactory::preferredKind(), Kind::keychain); // no TPM named for this process
    QVERIFY(!CustodianFactory::makeDeviceCustodian(SecureEnclaveCustodian::BiometricGate::required)
                 ->isHardwareBacked());
}

QTEST_GUILESS_MAIN(ResilientCustodianTest)
#include "tst_resilientcustodian.moc"
