/*
 * Tests a custodian whose device factor is derived from a key agreement done inside secure
 * hardware. Enrolling asks the hardware for access control and a key, then returns JSON holding
 * that key's wrapped form and a counterpart public key. Reading a factor checks that hardware is
 * available, parses the JSON, has the hardware compute the shared secret, prompting if the key is
 * gated, and derives 32 bytes from it. The custodian keeps no enrollment itself, so results depend
 * on the JSON and on the hardware object passed in. Most tests script a simulated one, while the
 * derivation test uses a stub with a fixed secret.
 */
#include "Crypto/SymmetricCrypto.h"
#include "Keys/SecureEnclaveCustodian.h"
#include "Keys/SimulatedHardwareKeyAgreement.h"
#include "Platform/ByteEncoding.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

using Gate = SecureEnclaveCustodian::BiometricGate;

namespace {

// Hardware that agrees a fixed secret, to check the derivation on top of it.
class FixedSecretHardware : public HardwareKeyAgreement {
public:
    bool isAvailable() const override { return true; }
    std::optional<HardwareAccessControl> makeAccessControl(KeychainAccessibility protection,
                                                           std::uint64_t flags) override {
        // Hands back what was asked for, so enroll gets past this step whatever the gate.
        return HardwareAccessControl{protection, flags};
    }
    // A placeholder for the wrapped key; sharedSecret ignores it, so it doesn't have to be a real
    // one.
    QByteArray createKey(const HardwareAccessControl&) override { return "wrapped"; }
    // Both keys and the context are ignored. The factor then depends on nothing but the
    // derivation, and the test can compute the expected value on its own.
    SecureBytes sharedSecret(const QByteArray&, const QByteArray&, const AuthenticationContext&) override {
        return SecureBytes::fromByteArray(QByteArray(32, '\x42'));
    }
};

// Starts from a valid enrollment so that exactly one member is wrong. Undefined removes the member
// while JSON null is stored as a value, which keeps a missing member and a null one apart as two
// cases.
QByteArray withMember(const QByteArray& enrollment, const QString& name, const QJsonValue& value) {
    QJsonObject object = QJsonDocument::fromJson(enrollment).object();
    if (value.isUndefined())
        object.remove(name);
    else
        object.insert(name, value);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// Enrollments and hardware belong together: a test that wants the same factor twice has to keep
// using the same hardware object, though the custodian may be a different one.
class SecureEnclaveCustodianTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noGateGivesTheSameFactorWithoutPrompt();
    void requiredGatePromptsWithItsOwnContext();
    void callerContextIsUsedUnchanged();
    void derivation();
    void promptFailures_data();
    void promptFailures();
    void changedBiometricSet_data();
    void changedBiometricSet();
    void anotherComputersEnrollment();
    void malformedEnrollment_data();
    void malformedEnrollment();
    void unavailableHardwareComesFirst();
    void enrollmentFailures();
    void gateRawValues();
};

void SecureEnclaveCustodianTest::noGateGivesTheSameFactorWithoutPrompt() {
    auto hardware = std::make_shared<SimulatedHardwareKeyAgreement>();
    SecureEnclaveCustodian custodian(Gate::none, hardware);
    QVERIFY(custodian.isHardwareBacked());

    const QByteArray enrollment = custodian.enroll();
    // Compared for equality, so any additional flag, such as a biometric one, would fail here.
    QCOMPARE(hardware->lastAccessControl()->flags, HardwareAccessFlag::privateKeyUsage);
    QCOMPARE(hardware->lastAccessControl()->protection, KeychainAccessibility::whenUnlockedThisDeviceOnly);
    const QJsonObject object = QJsonDocument::fromJson(enrollment).object();
    // QJsonObject returns its keys sorted, so the expected list is in alphabetical order whatever
    // order they were written in.
    QCOMPARE(object.keys(), (QStringList{u"counterpartPublic"_qs, u"secureEnclaveKey"_qs}));
    QCOMPARE(ByteEncoding::fromBase64(object.value(u"counterpartPublic"_qs).toString())->size(), 64);

    const SecureBytes factor = custodian.deviceFactor(enrollment, u"Unlock your vault"_qs, std::nullopt);
    QCOMPARE(factor.size(), size_t(32));
    // A different prompt text gives the same factor, so the reason is not part of the derivation.
    QVERIFY(custodian.deviceFactor(enrollment, u"again"_qs, std::nullopt) == factor);
    QCOMPARE(hardware->promptCount(), 0);

    // Enrolling again on the same hardware must give an independent factor, or two vaults on one
    // computer would share it.
    const QByteArray other = custodian.enroll();
    QVERIFY(!(custodian.deviceFactor(other, {}, std::nullopt) == factor));
    // Another custodian on the same hardware reproduces it: nothing lives in the custodian.
    QVERIFY(SecureEnclaveCustodian(Gate::required, hardware).deviceFactor(enrollment, {}, std::nullopt) ==
            factor);
    // There is nothing stored to delete, so a discarded enrollment still yields its factor for
    // anyone who kept the JSON and has the hardware.
    custodian.discard(enrollment);
    QVERIFY(custodian.deviceFactor(enrollment, {}, std::nullopt) == factor);
}

void SecureEnclaveCustodianTest::requiredGatePromptsWithItsOwnContext() {
    auto hardware = std::make_shared<SimulatedHardwareKeyAgreement>();
    SecureEnclaveCustodian custodian(Gate::required, hardware);
    const QByteArray enrollment = custodian.enroll();
    QCOMPARE(hardware->lastAccessControl()->flags,
             HardwareAccessFlag::privateKeyUsage | HardwareAccessFlag::biometryCurrentSet);
    // The same flags as plain bit positions, 30 and 3. The line above would still pass if the
    // constants themselves were changed; this one would not.
    QCOMPARE(hardware->lastAccessControl()->flags, (std::uint64_t{1} << 30) + (std::uint64_t{1} << 3));

    const SecureBytes factor = custodian.deviceFactor(enrollment, u"Unlock your vault"_qs, std::nullopt);
    QVERIFY(custodian.deviceFactor(enrollment, u"Unlock your vault"_qs, std::nullopt) == factor);
    // One prompt for each of the two reads. Enrolling doesn't prompt, and the first answer isn't
    // reused for the second read.
    QCOMPARE(hardware->promptCount(), 2);
    const auto context = hardware->lastPromptContext();
    QVERIFY(context);
    QCOMPARE(context->reason, u"Unlock your vault"_qs);
    // The title has to be set explicitly; a context that left it out would hold nullopt and
    // compare unequal.
    QCOMPARE(context->fallbackTitle, std::optional<QString>(QString()));
}

void SecureEnclaveCustodianTest::callerContextIsUsedUnchanged() {
    auto hardware = std::make_shared<SimulatedHardwareKeyAgreement>();
    SecureEnclaveCustodian custodian(Gate::required, hardware);
    const QByteArray enrollment = custodian.enroll();
    // Its reason differs from the one passed to deviceFactor below, so the comparison shows which
    // of them reaches the prompt.
    const AuthenticationContext given{u"Quick unlock"_qs, std::nullopt, 300, nullptr};
    custodian.deviceFactor(enrollment, u"Unlock your vault"_qs, given);
    QVERIFY(hardware->lastPromptContext() == given);
}

void SecureEnclaveCustodianTest::derivation() {
    SecureEnclaveCustodian custodian(Gate::none, std::make_shared<FixedSecretHardware>());
    const QByteArray enrollment = custodian.enroll();
    // Computed separately from the stub's 32 bytes of 0x42. Both strings feed the derivation, so
    // changing either one would give existing enrollments a different factor.
    const SymmetricKey expected = SymmetricCrypto::deriveKey(
        SecureBytes::fromByteArray(QByteArray(32, '\x42')), "Pilgrimly.HardwareTrove.q4", "device-factor");
    QVERIFY(custodian.deviceFactor(enrollment, {}, std::nullopt) == expected.bytes());
}

// Codes that mean the prompt was dismissed, by the user, the system or the app, become
// deviceFactorCancelled, and choosing the fallback counts as dismissing it. A prompt that failed
// or couldn't be shown becomes deviceFactorUnavailable, so callers can tell a change of mind from
// a real obstacle.
void SecureEnclaveCustodianTest::promptFailures_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<VaultError>("expected");
    const VaultError cancelled(VaultError::Case::deviceFactorCancelled);
    const VaultError unavailable(VaultError::Case::deviceFactorUnavailable);
    QTest::newRow("user cancel") << AuthenticationErrorCode::userCancel << cancelled;
    QTest::newRow("user fallback") << AuthenticationErrorCode::userFallback << cancelled;
    QTest::newRow("system cancel") << AuthenticationErrorCode::systemCancel << cancelled;
    QTest::newRow("app cancel") << AuthenticationErrorCode::appCancel << cancelled;
    QTest::newRow("authentication failed") << AuthenticationErrorCode::authenticationFailed << unavailable;
    QTest::newRow("biometry lockout") << AuthenticationErrorCode::biometryLockout << unavailable;
    QTest::newRow("not interactive") << AuthenticationErrorCode::notInteractive << unavailable;
}

void SecureEnclaveCustodianTest::promptFailures() {
    QFETCH(int, code);
    QFETCH(VaultError, expected);
    auto hardware = std::make_shared<SimulatedHardwareKeyAgreement>();
    SecureEnclaveCustodian custodian(Gate::required, hardware);
    const QByteArray enrollment = custodian.enroll();
    // Read once while prompts succeed, to have a value to compare with after the failure.
    const SecureBytes factor = custodian.deviceFactor(enrollment, {}, std::nullopt);
    hardware->setPromptAnswer(code);
    QVERIFY_THROWS_VAULT(custodian.deviceFactor(enrollment, {}, std::nullopt), expected);
    // Clearing the scripted code lets prompts succeed again. The old enrollment must then give the
    // old factor, so a failed prompt uses nothing up.
    hardware->setPromptAnswer(std::nullopt);
    QVERIFY(custodian.deviceFactor(enrollment, {}, std::nullopt) == factor);
}

// A required gate ties the key to the biometrics enrolled when it was made, through the
// biometryCurrentSet flag. Without the gate the key has no such tie and survives the change.
void SecureEnclaveCustodianTest::changedBiometricSet_data() {
    QTest::addColumn<Gate>("gate");
    QTest::addColumn<bool>("survives");
    QTest::newRow("required") << Gate::required << false;
    QTest::newRow("none") << Gate::none << true;
}

void SecureEnclaveCustodianTest::changedBiometricSet() {
    QFETCH(Gate, gate);
    QFETCH(bool, survives);
    auto hardware = std::make_shared<SimulatedHardwareKeyAgreement>();
    SecureEnclaveCustodian custodian(gate, hardware);
    const QByteArray enrollment = custodian.enroll();
    const SecureBytes factor = custodian.deviceFactor(enrollment, {}, std::nullopt);
    // Has to come after enroll: a key made after the change would belong to the new set and the
    // read would succeed.
    hardware->changeEnrolledBiometrics();
    if (survives) {
        QVERIFY(custodian.deviceFactor(enrollment, {}, std::nullopt) == factor);
    } else {
        QVERIFY_THROWS_VAULT(custodian.deviceFactor(enrollment, {}, std::nullopt),
                             VaultError(VaultError::Case::deviceFactorUnavailable));
        // A new enrolment binds to the new set.
        QCOMPARE(custodian.deviceFactor(custodian.enroll(), {}, std::nullopt).size(), size_t(32));
    }
}

// Two separate hardware objects play two computers. The JSON is well formed, so the error is
// deviceFactorUnavailable and not a malformed enrollment: the wrapped key is of no use to hardware
// that didn't make it.
void SecureEnclaveCustodianTest::anotherComputersEnrollment() {
    SecureEnclaveCustodian here(Gate::none, std::make_shared<SimulatedHardwareKeyAgreement>());
    SecureEnclaveCustodian elsewhere(Gate::none, std::make_shared<SimulatedHardwareKeyAgreement>());
    QVERIFY_THROWS_VAULT(elsewhere.deviceFactor(here.enroll(), {}, std::nullopt),
                         VaultError(VaultError::Case::deviceFactorUnavailable));
}

// Two stages can fail. Bad JSON, a missing member, one that isn't a string or one that isn't
// Base64 is malformed; members that decode properly but hold keys the hardware can't use give
// deviceFactorUnavailable.
void SecureEnclaveCustodianTest::malformedEnrollment_data() {
    QTest::addColumn<QString>("member");   // the member to change
    QTest::addColumn<QJsonValue>("value"); // undefined: removed
    QTest::addColumn<QByteArray>("whole"); // when set, the enrolment instead of an edited one
    QTest::addColumn<VaultError>("expected");
    const VaultError malformed = VaultError::cryptographicFailure(u"Malformed secure hardware enrollment"_qs);
    const VaultError unavailable(VaultError::Case::deviceFactorUnavailable);
    QTest::newRow("not JSON") << QString() << QJsonValue() << QByteArray("not json") << malformed;
    QTest::newRow("JSON array") << QString() << QJsonValue() << QByteArray("[]") << malformed;
    // With no member named, the empty byte array is itself the enrollment.
    QTest::newRow("empty") << QString() << QJsonValue() << QByteArray() << malformed;
    QTest::newRow("no counterpartPublic")
        << u"counterpartPublic"_qs << QJsonValue(QJsonValue::Undefined) << QByteArray() << malformed;
    QTest::newRow("no secureEnclaveKey")
        << u"secureEnclaveKey"_qs << QJsonValue(QJsonValue::Undefined) << QByteArray() << malformed;
    QTest::newRow("null member") << u"secureEnclaveKey"_qs << QJsonValue(QJsonValue::Null) << QByteArray()
                                 << malformed;
    QTest::newRow("not Base64") << u"counterpartPublic"_qs << QJsonValue(u"@@@@"_qs) << QByteArray()
                                << malformed;
    QTest::newRow("number") << u"counterpartPublic"_qs << QJsonValue(12) << QByteArray() << malformed;
    // Valid Base64 of the wrong length: it gets through parsing and fails as a key.
    QTest::newRow("public key of 63 bytes")
        << u"counterpartPublic"_qs << QJsonValue(ByteEncoding::base64(QByteArray(63, 'A'))) << QByteArray()
        << unavailable;
    // The right length this time, so it is the point itself that has to be rejected.
    QTest::newRow("64 bytes off the curve")
        << u"counterpartPublic"_qs << QJsonValue(ByteEncoding::base64(QByteArray(64, '\x01'))) << QByteArray()
        << unavailable;
    QTest::newRow("damaged hardware key")
        << u"secureEnclaveKey"_qs << QJsonValue(ByteEncoding::base64(TestSupport::pattern(120)))
        << QByteArray() << unavailable;
}

void SecureEnclaveCustodianTest::malformedEnrollment() {
    QFETCH(QString, member);
    QFETCH(QJsonValue, value);
    QFETCH(QByteArray, whole);
    QFETCH(VaultError, expected);
    auto hardware = std::make_shared<SimulatedHardwareKeyAgreement>();
    SecureEnclaveCustodian custodian(Gate::none, hardware);
    // The choice depends on the member name and not on whether the whole text is empty; otherwise
    // the row with an empty enrollment would edit a valid one instead.
    const QByteArray enrollment = member.isEmpty() ? whole : withMember(custodian.enroll(), member, value);
    QVERIFY_THROWS_VAULT(custodian.deviceFactor(enrollment, {}, std::nullopt), expected);
}

void SecureEnclaveCustodianTest::unavailableHardwareComesFirst() {
    auto hardware = std::make_shared<SimulatedHardwareKeyAgreement>();
    SecureEnclaveCustodian custodian(Gate::required, hardware);
    const QByteArray enrollment = custodian.enroll();
    // Switched off after enrolling, so there is a valid enrollment to try and the refusal can't be
    // blamed on its content.
    hardware->setAvailable(false);
    QVERIFY(!custodian.isHardwareBacked());
    const VaultError unavailable(VaultError::Case::secureEnclaveUnavailable);
    QVERIFY_THROWS_VAULT(custodian.enroll(), unavailable);
    QVERIFY_THROWS_VAULT(custodian.deviceFactor(enrollment, {}, std::nullopt), unavailable);
    // This text would be malformed on working hardware. Getting the availability error shows that
    // the hardware is checked before the JSON is parsed.
    QVERIFY_THROWS_VAULT(custodian.deviceFactor("not json", {}, std::nullopt), unavailable);
    // The key is gated, so a count of zero shows that nobody was prompted for a read that couldn't
    // succeed.
    QCOMPARE(hardware->promptCount(), 0);

    // This computer's own layer has no such hardware.
    SecureEnclaveCustodian system(Gate::none);
    QVERIFY(!system.isHardwareBacked());
    QVERIFY_THROWS_VAULT(system.enroll(), unavailable);
    QVERIFY_THROWS_VAULT(system.deviceFactor(enrollment, {}, std::nullopt), unavailable);
}

// enroll has two hardware steps with different errors. Failing to get access control counts as
// missing hardware, while a refused key is a cryptographicFailure that appends the hardware's own
// message to a fixed prefix.
void SecureEnclaveCustodianTest::enrollmentFailures() {
    auto hardware = std::make_shared<SimulatedHardwareKeyAgreement>();
    SecureEnclaveCustodian custodian(Gate::required, hardware);
    hardware->setAccessControlAvailable(false);
    QVERIFY_THROWS_VAULT(custodian.enroll(), VaultError(VaultError::Case::secureEnclaveUnavailable));
    // Restored so that the second attempt gets as far as creating the key.
    hardware->setAccessControlAvailable(true);
    hardware->setKeyCreationFailure(u"Key generation refused"_qs);
    QVERIFY_THROWS_VAULT(
        custodian.enroll(),
        VaultError::cryptographicFailure(u"Secure hardware enrollment failed: Key generation refused"_qs));
}

void SecureEnclaveCustodianTest::gateRawValues() {
    QCOMPARE(SecureEnclaveCustodian::rawValue(Gate::required), u"required"_qs);
    QCOMPARE(SecureEnclaveCustodian::rawValue(Gate::none), u"none"_qs);
    // The gate goes to JSON and back through the same raw value that is pinned above.
    QCOMPARE(SecureEnclaveCustodian::biometricGateFromJson(SecureEnclaveCustodian::toJson(Gate::required)),
             std::optional(Gate::required));
    // A different capitalisation or a JSON value that isn't a string gives no gate at all, so the
    // caller has to handle it and can't end up with an ungated default by accident.
    QCOMPARE(SecureEnclaveCustodian::biometricGate(u"Required"), std::nullopt);
    QCOMPARE(SecureEnclaveCustodian::biometricGateFromJson(QJsonValue(1)), std::nullopt);
}

QTEST_GUILESS_MAIN(SecureEnclaveCustodianTest)
#include "tst_secureenclavecustodian.moc"
