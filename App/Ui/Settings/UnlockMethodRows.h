#pragma once

#include <QObject>

class PassphrasePromptSheet;
class QComboBox;
class QWidget;
class SettingsSection;
class TextLabel;
class VaultViewModel;

// The unlock-method picker of the "Security" section and its caption, offered where biometrics can be asked
// for. The picker always shows the method in force; picking another asks for the passphrase in a sheet, and
// only a confirmed change moves the picker.
class UnlockMethodRows : public QObject {
    Q_OBJECT
public:
    UnlockMethodRows(VaultViewModel& model, SettingsSection* section, QWidget* sheetParent);

    int currentMode() const;
    // Opens the confirmation sheet for another method; nothing for the method in force.
    void requestMode(int mode);

    static QString sheetExplanation(int mode, const QString& biometry);

private:
    void refresh();
    // Whether the vault's device factor sits in the TPM, which the caption tells; read again after a change
    // of the method, which enrols the factor anew.
    void readKeyProtection();
    void apply(PassphrasePromptSheet* sheet, int mode, const QString& passphrase);

    VaultViewModel& model_;
    QWidget* sheetParent_;
    QComboBox* picker_;
    TextLabel* caption_;
    bool secureHardware_ = false;
};
