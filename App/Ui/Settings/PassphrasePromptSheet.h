#pragma once

#include "Sheet.h"

#include <functional>

class ActionButton;
class InlineError;
class PassphraseField;
class VaultViewModel;

// The settings' small "confirm your passphrase" sheets: a title, what confirming will do, one passphrase
// field, a line for why the last attempt failed, "Cancel" and the action. The action is offered while the
// field holds text, nothing of the sheet's own runs, and the model is not busy with other work; the owner
// does the work when `submitted` fires and reports back through setWorking() and setMessage().
class PassphrasePromptSheet : public Sheet {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString explanation;
        QString fieldTitle;
        // The field's object name.
        QString identifier;
        QString action;
        bool destructive = false;
        int width = 380;
    };

    PassphrasePromptSheet(const Texts& texts, VaultViewModel& model, QWidget* parent);

    // The sheet checks the passphrase against the vault itself: a failure says why and keeps the sheet; a
    // confirmed passphrase closes it and runs `confirmed`.
    void whenConfirmed(std::function<void()> confirmed);

    QString passphrase() const;
    void clearPassphrase();
    void setWorking(bool working);
    bool isWorking() const { return working_; }
    void setMessage(const QString& message);
    QString message() const;
    ActionButton* actionButton() const { return action_; }
    PassphraseField* field() const { return field_; }

Q_SIGNALS:
    void submitted(const QString& passphrase);

private:
    void refresh();

    VaultViewModel& model_;
    PassphraseField* field_;
    InlineError* message_;
    ActionButton* action_;
    bool working_ = false;
};
