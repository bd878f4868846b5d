#include "VaultViewModel.h"

// Each write carries its own complete copy, taken when the change was published, and the queue keeps call
// order: a later save holds every change published before it. The write goes to the vault open at the call,
// even when a lock has cleared it since: the vault's own lock is queued behind the write.

QFuture<void> VaultViewModel::saveConfiguration(const VaultConfiguration& configuration) {
    if (!vault_)
        return finishedFuture();
    setConfiguration(configuration);
    auto written = std::make_shared<QPromise<void>>();
    written->start();
    runOnQueue<std::function<void()>>(
        [vault = vault_, configuration] { vault->updateConfiguration(configuration); },
        [written](const QFuture<void>&) { written->finish(); });
    return written->future();
}

void VaultViewModel::persistConfiguration(const VaultConfiguration& configuration) {
    if (!vault_)
        return;
    setConfiguration(configuration);
    runOnQueue<std::function<void()>>(
        [vault = vault_, configuration] { vault->updateConfiguration(configuration); },
        [this](QFuture<void> finished) {
            try {
                finished.waitForFinished();
            } catch (...) {
                present(std::current_exception());
            }
        });
}
