#pragma once

#include "BiometricCheck.h"
#include "HardwareKeyAgreement.h"

#include <QByteArray>

#include <memory>
#include <mutex>
#include <optional>

// Key agreement with a P-256 key held by a TPM 2.0. A key is created under the TPM's storage root key and
// handed out only as its TpmKeyRecord, which this TPM alone can load again; the shared secret is the x
// coordinate of TPM2_ECDH_ZGen with the peer's point, sent and returned encrypted through a session salted
// by the storage root key. A TPM cleared since, or another computer's, refuses the record: keyInvalidated.
//
// The TPM cannot bind a key to enrolled fingers. A key created with the biometry flag while a biometric check
// is available is marked for it, and that check runs before the TPM is asked: it gates this application,
// while the TPM binds the key to this computer.
class TpmKeyAgreement final : public HardwareKeyAgreement {
public:
    // `tcti` names the TPM's transmission interface as the TPM software stack's loader reads it
    // ("device:/dev/tpmrm0"); it is never left to the loader's own search.
    explicit TpmKeyAgreement(QByteArray tcti, std::shared_ptr<BiometricCheck> biometrics = nullptr);

    // The kernel's TPM device that this user may open, as a transmission interface: the resource manager's
    // /dev/tpmrm0, else /dev/tpm0; none when neither is there or may be opened (the log then says why).
    static std::optional<QByteArray> kernelDevice();

    // A TPM 2.0 answered a capability query with the P-256 curve and an owner hierarchy without a password,
    // which creating the storage root key needs. Asked once, then remembered.
    bool isAvailable() const override;
    std::optional<HardwareAccessControl> makeAccessControl(KeychainAccessibility protection,
                                                           std::uint64_t flags) override;
    QByteArray createKey(const HardwareAccessControl& accessControl) override;
    SecureBytes sharedSecret(const QByteArray& wrappedKey, const QByteArray& rawPublicKey,
                             const AuthenticationContext& context) override;

private:
    bool probe() const;

    const QByteArray tcti_;
    const std::shared_ptr<BiometricCheck> biometrics_;
    mutable std::once_flag probed_;
    mutable bool available_ = false;
    // One conversation with the TPM at a time: /dev/tpm0 takes a single connection.
    mutable std::mutex mutex_;
};
