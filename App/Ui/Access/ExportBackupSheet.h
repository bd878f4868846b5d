#pragma once

#include "Sheet.h"

class OperationProgressView;

class AccessModel;
class ActionButton;
class InlineError;
class PassphraseField;
class PassphraseStrengthMeter;

// Writes a passphrase-encrypted backup of the open vault to a file the user chooses. The backup passphrase
// needs at least 8 characters, a matching confirmation and a rating above "very weak".
class ExportBackupSheet : public Sheet {
    Q_OBJECT
public:
    explicit ExportBackupSheet(AccessModel& model, QWidget* parent = nullptr);

    bool canExport() const;
    bool isWorking() const { return working_; }
    QString localError() const;
    ActionButton* primaryButton() const { return primary_; }

private:
    void chooseLocation();
    void refresh();

    AccessModel& model_;
    PassphraseField* passphrase_;
    PassphraseStrengthMeter* meter_;
    PassphraseField* confirm_;
    InlineError* error_;
    ActionButton* primary_;
    bool working_ = false;
    bool cancelAsked_ = false;
    OperationProgressView* progress_;
};
