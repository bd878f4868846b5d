/*
 * Enrols with the hardware or the keyring custodian and puts a three-byte tag before the result,
 * which split later reads to send each request back to the same custodian. The rest of the
 * enrolment is passed on unchanged. Both custodians are built up front, and one flag remembers
 * which was used last.
 */
#include "ResilientCustodian.h"

#include "Platform/AppIdentifier.h"
#include "VaultError.h"

// hardware is copied into hardware_ before it is moved into enclave_. The order of the member
// declarations fixes that sequence, so swapping them could leave hardware_ null.
ResilientCustodian::ResilientCustodian(SecureEnclaveCustodian::BiometricGate gate,
                                       std::shared_ptr<HardwareKeyAgreement> hardware,
                                       std::shared_ptr<Keychain> keychain)
    : hardware_(hardware), enclave_(gate, std::move(hardware)),
      keychain_(appIdentifier() + QStringLiteral(".device-factor"), std::move(keychain)) {}

QByteArray ResilientCustodian::enroll() {
    if (hardware_->isAvailable()) {
        try {
            const QByteArray blob = enclave_.enroll();
            // Set after enroll returns, so a refusal does not mark the hardware as used.
            lastUsedHardware_ = true;
            return QByteArray(secureEnclaveTag, 3) + blob;
        } catch (...) {
            // The hardware refused: the keyring holds the factor instead.
        }
    }
    const QByteArray blob = keychain_.enroll();
    lastUsedHardware_ = false;
    return QByteArray(keychainTag, 3) + blob;
}

ResilientCustodian::Split ResilientCustodian::split(const QByteArray& enrollment) {
    // Exactly three bytes pass this test and give an empty payload if the tag is known.
    if (enrollment.size() < 3)
        throw VaultError::cryptographicFailure(QStringLiteral("Malformed enrollment"));
    const QByteArray tag = enrollment.left(3);
    if (tag == QByteArray(secureEnclaveTag, 3))
        return {true, enrollment.mid(3)};
    if (tag == QByteArray(keychainTag, 3))
        return {false, enrollment.mid(3)};
    throw VaultError::cryptographicFailure(QStringLiteral("Unknown custodian tag"));
}

SecureBytes ResilientCustodian::deviceFactor(const QByteArray& enrollment, const QString& reason,
                                             const std::optional<AuthenticationContext>& context) {
    const Split parts = split(enrollment);
    // Changes even if the request below throws, but not if split does.
    lastUsedHardware_ = parts.secureEnclave;
    return parts.secureEnclave ? enclave_.deviceFactor(parts.payload, reason, context)
                               : keychain_.deviceFactor(parts.payload, reason, context);
}

void ResilientCustodian::discard(const QByteArray& enrollment) {
    const Split parts = split(enrollment);
    if (!parts.secureEnclave)
        keychain_.discard(parts.payload); // a hardware key lives only inside its enrolment
}
