/*
 * Fills two sections of the settings: facts about the build and the vault, and the way to erase
 * it. The protection row is filled in twice, first with a provisional text and again once the
 * model's answer arrives. Erasing passes through a confirmation, then a passphrase sheet if the
 * configuration asks for it, and both routes end in the same erase step, which closes the
 * settings.
 */
#include "AboutAndErase.h"

#include "ActionButton.h"
#include "Futures.h"
#include "MessageBoxes.h"
#include "ModalSession.h"
#include "PassphrasePromptSheet.h"
#include "TextLabel.h"
#include "VaultCoreVersion.h"
#include "VaultViewModel.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

AboutSection::AboutSection(VaultViewModel& model, QWidget* parent) : SettingsSection(tr("About"), parent) {
    addValue(tr("Application"), QStringLiteral("Dovevar"), QStringLiteral("about-application"));
    addValue(tr("Edition"), QStringLiteral("Vavivu Rerodiz"), QStringLiteral("about-edition"));
    // What holds the open vault's device factor: a computer with a TPM may still keep an older vault's
    // factor in the keyring, and then the row says so.
    QLabel* protectionValue =
        addValue(tr("Protection"), protection(false), QStringLiteral("about-protection"));
    // The read is asynchronous, so the row shows the keyring text until it finishes, and keeps it
    // if the result holds no value.
    continueOnMainThread(model.keyProtection(), protectionValue,
                         [protectionValue](QFuture<std::optional<VaultViewModel::KeyProtection>> read) {
                             if (const auto keys = read.result())
                                 protectionValue->setText(protection(keys->hardwareBacked));
                         });
    addValue(tr("Core version"), VaultCore::version(), QStringLiteral("about-core-version"));
}

QString AboutSection::protection(bool secureHardware) {
    return secureHardware ? tr("Secure hardware (TPM 2.0)") : tr("Keyring (no secure hardware)");
}

DangerZoneSection::DangerZoneSection(VaultViewModel& model, QDialog* settings, QWidget* parent)
    : SettingsSection(tr("Danger Zone"), parent), model_(model), settings_(settings) {
    auto* button = new ActionButton(tr("Erase Vault\u2026"), ActionButton::Look::link, this);
    button->setTextTint(ThemeColor::destructive);
    button->setObjectName(QStringLiteral("settings-erase"));
    rows()->addWidget(button, 0, Qt::AlignLeft);
    addCaption(tr("Permanently deletes the vault and everything in it. This cannot be undone."));
    // The box belongs to the settings dialog; declining it leaves everything as it was.
    connect(button, &QPushButton::clicked, this, [this] {
        if (MessageBoxes::confirm(settings_, confirmationTitle(), {}, tr("Erase Everything"), true))
            eraseConfirmed();
    });
}

QString DangerZoneSection::confirmationTitle() {
    return tr("Erase the entire vault? This permanently deletes all stored files and cannot be undone.");
}

// Assumes the first confirmation has been given and does not ask again; a caller has to do that
// beforehand.
void DangerZoneSection::eraseConfirmed() {
    // The stored configuration decides, not the switch on screen.
    if (model_.configuration().confirmPassphraseForSensitiveActions)
        verifyThenErase();
    else
        erase();
}

// Returns as soon as the sheet is open. The erasure happens later, from the callback, and a sheet
// that is never confirmed erases nothing.
void DangerZoneSection::verifyThenErase() {
    auto* sheet = new PassphrasePromptSheet(
        {tr("Confirm your passphrase"), tr("This permanently deletes the vault and everything in it."),
         tr("Passphrase"), QStringLiteral("erase-verify"), tr("Erase Everything"), true},
        model_, settings_);
    // Set before the sheet opens, so the callback is in place when the user can first confirm.
    sheet->whenConfirmed([this] { erase(); });
    ModalSession::open(sheet);
}

// The vault is erased before the dialog is accepted, so whoever handles the dialog's acceptance
// runs after the call.
void DangerZoneSection::erase() {
    model_.eraseVault();
    settings_->accept();
}
