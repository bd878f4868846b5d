/*
 * Stores one passphrase in the keyring and gives it back through a chain of steps: the biometric
 * check, a continuation on the main thread, then a keyring read on a pool thread. Each step that
 * fails ends the chain with an empty answer. Storing, deleting and probing use the same query as
 * reading, so they all mean the same item. The expiry check stands apart: retrievePassphrase()
 * does not consult it, so a caller that wants the limit asks for it separately.
 */
#include "QuickUnlockStore.h"

#include "KeyringItemProbe.h"
#include "MainThreadContinuation.h"

#include "Crypto/SymmetricCrypto.h"
#include "Platform/AppIdentifier.h"
#include "Platform/Utf8.h"

#include <QPromise>
#include <QThreadPool>

QuickUnlockStore::QuickUnlockStore(std::shared_ptr<Keychain> keychain, std::shared_ptr<Biometrics> biometrics,
                                   std::shared_ptr<UserDefaults> defaults, ItemProbe probe)
    : keychain_(std::move(keychain)), biometrics_(std::move(biometrics)), defaults_(std::move(defaults)),
      probe_(std::move(probe)) {}

std::shared_ptr<QuickUnlockStore> QuickUnlockStore::system(std::shared_ptr<Biometrics> biometrics,
                                                           std::shared_ptr<UserDefaults> defaults) {
    // The probe given here searches for the item instead of reading it, so
    // hasQuickUnlockPassphrase() needs no secret.
    return std::make_shared<QuickUnlockStore>(
        Keychain::system(), std::move(biometrics), std::move(defaults), [](const KeychainQuery& query) {
            return KeyringItemProbe::itemExists(query.service, query.account);
        });
}

QuickUnlockStore::ItemProbe QuickUnlockStore::probeByReading(std::shared_ptr<Keychain> keychain) {
    return [keychain](const KeychainQuery& query) {
        SecureBytes data;
        return keychain->copyMatching(query, data) == KeychainStatus::success;
    };
}

KeychainQuery QuickUnlockStore::quickUnlockQuery() {
    return KeychainQuery{appIdentifier() + QStringLiteral(".quickunlock"), QStringLiteral("primary"), true};
}

bool QuickUnlockStore::storeQuickUnlockPassphrase(const QString& passphrase) {
    QByteArray utf8 = passphrase.toUtf8();
    const SecureBytes data = SecureBytes::takeByteArray(utf8);
    // An update replaces the data in one step; deleting first would lose the old item when the add failed.
    const int updated = keychain_->update(quickUnlockQuery(), data);
    if (updated == KeychainStatus::success)
        return true;
    // Only a missing item leads on to add(). After any other failure, such as a refused update,
    // the store gives up and reports false.
    if (updated != KeychainStatus::itemNotFound)
        return false;
    return keychain_->add(quickUnlockQuery(), data, KeychainAccessibility::whenUnlockedThisDeviceOnly) ==
           KeychainStatus::success;
}

QFuture<std::optional<QString>> QuickUnlockStore::retrievePassphrase(const AuthenticationContext& context) {
    // Shared because the answer comes after this function has returned, from the main thread or
    // from a pool thread. Each path answers exactly once.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> future = promise->future();
    const auto answer = [promise](std::optional<QString> passphrase) {
        promise->addResult(std::move(passphrase));
        promise->finish();
    };
    // The continuation holds the keychain and the answer by value and not `this`, so the read on
    // the pool thread does not depend on the store still being there.
    continueOnMainThread(biometrics_->evaluate(context.reason), biometrics_.get(),
                         [keychain = keychain_, answer](QFuture<Biometrics::Outcome> checked) {
                             if (checked.result() != Biometrics::Outcome::success) {
                                 answer(std::nullopt);
                                 return;
                             }
                             // The keyring may block for a while (its own unlock prompt): never on the main
                             // thread.
                             QThreadPool::globalInstance()->start([keychain, answer] {
                                 SecureBytes data;
                                 if (keychain->copyMatching(quickUnlockQuery(), data) !=
                                     KeychainStatus::success) {
                                     answer(std::nullopt);
                                     return;
                                 }
                                 // Decoding needs a plain copy outside SecureBytes; it is wiped
                                 // before the answer wakes any continuation.
                                 QByteArray bytes = data.toByteArray();
                                 std::optional<QString> passphrase = Utf8::decode(bytes);
                                 SymmetricCrypto::wipe(bytes);
                                 answer(std::move(passphrase));
                             });
                         });
    return future;
}

bool QuickUnlockStore::hasQuickUnlockPassphrase() const {
    return probe_(quickUnlockQuery());
}

void QuickUnlockStore::deleteQuickUnlockPassphrase() {
    keychain_->remove(quickUnlockQuery());
}

bool QuickUnlockStore::isQuickUnlockWithinExpiry(std::int64_t hours, Timestamp now) const {
    // Zero or fewer hours means no limit, so the recorded time is not even read.
    if (hours <= 0)
        return true;
    const double lastTypedUnlock = defaults_->lastTypedUnlock();
    // Written as a negation so that a NaN counts as no recorded unlock, like zero and negative
    // values.
    if (!(lastTypedUnlock > 0))
        return false;
    // With 12 hours the limit is 43200 seconds: an unlock 43199 seconds ago is within it, one
    // exactly 43200 seconds ago is not.
    return double(hours) * 3600.0 > now.unixSeconds() - lastTypedUnlock;
}

bool QuickUnlockStore::isBiometryAvailable() const {
    return biometrics_->isAvailable();
}

QString QuickUnlockStore::biometryName() const {
    return biometrics_->biometryName();
}
