#pragma once

#include "SettingsForm.h"

#include "Keys/RecoveryKey.h"

class ActionButton;
class QLabel;
class VaultViewModel;

// "Recovery": which recovery mode the open vault is in, and the way to a new recovery key or to
// passphrase-only recovery, each after the current passphrase.
class RecoverySection : public SettingsSection {
    Q_OBJECT
public:
    RecoverySection(VaultViewModel& model, QWidget* sheetParent, QWidget* parent);

    // The mode shown: the open vault's, as last read (a recovery key until read, and with no vault).
    RecoveryMode shownMode() const { return mode_; }
    void openSetup(RecoveryMode mode);

private:
    void readMode();
    void refresh();

    VaultViewModel& model_;
    QWidget* sheetParent_;
    RecoveryMode mode_ = RecoveryMode::recoveryKey;
    QLabel* symbol_;
    TextLabel* status_;
    TextLabel* explanation_;
    ActionButton* replace_;
    ActionButton* switchToPassphrase_;
};
