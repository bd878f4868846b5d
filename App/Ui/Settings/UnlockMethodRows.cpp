/*
 * Offers the three unlock methods in a picker and carries out a change once the passphrase has
 * been given. A choice does not take effect by itself: the picker returns to the current method, a
 * prompt opens, and what is submitted there goes to apply(), which calls the model. The rows are
 * redrawn from the model when it signals a change, so the method in force is never stored here.
 * Only secureHardware_ is remembered, because it arrives asynchronously.
 */
#include "UnlockMethodRows.h"

#include "Futures.h"
#include "ModalSession.h"
#include "PassphrasePromptSheet.h"
#include "SettingsForm.h"
#include "TextLabel.h"
#include "VaultViewModel.h"

#include <QComboBox>

using Outcome = PassphraseCheckOutcome;

UnlockMethodRows::UnlockMethodRows(VaultViewModel& model, SettingsSection* section, QWidget* sheetParent)
    : QObject(section), model_(model), sheetParent_(sheetParent) {
    picker_ = section->addPicker(tr("Unlock method"), {}, QStringLiteral("settings-unlock-method"));
    caption_ = section->addCaption({});
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        // Read before refresh(), which empties and refills the picker and selects the method in
        // force.
        const int mode = picker_->itemData(index).toInt();
        // The picker keeps showing the method in force until a change has been made.
        refresh();
        requestMode(mode);
    });
    connect(&model_, &VaultViewModel::quickUnlockEnabledChanged, this, &UnlockMethodRows::refresh);
    // A change of method can replace the vault's device key, so where the key is held is asked
    // again along with the redraw.
    connect(&model_, &VaultViewModel::configurationChanged, this, [this] {
        refresh();
        readKeyProtection();
    });
    refresh();
    readKeyProtection();
}

// The answer comes later, and until then the caption uses the last known value; an empty answer
// leaves that value alone. refresh() must not call this method, since each answer calls refresh()
// and the two would go round endlessly.
void UnlockMethodRows::readKeyProtection() {
    continueOnMainThread(model_.keyProtection(), this,
                         [this](QFuture<std::optional<VaultViewModel::KeyProtection>> read) {
                             if (const auto protection = read.result()) {
                                 secureHardware_ = protection->hardwareBacked;
                                 refresh();
                             }
                         });
}

int UnlockMethodRows::currentMode() const {
    return SettingsTexts::unlockMode(model_.quickUnlockEnabled(),
                                     model_.configuration().deviceFactorRequiresBiometrics);
}

// Mode 2 is about keeping the passphrase behind biometrics. Modes 0 and 1 both change how the
// device key is guarded, so they share the text about re-keying.
QString UnlockMethodRows::sheetExplanation(int mode, const QString& biometry) {
    if (mode == 2)
        return tr("It is stored on this computer behind %1 so you can unlock without typing it.")
            .arg(biometry);
    return tr("The vault's device key is replaced, so your files have to be re-keyed. Nothing is "
              "re-encrypted; only the key that wraps them changes.");
}

void UnlockMethodRows::refresh() {
    const bool offered = model_.quickUnlockStore().isBiometryAvailable();
    SettingsForm::rowOf(picker_)->setVisible(offered);
    caption_->setVisible(offered);
    const QString biometry = model_.biometryName();
    // Refilled each time because the labels contain the biometry's name. Changing the items in
    // code does not emit activated, so no prompt opens from here.
    picker_->clear();
    for (int mode = 0; mode < 3; ++mode)
        picker_->addItem(SettingsTexts::unlockModeLabel(mode, biometry), mode);
    const int mode = currentMode();
    SettingsForm::select(picker_, mode);
    caption_->setText(SettingsTexts::unlockMethodCaption(mode, biometry, secureHardware_));
}

// Choosing the method already in force asks for nothing. As the picker has been reset by now, a
// cancelled prompt leaves nothing to undo.
void UnlockMethodRows::requestMode(int mode) {
    if (mode == currentMode())
        return;
    auto* sheet = new PassphrasePromptSheet(
        {tr("Confirm your passphrase"), sheetExplanation(mode, model_.biometryName()), tr("Passphrase"),
         QStringLiteral("quick-unlock-verify"), mode == 2 ? tr("Turn On") : tr("Change")},
        model_, sheetParent_);
    connect(sheet, &PassphrasePromptSheet::submitted, this,
            [this, sheet, mode](const QString& passphrase) { apply(sheet, mode, passphrase); });
    ModalSession::open(sheet);
}

// May run several times for one sheet: any outcome but a confirmed one leaves it open with a
// message, and the user can submit again.
void UnlockMethodRows::apply(PassphrasePromptSheet* sheet, int mode, const QString& passphrase) {
    // One change at a time: the button stays off until this one has ended.
    sheet->setWorking(true);
    sheet->setMessage({});
    const auto finish = [this, sheet](QFuture<Outcome> done) {
        // Released before the outcome is looked at, so the button works again for another try
        // after a failure.
        sheet->setWorking(false);
        const Outcome outcome = done.result();
        if (outcome.kind == Outcome::Kind::confirmed)
            sheet->accept();
        else
            sheet->setMessage(outcome.text(model_.biometryName()));
    };
    if (mode == 1) {
        model_.disableQuickUnlock();
        continueOnMainThread(model_.setDeviceFactorRequiresBiometrics(true, passphrase), sheet, finish);
    } else if (mode == 2 && model_.configuration().deviceFactorRequiresBiometrics) {
        // Going from mode 1 to mode 2, the device factor already requires biometrics, so quick
        // unlock is the only step left.
        continueOnMainThread(model_.enableQuickUnlock(passphrase), sheet, finish);
    } else if (mode == 2) {
        // The device factor is gated first; quick unlock follows only once that has worked.
        continueOnMainThread(model_.setDeviceFactorRequiresBiometrics(true, passphrase), sheet,
                             [this, sheet, passphrase, finish](QFuture<Outcome> gated) {
                                 if (gated.result().kind != Outcome::Kind::confirmed)
                                     return finish(gated);
                                 // Should this second step fail, the first one stands and the
                                 // sheet stays open. If the configuration requires biometrics by
                                 // then, submitting again takes the shorter branch above.
                                 continueOnMainThread(model_.enableQuickUnlock(passphrase), sheet, finish);
                             });
    } else {
        continueOnMainThread(model_.setDeviceFactorRequiresBiometrics(false, passphrase), sheet, finish);
    }
}
