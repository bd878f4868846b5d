#pragma once

#include "Keychain.h"

// The keyring on Linux: items in the Secret Service's default (login) collection, found by their service and
// account attributes. Every query for the legacy keyring answers notAvailable, since Linux has none; a
// Secret Service that cannot be reached answers notAvailable too.
class SecretServiceKeychain : public Keychain {
public:
    int add(const KeychainQuery& query, const SecureBytes& data,
            KeychainAccessibility accessibility) override;
    int update(const KeychainQuery& query, const SecureBytes& data) override;
    int copyMatching(const KeychainQuery& query, SecureBytes& data) override;
    int remove(const KeychainQuery& query) override;
};
