#pragma once

#include "VaultTestSupport.h"

// Opens a vault's blobs as an outside reader would: a key manager of its own, unlocked with the vault's
// header and the fixture's passphrase, so tests check the stored keys without the vault's help.
class BlobKeys {
public:
    BlobKeys(const VaultFixture& fixture, const Vault& vault)
        : vault_(vault), keyManager_(fixture.custodian, fixture.environment.clock) {
        keyManager_.unlock(vault.header(), fixture.passphrase, std::nullopt, u"Unlock your vault"_qs,
                           std::nullopt);
    }

    SymmetricKey indexKey() const { return keyManager_.indexKey(); }
    SymmetricKey key(const QString& blobName, const QByteArray& salt) const {
        return keyManager_.fileKey(blobName, salt);
    }
    // The item's contents as its record's id and salt open them.
    QByteArray contents(const VaultItem& item) const {
        return vault_.fileStore().readBlob(item.id, key(item.id, item.fileSalt));
    }
    QByteArray contents(const VaultItemVersion& version) const {
        return vault_.fileStore().readBlob(version.id, key(version.id, version.fileSalt));
    }

private:
    const Vault& vault_;
    VaultKeyManager keyManager_;
};
