#include "HardwareKeyAgreement.h"

HardwareKeyError::HardwareKeyError(Kind kind, int code, QString description)
    : kind_(kind), code_(code), description_(std::move(description)), what_(description_.toUtf8()) {}

HardwareKeyError HardwareKeyError::authentication(int code) {
    return HardwareKeyError(Kind::authentication, code,
                            QStringLiteral("Authentication failed with code %1").arg(code));
}

namespace {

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

} // namespace

std::shared_ptr<HardwareKeyAgreement> HardwareKeyAgreement::system() {
    static const std::shared_ptr<HardwareKeyAgreement> hardware = std::make_shared<UnavailableHardware>();
    return hardware;
}
