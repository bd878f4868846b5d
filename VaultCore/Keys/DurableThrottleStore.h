#pragma once

#include "Keys/FileThrottleStore.h"
#include "Keys/KeychainThrottleStore.h"

// The default store: the keyring item and the file, the keyring's copy winning when it has one, so that
// deleting "security.json" does not reset the count.
class DurableThrottleStore : public ThrottleStore {
public:
    DurableThrottleStore(const QString& account, const QString& filePath,
                         std::shared_ptr<Keychain> keychain = Keychain::system())
        : keychain_(account, std::move(keychain)), file_(filePath) {}

    std::optional<QByteArray> load() const override;
    void save(const QByteArray& bytes) override;
    void clear() override;

private:
    KeychainThrottleStore keychain_;
    FileThrottleStore file_;
};
