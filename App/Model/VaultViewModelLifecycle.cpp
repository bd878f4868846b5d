#include "VaultViewModel.h"

#include "ImportStaging.h"

#include <QDir>
#include <QFileInfo>

void VaultViewModel::installObservers() {
    PlatformEvents* events = environment_.events.get();
    // Each of these locks on a later turn of the main loop, as the desktop's notification hands over.
    connect(
        events, &PlatformEvents::focusLost, this, [this] { lockIfUnlocked(configuration_.lockOnFocusLoss); },
        Qt::QueuedConnection);
    connect(
        events, &PlatformEvents::hidden, this, [this] { lockIfUnlocked(configuration_.lockOnBackground); },
        Qt::QueuedConnection);
    connect(events, &PlatformEvents::sleeping, this, &VaultViewModel::onSleeping, Qt::QueuedConnection);
    connect(
        events, &PlatformEvents::screenLocked, this, [this] { lockIfUnlocked(true); }, Qt::QueuedConnection);
    // The process ends right after this signal: the vault is locked inside the call.
    connect(events, &PlatformEvents::terminating, this, &VaultViewModel::shutDownForTermination,
            Qt::DirectConnection);
    connect(environment_.autoLockTimer.get(), &AutoLockTimer::fired, this,
            &VaultViewModel::onAutoLockTimerFired, Qt::QueuedConnection);
}

void VaultViewModel::lockIfUnlocked(bool condition) {
    if (!condition)
        return;
    if (phase_ == Phase::unlocked) {
        lock();
    } else if (opening_) {
        lockWhenOpened_ = true;
        stopOpening();
    }
}

void VaultViewModel::onSleeping() {
    // The computer may sleep once the vault's lock has run; without an open vault, once an opening on its way
    // has ended (and locked what it opened).
    QFuture<void> locked;
    if (phase_ == Phase::unlocked) {
        locked = lock();
    } else {
        lockIfUnlocked(true);
        locked = environment_.workQueue->run([] {});
    }
    const std::shared_ptr<PlatformEvents> events = environment_.events;
    continueOnMainThread(locked, events.get(), [events](const QFuture<void>&) { events->allowSleep(); });
}

std::optional<QString> VaultViewModel::vaultRoot() {
    try {
        return locations_.vaultFolder();
    } catch (const std::exception&) {
        present(std::current_exception());
        return std::nullopt;
    }
}

void VaultViewModel::start() {
    if (phase_ != Phase::loading)
        return;
    clearPreviewFolder();
    // No import runs yet: a staged file that is no longer owed to the vault must not stay in the clear,
    // and one that is waits for the next unlock.
    ImportStaging::removeSettled();
    try {
        if (Vault::detachStaleDiskImage(locations_.vaultFolder(), vaultEnvironment_))
            setNotice(QStringLiteral("An encrypted volume left mounted by a previous session was closed."));
    } catch (const std::exception&) {
        // Reported by the second attempt below.
    }
    const std::optional<QString> root = vaultRoot();
    if (!root) {
        setPhase(Phase::needsSetup);
        return;
    }
    setPhase(Vault::exists(*root) ? Phase::locked : Phase::needsSetup);
}

QFuture<void> VaultViewModel::lock() {
    lockWhenIdle_ = false;
    if (opening_)
        lockWhenOpened_ = true;
    stopOpening();
    ++lockGeneration_;
    cancelIndexing();
    if (contentSearchTask_)
        contentSearchTask_->cancel();
    setContentMatches({});
    // The sheet that shows a new recovery key closes; the key, which exists nowhere else yet, is shown again
    // after the next unlock.
    if (recoveryKeyToPresent_) {
        pendingRecoveryKey_ = recoveryKeyToPresent_;
        setRecoveryKeyToPresent(std::nullopt);
    }
    auto keysWiped = std::make_shared<QPromise<void>>();
    keysWiped->start();
    lockOnQueue(closeVault(), keysWiped);
    abandonImportDrain(false);
    operations_.clear();
    clearLiveItems();
    setIntegrityReport(std::nullopt);
    thumbnailCache_.removeAll();
    thumbnailFailures_.clear();
    environment_.autoLockTimer->stop();
    clearPreviewFolder();
    setPhase(Phase::locked);
    return keysWiped->future();
}

QFuture<void> VaultViewModel::lockOnQueue(std::shared_ptr<Vault> vault,
                                          std::shared_ptr<QPromise<void>> keysWiped) {
    const auto wiped = [keysWiped] {
        if (keysWiped)
            keysWiped->finish();
    };
    if (!vault) {
        wiped();
        return finishedFuture();
    }
    // Ahead of everything still waiting: the work under way stops at its next checkpoint (closeVault raised
    // its flag), and what was queued behind it then finds the vault locked. A job that never runs (the queue
    // has stopped) drops the promise, which finishes it too.
    return environment_.workQueue->runNext([vault, wiped] { vault->closeBatchesAndLock(wiped); });
}

void VaultViewModel::shutDownForTermination() {
    if (terminated_)
        return;
    terminated_ = true;
    closing_->store(true);
    stopOpening();
    ++lockGeneration_;
    cancelIndexing();
    if (contentSearchTask_)
        contentSearchTask_->cancel();
    setContentMatches({});
    std::shared_ptr<Vault> vault = closeVault();
    clearLiveItems();
    thumbnailCache_.removeAll();
    thumbnailFailures_.clear();
    environment_.autoLockTimer->stop();
    setPhase(Phase::locked);
    // The vault's lock pre-empts as a lock does: it saves what a batch held back and closes the vault as soon
    // as the work under way has stopped. What was queued behind it then finds the vault locked (an opening
    // still queued locks what it opened by itself); only once all of that has ended may the process end.
    abandonImportDrain(false);
    operations_.clear();
    lockOnQueue(vault).waitForFinished();
    environment_.workQueue->stop();
    // Emptied last: a job that was still queued (a thumbnail, a preview) may have made a copy meanwhile.
    clearPreviewFolder();
}

void VaultViewModel::scheduleAutoLock() {
    environment_.autoLockTimer->stop();
    if (phase_ == Phase::unlocked && configuration_.autoLockSeconds > 0)
        environment_.autoLockTimer->start(configuration_.autoLockSeconds);
}

void VaultViewModel::onAutoLockTimerFired() {
    if (phase_ != Phase::unlocked)
        return;
    if (busy())
        lockWhenIdle_ = true;
    else
        lock();
}

void VaultViewModel::applySavedSortOrder() {
    if (!configuration_.listSortOrder)
        return;
    const std::optional<SortOrder> saved = sortOrderFromRawValue(*configuration_.listSortOrder);
    if (saved && *saved != sortOrder_)
        setSortOrder(*saved);
}

void VaultViewModel::clearPreviewFolder() {
    for (const QString& folder : locations_.previewFolders())
        if (!QFileInfo(folder).isSymLink())
            QDir(folder).removeRecursively();
}

void VaultViewModel::cancelIndexing() {
    indexingCancelled_->cancel();
    if (indexingTask_)
        indexingTask_->cancel();
    indexingTask_.reset();
}
