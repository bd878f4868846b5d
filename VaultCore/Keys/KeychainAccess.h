#pragma once

#include "Platform/Keychain.h"

#include <set>

// The keyring steps that the keychain custodian and the throttle's keychain store share.
namespace KeychainAccess {

// The add statuses that mean the data-protection keyring cannot be used here, so the legacy one is tried.
const std::set<int>& dataProtectionFallbackStatuses();

KeychainQuery withDataProtectionKeychain(KeychainQuery query);

struct KeychainLookup {
    enum class Source { dataProtection, legacy, missing };
    Source source = Source::missing;
    SecureBytes data;
};

// The data-protection keyring first, then the legacy one; any failure at a step counts as not found there.
KeychainLookup readKeychainItem(Keychain& keychain, const KeychainQuery& query);

} // namespace KeychainAccess
