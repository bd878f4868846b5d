#pragma once

#include "SecureBytes.h"

#include <QString>

#include <memory>

// Generic-password items in the user's keyring, with the status codes the custodians and the throttle act on.
// There are two keyrings: the data-protection one (the one a query asks for with useDataProtectionKeychain)
// and the legacy one. On Linux the data-protection keyring is the Secret Service and no legacy keyring
// exists.
namespace KeychainStatus {
constexpr int success = 0;
constexpr int invalidParameter = -50;
constexpr int notAvailable = -25291;
constexpr int duplicateItem = -25299;
constexpr int itemNotFound = -25300;
constexpr int interactionNotAllowed = -25308;
constexpr int missingEntitlement = -34018;
} // namespace KeychainStatus

// When an item may be read. The Secret Service has no per-item classes: its login collection opens with the
// session and never leaves the computer, which is what both classes ask for.
enum class KeychainAccessibility { whenUnlockedThisDeviceOnly, afterFirstUnlockThisDeviceOnly };

// Always a generic-password item: the class is implied.
struct KeychainQuery {
    QString service;
    QString account;
    bool useDataProtectionKeychain = false;
};

class Keychain {
public:
    virtual ~Keychain() = default;

    // Adds a new item; an existing item with the same service and account gives duplicateItem.
    virtual int add(const KeychainQuery& query, const SecureBytes& data,
                    KeychainAccessibility accessibility) = 0;
    // Replaces the data of the matching item; none gives itemNotFound.
    virtual int update(const KeychainQuery& query, const SecureBytes& data) = 0;
    // Returns the data of the one matching item in `data`; none gives itemNotFound.
    virtual int copyMatching(const KeychainQuery& query, SecureBytes& data) = 0;
    // Deletes the matching item; none gives itemNotFound.
    virtual int remove(const KeychainQuery& query) = 0;

    // The user's keyring: the Secret Service's default collection.
    static std::shared_ptr<Keychain> system();
};
