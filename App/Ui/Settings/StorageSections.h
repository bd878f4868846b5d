#pragma once

#include "SettingsForm.h"

class AccessModel;
class QLabel;
class VaultViewModel;

// "Backup": the encrypted-backup export sheet, fresh for each opening.
class BackupSection : public SettingsSection {
    Q_OBJECT
public:
    BackupSection(AccessModel& access, QWidget* sheetParent, QWidget* parent);
};

// "Storage": how many files the library holds and what they, the Trash and the earlier versions take, as
// the model's published library says.
class StorageSection : public SettingsSection {
    Q_OBJECT
public:
    StorageSection(VaultViewModel& model, QWidget* parent);

private:
    void refresh();

    VaultViewModel& model_;
    QLabel* files_;
    QLabel* size_;
    QLabel* trash_;
    QLabel* versions_;
};

// "Export": decrypted copies of the whole library into "Vault Export" inside a folder the user picks.
class ExportSection : public SettingsSection {
    Q_OBJECT
public:
    ExportSection(VaultViewModel& model, QWidget* dialogParent, QWidget* parent);

    static QString panelMessage();
};
