#pragma once

#include "Keys/ThrottleStore.h"
#include "Platform/Keychain.h"

#include <memory>

// The throttle state as a keyring item (service appIdentifier + ".unlock-throttle", account the vault
// folder's path), in the data-protection keyring only: a file copy is already kept beside the vault.
class KeychainThrottleStore : public ThrottleStore {
public:
    explicit KeychainThrottleStore(QString account, std::shared_ptr<Keychain> keychain = Keychain::system());

    static QString serviceName();
    const QString& service() const { return service_; }
    const QString& account() const { return account_; }

    std::optional<QByteArray> load() const override;
    void save(const QByteArray& bytes) override;
    void clear() override;

private:
    KeychainQuery query() const;

    QString service_;
    QString account_;
    std::shared_ptr<Keychain> keychain_;
};
