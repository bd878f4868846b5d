#include "VaultViewModel.h"

#include "ImportStaging.h"
#include "OperationResult.h"

#include "Storage/WorkStop.h"

namespace {

// How long a biometric approval given for the quick unlock may stand in for the next one, in seconds.
constexpr double kBiometricReuseSeconds = 300;

} // namespace

QFuture<bool> VaultViewModel::quickUnlock() {
    if (!quickUnlockEnabled_ || busy())
        return OperationResult<bool>::now(false);
    const std::int64_t hours = environment_.defaults->quickUnlockExpiryHours();
    if (!environment_.quickUnlockStore->isQuickUnlockWithinExpiry(hours, environment_.clock())) {
        setQuickUnlockExpired(true);
        return OperationResult<bool>::now(false);
    }
    const AuthenticationContext context{unlockReason(), QString(), kBiometricReuseSeconds, nullptr};
    const OperationResult<bool> unlocked;
    // No busy flag while the reader waits for a finger: another operation may start meanwhile, and then the
    // unlock below refuses by itself.
    continueOnMainThread(environment_.quickUnlockStore->retrievePassphrase(context), this,
                         [this, context, unlocked](QFuture<std::optional<QString>> retrieved) {
                             const std::optional<QString> passphrase = retrieved.result();
                             if (!passphrase) {
                                 unlocked.finish(false);
                                 return;
                             }
                             continueOnMainThread(unlock(*passphrase, std::nullopt, false, context), this,
                                                  [this, unlocked](const QFuture<void>&) {
                                                      unlocked.finish(phase_ == Phase::unlocked);
                                                  });
                         });
    return unlocked.future();
}

QFuture<bool> VaultViewModel::restoreBackup(const QString& backupPath, const QString& passphrase) {
    return openFromBackup(backupPath, passphrase, false);
}

QFuture<bool> VaultViewModel::replaceWithBackup(const QString& backupPath, const QString& passphrase) {
    return openFromBackup(backupPath, passphrase, true);
}

QFuture<bool> VaultViewModel::openFromBackup(const QString& backupPath, const QString& passphrase,
                                             bool replacing) {
    const std::optional<LifecycleStart> start = beginLifecycleOperation();
    if (!start)
        return OperationResult<bool>::now(false);
    const OperationResult<bool> opened;
    const std::int64_t iterations = environment_.restoreIterations;
    const Vault::Environment vaultEnvironment = openingEnvironment();
    const std::shared_ptr<std::atomic<bool>> closing = closing_;
    // Set on the queue once the vault that a replace replaces is gone.
    const auto destroyed = std::make_shared<std::atomic<bool>>(false);
    opening_ = true;
    const OperationTracker::Handle operation = operations_.begin(
        OperationProgress::Kind::restore,
        replacing ? QStringLiteral("Replacing the vault") : QStringLiteral("Restoring the backup"));
    runOnQueue<std::function<OpenedVault()>>(
        [backupPath, passphrase, replacing, root = start->root, custodian = start->custodian, iterations,
         vaultEnvironment, closing, destroyed, progress = operation.progress] {
            if (replacing) {
                // The whole backup is read and checked before the vault it replaces is touched.
                Vault::checkBackup(backupPath, passphrase, vaultEnvironment, progress.get());
                // A lock during the check leaves the vault it would replace as it is, and so does a cancel;
                // from here on the replace takes none, since the old vault goes next.
                WorkStop::check(vaultEnvironment.stop.get(), CancellationFlag::Checkpoint::file);
                if (!progress->closeCancel())
                    throw WorkCancelled();
                Vault::destroy(root, custodian, vaultEnvironment);
                destroyed->store(true);
            }
            std::shared_ptr<Vault> vault =
                Vault::restoreBackup(backupPath, root, passphrase, custodian, iterations,
                                     RecoveryMode::recoveryKey, vaultEnvironment, progress.get());
            return OpenedVault::of(vault, *closing);
        },
        [this, opened, replacing, destroyed, operation, root = start->root](QFuture<OpenedVault> finished) {
            operations_.end(operation);
            OpenedVault vault;
            try {
                vault = finished.result();
            } catch (...) {
                // A replace that failed after its destroy leaves no vault; the lock screen stays all the
                // same, and the next unlock says that the vault is not found. The passphrase of the vault
                // that is gone has no business in the keyring any more.
                if (destroyed->load())
                    forgetQuickUnlock();
                openingFailed(std::current_exception(), root, replacing);
                opened.finish(false);
                return;
            }
            // Whatever a report said, it said of the vault that was there before.
            setIntegrityReport(std::nullopt);
            if (replacing) {
                forgetQuickUnlock();
                setNeedsRecoveryKey(false);
            }
            adoptOpenedVault(
                vault, Adoption::restored,
                [this, key = vault.unsavedRecoveryKey] {
                    setRecoveryKeyToPresent(key ? std::optional(RecoveryKeyPresentation::make(
                                                      *key, RecoveryKeyPresentation::Reason::created))
                                                : std::nullopt);
                },
                [this, opened] {
                    endBusy();
                    opened.finish(true);
                });
        });
    return opened.future();
}

QFuture<void> VaultViewModel::destroyVault() {
    const std::optional<LifecycleStart> start = beginLifecycleOperation();
    if (!start)
        return finishedFuture();
    const OperationResult<void> destroyed;
    runOnQueue<std::function<void()>>(
        [root = start->root, custodian = start->custodian, vaultEnvironment = vaultEnvironment_] {
            Vault::destroy(root, custodian, vaultEnvironment);
        },
        [this, destroyed](QFuture<void> finished) {
            try {
                finished.waitForFinished();
            } catch (...) {
                present(std::current_exception());
                endBusy();
                destroyed.finish();
                return;
            }
            forgetQuickUnlock();
            ImportStaging::discardAll();
            ++lockGeneration_;
            closeVault();
            clearLiveItems();
            setNeedsRecoveryKey(false);
            setIntegrityReport(std::nullopt);
            clearPreviewFolder();
            setPhase(Phase::needsSetup);
            setNotice(QStringLiteral("The vault and everything in it has been destroyed."));
            endBusy();
            destroyed.finish();
        });
    return destroyed.future();
}
