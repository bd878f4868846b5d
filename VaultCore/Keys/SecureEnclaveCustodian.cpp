/*
 * Derives a 32-byte device factor from a key agreement between a private key held by the hardware
 * and the public half of a counterpart key. enroll() creates both keys and packs the wrapped
 * hardware key and the counterpart's public half into JSON. deviceFactor() decodes that JSON,
 * repeats the agreement and runs the shared secret through a key derivation, so the factor itself
 * is not part of the enrolment. Failures of the hardware calls leave as VaultError, with a
 * cancelled prompt kept apart from the rest.
 */
#include "SecureEnclaveCustodian.h"

#include "Crypto/P256.h"
#include "Crypto/SymmetricCrypto.h"
#include "Platform/ByteEncoding.h"
#include "Platform/OrderedJson.h"
#include "VaultError.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Changing this text, or that of sharedInfo(), changes the factor derived from every existing
// enrolment.
const QByteArray& salt() {
    static const QByteArray value = QByteArrayLiteral("Pilgrimly.HardwareTrove.q4");
    return value;
}

const QByteArray& sharedInfo() {
    static const QByteArray value = QByteArrayLiteral("device-factor");
    return value;
}

// Both member names are part of the stored enrolment: after a rename, decode() would reject those
// already written.
const QString secureEnclaveKeyMember = QStringLiteral("secureEnclaveKey");
const QString counterpartPublicMember = QStringLiteral("counterpartPublic");

struct Enrollment {
    QByteArray secureEnclaveKey;
    QByteArray counterpartPublic;
};

std::optional<QByteArray> bytesMember(const QJsonObject& object, const QString& name) {
    const QJsonValue value = object.value(name);
    // An absent member comes back as undefined, which is not a string, so it takes the same exit
    // as one of the wrong type.
    if (!value.isString())
        return std::nullopt;
    return ByteEncoding::fromBase64(value.toString());
}

// All or nothing: broken JSON, a top-level array or one unusable member gives no enrolment, which
// deviceFactor() reports as malformed. Additional members are ignored.
std::optional<Enrollment> decode(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    auto key = bytesMember(document.object(), secureEnclaveKeyMember);
    auto counterpart = bytesMember(document.object(), counterpartPublicMember);
    if (!key || !counterpart)
        return std::nullopt;
    return Enrollment{*key, *counterpart};
}

bool isCancellation(const HardwareKeyError& error) {
    // The code is compared only for errors of the authentication kind. Choosing the fallback
    // counts as cancelling; any code not listed is reported by deviceFactor() as unavailable.
    if (error.kind() != HardwareKeyError::Kind::authentication)
        return false;
    switch (error.code()) {
    case AuthenticationErrorCode::userCancel:
    case AuthenticationErrorCode::userFallback:
    case AuthenticationErrorCode::systemCancel:
    case AuthenticationErrorCode::appCancel:
        return true;
    default:
        return false;
    }
}

} // namespace

QString SecureEnclaveCustodian::rawValue(BiometricGate gate) {
    return gate == BiometricGate::required ? QStringLiteral("required") : QStringLiteral("none");
}

std::optional<SecureEnclaveCustodian::BiometricGate>
SecureEnclaveCustodian::biometricGate(QStringView rawValue) {
    // The match is exact, so "Required" gives no value. The two texts must stay in step with
    // rawValue().
    if (rawValue == u"required")
        return BiometricGate::required;
    if (rawValue == u"none")
        return BiometricGate::none;
    return std::nullopt;
}

std::optional<SecureEnclaveCustodian::BiometricGate>
SecureEnclaveCustodian::biometricGateFromJson(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    return biometricGate(value.toString());
}

SecureEnclaveCustodian::SecureEnclaveCustodian(BiometricGate gate,
                                               std::shared_ptr<HardwareKeyAgreement> hardware)
    : gate_(gate), hardware_(std::move(hardware)) {}

bool SecureEnclaveCustodian::isHardwareBacked() const {
    return hardware_->isAvailable();
}

QByteArray SecureEnclaveCustodian::enroll() {
    if (!hardware_->isAvailable())
        throw VaultError(VaultError::Case::secureEnclaveUnavailable);
    std::uint64_t flags = HardwareAccessFlag::privateKeyUsage;
    // The gate takes effect only here: it is fixed in the key's access control, and deviceFactor()
    // does not consult gate_. With biometryCurrentSet the key is tied to the biometrics enrolled
    // at this moment, so a later change to them makes the key, and this enrolment with it,
    // unusable.
    if (gate_ == BiometricGate::required)
        flags |= HardwareAccessFlag::biometryCurrentSet;
    const auto accessControl =
        hardware_->makeAccessControl(KeychainAccessibility::whenUnlockedThisDeviceOnly, flags);
    if (!accessControl)
        throw VaultError(VaultError::Case::secureEnclaveUnavailable);

    const auto failed = [](const QString& description) {
        return VaultError::cryptographicFailure(QStringLiteral("Secure hardware enrollment failed: ") +
                                                description);
    };
    QByteArray wrappedKey;
    try {
        wrappedKey = hardware_->createKey(*accessControl);
    } catch (const HardwareKeyError& error) {
        throw failed(error.description());
    }
    // The counterpart's private key is dropped here: only its public half is needed again.
    const P256::Key counterpart = P256::generate();
    // A failed key generation and a failed export both end as an empty array, so the one check
    // below covers them.
    const QByteArray counterpartPublic = counterpart ? P256::rawPublicKey(counterpart) : QByteArray();
    if (counterpartPublic.isEmpty())
        throw failed(QStringLiteral("Could not create the counterpart key"));
    return OrderedJson::object()
        .add(secureEnclaveKeyMember, ByteEncoding::base64(wrappedKey))
        .add(counterpartPublicMember, ByteEncoding::base64(counterpartPublic))
        .serialize();
}

SecureBytes SecureEnclaveCustodian::deviceFactor(const QByteArray& enrollment, const QString& reason,
                                                 const std::optional<AuthenticationContext>& context) {
    if (!hardware_->isAvailable())
        throw VaultError(VaultError::Case::secureEnclaveUnavailable);
    const auto decoded = decode(enrollment);
    if (!decoded)
        throw VaultError::cryptographicFailure(QStringLiteral("Malformed secure hardware enrollment"));
    // A context passed in is used as it is, and the reason then goes unused.
    const AuthenticationContext used = context ? *context : AuthenticationContext::forReason(reason);
    SecureBytes secret;
    try {
        secret = hardware_->sharedSecret(decoded->secureEnclaveKey, decoded->counterpartPublic, used);
    } catch (const HardwareKeyError& error) {
        // A cancelled prompt gets its own case, so that callers can tell it from a key that cannot
        // be used.
        if (isCancellation(error))
            throw VaultError(VaultError::Case::deviceFactorCancelled);
        throw VaultError(VaultError::Case::deviceFactorUnavailable);
    } catch (const std::exception&) {
        throw VaultError(VaultError::Case::deviceFactorUnavailable);
    }
    // Checked before the derivation, so that no factor is built from an empty secret.
    if (secret.isEmpty())
        throw VaultError(VaultError::Case::deviceFactorUnavailable);
    // The salt, the info text and the length of 32 must match those of earlier calls, or the same
    // enrolment would give a different factor.
    SymmetricKey factor = SymmetricCrypto::deriveKey(secret, salt(), sharedInfo(), 32);
    return factor.bytes();
}
