#pragma once

#include "SettingsForm.h"

class QDialog;
class VaultViewModel;

// "About": what this build is and what protects the open vault's device factor.
class AboutSection : public SettingsSection {
    Q_OBJECT
public:
    AboutSection(VaultViewModel& model, QWidget* parent);

    // `secureHardware`: the vault's device factor is held by this computer's TPM.
    static QString protection(bool secureHardware);
};

// "Danger Zone": erasing the vault, after a confirmation and, while the configuration asks for it, the
// passphrase. The settings close once the vault is erased.
class DangerZoneSection : public SettingsSection {
    Q_OBJECT
public:
    DangerZoneSection(VaultViewModel& model, QDialog* settings, QWidget* parent);

    static QString confirmationTitle();
    // The confirmation's "Erase Everything".
    void eraseConfirmed();

private:
    void verifyThenErase();
    void erase();

    VaultViewModel& model_;
    QDialog* settings_;
};
