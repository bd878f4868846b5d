/*
 * Fixes where everything of a crash test lies below one folder and supplies what a Vault needs to
 * work there. The path functions only build names; prepare creates the folders and installs the
 * throttle store, so it has to run before a vault is used in the process.
 */
#include "CrashSetup.h"

#include "Keys/FileThrottleStore.h"
#include "Keys/SoftwareKeyCustodian.h"
#include "Platform/FileOps.h"
#include "VaultError.h"

#include <QDir>

namespace CrashSetup {

QString vaultRoot(const QString& dir) {
    return dir + QStringLiteral("/vault");
}
QString journalPath(const QString& dir) {
    return dir + QStringLiteral("/journal.txt");
}
QString keystorePath(const QString& dir) {
    return dir + QStringLiteral("/keystore.json");
}
QString backupsFolder(const QString& dir) {
    return dir + QStringLiteral("/backups");
}
QString restoresFolder(const QString& dir) {
    return dir + QStringLiteral("/restores");
}
QString sourcesFolder(const QString& dir) {
    return dir + QStringLiteral("/sources");
}
QString checkFolder(const QString& dir) {
    return dir + QStringLiteral("/check");
}
static QString temporaryFolder(const QString& dir) {
    return dir + QStringLiteral("/tmp");
}

void prepare(const QString& dir) {
    // The test folder comes first, as the others lie inside it. Mode 0700 keeps them to the
    // current user.
    for (const QString& folder : {dir, backupsFolder(dir), restoresFolder(dir), sourcesFolder(dir),
                                  checkFolder(dir), temporaryFolder(dir)}) {
        const FileOps::Status status = FileOps::makeFolders(folder, 0700);
        if (!status.ok())
            throw VaultError::storageFailure(QStringLiteral("Could not create ") + folder +
                                             QStringLiteral(": ") + status.description());
    }
    // The factory is set for the whole process and receives the root of the vault, so each root
    // gets its own security.json.
    Vault::throttleStoreFactory().set([](const QString& root) -> std::shared_ptr<ThrottleStore> {
        return std::make_shared<FileThrottleStore>(QDir(root).filePath(QStringLiteral("security.json")));
    });
}

std::shared_ptr<KeyCustodian> custodian(const QString& dir) {
    return std::make_shared<SoftwareKeyCustodian>(keystorePath(dir));
}

// Only names the temporary folder; prepare is what creates it.
Vault::Environment environment(const QString& dir) {
    Vault::Environment environment;
    environment.temporaryFolder = temporaryFolder(dir);
    return environment;
}

} // namespace CrashSetup
