/*
 * Looks up an item in two keyrings in turn and reports which one answered, so that a caller can
 * tell when an item still sits in the legacy keyring.
 */
#include "KeychainAccess.h"

namespace KeychainAccess {

const std::set<int>& dataProtectionFallbackStatuses() {
    static const std::set<int> statuses{KeychainStatus::missingEntitlement, KeychainStatus::notAvailable,
                                        KeychainStatus::invalidParameter};
    return statuses;
}

KeychainQuery withDataProtectionKeychain(KeychainQuery query) {
    query.useDataProtectionKeychain = true;
    return query;
}

KeychainLookup readKeychainItem(Keychain& keychain, const KeychainQuery& query) {
    KeychainLookup lookup;
    if (keychain.copyMatching(withDataProtectionKeychain(query), lookup.data) == KeychainStatus::success) {
        lookup.source = KeychainLookup::Source::dataProtection;
        return lookup;
    }
    // Emptied so that nothing left by the failed first lookup can be taken for the result of the
    // second.
    lookup.data.clear();
    KeychainQuery legacy = query;
    legacy.useDataProtectionKeychain = false;
    if (keychain.copyMatching(legacy, lookup.data) == KeychainStatus::success) {
        lookup.source = KeychainLookup::Source::legacy;
        return lookup;
    }
    lookup.data.clear();
    return lookup;
}

} // namespace KeychainAccess
