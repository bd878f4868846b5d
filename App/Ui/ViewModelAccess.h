/*
 * Joins screens written against AccessModel to a VaultViewModel that lives elsewhere. Getters read
 * the model at the moment of the call, setters and commands pass through to it, and longer
 * operations hand back futures. Screens listen to the signals inherited from AccessModel and then
 * read the getters again.
 */
#pragma once

#include "AccessModel.h"

class VaultViewModel;

// The screens' view of the application's VaultViewModel: its published values, and the operations it has.
// The model's import panel is the files-and-folders dialog.
class ViewModelAccess : public AccessModel {
    Q_OBJECT
public:
    explicit ViewModelAccess(VaultViewModel& model, QObject* parent = nullptr);

    // Hands out the mutable model even from a const object, since constness does not reach through
    // a reference. It serves code that needs more than the AccessModel interface offers.
    VaultViewModel& model() const { return model_; }

    Phase phase() const override;
    bool busy() const override;
    bool needsRecoveryKey() const override;
    void setNeedsRecoveryKey(bool needed) override;
    bool quickUnlockEnabled() const override;
    bool quickUnlockExpired() const override;
    bool showsCalculatorDecoy() const override;
    std::optional<QString> decoyUnlockCode() const override;
    std::optional<RecoveryKeyPresentation> recoveryKeyToPresent() const override;
    std::optional<QString> notice() const override;
    void clearNotice() override;
    std::optional<QString> errorMessage() const override;
    void clearErrorMessage() override;
    BrowseLayout layout() const override;
    void setLayout(BrowseLayout layout) override;
    VaultViewModel::SortOrder sortOrder() const override;
    void setSortOrder(VaultViewModel::SortOrder order) override;
    bool isHardwareBacked() const override;
    bool isBiometryAvailable() const override;
    QString biometryName() const override;

    void start() override;
    void lock() override;
    QFuture<void> createVault(const QString& passphrase, StorageModel storageModel) override;
    QFuture<void> unlock(const QString& passphrase, const std::optional<RecoveryKey>& recoveryKey) override;
    QFuture<bool> quickUnlock() override;
    QFuture<void> destroyVault() override;
    QFuture<bool> exportBackup(const QString& path, const QString& passphrase) override;
    std::optional<OperationProgress> operation(OperationProgress::Kind kind) const override;
    void cancelOperation(OperationProgress::Kind kind) override;
    QFuture<bool> restoreBackup(const QString& path, const QString& passphrase) override;
    QFuture<bool> replaceWithBackup(const QString& path, const QString& passphrase) override;
    void dismissRecoveryKey() override;
    void presentImportPanel() override;

private:
    // Not owned, and it cannot be pointed at another model later. The model has to outlive this
    // object: main() declares the model first, so it is destroyed after this one.
    VaultViewModel& model_;
};
