#pragma once

#include "AuthenticationContext.h"
#include "Keychain.h"
#include "SecureBytes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

// Codes of a biometric prompt's failure, as the authentication layer reports them.
namespace AuthenticationErrorCode {
constexpr int authenticationFailed = -1;
constexpr int userCancel = -2;
constexpr int userFallback = -3;
constexpr int systemCancel = -4;
constexpr int passcodeNotSet = -5;
constexpr int biometryNotAvailable = -6;
constexpr int biometryNotEnrolled = -7;
constexpr int biometryLockout = -8;
constexpr int appCancel = -9;
constexpr int invalidContext = -10;
constexpr int notInteractive = -1004;
} // namespace AuthenticationErrorCode

// A failure of the secure hardware: a prompt's failure (kind authentication, with its code), a key that the
// hardware no longer accepts, or anything else.
class HardwareKeyError : public std::exception {
public:
    enum class Kind { authentication, keyInvalidated, other };

    HardwareKeyError(Kind kind, int code, QString description);
    static HardwareKeyError authentication(int code);

    Kind kind() const { return kind_; }
    int code() const { return code_; }
    const QString& description() const { return description_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    Kind kind_;
    int code_;
    QString description_;
    QByteArray what_;
};

// Flags of an access control on a hardware key.
namespace HardwareAccessFlag {
constexpr std::uint64_t biometryCurrentSet = std::uint64_t{1} << 3;
constexpr std::uint64_t privateKeyUsage = std::uint64_t{1} << 30;
} // namespace HardwareAccessFlag

struct HardwareAccessControl {
    KeychainAccessibility protection = KeychainAccessibility::whenUnlockedThisDeviceOnly;
    std::uint64_t flags = 0;
};

// P-256 key agreement with a private key that never leaves secure hardware. The hardware hands out the key
// only in a wrapped form that it alone can use again. On Linux that hardware is a TPM 2.0.
class HardwareKeyAgreement {
public:
    virtual ~HardwareKeyAgreement() = default;

    virtual bool isAvailable() const = 0;
    // nullopt when the hardware cannot honour the protection and flags.
    virtual std::optional<HardwareAccessControl> makeAccessControl(KeychainAccessibility protection,
                                                                   std::uint64_t flags) = 0;
    // A new key under the access control, in its wrapped form. Throws HardwareKeyError.
    virtual QByteArray createKey(const HardwareAccessControl& accessControl) = 0;
    // The 32-byte ECDH secret of the wrapped key with a raw 64-byte public key. A key whose access control
    // asks for biometry prompts here with the context's texts. Throws HardwareKeyError.
    virtual SecureBytes sharedSecret(const QByteArray& wrappedKey, const QByteArray& rawPublicKey,
                                     const AuthenticationContext& context) = 0;

    // This computer's TPM when one answers, else hardware that is never available. The choice is made, and
    // the TPM asked, on the first call of a member, not here.
    static std::shared_ptr<HardwareKeyAgreement> system();
    // In a test process, the transmission interface of the software TPM that system() uses; there is none
    // without it. Every other process ignores it.
    static constexpr const char* testTpmVariable = "DOVEVAR_TEST_TPM";
};
