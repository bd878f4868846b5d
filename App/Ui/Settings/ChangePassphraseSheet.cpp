/*
 * Collects the current passphrase and a new one twice, and enables the button only while they
 * satisfy canSubmit. Every edit runs refresh, which updates the meter and the button together. The
 * required length depends on how the open vault is protected, which is learnt asynchronously, so
 * the rule can change while the sheet is open. Submitting hands the work to the model and either
 * closes the sheet or shows an error in it.
 */
#include "ChangePassphraseSheet.h"

#include "ActionButton.h"
#include "Futures.h"
#include "InlineError.h"
#include "PassphraseField.h"
#include "PassphraseStrength.h"
#include "PassphraseStrengthMeter.h"
#include "Platform/UnicodeText.h"
#include "TextLabel.h"
#include "VaultError.h"
#include "VaultViewModel.h"

#include <QVBoxLayout>

// The hardware flag starts from what this computer offers and is corrected below once the vault's
// own protection is known.
ChangePassphraseSheet::ChangePassphraseSheet(VaultViewModel& model, QWidget* parent)
    : Sheet(400, parent), model_(model), hardwareBacked_(model.secureHardwareAvailable()) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Change Passphrase"));
    auto* stack = new QVBoxLayout(body());
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);
    stack->addWidget(
        new TextLabel(tr("Change Passphrase"), TextStyle::headline, ThemeColor::foreground, this));
    current_ = new PassphraseField(tr("Current passphrase"), QStringLiteral("change-current"), nullptr, this);
    stack->addWidget(current_);
    new_ =
        new PassphraseField(tr("New passphrase or 6-digit PIN"), QStringLiteral("change-new"), nullptr, this);
    stack->addWidget(new_);
    meter_ = new PassphraseStrengthMeter(this);
    stack->addWidget(meter_);
    confirm_ =
        new PassphraseField(tr("Confirm new passphrase"), QStringLiteral("change-confirm"), nullptr, this);
    stack->addWidget(confirm_);
    error_ = new InlineError(this);
    stack->addWidget(error_);
    change_ = addButtonRow(stack, tr("Change"));
    connect(change_, &QPushButton::clicked, this, &ChangePassphraseSheet::submit);
    // Connected after the meter and the button exist, because refresh uses both.
    for (PassphraseField* field : {current_, new_, confirm_})
        connect(field, &PassphraseField::textChanged, this, &ChangePassphraseSheet::refresh);
    refresh();

    // With no open vault the computer's hardware stands in, and the recovery mode counts as a recovery key.
    continueOnMainThread(model_.keyProtection(), this,
                         [this](QFuture<std::optional<VaultViewModel::KeyProtection>> read) {
                             if (const auto protection = read.result()) {
                                 hardwareBacked_ = protection->hardwareBacked;
                                 passphraseRecovery_ = protection->recoveryMode == RecoveryMode::passphrase;
                                 // The required length may have changed, so a text already typed
                                 // has to be judged again.
                                 refresh();
                             }
                         });
}

int ChangePassphraseSheet::minimumLength() const {
    return PassphraseStrength::requiredLength(hardwareBacked_, passphraseRecovery_);
}

// The one rule for both the button and submit. Length is counted in graphemes rather than QString
// units, and a new passphrase with score 0 is refused even when it is long enough.
bool ChangePassphraseSheet::canSubmit() const {
    const QString fresh = new_->text();
    return !current_->text().isEmpty() && UnicodeText::graphemeCount(fresh) >= minimumLength() &&
           fresh == confirm_->text() && !working_ && PassphraseStrength::score(fresh) != 0;
}

QString ChangePassphraseSheet::localError() const {
    return error_->message();
}

// The closed vault is tested first, so it is reported as locked even if an error text is present.
// With the vault open, no text or the authentication error's text means a wrong current
// passphrase; another message is passed through unchanged.
QString ChangePassphraseSheet::failureText(const std::optional<QString>& errorMessage, bool vaultOpen) {
    if (!vaultOpen)
        return VaultError(VaultError::Case::vaultLocked).errorDescription();
    if (!errorMessage ||
        *errorMessage == VaultError(VaultError::Case::authenticationFailed).errorDescription())
        return tr("Current passphrase is incorrect.");
    return *errorMessage;
}

void ChangePassphraseSheet::refresh() {
    meter_->setPassphrase(new_->text());
    change_->setEnabled(canSubmit());
}

void ChangePassphraseSheet::submit() {
    // Checked again here, so that a call made while a change is running does not start a second
    // one.
    if (!canSubmit())
        return;
    // Set before refresh, which then disables the button until the result arrives.
    working_ = true;
    error_->clear();
    refresh();
    Futures::whenDone(model_.changePassphrase(current_->text(), new_->text()), this, [this](bool changed) {
        // Reset before refresh, so that after a failure the button is available again and the
        // fields keep their text for another try.
        working_ = false;
        refresh();
        if (changed)
            accept();
        else
            error_->setMessage(failureText(model_.errorMessage(), model_.isVaultOpen()));
    });
}
