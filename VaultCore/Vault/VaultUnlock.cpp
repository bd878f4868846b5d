#include "Vault/Vault.h"

#include "Platform/FileOps.h"
#include "Platform/StaleTemporaries.h"
#include "Records/IndexCodec.h"
#include "VaultError.h"

namespace {

// A temporary file this much older than its last write belongs to no write still under way.
constexpr std::chrono::seconds staleTemporaryAge{3600};

// Failures that say nothing about the passphrase: they are not counted against it. vaultLocked is a lock
// that stopped the device factor's prompt.
bool isUncounted(const VaultError& error) {
    switch (error.kind()) {
    case VaultError::Case::vaultLocked:
    case VaultError::Case::recoveryKeyRequired:
    case VaultError::Case::deviceFactorCancelled:
    case VaultError::Case::deviceFactorUnavailable:
        return true;
    default:
        return false;
    }
}

} // namespace

void Vault::unlock(const QString& passphrase, const std::optional<RecoveryKey>& recoveryKey,
                   const QString& reason, const std::optional<AuthenticationContext>& context,
                   TrashExpiry trashExpiry) {
    const CallGuard guard(*this);
    // Before anything is read or counted: a vault open elsewhere is left as it is.
    FolderLock taken = folderLock_.isHeld() ? FolderLock() : lockFolder(rootPath_);
    throttle_.check();
    // A recovery key opens only a slot that was made with one. Used on a vault without such a slot
    // (passphrase-only recovery, or none at all), it would turn a good passphrase into a counted failure.
    const bool takesRecoveryKey = hasRecoverySlot() && recoveryMode() == RecoveryMode::recoveryKey;
    // While the key is derived, other threads ready the memory that opening a large index writes. An index
    // inside the encrypted volume cannot be seen before the volume is attached.
    std::optional<IndexCodec::OpenPreparation> preparation;
    if (configuration_.storageModel == StorageModel::perFile) {
        if (const auto indexSize = FileOps::regularFileSize(containerFile(QStringLiteral("index.vef"))))
            preparation.emplace(static_cast<std::size_t>(*indexSize), environment_.stop);
    }
    try {
        keyManager_->unlock(header_, passphrase, takesRecoveryKey ? recoveryKey : std::nullopt, reason,
                            context);
    } catch (const VaultError& error) {
        if (!isUncounted(error))
            throttle_.recordFailure();
        throw;
    } catch (...) {
        throttle_.recordFailure();
        throw;
    }
    try {
        prepareStorage(false);
    } catch (...) {
        keyManager_->lock();
        throw;
    }
    if (taken.isHeld())
        folderLock_ = std::move(taken);
    throttle_.reset();
    keySlotUpkeep(passphrase);
    // Its share of this thread's heap goes back before the records are built on it.
    preparation.reset();
    const bool hadIndex = FileOps::exists(containerFile(QStringLiteral("index.vef")));
    index_ = loadIndex();
    contentHashes_.reset();
    try {
        finishPendingReplacement();
    } catch (...) {
        // Its file stays, and the next unlock tries again.
    }
    // What an interrupted write left behind: the replacement above no longer needs any of it.
    for (const QString& folder : {rootPath_, fileStore_.containerPath()})
        StaleTemporaries::remove(folder, staleTemporaryAge);
    if (!hadIndex)
        persistIndexChange();
    if (trashExpiry == TrashExpiry::atUnlock)
        expireTrash();
}

bool Vault::expireTrash() {
    const CallGuard guard(*this);
    // Only when something has expired: a purge that removes nothing would still rewrite the whole index, and
    // with it replace the previous generation by a copy of the current one.
    const Timestamp at = now();
    if (!hasExpiredTrash(configuration_.trashRetentionDays, at))
        return false;
    try {
        purgeExpiredTrash(configuration_.trashRetentionDays, at);
    } catch (...) {
        // Expired trash waits for the next time.
    }
    return true;
}

void Vault::verifyPassphrase(const QString& passphrase, const QString& root,
                             std::shared_ptr<KeyCustodian> custodian, const QString& reason,
                             const Environment& environment) {
    const VaultHeader header = readHeaderFile(root);
    UnlockThrottle throttle(throttleStoreFor(root), environment.clock);
    throttle.check();
    VaultKeyManager keyManager(std::move(custodian), environment.clock, environment.stop);
    try {
        keyManager.unlock(header, passphrase, std::nullopt, reason, std::nullopt);
    } catch (const VaultError& error) {
        if (!isUncounted(error))
            throttle.recordFailure();
        throw;
    } catch (...) {
        throttle.recordFailure();
        throw;
    }
    keyManager.lock();
    throttle.reset();
}

void Vault::keySlotUpkeep(const QString& passphrase) {
    if (!header_.hasRecoverySlot()) {
        try {
            const VaultKeyManager::Establishment made =
                keyManager_->reissueRecoverySlot(header_, passphrase, RecoveryMode::passphrase);
            writeHeaderFile(made.header);
            header_ = made.header;
        } catch (...) {
            // Tried again at the next unlock.
        }
    }
    if (!keyManager_->usedRecoverySlot())
        return;
    const QByteArray oldEnrollment = header_.custodianEnrollment;
    VaultHeader renewed;
    try {
        renewed = keyManager_->reenroll(header_, passphrase, *keyManager_->custodian(),
                                        QStringLiteral("Re-enrol this device"));
    } catch (...) {
        return;
    }
    try {
        writeHeaderFile(renewed);
    } catch (...) {
        // The stored header still names the old enrolment, so it must stay usable; the new one is dropped.
        keyManager_->discardEnrollment(renewed.custodianEnrollment);
        return;
    }
    header_ = renewed;
    keyManager_->discardEnrollment(oldEnrollment);
    reenrolledDeviceFactor_ = true;
}
