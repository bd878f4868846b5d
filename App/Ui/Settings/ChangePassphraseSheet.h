#pragma once

#include "Sheet.h"

#include <optional>

class ActionButton;
class InlineError;
class PassphraseField;
class PassphraseStrengthMeter;
class VaultViewModel;

// Replaces the open vault's passphrase. The new one needs the length the vault's protection calls for (6 with
// a hardware-held device factor and a recovery key, else 8), the same text twice and a rating above "very
// weak". A recovery key that the change issues reaches the user through the model, not through this sheet.
class ChangePassphraseSheet : public Sheet {
    Q_OBJECT
public:
    ChangePassphraseSheet(VaultViewModel& model, QWidget* parent);

    bool canSubmit() const;
    int minimumLength() const;
    QString localError() const;
    ActionButton* changeButton() const { return change_; }

    // What a failed change says: the real reason, worded for this sheet when it is the passphrase.
    static QString failureText(const std::optional<QString>& errorMessage, bool vaultOpen);

private:
    void submit();
    void refresh();

    VaultViewModel& model_;
    PassphraseField* current_;
    PassphraseField* new_;
    PassphraseStrengthMeter* meter_;
    PassphraseField* confirm_;
    InlineError* error_;
    ActionButton* change_;
    bool working_ = false;
    bool hardwareBacked_;
    bool passphraseRecovery_ = false;
};
