#pragma once

#include "Keys/KeyCustodian.h"
#include "Platform/Keychain.h"

#include <memory>

// Keeps each device factor as a random 32-byte keyring item whose account, a new UUID, is the enrolment. Used
// where the computer has no usable secure hardware; it shows no prompt.
class KeychainKeyCustodian : public KeyCustodian {
public:
    explicit KeychainKeyCustodian(QString service, std::shared_ptr<Keychain> keychain = Keychain::system());

    // The services of the application's device factors and of the self-test's.
    static QString deviceFactorService();
    static QString selfTestService();

    const QString& service() const { return service_; }

    bool isHardwareBacked() const override { return false; }
    QByteArray enroll() override;
    SecureBytes deviceFactor(const QByteArray& enrollment, const QString& reason,
                             const std::optional<AuthenticationContext>& context) override;
    void discard(const QByteArray& enrollment) override;

private:
    KeychainQuery baseQuery(const QString& account) const;
    int store(const QString& account, const SecureBytes& factor);
    void moveToDataProtection(const QString& account, const SecureBytes& factor);

    const QString service_;
    const std::shared_ptr<Keychain> keychain_;
};
