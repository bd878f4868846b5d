/*
 * Forwards the AccessModel interface to one VaultViewModel and keeps no copy of its values. Calls
 * go straight down to the model, and its signals come back up: those for published values are
 * folded into the single changed signal, while operationsChanged stays separate. A listener to
 * changed is not told which value moved, so it has to read the getters again. Construction also
 * gives the model its import panel.
 */
#include "ViewModelAccess.h"

#include "FileDialogImportPanel.h"
#include "ModalSession.h"
#include "VaultViewModel.h"

#include <QFuture>

ViewModelAccess::ViewModelAccess(VaultViewModel& model, QObject* parent)
    : AccessModel(parent), model_(model) {
    // The braces deduce one element type for the whole list, so a signal can join it only if its
    // parameters match those of the others.
    for (const auto signal :
         {&VaultViewModel::phaseChanged, &VaultViewModel::busyChanged,
          &VaultViewModel::needsRecoveryKeyChanged, &VaultViewModel::quickUnlockEnabledChanged,
          &VaultViewModel::quickUnlockExpiredChanged, &VaultViewModel::showsCalculatorDecoyChanged,
          &VaultViewModel::recoveryKeyToPresentChanged, &VaultViewModel::noticeChanged,
          &VaultViewModel::errorMessageChanged, &VaultViewModel::layoutChanged,
          &VaultViewModel::sortOrderChanged, &VaultViewModel::configurationChanged,
          &VaultViewModel::secureHardwareAvailableChanged})
        connect(&model_, signal, this, &AccessModel::changed);
    connect(&model_, &VaultViewModel::operationsChanged, this, &AccessModel::operationsChanged);
    model_.setImportPanel(std::make_shared<FileDialogImportPanel>());
    // The focus moving to a dialog of ours that runs in another process is not the user leaving.
    connect(&ModalSession::notifier(), &ModalSession::Notifier::outOfProcessDialog, this,
            [events = model_.environment().events](bool open) {
                // The notifier has to report both ends of a dialog: true takes the hold, and
                // without the later false nothing here would release it.
                if (open)
                    events->holdFocusLoss();
                else
                    events->releaseFocusLoss();
            });
}

AccessModel::Phase ViewModelAccess::phase() const {
    // The phases are mapped by name, not cast, so the two enums need not share an order. With no
    // default label, a compiler that checks switches can point out a phase added to the model;
    // until it is mapped here, it would read as loading.
    switch (model_.phase()) {
    case VaultViewModel::Phase::loading:
        return Phase::loading;
    case VaultViewModel::Phase::needsSetup:
        return Phase::needsSetup;
    case VaultViewModel::Phase::locked:
        return Phase::locked;
    case VaultViewModel::Phase::unlocked:
        return Phase::unlocked;
    }
    return Phase::loading;
}

bool ViewModelAccess::busy() const {
    return model_.busy();
}

bool ViewModelAccess::needsRecoveryKey() const {
    return model_.needsRecoveryKey();
}

void ViewModelAccess::setNeedsRecoveryKey(bool needed) {
    model_.setNeedsRecoveryKey(needed);
}

bool ViewModelAccess::quickUnlockEnabled() const {
    return model_.quickUnlockEnabled();
}

bool ViewModelAccess::quickUnlockExpired() const {
    return model_.quickUnlockExpired();
}

bool ViewModelAccess::showsCalculatorDecoy() const {
    return model_.showsCalculatorDecoy();
}

std::optional<QString> ViewModelAccess::decoyUnlockCode() const {
    // Read from the configuration at each call, so configurationChanged in the constructor's list
    // is what announces a new code.
    return model_.configuration().decoyUnlockCode;
}

std::optional<RecoveryKeyPresentation> ViewModelAccess::recoveryKeyToPresent() const {
    return model_.recoveryKeyToPresent();
}

std::optional<QString> ViewModelAccess::notice() const {
    return model_.notice();
}

void ViewModelAccess::clearNotice() {
    model_.setNotice(std::nullopt);
}

std::optional<QString> ViewModelAccess::errorMessage() const {
    return model_.errorMessage();
}

void ViewModelAccess::clearErrorMessage() {
    model_.setErrorMessage(std::nullopt);
}

BrowseLayout ViewModelAccess::layout() const {
    return model_.layout();
}

void ViewModelAccess::setLayout(BrowseLayout layout) {
    model_.setLayout(layout);
}

VaultViewModel::SortOrder ViewModelAccess::sortOrder() const {
    return model_.sortOrder();
}

void ViewModelAccess::setSortOrder(VaultViewModel::SortOrder order) {
    model_.setSortOrder(order);
}

bool ViewModelAccess::isHardwareBacked() const {
    // The screens that ask show while no vault is open, when the question is whether this computer has the
    // hardware at all.
    return model_.secureHardwareAvailable();
}

bool ViewModelAccess::isBiometryAvailable() const {
    return model_.quickUnlockStore().isBiometryAvailable();
}

QString ViewModelAccess::biometryName() const {
    return model_.biometryName();
}

void ViewModelAccess::start() {
    model_.start();
}

void ViewModelAccess::lock() {
    model_.lock();
}

QFuture<void> ViewModelAccess::createVault(const QString& passphrase, StorageModel storageModel) {
    return model_.createVault(passphrase, storageModel);
}

QFuture<void> ViewModelAccess::unlock(const QString& passphrase,
                                      const std::optional<RecoveryKey>& recoveryKey) {
    // The third argument is fixed here, so a screen cannot choose it through this interface. The
    // future carries no value: the outcome shows in the model's state, such as phase().
    return model_.unlock(passphrase, recoveryKey, true);
}

QFuture<bool> ViewModelAccess::quickUnlock() {
    return model_.quickUnlock();
}

QFuture<void> ViewModelAccess::destroyVault() {
    return model_.destroyVault();
}

// Progress is looked up by kind and cancelOperation() takes the same kind, so a screen keeps no
// handle to the running work.
std::optional<OperationProgress> ViewModelAccess::operation(OperationProgress::Kind kind) const {
    return model_.operation(kind);
}

void ViewModelAccess::cancelOperation(OperationProgress::Kind kind) {
    model_.cancelOperation(kind);
}

// Path and passphrase reach the model as given, with no check here, and the bool arrives with the
// future, not when the call returns.
QFuture<bool> ViewModelAccess::exportBackup(const QString& path, const QString& passphrase) {
    return model_.exportBackup(path, passphrase);
}

QFuture<bool> ViewModelAccess::restoreBackup(const QString& path, const QString& passphrase) {
    return model_.restoreBackup(path, passphrase);
}

QFuture<bool> ViewModelAccess::replaceWithBackup(const QString& path, const QString& passphrase) {
    return model_.replaceWithBackup(path, passphrase);
}

void ViewModelAccess::dismissRecoveryKey() {
    model_.dismissRecoveryKey();
}

void ViewModelAccess::presentImportPanel() {
    model_.presentImportPanel();
}
