/*
 * Stores a random secret in the keyring under a fresh UUID and hands out that UUID, as UTF-8, as
 * the enrolment, which later leads back to the item. Writing prefers the data-protection keyring
 * and may fall back to the legacy one, so reading tries both, and a legacy hit is copied across on
 * the way out. Deletion covers both as well, because the enrolment does not record which keyring
 * holds the item.
 */
#include "KeychainKeyCustodian.h"

#include "Crypto/RandomBytes.h"
#include "Keys/KeychainAccess.h"
#include "Platform/AppIdentifier.h"
#include "Platform/Utf8.h"
#include "Platform/Uuid.h"
#include "VaultError.h"

namespace {
constexpr std::size_t factorLength = 32;
} // namespace

KeychainKeyCustodian::KeychainKeyCustodian(QString service, std::shared_ptr<Keychain> keychain)
    : service_(std::move(service)), keychain_(std::move(keychain)) {}

QString KeychainKeyCustodian::deviceFactorService() {
    return appIdentifier() + QStringLiteral(".device-factor");
}

QString KeychainKeyCustodian::selfTestService() {
    return appIdentifier() + QStringLiteral(".selftest");
}

// The query as built addresses the legacy keyring; callers wrap it in
// withDataProtectionKeychain(), which changes a copy, to address the other one.
KeychainQuery KeychainKeyCustodian::baseQuery(const QString& account) const {
    return KeychainQuery{service_, account, false};
}

// Returns the status of the last add, so success may mean either keyring. Only the fallback
// statuses lead to a second try; any other failure is returned as it came.
int KeychainKeyCustodian::store(const QString& account, const SecureBytes& factor) {
    const KeychainQuery query = baseQuery(account);
    // Both keyrings are emptied of this account first, or an old legacy item would outlive a
    // successful add to the data-protection keyring.
    keychain_->remove(KeychainAccess::withDataProtectionKeychain(query));
    keychain_->remove(query);
    int status = keychain_->add(KeychainAccess::withDataProtectionKeychain(query), factor,
                                KeychainAccessibility::whenUnlockedThisDeviceOnly);
    if (KeychainAccess::dataProtectionFallbackStatuses().contains(status))
        status = keychain_->add(query, factor, KeychainAccessibility::whenUnlockedThisDeviceOnly);
    return status;
}

void KeychainKeyCustodian::moveToDataProtection(const QString& account, const SecureBytes& factor) {
    // Unlike a fresh store, nothing is deleted before the copy exists: a move that fails must leave the only
    // copy where it is. Where the data-protection keyring is not usable the legacy item already is the stored
    // copy, so there is nothing to add again.
    const KeychainQuery query = baseQuery(account);
    const int status = keychain_->add(KeychainAccess::withDataProtectionKeychain(query), factor,
                                      KeychainAccessibility::whenUnlockedThisDeviceOnly);
    // Only a confirmed copy lets the legacy item go. On any other status it stays, deviceFactor()
    // still returns the factor, and the next call tries the move again.
    if (status == KeychainStatus::success)
        keychain_->remove(query);
}

QByteArray KeychainKeyCustodian::enroll() {
    const QString account = Uuid::make();
    const SecureBytes factor = RandomBytes::generateSecret(factorLength);
    const int status = store(account, factor);
    if (status != KeychainStatus::success)
        throw VaultError::storageFailure(QStringLiteral("Keyring store failed (%1)").arg(status));
    return account.toUtf8();
}

SecureBytes KeychainKeyCustodian::deviceFactor(const QByteArray& enrollment, const QString&,
                                               const std::optional<AuthenticationContext>&) {
    const auto account = Utf8::decode(enrollment);
    if (!account)
        throw VaultError::cryptographicFailure(QStringLiteral("Malformed keyring enrollment"));
    KeychainAccess::KeychainLookup lookup = KeychainAccess::readKeychainItem(*keychain_, baseQuery(*account));
    switch (lookup.source) {
    case KeychainAccess::KeychainLookup::Source::missing:
        // readKeychainItem() folds every lookup failure into missing, so this covers a keyring
        // that refused the read as well as an item that is gone.
        throw VaultError(VaultError::Case::authenticationFailed);
    case KeychainAccess::KeychainLookup::Source::legacy:
        moveToDataProtection(*account, lookup.data);
        break;
    case KeychainAccess::KeychainLookup::Source::dataProtection:
        break;
    }
    // The explicit move is needed because data is a member of a local variable, which a plain
    // return would not move from.
    return std::move(lookup.data);
}

void KeychainKeyCustodian::discard(const QByteArray& enrollment) {
    const auto account = Utf8::decode(enrollment);
    // Bytes that are not valid UTF-8 cannot name an item, so there is nothing to remove;
    // deviceFactor() throws for the same input.
    if (!account)
        return;
    const KeychainQuery query = baseQuery(*account);
    keychain_->remove(KeychainAccess::withDataProtectionKeychain(query));
    keychain_->remove(query);
}
