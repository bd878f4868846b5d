#include "AboutAndErase.h"

#include "ActionButton.h"
#include "MessageBoxes.h"
#include "ModalSession.h"
#include "PassphrasePromptSheet.h"
#include "Platform/HardwareKeyAgreement.h"
#include "TextLabel.h"
#include "VaultCoreVersion.h"
#include "VaultViewModel.h"

#include <QDialog>
#include <QVBoxLayout>

AboutSection::AboutSection(QWidget* parent) : SettingsSection(QStringLiteral("About"), parent) {
    addValue(QStringLiteral("Application"), QStringLiteral("Dovevar"), QStringLiteral("about-application"));
    addValue(QStringLiteral("Edition"), QStringLiteral("Vavivu Rerodiz"), QStringLiteral("about-edition"));
    // What this computer offers, whatever the open vault uses.
    addValue(QStringLiteral("Protection"), protection(HardwareKeyAgreement::system()->isAvailable()),
             QStringLiteral("about-protection"));
    addValue(QStringLiteral("Core version"), VaultCore::version(), QStringLiteral("about-core-version"));
}

QString AboutSection::protection(bool secureHardware) {
    return secureHardware ? QStringLiteral("Secure hardware")
                          : QStringLiteral("Keyring (no secure hardware)");
}

DangerZoneSection::DangerZoneSection(VaultViewModel& model, QDialog* settings, QWidget* parent)
    : SettingsSection(QStringLiteral("Danger Zone"), parent), model_(model), settings_(settings) {
    auto* button = new ActionButton(QStringLiteral("Erase Vault\u2026"), ActionButton::Look::link, this);
    button->setTextTint(ThemeColor::destructive);
    button->setObjectName(QStringLiteral("settings-erase"));
    rows()->addWidget(button, 0, Qt::AlignLeft);
    addCaption(QStringLiteral("Permanently deletes the vault and everything in it. This cannot be undone."));
    connect(button, &QPushButton::clicked, this, [this] {
        if (MessageBoxes::confirm(settings_, confirmationTitle(), {}, QStringLiteral("Erase Everything"),
                                  true))
            eraseConfirmed();
    });
}

QString DangerZoneSection::confirmationTitle() {
    return QStringLiteral(
        "Erase the entire vault? This permanently deletes all stored files and cannot be undone.");
}

void DangerZoneSection::eraseConfirmed() {
    // The stored configuration decides, not the switch on screen.
    if (model_.configuration().confirmPassphraseForSensitiveActions)
        verifyThenErase();
    else
        erase();
}

void DangerZoneSection::verifyThenErase() {
    auto* sheet =
        new PassphrasePromptSheet({QStringLiteral("Confirm your passphrase"),
                                   QStringLiteral("This permanently deletes the vault and everything in it."),
                                   QStringLiteral("Passphrase"), QStringLiteral("erase-verify"),
                                   QStringLiteral("Erase Everything"), true},
                                  model_, settings_);
    sheet->whenConfirmed([this] { erase(); });
    ModalSession::open(sheet);
}

void DangerZoneSection::erase() {
    model_.eraseVault();
    settings_->accept();
}
