#pragma once

#include "Keys/KeychainKeyCustodian.h"
#include "Keys/SecureEnclaveCustodian.h"
#include "Platform/HardwareKeyAgreement.h"

#include <QByteArray>

#include <memory>

// The production custodian: enrols the device factor in secure hardware when this computer has it, and in the
// keyring otherwise (or when the hardware refuses). Each enrolment is tagged with the custodian that made it,
// and later requests go to that custodian, with no fall-back from one to the other.
class ResilientCustodian final : public KeyCustodian {
public:
    static constexpr char secureEnclaveTag[3] = {'S', 'E', ':'};
    static constexpr char keychainTag[3] = {'K', 'C', ':'};

    explicit ResilientCustodian(
        SecureEnclaveCustodian::BiometricGate gate,
        std::shared_ptr<HardwareKeyAgreement> hardware = HardwareKeyAgreement::system(),
        std::shared_ptr<Keychain> keychain = Keychain::system());

    // Which custodian the last enrolment or device-factor request went to.
    bool isHardwareBacked() const override { return lastUsedHardware_; }
    QByteArray enroll() override;
    SecureBytes deviceFactor(const QByteArray& enrollment, const QString& reason,
                             const std::optional<AuthenticationContext>& context) override;
    void discard(const QByteArray& enrollment) override;

    struct Split {
        bool secureEnclave = false;
        QByteArray payload;
    };
    // Throws cryptographicFailure "Malformed enrollment" or "Unknown custodian tag".
    static Split split(const QByteArray& enrollment);

private:
    std::shared_ptr<HardwareKeyAgreement> hardware_;
    SecureEnclaveCustodian enclave_;
    KeychainKeyCustodian keychain_;
    bool lastUsedHardware_ = false;
};
