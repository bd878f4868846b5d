#include "VaultViewModel.h"

#include "OperationResult.h"

// Every save publishes at once and then writes, on the work queue, the configuration current when the write
// runs, into the vault open at the call, even when a lock has cleared it since: the vault's own lock is
// queued behind the write. So the file always ends up holding the last configuration published for that
// vault.

QFuture<void> VaultViewModel::writeConfiguration() {
    if (!configurationWriter_)
        return finishedFuture();
    return environment_.workQueue->run([writer = configurationWriter_] { writer->writeCurrent(); });
}

QFuture<void> VaultViewModel::saveConfiguration(const VaultConfiguration& configuration) {
    if (!vault_)
        return finishedFuture();
    setConfiguration(configuration);
    const OperationResult<void> written;
    continueOnMainThread(writeConfiguration(), this, [written](const QFuture<void>&) { written.finish(); });
    return written.future();
}

void VaultViewModel::persistConfiguration(const VaultConfiguration& configuration) {
    if (!vault_)
        return;
    setConfiguration(configuration);
    continueOnMainThread(writeConfiguration(), this, [this](QFuture<void> finished) {
        try {
            finished.waitForFinished();
        } catch (...) {
            present(std::current_exception());
        }
    });
}

QFuture<bool> VaultViewModel::saveSettings(const VaultConfiguration& configuration) {
    // Read while the vault is locked, by the quick unlock.
    environment_.defaults->setQuickUnlockExpiryHours(configuration.quickUnlockExpiryHours);
    if (!vault_)
        return OperationResult<bool>::now(false);
    const VaultConfiguration previous = configuration_;
    const VaultConfiguration sanitized = configuration.sanitized(BuildChannel::developerID);
    setConfiguration(sanitized);
    const std::uint64_t save = ++settingsSaves_;
    const std::shared_ptr<ConfigurationWriter> writer = configurationWriter_;
    const OperationResult<bool> stored;
    continueOnMainThread(writeConfiguration(), this,
                         [this, stored, previous, sanitized, save, writer](QFuture<void> finished) {
                             try {
                                 finished.waitForFinished();
                             } catch (...) {
                                 present(std::current_exception());
                                 // The vault kept what it had stored; so does the model, unless a later
                                 // save has been made since.
                                 if (save == settingsSaves_ && writer == configurationWriter_ &&
                                     configuration_ == sanitized)
                                     setConfiguration(previous);
                                 stored.finish(false);
                                 return;
                             }
                             if (writer == configurationWriter_)
                                 scheduleAutoLock();
                             stored.finish(true);
                         });
    return stored.future();
}
