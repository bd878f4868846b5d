/*
 * Keeps one block of bytes per account in the keyring, with reading, writing and deleting all
 * going through query() so that they address the same item.
 */
#include "KeychainThrottleStore.h"

#include "Keys/KeychainAccess.h"
#include "Platform/AppIdentifier.h"

KeychainThrottleStore::KeychainThrottleStore(QString account, std::shared_ptr<Keychain> keychain)
    : service_(serviceName()), account_(std::move(account)), keychain_(std::move(keychain)) {}

QString KeychainThrottleStore::serviceName() {
    return appIdentifier() + QStringLiteral(".unlock-throttle");
}

KeychainQuery KeychainThrottleStore::query() const {
    return KeychainAccess::withDataProtectionKeychain(KeychainQuery{service_, account_, false});
}

std::optional<QByteArray> KeychainThrottleStore::load() const {
    SecureBytes data;
    // Any failure, not only an absent item, reads as no state; DurableThrottleStore then turns to
    // its file.
    if (keychain_->copyMatching(query(), data) != KeychainStatus::success)
        return std::nullopt;
    return data.toByteArray();
}

void KeychainThrottleStore::save(const QByteArray& bytes) {
    const SecureBytes data = SecureBytes::fromByteArray(bytes);
    // Updating first replaces the data of an existing item; add runs only when the update found
    // none. Other statuses are dropped, since save() returns nothing.
    if (keychain_->update(query(), data) == KeychainStatus::itemNotFound)
        keychain_->add(query(), data, KeychainAccessibility::afterFirstUnlockThisDeviceOnly);
}

void KeychainThrottleStore::clear() {
    keychain_->remove(query());
}
