/*
 * Establishes the keys first, because the header on disk and the index key that seals the library
 * must come from one key manager: an index sealed under another's key would not open. The
 * configuration is plain JSON and needs no key.
 */
#include "SyntheticVault.h"

#include "SyntheticLibrary.h"

#include "Keys/VaultKeyManager.h"
#include "Platform/AtomicFile.h"
#include "Records/VaultConfiguration.h"
#include "Records/VaultHeader.h"

#include <QDir>

void makeSyntheticVault(const QString& root, const QString& passphrase,
                        std::shared_ptr<KeyCustodian> custodian, int itemCount, int folderCount,
                        std::int64_t iterations, std::int64_t trashRetentionDays) {
    VaultKeyManager keys(std::move(custodian));
    const auto established = keys.establish(passphrase, iterations, RecoveryMode::recoveryKey,
                                            QStringLiteral("Create your vault"));
    // Creates the root too, as this folder's parent, so it has to run before the first file is
    // written.
    QDir().mkpath(root + QStringLiteral("/blobs.noindex"));
    AtomicFile::write(root + QStringLiteral("/header.json"), established.header.serialized());
    VaultConfiguration configuration;
    configuration.trashRetentionDays = trashRetentionDays;
    AtomicFile::write(root + QStringLiteral("/config.json"),
                      configuration.toJson().serialize(OrderedJson::Style::Pretty, true));
    const VaultIndex index = makeSyntheticIndex(itemCount, folderCount);
    AtomicFile::write(root + QStringLiteral("/blobs.noindex/index.vef"), index.sealed(keys.indexKey()));
}
