#pragma once

#include "Biometrics.h"
#include "UserDefaults.h"

#include "Platform/AuthenticationContext.h"
#include "Platform/Keychain.h"
#include "Platform/Timestamp.h"

#include <QFuture>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The vault's passphrase kept in the keyring for the quick unlock, handed back only after a biometric check.
//
// On Linux the biometric check gates this application only: the keyring item itself is readable by the
// user's own processes while the keyring is open, as the keyring-held device factor is.
class QuickUnlockStore {
public:
    // Whether an item exists, found without any prompt (a locked keyring's item counts).
    using ItemProbe = std::function<bool(const KeychainQuery& query)>;

    QuickUnlockStore(std::shared_ptr<Keychain> keychain, std::shared_ptr<Biometrics> biometrics,
                     std::shared_ptr<UserDefaults> defaults, ItemProbe probe);
    // The user's keyring, found through the Secret Service's search.
    static std::shared_ptr<QuickUnlockStore> system(std::shared_ptr<Biometrics> biometrics,
                                                    std::shared_ptr<UserDefaults> defaults);
    // A probe that reads the item, for keyrings that never prompt (the in-memory one of tests).
    static ItemProbe probeByReading(std::shared_ptr<Keychain> keychain);

    // The one item: service appIdentifier + ".quickunlock", account "primary".
    static KeychainQuery quickUnlockQuery();

    // Stores the passphrase, replacing an earlier one in one step: a failed store leaves the earlier item
    // as it was. True when the keyring took it.
    bool storeQuickUnlockPassphrase(const QString& passphrase);
    // Runs the biometric check with the context's reason, then reads the item off the main thread. Nothing
    // on any failure: no check possible, check failed or cancelled, no item, data that is no UTF-8 text.
    // Call it on the main thread; the future may finish on another (continue with continueOnMainThread).
    QFuture<std::optional<QString>> retrievePassphrase(const AuthenticationContext& context);
    // Never prompts.
    bool hasQuickUnlockPassphrase() const;
    // Deletes the item; its absence is no error.
    void deleteQuickUnlockPassphrase();
    // True for hours <= 0; otherwise true while less than `hours` have passed since the last unlock with a
    // typed passphrase (none recorded: false; a time after `now` counts as within).
    bool isQuickUnlockWithinExpiry(std::int64_t hours, Timestamp now) const;
    bool isBiometryAvailable() const;
    QString biometryName() const;

    Biometrics& biometrics() const { return *biometrics_; }

private:
    std::shared_ptr<Keychain> keychain_;
    std::shared_ptr<Biometrics> biometrics_;
    std::shared_ptr<UserDefaults> defaults_;
    ItemProbe probe_;
};
