/*
 * Holds the model's state and publishes it: a setter stores the value and then emits its change
 * signal, and some return silently when nothing changed. The constructor prepares the vault
 * environment, looks for a quick-unlock passphrase and has the work queue probe the secure
 * hardware, whose answer comes back to the main thread. Phase and configuration together decide
 * whether the calculator decoy shows, so the setters of both compare it before and after. Busy
 * work is counted, and the last release carries out a deferred lock.
 */
#include "VaultViewModel.h"

#include "ErrorDescription.h"
#include "Platform/LargePages.h"

QString VaultViewModel::rawValue(SortOrder order) {
    switch (order) {
    case SortOrder::dateNewest:
        return QStringLiteral("dateNewest");
    case SortOrder::nameAZ:
        return QStringLiteral("nameAZ");
    case SortOrder::sizeLargest:
        return QStringLiteral("sizeLargest");
    }
    return {};
}

std::optional<VaultViewModel::SortOrder> VaultViewModel::sortOrderFromRawValue(QStringView text) {
    // Goes through allSortOrders, so an order missing from that array would never be read back
    // from its saved text. The match is exact: "nameaz" gives none.
    for (const SortOrder order : allSortOrders)
        if (text == rawValue(order))
            return order;
    return std::nullopt;
}

QString VaultViewModel::unlockReason() {
    return QStringLiteral("Unlock your vault");
}

VaultViewModel::VaultViewModel(const ModelEnvironment& environment, QObject* parent)
    : QObject(parent), environment_(environment.completed()),
      locations_(environment_.applicationFolder, environment_.temporaryFolder, environment_.runtimeFolder),
      content_(
          std::make_unique<ContentHelpers>(environment_.contentHelperPath, environment_.contentTimeLimits)) {
    vaultEnvironment_.diskImageToolPath = environment_.diskImageToolPath;
    vaultEnvironment_.clock = environment_.clock;
    // An empty folder must not overwrite the value the vault environment starts with.
    if (!environment_.temporaryFolder.isEmpty())
        vaultEnvironment_.temporaryFolder = environment_.temporaryFolder;
    LargePages::keepFreedMemory();
    thumbnailRefresh_.setSingleShot(true);
    thumbnailRefresh_.setInterval(thumbnailRefreshMilliseconds);
    // No record of the library changed, so the integrity report still holds.
    connect(&thumbnailRefresh_, &QTimer::timeout, this, [this] {
        // The vault may have been closed while the timer was running.
        if (vault_)
            refreshLibrary(false);
    });
    quickUnlockEnabled_ = environment_.quickUnlockStore->hasQuickUnlockPassphrase();
    installObservers();
    connect(&operations_, &OperationTracker::changed, this, &VaultViewModel::operationsChanged);
    runOnQueue<std::function<bool()>>([hardware = environment_.hardware] { return hardware->isAvailable(); },
                                      [this](QFuture<bool> probed) {
                                          bool available = false;
                                          try {
                                              // result() rethrows what the job threw; a stopped
                                              // queue leaves the flag at false and emits nothing.
                                              available = probed.result();
                                          } catch (const WorkQueue::Stopped&) {
                                              return;
                                          }
                                          if (available) {
                                              secureHardwareAvailable_ = true;
                                              Q_EMIT secureHardwareAvailableChanged();
                                          }
                                      });
}

VaultViewModel::~VaultViewModel() = default;

QFuture<void> VaultViewModel::finishedFuture() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

bool VaultViewModel::showsCalculatorDecoy() const {
    return phase_ == Phase::locked && configuration_.isDecoyActive();
}

void VaultViewModel::setPhase(Phase phase) {
    if (phase == phase_)
        return;
    // Taken before the phase changes: with an active decoy, going from locked to unlocked turns it
    // from true to false and emits the second signal, while loading to needsSetup is false both
    // times and does not.
    const bool decoy = showsCalculatorDecoy();
    phase_ = phase;
    Q_EMIT phaseChanged();
    if (decoy != showsCalculatorDecoy())
        Q_EMIT showsCalculatorDecoyChanged();
    if (phase_ == Phase::unlocked)
        startContentIndexing();
}

void VaultViewModel::setConfiguration(const VaultConfiguration& configuration) {
    const bool decoy = showsCalculatorDecoy();
    configuration_ = configuration;
    // The writer is told before the signal goes out, so a slot that reacts to it finds both copies
    // in step.
    if (configurationWriter_)
        configurationWriter_->setCurrent(configuration);
    Q_EMIT configurationChanged();
    if (decoy != showsCalculatorDecoy())
        Q_EMIT showsCalculatorDecoyChanged();
}

void VaultViewModel::clearLiveItems() {
    if (library_->items.isEmpty())
        return;
    // The published snapshot is const and shared with its readers, so a changed copy replaces it;
    // a reader still holding the old pointer keeps an unaltered list. The raised generation marks
    // the copy as the newer one.
    LibrarySnapshot emptied = library_->withoutLiveItems();
    emptied.generation = ++libraryGeneration_;
    library_ = std::make_shared<const LibrarySnapshot>(std::move(emptied));
    Q_EMIT itemsChanged();
    Q_EMIT libraryChanged();
}

void VaultViewModel::setContentMatches(QStringList matches) {
    contentMatches_ = std::move(matches);
    Q_EMIT contentMatchesChanged();
}

void VaultViewModel::setQuickUnlockEnabled(bool enabled) {
    if (enabled == quickUnlockEnabled_)
        return;
    quickUnlockEnabled_ = enabled;
    Q_EMIT quickUnlockEnabledChanged();
}

void VaultViewModel::setQuickUnlockExpired(bool expired) {
    if (expired == quickUnlockExpired_)
        return;
    quickUnlockExpired_ = expired;
    Q_EMIT quickUnlockExpiredChanged();
}

void VaultViewModel::setErrorMessage(const std::optional<QString>& message) {
    // No comparison here, so the same error twice in a row is announced twice.
    errorMessage_ = message;
    Q_EMIT errorMessageChanged();
}

void VaultViewModel::setNotice(const std::optional<QString>& notice) {
    notice_ = notice;
    Q_EMIT noticeChanged();
}

void VaultViewModel::setNeedsRecoveryKey(bool needed) {
    if (needed == needsRecoveryKey_)
        return;
    needsRecoveryKey_ = needed;
    Q_EMIT needsRecoveryKeyChanged();
}

void VaultViewModel::setRecoveryKeyToPresent(std::optional<RecoveryKeyPresentation> presentation) {
    recoveryKeyToPresent_ = std::move(presentation);
    Q_EMIT recoveryKeyToPresentChanged();
}

void VaultViewModel::beginBusy() {
    // Only the steps from 0 to 1 and from 1 to 0 are announced: two overlapping holders take the
    // count through 0, 1, 2, 1, 0 and emit busyChanged twice in all.
    if (busyCount_++ == 0)
        Q_EMIT busyChanged();
}

void VaultViewModel::endBusy() {
    // Testing for 0 first keeps a surplus release from taking the count below zero.
    if (busyCount_ == 0 || --busyCount_ > 0)
        return;
    Q_EMIT busyChanged();
    if (lockWhenIdle_) {
        // Cleared before lock() runs, so that a release of busy reached from inside it does not
        // lock a second time.
        lockWhenIdle_ = false;
        lock();
    }
}

void VaultViewModel::present(const VaultError& error) {
    setErrorMessage(error.errorDescription());
}

void VaultViewModel::present(const std::exception_ptr& error) {
    setErrorMessage(errorDescription(error));
}
