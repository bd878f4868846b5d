/*
 * Checks the passphrase and changes what opens the vault: the device factor's biometric gate, the
 * recovery mode, the passphrase and the one stored for quick unlock. Slow vault work goes through
 * runOnQueue, whose second callback turns the result or the exception into the caller's answer.
 * The two changes that may issue a recovery key share runKeyChange, and enableQuickUnlock builds
 * on confirmPassphrase. A lock can come while a change runs, so the callbacks compare
 * lockGeneration_ or configurationWriter_ with what they held at the start.
 */
#include "VaultViewModel.h"

#include "OperationResult.h"

using Outcome = PassphraseCheckOutcome;

namespace {

// A recovery key issued by a key change: shown now, or, when the vault was locked while the change ran,
// after the next unlock (it exists nowhere else). A change that issued none voids any key not yet shown.
std::optional<RecoveryKeyPresentation> presentation(const std::optional<RecoveryKey>& key,
                                                    RecoveryKeyPresentation::Reason reason) {
    if (!key)
        return std::nullopt;
    return RecoveryKeyPresentation::make(*key, reason);
}

} // namespace

QFuture<PassphraseCheckOutcome> VaultViewModel::confirmPassphrase(const QString& passphrase) {
    QString root;
    // Finding the folder can throw; the error then becomes the outcome at once and nothing is
    // queued.
    try {
        root = locations_.vaultFolder();
    } catch (...) {
        return OperationResult<Outcome>::now(Outcome::fromError(std::current_exception()));
    }
    const OperationResult<Outcome> checked;
    // The check reads the header from disk, so it needs no open vault; it counts against the unlock throttle.
    // A lock of the open vault ends its device factor's prompt.
    Vault::Environment vaultEnvironment = vaultEnvironment_;
    // The stop flag is set in a local copy, so vaultEnvironment_ itself stays as it was.
    vaultEnvironment.stop = vaultStop_;
    // The job returns nothing: a passphrase counts as confirmed when verifyPassphrase does not
    // throw, and every exception is turned into an outcome by fromError.
    runOnQueue<std::function<void()>>(
        [passphrase, root, custodian = environment_.makeCustodian(), vaultEnvironment] {
            Vault::verifyPassphrase(passphrase, root, custodian, QStringLiteral("Confirm your passphrase"),
                                    vaultEnvironment);
        },
        [checked](QFuture<void> finished) {
            try {
                // The future is already finished, so this does not block; it is called because it
                // rethrows what the job threw.
                finished.waitForFinished();
            } catch (...) {
                checked.finish(Outcome::fromError(std::current_exception()));
                return;
            }
            checked.finish(Outcome::confirmed());
        });
    return checked.future();
}

QFuture<PassphraseCheckOutcome> VaultViewModel::setDeviceFactorRequiresBiometrics(bool required,
                                                                                  const QString& passphrase) {
    if (!vault_)
        return OperationResult<Outcome>::now(Outcome::failed(QStringLiteral("The vault is not open.")));
    const std::shared_ptr<KeyCustodian> custodian =
        environment_.makeGatedCustodian(required ? SecureEnclaveCustodian::BiometricGate::required
                                                 : SecureEnclaveCustodian::BiometricGate::none);
    const OperationResult<Outcome> changed;
    // The job holds the vault itself, so a lock that clears vault_ meanwhile does not take it
    // away. The configuration writer is captured now for the comparison made after the change.
    runOnQueue<std::function<void()>>(
        [vault = vault_, passphrase, custodian] { vault->changeDeviceFactor(passphrase, custodian); },
        [this, changed, required, writer = configurationWriter_](QFuture<void> finished) {
            try {
                finished.waitForFinished();
            } catch (...) {
                changed.finish(Outcome::fromError(std::current_exception()));
                return;
            }
            const auto done = [this, changed, required] {
                // Without the biometric gate the stored quick-unlock passphrase is removed too.
                // The flag is read back from the store rather than set to false, so it stays on if
                // the deletion did not work.
                if (!required) {
                    environment_.quickUnlockStore->deleteQuickUnlockPassphrase();
                    setQuickUnlockEnabled(environment_.quickUnlockStore->hasQuickUnlockPassphrase());
                }
                changed.finish(Outcome::confirmed());
            };
            // The header now holds the new enrolment; the configuration says so even when the vault was
            // locked meanwhile (into that vault's file, then). A failed write goes unreported.
            if (writer != configurationWriter_) {
                // Here configuration_ no longer belongs to the vault that was changed, so the new
                // value is put into the configuration its own writer holds. The write is only
                // queued: done does not wait for it.
                VaultConfiguration stored = writer->current();
                stored.deviceFactorRequiresBiometrics = required;
                writer->setCurrent(stored);
                environment_.workQueue->run([writer] { writer->writeCurrent(); });
                done();
                return;
            }
            // The vault is still the same one, so the live configuration is copied, changed in one
            // field and saved. The caller is answered after the save ends, whether it worked or
            // not.
            VaultConfiguration updated = configuration_;
            updated.deviceFactorRequiresBiometrics = required;
            continueOnMainThread(saveConfiguration(updated), this, [done](const QFuture<void>&) { done(); });
        });
    return changed.future();
}

// The passphrase is stored only after confirmPassphrase has accepted it, since a wrong one in the
// keyring would fail at each quick unlock. An outcome other than confirmed is handed on unchanged,
// and the store is not touched.
QFuture<PassphraseCheckOutcome> VaultViewModel::enableQuickUnlock(const QString& passphrase) {
    const OperationResult<Outcome> enabled;
    continueOnMainThread(
        confirmPassphrase(passphrase), this, [this, passphrase, enabled](QFuture<Outcome> checked) {
            const Outcome outcome = checked.result();
            if (outcome.kind != Outcome::Kind::confirmed) {
                enabled.finish(outcome);
                return;
            }
            if (!environment_.quickUnlockStore->storeQuickUnlockPassphrase(passphrase)) {
                enabled.finish(
                    Outcome::failed(QStringLiteral("Could not store the passphrase in the keyring.")));
                return;
            }
            setQuickUnlockEnabled(environment_.quickUnlockStore->hasQuickUnlockPassphrase());
            // The quick unlock's expiry counts from here.
            environment_.defaults->setLastTypedUnlock(environment_.clock().unixSeconds());
            enabled.finish(Outcome::confirmed());
        });
    return enabled.future();
}

// The flag follows what the store still holds, so a deletion that fails does not show quick unlock
// as off.
void VaultViewModel::disableQuickUnlock() {
    environment_.quickUnlockStore->deleteQuickUnlockPassphrase();
    setQuickUnlockEnabled(environment_.quickUnlockStore->hasQuickUnlockPassphrase());
}

// Runs change on the queue and takes care of the key it may return. The callback changed runs only
// after a success; it learns whether a key was issued and whether the vault has stayed unlocked
// since the start. The caller checks for an open vault beforehand, and the busy state begun here
// ends on both paths.
QFuture<bool> VaultViewModel::runKeyChange(std::function<std::optional<RecoveryKey>()> change,
                                           RecoveryKeyPresentation::Reason reason,
                                           std::function<void(bool issuedKey, bool current)> changed) {
    beginBusy();
    const OperationResult<bool> done;
    const std::uint64_t generation = lockGeneration_;
    runOnQueue<std::function<std::optional<RecoveryKey>()>>(
        std::move(change), [this, done, generation, reason,
                            changed = std::move(changed)](QFuture<std::optional<RecoveryKey>> finished) {
            // A lock moves the counter on: started at 4 and finished at 4, the change is current;
            // finished at 5, the vault was locked in between, and nothing may be shown over the
            // lock screen.
            const bool current = generation == lockGeneration_;
            std::optional<RecoveryKey> key;
            try {
                key = finished.result();
            } catch (...) {
                // After a lock the error is not presented, but the future still gives false.
                if (current)
                    present(std::current_exception());
                endBusy();
                done.finish(false);
                return;
            }
            std::optional<RecoveryKeyPresentation> issued = presentation(key, reason);
            if (current)
                setRecoveryKeyToPresent(std::move(issued));
            else
                pendingRecoveryKey_ = std::move(issued);
            // This runs before endBusy, so an operation that refuses to start while busy cannot
            // slip in before the follow-up work is done.
            changed(key.has_value(), current);
            endBusy();
            done.finish(true);
        });
    return done.future();
}

QFuture<bool> VaultViewModel::setRecoveryMode(const QString& passphrase, RecoveryMode mode) {
    if (!vault_ || busy())
        return OperationResult<bool>::now(false);
    return runKeyChange(
        [vault = vault_, passphrase, mode] { return vault->setRecoveryMode(passphrase, mode); },
        RecoveryKeyPresentation::Reason::rotated,
        [this](bool issuedKey, bool current) {
            // The notice is for a change that left the vault without a recovery key. When a key
            // was issued, showing it tells the user enough, and after a lock nothing is said.
            if (current && !issuedKey)
                setNotice(QStringLiteral("This vault now opens with your passphrase alone if this "
                                         "computer's biometrics change. Any recovery key you had "
                                         "no longer works."));
        });
}

QFuture<bool> VaultViewModel::changePassphrase(const QString& currentPassphrase,
                                               const QString& newPassphrase) {
    if (!vault_)
        return OperationResult<bool>::now(false);
    // Both flags are ignored in the last callback: the passphrase has changed on disk even if the
    // vault was locked meanwhile, so the keyring has to follow in either case.
    return runKeyChange([vault = vault_, currentPassphrase,
                         newPassphrase] { return vault->changePassphrase(currentPassphrase, newPassphrase); },
                        RecoveryKeyPresentation::Reason::passphraseChanged,
                        [this, newPassphrase](bool, bool) {
                            // A stored quick-unlock passphrase would now fail at every lock screen and count
                            // against the throttle: it takes the new one, or quick unlock is turned off.
                            if (quickUnlockEnabled_ &&
                                !environment_.quickUnlockStore->storeQuickUnlockPassphrase(newPassphrase)) {
                                // Reached when the new passphrase could not be stored. The flag is
                                // cleared outright here, not read back from the store, because a
                                // leftover entry would hold the old passphrase.
                                environment_.quickUnlockStore->deleteQuickUnlockPassphrase();
                                setQuickUnlockEnabled(false);
                            }
                        });
}

// The vault's own copy of the key is cleared on the queue, behind the jobs already waiting there.
// With no open vault only the key on show is dropped.
void VaultViewModel::dismissRecoveryKey() {
    if (vault_)
        environment_.workQueue->run([vault = vault_] { vault->clearUnsavedRecoveryKey(); });
    setRecoveryKeyToPresent(std::nullopt);
}
