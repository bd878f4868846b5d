/*
 * Lets screens run with no vault behind them: getters return public fields a test sets, and
 * overrides note the call in a list or counter. The ones that return futures share two private
 * helpers, which decide between answering now and holding the promise. A typical test sets
 * holdResults, triggers the screen, looks at its busy state, then calls finishHeld() and checks
 * what the screen did with the answer.
 */
#pragma once

#include "AccessModel.h"

#include <QPromise>

#include <functional>
#include <memory>
#include <vector>

// An application model the screens can be driven against: its published values are plain fields (call
// notify() after changing them), and it records every operation asked of it. Operations answer at once with
// `nextResult`, or, while `holdResults` is set, wait until the test calls finishHeld().
class FakeAccessModel : public AccessModel {
public:
    Phase phaseValue = Phase::locked;
    bool busyValue = false;
    bool needsRecoveryKeyValue = false;
    bool quickUnlockEnabledValue = false;
    bool quickUnlockExpiredValue = false;
    bool showsCalculatorDecoyValue = false;
    std::optional<QString> decoyCode;
    std::optional<RecoveryKeyPresentation> presentation;
    std::optional<QString> noticeValue;
    std::optional<QString> errorValue;
    BrowseLayout layoutValue = BrowseLayout::grid;
    VaultViewModel::SortOrder sortOrderValue = VaultViewModel::SortOrder::dateNewest;
    bool hardwareBacked = false;
    bool biometryAvailable = false;
    // Returned as it is even while biometryAvailable is false.
    QString biometry = QStringLiteral("Biometrics");

    // Consulted when an operation is asked for. Clearing it later does not release what is already
    // held, and finishHeld() leaves it set, so later operations are held too.
    bool holdResults = false;
    // Reaches the bool operations alone. The void ones, such as unlock and createVault, carry no
    // result, so a test plays their failure by setting errorValue or leaving the phase as it is in
    // onOperation.
    bool nextResult = true;
    // Runs inside each operation before it answers, to play the model's part (set the phase, an error...).
    std::function<void(const QString& operation)> onOperation;

    // recoveryKey keeps "none given" apart from a key, so a test can tell which way of unlocking
    // the screen used.
    struct UnlockCall {
        QString passphrase;
        std::optional<RecoveryKey> recoveryKey;
    };
    QList<UnlockCall> unlockCalls;
    QList<QPair<QString, StorageModel>> createCalls;
    QList<QPair<QString, QString>> exportCalls;
    QList<QPair<QString, QString>> restoreCalls;
    QList<QPair<QString, QString>> replaceCalls;
    int quickUnlockCalls = 0;
    int destroyCalls = 0;
    int dismissCalls = 0;
    int lockCalls = 0;
    int startCalls = 0;
    int importPanelCalls = 0;
    // Gains an entry on each setLayout() call, even when the layout stays the same, so a test can
    // catch a redundant call.
    QList<BrowseLayout> layoutCalls;
    QList<VaultViewModel::SortOrder> sortOrderCalls;

    void notify() { Q_EMIT changed(); }
    // Writing here directly emits nothing. Use setOperation(), which also emits
    // operationsChanged(), a separate signal from the one notify() sends.
    QList<OperationProgress> operationsValue;
    // Cancelling is just noted: the record stays in operationsValue until the test ends it with
    // setOperation(kind, std::nullopt).
    QList<OperationProgress::Kind> cancelCalls;
    // Completes every held operation with `nextResult`.
    void finishHeld();
    // Void and bool operations together: one unlock and one exportBackup held make 2. Already 0
    // when finishHeld() completes the first of them.
    int heldCount() const { return static_cast<int>(heldVoid_.size() + heldBool_.size()); }

    Phase phase() const override { return phaseValue; }
    bool busy() const override { return busyValue; }
    bool needsRecoveryKey() const override { return needsRecoveryKeyValue; }
    void setNeedsRecoveryKey(bool needed) override;
    bool quickUnlockEnabled() const override { return quickUnlockEnabledValue; }
    bool quickUnlockExpired() const override { return quickUnlockExpiredValue; }
    bool showsCalculatorDecoy() const override { return showsCalculatorDecoyValue; }
    std::optional<QString> decoyUnlockCode() const override { return decoyCode; }
    std::optional<RecoveryKeyPresentation> recoveryKeyToPresent() const override { return presentation; }
    std::optional<QString> notice() const override { return noticeValue; }
    void clearNotice() override;
    std::optional<QString> errorMessage() const override { return errorValue; }
    void clearErrorMessage() override;
    BrowseLayout layout() const override { return layoutValue; }
    void setLayout(BrowseLayout layout) override;
    VaultViewModel::SortOrder sortOrder() const override { return sortOrderValue; }
    void setSortOrder(VaultViewModel::SortOrder order) override;
    bool isHardwareBacked() const override { return hardwareBacked; }
    bool isBiometryAvailable() const override { return biometryAvailable; }
    QString biometryName() const override { return biometry; }

    void start() override;
    void lock() override;
    QFuture<void> createVault(const QString& passphrase, StorageModel storageModel) override;
    QFuture<void> unlock(const QString& passphrase, const std::optional<RecoveryKey>& recoveryKey) override;
    QFuture<bool> quickUnlock() override;
    QFuture<void> destroyVault() override;
    QFuture<bool> exportBackup(const QString& path, const QString& passphrase) override;
    std::optional<OperationProgress> operation(OperationProgress::Kind kind) const override;
    void cancelOperation(OperationProgress::Kind kind) override { cancelCalls.append(kind); }
    // Publishes a record (none: ends the operation of `kind`).
    void setOperation(OperationProgress::Kind kind, const std::optional<OperationProgress>& record);
    QFuture<bool> restoreBackup(const QString& path, const QString& passphrase) override;
    QFuture<bool> replaceWithBackup(const QString& path, const QString& passphrase) override;
    void dismissRecoveryKey() override;
    void presentImportPanel() override { ++importPanelCalls; }

private:
    // Each is called last in its override, after the call has been recorded, with the override's
    // own name as the text onOperation receives.
    QFuture<void> answerVoid(const QString& operation);
    QFuture<bool> answerBool(const QString& operation);

    // Promises of unanswered operations. Destroying the fake while some are held cancels their
    // futures instead of finishing them normally.
    std::vector<std::shared_ptr<QPromise<void>>> heldVoid_;
    std::vector<std::shared_ptr<QPromise<bool>>> heldBool_;
};
