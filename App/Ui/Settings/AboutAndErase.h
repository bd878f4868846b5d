#pragma once

#include "SettingsForm.h"

class QDialog;
class VaultViewModel;

// "About": what this build is and what protects its keys on this computer.
class AboutSection : public SettingsSection {
    Q_OBJECT
public:
    explicit AboutSection(QWidget* parent);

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
