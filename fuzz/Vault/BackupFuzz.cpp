// Arbitrary bytes as a VBK1 backup file, checked with the passphrase the seed backups were made with: the
// check throws only storageFailure, authenticationFailed or unsupportedVaultVersion, and a backup that
// passes it restores into a new vault without an error, as the check promises.
#include "FuzzSupport.h"
#include "Keys/FileThrottleStore.h"
#include "Keys/SoftwareKeyCustodian.h"
#include "Vault/Vault.h"

#include <QDir>

#include <cstdint>

using namespace FuzzSupport;

namespace {

const QString passphrase = QStringLiteral("correct horse battery");

// The iteration count of the manifest when the file starts like a backup. The product accepts counts up to
// ten million, which take seconds each; such inputs say nothing new and would only slow the run down.
std::int64_t declaredIterations(const QByteArray& file) {
    const qsizetype at = file.indexOf("\"kdfIterations\":");
    if (at < 0 || at > 256)
        return 0;
    return file.mid(at + 16, 12).split(',').first().split('}').first().trimmed().toLongLong();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Vault::throttleStoreFactory().set(
        [](const QString& root) { return std::make_shared<FileThrottleStore>(root + u"/security.json"_qs); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = bytes(data, size);
    if (declaredIterations(input) > 64)
        return 0;
    const QString path = scratchFile(QStringLiteral("backup.vbk"));
    writeFile(path, input);
    const bool passed = refusedWith({VaultError::Case::storageFailure, VaultError::Case::authenticationFailed,
                                     VaultError::Case::unsupportedVaultVersion},
                                    [&] { Vault::checkBackup(path, passphrase); });
    if (!passed)
        return 0;

    const QString root = scratchFile(QStringLiteral("restored"));
    QDir(root).removeRecursively();
    Vault::Environment environment;
    environment.temporaryFolder = scratchFile(QStringLiteral("tmp"));
    QDir().mkpath(environment.temporaryFolder);
    environment.clock = [] { return Timestamp::fromReferenceSeconds(760000000); };
    std::unique_ptr<Vault> vault;
    require(refusedWith({},
                        [&] {
                            vault = Vault::restoreBackup(path, root, passphrase,
                                                         std::make_shared<SoftwareKeyCustodian>(), 2,
                                                         RecoveryMode::passphrase, environment);
                        }),
            "a backup that passed the check did not restore");
    require(vault->isUnlocked(), "a restored vault is not unlocked");
    vault->lock();
    vault.reset();
    QDir(root).removeRecursively();
    return 0;
}
