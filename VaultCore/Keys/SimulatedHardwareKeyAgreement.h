#pragma once

#include "Crypto/SymmetricKey.h"
#include "Platform/HardwareKeyAgreement.h"

#include <mutex>

// Secure key hardware in software, for tests: keys are OpenSSL P-256 keys whose wrapped form is sealed under
// this object's own random key, so only the same object can use them again, as only the same computer could.
// A key made with the biometry flag is bound to the enrolled biometric set of the moment and prompts on every
// use; the prompt's answer, the set and the hardware's presence are set by the test.
class SimulatedHardwareKeyAgreement : public HardwareKeyAgreement {
public:
    SimulatedHardwareKeyAgreement();

    bool isAvailable() const override;
    std::optional<HardwareAccessControl> makeAccessControl(KeychainAccessibility protection,
                                                           std::uint64_t flags) override;
    QByteArray createKey(const HardwareAccessControl& accessControl) override;
    SecureBytes sharedSecret(const QByteArray& wrappedKey, const QByteArray& rawPublicKey,
                             const AuthenticationContext& context) override;

    void setAvailable(bool available);
    void setAccessControlAvailable(bool available);
    // A description makes every later key creation fail with it; nullopt lets creation work again.
    void setKeyCreationFailure(std::optional<QString> description);
    // nullopt approves every prompt; a code makes every prompt fail with it.
    void setPromptAnswer(std::optional<int> errorCode);
    // Enrols other fingers: every key bound to the former set stops working.
    void changeEnrolledBiometrics();

    int promptCount() const;
    std::optional<AuthenticationContext> lastPromptContext() const;
    std::optional<HardwareAccessControl> lastAccessControl() const;

private:
    mutable std::mutex mutex_;
    SymmetricKey wrappingKey_;
    QByteArray biometricSet_;
    bool available_ = true;
    bool accessControlAvailable_ = true;
    std::optional<QString> creationFailure_;
    std::optional<int> promptAnswer_;
    int promptCount_ = 0;
    std::optional<AuthenticationContext> lastPromptContext_;
    std::optional<HardwareAccessControl> lastAccessControl_;
};
