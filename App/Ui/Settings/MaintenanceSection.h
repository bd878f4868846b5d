#pragma once

#include "SettingsForm.h"

class ActionButton;
class QLabel;
class VaultViewModel;

// "Maintenance": the quick and the deep integrity check, the report of the last one (kept by the model), and
// the repairs the report calls for.
class MaintenanceSection : public SettingsSection {
    Q_OBJECT
public:
    MaintenanceSection(VaultViewModel& model, QWidget* parent);

    ActionButton* checkButton() const { return check_; }
    ActionButton* deepCheckButton() const { return deep_; }
    ActionButton* repairButton() const { return repair_; }
    ActionButton* dropBrokenButton() const { return dropBroken_; }
    // The report as shown: the clean line, or the finding lines.
    QStringList reportLines() const;

private:
    void refresh();

    VaultViewModel& model_;
    ActionButton* check_;
    ActionButton* deep_;
    QWidget* clean_;
    QLabel* cleanText_;
    QWidget* findings_;
    QLabel* findingLines_;
    ActionButton* repair_;
    ActionButton* dropBroken_;
};
