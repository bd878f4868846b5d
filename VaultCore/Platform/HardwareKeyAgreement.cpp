/*
 * Chooses the secure hardware that key operations run on and forwards calls to it. system() hands
 * out one shared object whose members all pass through resolved(); the first call to any of them
 * looks for a TPM and keeps it if it answers, and otherwise keeps a fallback that refuses. The
 * choice then stands for the life of the process, so a TPM that appears or goes away later does
 * not change it.
 */
#include "HardwareKeyAgreement.h"

#include "BiometricCheck.h"
#include "TestProcess.h"
#include "TpmKeyAgreement.h"

#include <mutex>

// what_ is made from the member description_, because the parameter has already been moved from;
// this relies on description_ being declared before what_. Storing the UTF-8 bytes lets what()
// return a pointer that stays valid as long as the exception does.
HardwareKeyError::HardwareKeyError(Kind kind, int code, QString description)
    : kind_(kind), code_(code), description_(std::move(description)), what_(description_.toUtf8()) {}

HardwareKeyError HardwareKeyError::authentication(int code) {
    return HardwareKeyError(Kind::authentication, code,
                            QStringLiteral("Authentication failed with code %1").arg(code));
}

namespace {

// A caller that skips isAvailable() still gets a defined answer: no access control, or a
// HardwareKeyError of kind other with code 0.
class UnavailableHardware : public HardwareKeyAgreement {
public:
    bool isAvailable() const override { return false; }
    std::optional<HardwareAccessControl> makeAccessControl(KeychainAccessibility, std::uint64_t) override {
        return std::nullopt;
    }
    QByteArray createKey(const HardwareAccessControl&) override { throw unavailable(); }
    SecureBytes sharedSecret(const QByteArray&, const QByteArray&, const AuthenticationContext&) override {
        throw unavailable();
    }

private:
    static HardwareKeyError unavailable() {
        return HardwareKeyError(HardwareKeyError::Kind::other, 0,
                                QStringLiteral("This computer has no secure key hardware"));
    }
};

// The TPM to use: the kernel's; in a test process only the software TPM its suite names, never the
// machine's own.
std::optional<QByteArray> systemTpm() {
    if (!TestProcess::isUnitTestProcess())
        return TpmKeyAgreement::kernelDevice();
    // An unset variable and an empty one both read as an empty array, so either leaves the test
    // process without a TPM.
    const QByteArray named = qgetenv(HardwareKeyAgreement::testTpmVariable);
    if (named.isEmpty())
        return std::nullopt;
    return named;
}

// Decides on first use, on whichever thread asks first, between the TPM (when one answers) and no hardware,
// so that making a custodian on the main thread never waits for the TPM.
class SystemHardware : public HardwareKeyAgreement {
public:
    bool isAvailable() const override { return resolved().isAvailable(); }
    std::optional<HardwareAccessControl> makeAccessControl(KeychainAccessibility protection,
                                                           std::uint64_t flags) override {
        return resolved().makeAccessControl(protection, flags);
    }
    QByteArray createKey(const HardwareAccessControl& accessControl) override {
        return resolved().createKey(accessControl);
    }
    SecureBytes sharedSecret(const QByteArray& wrappedKey, const QByteArray& rawPublicKey,
                             const AuthenticationContext& context) override {
        return resolved().sharedSecret(wrappedKey, rawPublicKey, context);
    }

private:
    HardwareKeyAgreement& resolved() const {
        // Threads that arrive during the first call wait here until the choice is made. Afterwards
        // hardware_ is only read, so it needs no lock. If the choice throws, the flag stays unset
        // and the next call tries again.
        std::call_once(resolvedOnce_, [this] {
            if (const std::optional<QByteArray> tcti = systemTpm()) {
                auto tpm = std::make_shared<TpmKeyAgreement>(*tcti, BiometricCheck::system());
                if (tpm->isAvailable()) {
                    hardware_ = std::move(tpm);
                    return;
                }
            }
            // Reached both when no TPM is named and when the named one does not answer, so
            // hardware_ is never null at the dereference below.
            hardware_ = std::make_shared<UnavailableHardware>();
        });
        return *hardware_;
    }

    // Both members are mutable because the const isAvailable() may be the call that makes the
    // choice.
    mutable std::once_flag resolvedOnce_;
    mutable std::shared_ptr<HardwareKeyAgreement> hardware_;
};

} // namespace

std::shared_ptr<HardwareKeyAgreement> HardwareKeyAgreement::system() {
    static const std::shared_ptr<HardwareKeyAgreement> hardware = std::make_shared<SystemHardware>();
    return hardware;
}
