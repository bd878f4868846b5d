/*
 * Answers each asynchronous call of the application model from memory: the override records its
 * arguments or bumps a counter, then answerVoid or answerBool runs the test's hook and hands back
 * a future. That future is finished at once or its promise is parked until finishHeld(). Setters
 * write the public field first and emit the change signal last, so a screen that rereads the model
 * in its slot sees the new value.
 */
#include "FakeAccessModel.h"

// Both lists are emptied before anything finishes, so an operation started by a continuation lands
// in a fresh list, not the one being walked, and waits for the next finishHeld(). Void operations
// finish before bool ones, whatever order they were asked in.
void FakeAccessModel::finishHeld() {
    auto voids = std::exchange(heldVoid_, {});
    auto bools = std::exchange(heldBool_, {});
    for (auto& promise : voids)
        promise->finish();
    for (auto& promise : bools) {
        // Read at release, not at the call: setting nextResult to false while an operation is held
        // makes it answer false.
        promise->addResult(nextResult);
        promise->finish();
    }
}

void FakeAccessModel::setNeedsRecoveryKey(bool needed) {
    needsRecoveryKeyValue = needed;
    notify();
}

void FakeAccessModel::clearNotice() {
    noticeValue.reset();
    notify();
}

void FakeAccessModel::clearErrorMessage() {
    errorValue.reset();
    notify();
}

void FakeAccessModel::setLayout(BrowseLayout layout) {
    layoutCalls.append(layout);
    layoutValue = layout;
    notify();
}

void FakeAccessModel::setSortOrder(VaultViewModel::SortOrder order) {
    sortOrderCalls.append(order);
    sortOrderValue = order;
    notify();
}

void FakeAccessModel::start() {
    ++startCalls;
}

// Takes effect within the call: neither onOperation nor holdResults applies to locking.
void FakeAccessModel::lock() {
    ++lockCalls;
    phaseValue = Phase::locked;
    notify();
}

QFuture<void> FakeAccessModel::answerVoid(const QString& operation) {
    // The hook runs before holdResults and nextResult are read, so it can still change how this
    // very operation answers. The call is already in its list or counter by then.
    if (onOperation)
        onOperation(operation);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // QPromise cancels its future when destroyed unfinished, so a held promise has to be kept
    // alive here.
    if (holdResults)
        heldVoid_.push_back(promise);
    else
        promise->finish();
    return future;
}

QFuture<bool> FakeAccessModel::answerBool(const QString& operation) {
    if (onOperation)
        onOperation(operation);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    if (holdResults) {
        heldBool_.push_back(promise);
    } else {
        promise->addResult(nextResult);
        promise->finish();
    }
    return future;
}

QFuture<void> FakeAccessModel::createVault(const QString& passphrase, StorageModel storageModel) {
    createCalls.append({passphrase, storageModel});
    return answerVoid(QStringLiteral("createVault"));
}

QFuture<void> FakeAccessModel::unlock(const QString& passphrase,
                                      const std::optional<RecoveryKey>& recoveryKey) {
    unlockCalls.append({passphrase, recoveryKey});
    return answerVoid(QStringLiteral("unlock"));
}

QFuture<bool> FakeAccessModel::quickUnlock() {
    ++quickUnlockCalls;
    return answerBool(QStringLiteral("quickUnlock"));
}

QFuture<void> FakeAccessModel::destroyVault() {
    ++destroyCalls;
    return answerVoid(QStringLiteral("destroyVault"));
}

QFuture<bool> FakeAccessModel::exportBackup(const QString& path, const QString& passphrase) {
    exportCalls.append({path, passphrase});
    return answerBool(QStringLiteral("exportBackup"));
}

QFuture<bool> FakeAccessModel::restoreBackup(const QString& path, const QString& passphrase) {
    restoreCalls.append({path, passphrase});
    return answerBool(QStringLiteral("restoreBackup"));
}

QFuture<bool> FakeAccessModel::replaceWithBackup(const QString& path, const QString& passphrase) {
    replaceCalls.append({path, passphrase});
    return answerBool(QStringLiteral("replaceWithBackup"));
}

void FakeAccessModel::dismissRecoveryKey() {
    ++dismissCalls;
    presentation.reset();
    notify();
}

std::optional<OperationProgress> FakeAccessModel::operation(OperationProgress::Kind kind) const {
    for (const OperationProgress& record : operationsValue)
        if (record.kind == kind)
            return record;
    return std::nullopt;
}

void FakeAccessModel::setOperation(OperationProgress::Kind kind,
                                   const std::optional<OperationProgress>& record) {
    // Removing first keeps one record per kind. Removal goes by the argument while operation()
    // looks at the record's own kind, so the two must match.
    operationsValue.removeIf([kind](const OperationProgress& running) { return running.kind == kind; });
    if (record)
        operationsValue.append(*record);
    Q_EMIT operationsChanged();
}
