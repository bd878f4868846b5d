#pragma once

#include "Keys/KeyCustodian.h"
#include "Platform/HardwareKeyAgreement.h"

#include <QJsonValue>

#include <memory>

// Ties a vault to this computer's secure hardware: the device factor is HKDF of a P-256 agreement between a
// hardware key and a software public key, both carried in the enrolment (the hardware key only in the
// wrapped form this computer alone can use). With the required gate the hardware key is bound to the enrolled
// biometric set, so every use prompts and the key is lost when the fingers change. Nothing is stored.
class SecureEnclaveCustodian : public KeyCustodian {
public:
    enum class BiometricGate { required, none };
    static QString rawValue(BiometricGate gate);
    static std::optional<BiometricGate> biometricGate(QStringView rawValue);
    // A gate is stored as the JSON string of its raw value.
    static QJsonValue toJson(BiometricGate gate) { return QJsonValue(rawValue(gate)); }
    static std::optional<BiometricGate> biometricGateFromJson(const QJsonValue& value);

    explicit SecureEnclaveCustodian(
        BiometricGate gate, std::shared_ptr<HardwareKeyAgreement> hardware = HardwareKeyAgreement::system());

    BiometricGate gate() const { return gate_; }

    // Asked of the hardware at every read.
    bool isHardwareBacked() const override;
    QByteArray enroll() override;
    SecureBytes deviceFactor(const QByteArray& enrollment, const QString& reason,
                             const std::optional<AuthenticationContext>& context) override;
    // There is nothing stored to remove: the hardware key is unreachable once no header holds its enrolment.
    void discard(const QByteArray&) override {}

private:
    const BiometricGate gate_;
    const std::shared_ptr<HardwareKeyAgreement> hardware_;
};
