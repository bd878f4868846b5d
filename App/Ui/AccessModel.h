#pragma once

#include "BrowseLayout.h"
#include "Keys/RecoveryKey.h"
#include "OperationProgress.h"
#include "Records/VaultConfiguration.h"
#include "RecoveryKeyPresentation.h"
#include "VaultViewModel.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <optional>

// What the window, the root view and the access screens read of the application model and ask of it. The
// screens hold one of these, never a vault: the model does the vault work off the main thread and answers
// through futures whose continuations run on the main thread. `changed()` fires after any of the published
// values below changed; screens then recompute everything they show from them.
class AccessModel : public QObject {
    Q_OBJECT
public:
    enum class Phase { loading, needsSetup, locked, unlocked };

    using QObject::QObject;

    virtual Phase phase() const = 0;
    virtual bool busy() const = 0;
    // The vault must be opened with its recovery key as well as the passphrase.
    virtual bool needsRecoveryKey() const = 0;
    virtual void setNeedsRecoveryKey(bool needed) = 0;
    // A quick-unlock passphrase is stored behind biometrics.
    virtual bool quickUnlockEnabled() const = 0;
    // The quick-unlock window has passed since the last typed unlock.
    virtual bool quickUnlockExpired() const = 0;
    // Locked, with the calculator disguise on and a code set in the configuration held.
    virtual bool showsCalculatorDecoy() const = 0;
    // The disguise code of the configuration held now; read at every "=", never copied.
    virtual std::optional<QString> decoyUnlockCode() const = 0;
    virtual std::optional<RecoveryKeyPresentation> recoveryKeyToPresent() const = 0;
    virtual std::optional<QString> notice() const = 0;
    virtual void clearNotice() = 0;
    virtual std::optional<QString> errorMessage() const = 0;
    virtual void clearErrorMessage() = 0;
    virtual BrowseLayout layout() const = 0;
    virtual void setLayout(BrowseLayout layout) = 0;
    virtual VaultViewModel::SortOrder sortOrder() const = 0;
    virtual void setSortOrder(VaultViewModel::SortOrder order) = 0;

    // The open vault's device factor sits in secure hardware; with no vault open, whether this computer has
    // such hardware at all.
    virtual bool isHardwareBacked() const = 0;
    // Biometrics can be asked for now, without a prompt.
    virtual bool isBiometryAvailable() const = 0;
    // "Fingerprint", or "Biometrics" where the kind is unknown.
    virtual QString biometryName() const = 0;

    // Finds the vault when the window first shows.
    virtual void start() = 0;
    virtual void lock() = 0;
    virtual QFuture<void> createVault(const QString& passphrase, StorageModel storageModel) = 0;
    // A typed unlock: the passphrase, with the recovery key when one was given.
    virtual QFuture<void> unlock(const QString& passphrase,
                                 const std::optional<RecoveryKey>& recoveryKey) = 0;
    // True when the vault ended up unlocked.
    virtual QFuture<bool> quickUnlock() = 0;
    virtual QFuture<void> destroyVault() = 0;
    // True when the backup file was written, the vault restored, or the vault replaced and opened.
    virtual QFuture<bool> exportBackup(const QString& path, const QString& passphrase) = 0;
    virtual QFuture<bool> restoreBackup(const QString& path, const QString& passphrase) = 0;
    virtual QFuture<bool> replaceWithBackup(const QString& path, const QString& passphrase) = 0;
    // The running operation of `kind` with its figures (operationsChanged, at most every 100 ms), and the
    // request to stop it.
    virtual std::optional<OperationProgress> operation(OperationProgress::Kind kind) const = 0;
    virtual void cancelOperation(OperationProgress::Kind kind) = 0;
    // The recovery key was saved: forget it in the open vault and close its sheet.
    virtual void dismissRecoveryKey() = 0;
    virtual void presentImportPanel() = 0;

Q_SIGNALS:
    void changed();
    void operationsChanged();
};
