/*
 * A vault is created, unlocked, adopted by the model and erased here, with the slow part of each
 * on the work queue and the model's state changed in the completion handlers. Creating and
 * unlocking both produce an OpenedVault, which adoptOpenedVault installs, publishes as a library
 * and only then shows as unlocked. A lock may arrive at any point on that path: opening_,
 * lockWhenOpened_, lockGeneration_ and the stop flags carry it to the next step that can act on
 * it. Each operation that begins with beginLifecycleOperation must reach endBusy once, whether it
 * succeeds, fails or is locked midway.
 */
#include "VaultViewModel.h"

#include "ErrorDescription.h"
#include "ImportStaging.h"
#include "OperationResult.h"

namespace {

// The comparison with this limit is strict: a backup 30 days old to the second brings no reminder,
// one of 31 days (2,678,400 seconds) does.
constexpr double kBackupAgeLimitSeconds = 2592000; // 30 days

using Operation = OperationResult<void>;

} // namespace

// Runs on the work queue, at the end of the opening job. What the main thread will need is read
// out before the possible lock below, so the completion handler need not ask the vault for it.
VaultViewModel::OpenedVault VaultViewModel::OpenedVault::of(std::shared_ptr<Vault> vault,
                                                            const std::atomic<bool>& closing) {
    OpenedVault opened;
    opened.configuration = vault->configuration();
    opened.unsavedRecoveryKey = vault->unsavedRecoveryKey();
    opened.usedRecoverySlot = vault->usedRecoverySlot();
    opened.reenrolledDeviceFactor = vault->reenrolledDeviceFactor();
    // shutDownForTermination raises this flag before it waits for the queue. An opening that
    // finishes after that has no model left to adopt it, so it locks its vault itself.
    if (closing.load())
        vault->lock();
    opened.vault = std::move(vault);
    return opened;
}

void VaultViewModel::openingFailed(const std::exception_ptr& error, const QString& root, bool keepPhase) {
    opening_ = lockWhenOpened_ = false;
    // An opening ended by a lock or a cancellation was asked to stop, so neither is shown as an
    // error.
    if (!stoppedByLock(error) && !cancelled(error))
        present(error);
    // The folder may have gone while the vault was locked. Staying on the lock screen would then
    // offer nothing to unlock.
    if (!keepPhase && phase_ == Phase::locked && !Vault::exists(root))
        setPhase(Phase::needsSetup);
    endBusy();
}

QString VaultViewModel::biometryName() const {
    const QString name = environment_.quickUnlockStore->biometryName();
    return name.isEmpty() ? QStringLiteral("Biometrics") : name;
}

// A returned value means that busy has begun and the caller owes an endBusy. Nothing is owed on
// nullopt: either another operation was already running, or the root could not be found, in which
// case vaultRoot has presented the error and busy is released here.
std::optional<VaultViewModel::LifecycleStart> VaultViewModel::beginLifecycleOperation() {
    if (busy())
        return std::nullopt;
    beginBusy();
    const std::optional<QString> root = vaultRoot();
    if (!root) {
        endBusy();
        return std::nullopt;
    }
    return LifecycleStart{*root, environment_.makeCustodian()};
}

QFuture<void> VaultViewModel::createVault(const QString& passphrase, StorageModel storageModel) {
    const std::optional<LifecycleStart> start = beginLifecycleOperation();
    if (!start)
        return finishedFuture();
    const Operation operation;
    VaultConfiguration configuration = configuration_;
    configuration.storageModel = storageModel;
    // A new vault has never been backed up, whatever the vault before it had.
    configuration.lastBackupAt.reset();
    configuration = configuration.sanitized(BuildChannel::developerID);
    // Calibrated on the queue: timing the key derivation takes a while, and the window stays live meanwhile.
    const std::function<std::int64_t()> iterations = environment_.creationIterations;
    const Vault::Environment vaultEnvironment = openingEnvironment();
    const std::shared_ptr<std::atomic<bool>> closing = closing_;
    // Set before the job is queued, so that a lock requested from now on is remembered in
    // lockWhenOpened_ and raises the stop flag that openingEnvironment has just made.
    opening_ = true;
    runOnQueue<std::function<OpenedVault()>>(
        [root = start->root, passphrase, custodian = start->custodian, configuration, iterations,
         vaultEnvironment, closing] {
            std::shared_ptr<Vault> vault =
                Vault::create(root, passphrase, custodian, configuration, iterations(),
                              RecoveryMode::recoveryKey, vaultEnvironment);
            return OpenedVault::of(vault, *closing);
        },
        [this, operation, root = start->root](QFuture<OpenedVault> finished) {
            OpenedVault vault;
            try {
                vault = finished.result();
            } catch (...) {
                openingFailed(std::current_exception(), root);
                operation.finish();
                return;
            }
            environment_.defaults->setLastTypedUnlock(environment_.clock().unixSeconds());
            // The key is shown only if the vault really ends up unlocked. If a lock gets in first,
            // adoptOpenedVault keeps the key in pendingRecoveryKey_ and this callback does not
            // run.
            adoptOpenedVault(
                vault, Adoption::opened,
                [this, key = vault.unsavedRecoveryKey] {
                    if (key)
                        setRecoveryKeyToPresent(
                            RecoveryKeyPresentation::make(*key, RecoveryKeyPresentation::Reason::created));
                },
                [this, operation] {
                    endBusy();
                    operation.finish();
                });
        });
    return operation.future();
}

// A context marks an unlock that does not count as typing the passphrase. The typed argument
// decides only which failures are shown; it plays no part in the opening itself.
QFuture<void> VaultViewModel::unlock(const QString& passphrase, const std::optional<RecoveryKey>& recoveryKey,
                                     bool typed, const std::optional<AuthenticationContext>& context) {
    const std::optional<LifecycleStart> start = beginLifecycleOperation();
    if (!start)
        return finishedFuture();
    const Operation operation;
    const Vault::Environment vaultEnvironment = openingEnvironment();
    const std::shared_ptr<std::atomic<bool>> closing = closing_;
    opening_ = true;
    runOnQueue<std::function<OpenedVault()>>(
        [root = start->root, passphrase, recoveryKey, context, custodian = start->custodian, vaultEnvironment,
         closing] {
            std::shared_ptr<Vault> vault = Vault::open(root, custodian, vaultEnvironment);
            // Trash expiry is left to the caller so that it does not delay the opening:
            // expireTrash queues it once the library has been published.
            vault->unlock(passphrase, recoveryKey, unlockReason(), context, Vault::TrashExpiry::byCaller);
            return OpenedVault::of(vault, *closing);
        },
        [this, operation, typed, context](QFuture<OpenedVault> finished) {
            OpenedVault vault;
            try {
                vault = finished.result();
            } catch (const VaultError& error) {
                // Cleared on each failure path. Left set, lockWhenOpened_ would lock the next
                // vault to be opened, and opening_ would make later locks wait for an opening that
                // is over.
                opening_ = lockWhenOpened_ = false;
                // The need for a recovery key is recorded even when the error stays quiet, as the
                // flag is then the only sign of it.
                if (error.kind() == VaultError::Case::recoveryKeyRequired)
                    setNeedsRecoveryKey(true);
                // A lock that ended the device factor's prompt is the whole story.
                const bool quiet = stoppedByLock(std::current_exception()) ||
                                   (!typed && (error.kind() == VaultError::Case::recoveryKeyRequired ||
                                               error.kind() == VaultError::Case::deviceFactorUnavailable));
                if (!quiet)
                    present(error);
                endBusy();
                operation.finish();
                return;
            } catch (...) {
                opening_ = lockWhenOpened_ = false;
                present(std::current_exception());
                endBusy();
                operation.finish();
                return;
            }
            setNeedsRecoveryKey(false);
            // Only an unlock without a context renews the time of the last typed unlock. Were it
            // renewed by the others too, quick unlock could keep extending its own expiry.
            if (!context) {
                environment_.defaults->setLastTypedUnlock(environment_.clock().unixSeconds());
                setQuickUnlockExpired(false);
            }
            adoptOpenedVault(
                vault, Adoption::opened,
                [this, usedRecoverySlot = vault.usedRecoverySlot, reenrolled = vault.reenrolledDeviceFactor] {
                    remindAboutBackupIfNeeded();
                    // Whether the device was enrolled again matters only when the recovery slot
                    // was used. This notice is set after the backup reminder, so it is the later
                    // of the two when both apply.
                    if (usedRecoverySlot) {
                        const QString biometry = biometryName();
                        setNotice(
                            reenrolled
                                ? QStringLiteral("Opened with your recovery key. This computer has been "
                                                 "enrolled again, so %1 will work as before from now on.")
                                      .arg(biometry)
                                : QStringLiteral("Opened with your recovery key, but this computer could "
                                                 "not be enrolled again \u2014 you will need the key next "
                                                 "time too. Try unlocking once more, and check that %1 "
                                                 "is set up on this computer.")
                                      .arg(biometry));
                    }
                },
                [this, operation] {
                    endBusy();
                    operation.finish();
                });
        });
    return operation.future();
}

// Of the two callbacks, adopted runs only when the vault has become unlocked, while ended runs on
// the locked paths as well and is where create and unlock release busy.
void VaultViewModel::adoptOpenedVault(const OpenedVault& vault, Adoption adoption,
                                      std::function<void()> adopted, std::function<void()> ended) {
    const VaultConfiguration configuration = vault.configuration.sanitized(BuildChannel::developerID);
    setConfiguration(configuration);
    if (adoption == Adoption::opened)
        environment_.defaults->setQuickUnlockExpiryHours(configuration.quickUnlockExpiryHours);
    if (lockWhenOpened_) {
        // This clears opening_ before lock() is called; otherwise lock() would set lockWhenOpened_
        // again and the flag would carry over to the next opening.
        honourLockAfterOpening(vault);
        // The vault is installed although it is about to be locked, because lock() closes whatever
        // vault_ holds and has nothing to close without it.
        openVault(vault.vault, configuration);
        lock();
        ended();
        return;
    }
    openVault(vault.vault, configuration);
    // Each lock, erase or shutdown raises this counter. If it is 4 here and a lock makes it 5
    // during the refresh, the continuation sees the mismatch and does not unlock the screen over a
    // closed vault.
    const std::uint64_t generation = lockGeneration_;
    if (adoption == Adoption::opened) {
        // Sort order and layout come after openVault, since their change handlers act on vault_
        // and save through its configuration. They come before the refresh so that the first
        // snapshot published already has the saved order.
        applySavedSortOrder();
        setLayout(BrowseLayout::isList(configuration.browseLayout) ? BrowseLayout::list : BrowseLayout::grid);
    } else {
        // A failed write-back is of no consequence: the sanitised values are what the model uses.
        writeConfiguration();
    }
    // The library is published before the phase changes, so that it never shows empty for a moment.
    continueOnMainThread(refresh(), this,
                         [this, vault = vault.vault, key = vault.unsavedRecoveryKey, generation, adoption,
                          adopted = std::move(adopted), ended](const QFuture<void>&) {
                             if (lockWhenOpened_ || generation != lockGeneration_) {
                                 // The key has not reached recoveryKeyToPresent_ yet, so lock()
                                 // cannot save it and it has to be set aside here.
                                 if (key)
                                     pendingRecoveryKey_ = RecoveryKeyPresentation::make(
                                         *key, RecoveryKeyPresentation::Reason::created);
                                 opening_ = lockWhenOpened_ = false;
                                 // Unless a lock() has taken it already.
                                 if (vault_ == vault)
                                     lock();
                                 ended();
                                 return;
                             }
                             opening_ = false;
                             // Queued ahead of the content indexing that the phase starts.
                             if (adoption == Adoption::opened)
                                 expireTrash();
                             setPhase(Phase::unlocked);
                             // Must follow the phase change, because scheduleAutoLock starts the
                             // timer only while the phase is unlocked.
                             scheduleAutoLock();
                             // A key left over from an opening or a sheet that a lock cut short
                             // gets its turn now.
                             if (pendingRecoveryKey_) {
                                 setRecoveryKeyToPresent(std::move(pendingRecoveryKey_));
                                 pendingRecoveryKey_.reset();
                             }
                             adopted();
                             ended();
                             importOwedStagedFiles();
                         });
}

void VaultViewModel::expireTrash() {
    // The library is read again only if something did expire. A failure is ignored, since the next
    // unlock tries again.
    runVaultWork([vault = vault_] { return vault->expireTrash(); },
                 [this](bool expired) {
                     if (expired)
                         (void)refresh();
                 },
                 [](const std::exception_ptr&) {});
}

void VaultViewModel::honourLockAfterOpening(const OpenedVault& vault) {
    // A new vault's recovery key is kept for the next unlock: once this lock has run, it exists nowhere
    // else, and the lock screen is no place to show it.
    if (vault.unsavedRecoveryKey)
        pendingRecoveryKey_ = RecoveryKeyPresentation::make(*vault.unsavedRecoveryKey,
                                                            RecoveryKeyPresentation::Reason::created);
    opening_ = lockWhenOpened_ = false;
}

QFuture<void> VaultViewModel::eraseVault() {
    // Nothing may run against the vault once it is gone: indexing and search stop first, and results still
    // on their way are dropped.
    cancelIndexing();
    if (contentSearchTask_)
        contentSearchTask_->cancel();
    const Operation operation;
    std::function<void()> erase;
    if (vault_) {
        // A continuation still waiting from an earlier adoption then finds its generation out of
        // date and cannot set the phase to unlocked.
        ++lockGeneration_;
        // The job keeps the vault alive by itself, so a lock that empties vault_ in the meantime
        // does not take it away from the erase.
        erase = [vault = vault_] { eraseClosingBatches(*vault); };
        // After the vault is taken: ending the drain releases busy, which may carry out a deferred lock.
        abandonImportDrain(true);
        operations_.clear();
    } else {
        // The vault was locked while the erase was being confirmed: the folder goes all the same, through the
        // destroy path, before set-up is shown.
        const std::optional<QString> root = vaultRoot();
        if (!root) {
            operation.finish();
            return operation.future();
        }
        erase = [root = *root, custodian = environment_.makeCustodian(),
                 vaultEnvironment = vaultEnvironment_] { Vault::destroy(root, custodian, vaultEnvironment); };
    }
    runOnQueue<std::function<void()>>(
        std::move(erase), [this, operation, wasOpen = vault_ != nullptr](QFuture<void> finished) {
            try {
                finished.waitForFinished();
            } catch (...) {
                // A vault that was open is locked by now, and may be partly gone: the library cannot stay on
                // screen over it.
                const QString reason = errorDescription(std::current_exception());
                if (wasOpen) {
                    // The message is set after lock(), so that it describes the state the user is
                    // left in.
                    lock();
                    setErrorMessage(
                        reason + QStringLiteral(" The vault was locked because erasing it did not finish."));
                } else {
                    setErrorMessage(reason);
                }
                operation.finish();
                return;
            }
            finishErase();
            operation.finish();
        });
    return operation.future();
}

// Reached only after the erase succeeded, with or without an open vault; closeVault returns null
// in the second case. Its result is dropped and not sent to lockOnQueue as in lock(), because the
// erase job has already dealt with the vault. The phase changes last, once nothing of the old
// vault is left to show.
void VaultViewModel::finishErase() {
    forgetQuickUnlock();
    // What was staged for the vault goes with it.
    ImportStaging::discardAll();
    closeVault();
    clearLiveItems();
    setIntegrityReport(std::nullopt);
    environment_.autoLockTimer->stop();
    clearPreviewFolder();
    setPhase(Phase::needsSetup);
}

// The passphrase, the time it was last typed and the setting go together, so that the next vault
// does not start with quick unlock state that belonged to this one.
void VaultViewModel::forgetQuickUnlock() {
    environment_.quickUnlockStore->deleteQuickUnlockPassphrase();
    environment_.defaults->removeLastTypedUnlock();
    setQuickUnlockEnabled(false);
}

Vault::Environment VaultViewModel::openingEnvironment() {
    // Each opening gets a new flag: one cancelled for an earlier opening would stop this one at
    // once. It is set on a copy, so vaultEnvironment_ keeps no opening's flag.
    openingStop_ = std::make_shared<CancellationFlag>(environment_.workCheckpoint);
    Vault::Environment environment = vaultEnvironment_;
    environment.stop = openingStop_;
    return environment;
}

bool VaultViewModel::cancelled(const std::exception_ptr& error) {
    try {
        // Rethrowing is the way to learn the type behind an exception_ptr. The pointer must not be
        // null.
        std::rethrow_exception(error);
    } catch (const WorkCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Both conditions are needed: a vaultLocked error without a raised flag did not come from our own
// lock and is still reported. The answer holds for the latest opening only, as the next one
// replaces openingStop_.
bool VaultViewModel::stoppedByLock(const std::exception_ptr& error) const {
    if (!openingStop_ || !openingStop_->isCancelled())
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const VaultError& stopped) {
        return stopped.kind() == VaultError::Case::vaultLocked;
    } catch (...) {
        return false;
    }
}

void VaultViewModel::stopOpening() {
    // After a failed opening its flag is still in place, so opening_ is what tells whether there
    // is anything to stop.
    if (opening_ && openingStop_)
        openingStop_->cancel();
}

void VaultViewModel::openVault(std::shared_ptr<Vault> vault, const VaultConfiguration& configuration) {
    configurationWriter_ = std::make_shared<ConfigurationWriter>(vault, configuration);
    // A new slot for each vault: jobs queued for the previous one hold the old slot, and cannot
    // leave their snapshot where this vault's refresh would build on it.
    builtLibrary_ = std::make_shared<std::shared_ptr<const LibrarySnapshot>>();
    vault_ = std::move(vault);
    // The opening's flag becomes the flag of the open vault, which closeVault raises. With
    // openingStop_ empty, a lock asked for during the first refresh cancels nothing here; it waits
    // in lockWhenOpened_ for the continuation in adoptOpenedVault.
    vaultStop_ = std::exchange(openingStop_, nullptr);
    content_->resume();
}

// Detaches the vault from the model without locking it: lock() and shutDownForTermination pass the
// result to lockOnQueue for that. Queued jobs hold references of their own, so the vault may
// outlive this call. Calling it with no vault open is harmless and returns null.
std::shared_ptr<Vault> VaultViewModel::closeVault() {
    // No parser of the vault's files keeps the lock, the erase or the quit waiting.
    content_->stop();
    configurationWriter_.reset();
    builtLibrary_.reset();
    // Whatever the vault is still doing on the queue ends at its next file or chunk.
    if (vaultStop_)
        vaultStop_->cancel();
    vaultStop_.reset();
    return std::exchange(vault_, nullptr);
}

void VaultViewModel::remindAboutBackupIfNeeded() {
    // An empty library returns before the reminder is marked as shown, so the check is made again
    // at a later unlock, when there may be files to lose.
    if (backupReminderShown_ || items().isEmpty())
        return;
    std::optional<QString> text;
    const std::optional<Timestamp>& lastBackup = configuration_.lastBackupAt;
    if (!lastBackup)
        text = QStringLiteral("This vault has never been backed up. A fingerprint change is survivable with "
                              "your recovery key, but a lost or wiped computer is not \u2014 the files exist "
                              "nowhere else. Settings \u25B8 Export Encrypted Backup.");
    else if (environment_.clock().secondsSince(*lastBackup) > kBackupAgeLimitSeconds)
        text = QStringLiteral(
            "The last backup of this vault is over a month old. Settings \u25B8 Export Encrypted Backup.");
    // Marked even when no reminder was due: a backup that passes the limit later does not bring
    // one up while this flag stays set.
    backupReminderShown_ = true;
    if (text)
        setNotice(text);
}
