#pragma once

#include "Keys/KeyCustodian.h"
#include "Vault/Vault.h"

#include <QString>

#include <cstdint>
#include <memory>

// The crash test's folder: the vault, its software keystore, the journal, backups and restored vaults, all
// under one directory that a failed run leaves as it was for a reproduction.
namespace CrashSetup {

constexpr std::int64_t iterations = 64; // key derivation stays out of the way of the kills

QString vaultRoot(const QString& dir);
QString journalPath(const QString& dir);
QString keystorePath(const QString& dir);
QString backupsFolder(const QString& dir);
QString restoresFolder(const QString& dir);
QString sourcesFolder(const QString& dir);
QString checkFolder(const QString& dir);

// Makes the folders; points the unlock throttle of every vault at its own file, never at a keyring.
void prepare(const QString& dir);
std::shared_ptr<KeyCustodian> custodian(const QString& dir);
Vault::Environment environment(const QString& dir);

} // namespace CrashSetup
