/*
 * Shows how the open vault can be recovered and lets the user change it. The mode is read from the
 * model asynchronously: the constructor first draws the default, then readMode() stores the answer
 * and refresh() rewords the rows. A change goes through openSetup(), which collects the passphrase
 * in a sheet and lets the model do the work; after success the mode is read again, so what is
 * shown comes from the vault and not from the request.
 */
#include "RecoverySection.h"

#include "ActionButton.h"
#include "Futures.h"
#include "ModalSession.h"
#include "PassphrasePromptSheet.h"
#include "SymbolIcons.h"
#include "TextLabel.h"
#include "VaultViewModel.h"

#include <QHBoxLayout>
#include <QLabel>

RecoverySection::RecoverySection(VaultViewModel& model, QWidget* sheetParent, QWidget* parent)
    : SettingsSection(tr("Recovery"), parent), model_(model), sheetParent_(sheetParent) {
    auto* status = new QWidget(this);
    auto* line = new QHBoxLayout(status);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    symbol_ = new QLabel(status);
    line->addWidget(symbol_, 0, Qt::AlignTop);
    status_ = new TextLabel({}, TextStyle::body, ThemeColor::foreground, status);
    status_->setObjectName(QStringLiteral("recovery-status"));
    line->addWidget(status_, 1);
    rows()->addWidget(status);
    // Created empty, like the status text and the replace button, because their wording depends on
    // the mode and is filled in by refresh().
    explanation_ = addCaption({});
    replace_ = new ActionButton({}, ActionButton::Look::bordered, this);
    replace_->setObjectName(QStringLiteral("recovery-replace"));
    rows()->addWidget(replace_, 0, Qt::AlignLeft);
    switchToPassphrase_ =
        new ActionButton(tr("Switch to Passphrase-Only Recovery\u2026"), ActionButton::Look::bordered, this);
    switchToPassphrase_->setObjectName(QStringLiteral("recovery-switch"));
    rows()->addWidget(switchToPassphrase_, 0, Qt::AlignLeft);
    // Asks for a recovery key in both modes: only the button's label tells a first key from a
    // replacement.
    connect(replace_, &QPushButton::clicked, this, [this] { openSetup(RecoveryMode::recoveryKey); });
    connect(switchToPassphrase_, &QPushButton::clicked, this,
            [this] { openSetup(RecoveryMode::passphrase); });
    refresh();
    readMode();
}

// An empty answer leaves mode_ and the rows untouched, so the section goes on showing the last
// mode it read, or the recovery key default if it has read none.
void RecoverySection::readMode() {
    continueOnMainThread(model_.keyProtection(), this,
                         [this](QFuture<std::optional<VaultViewModel::KeyProtection>> read) {
                             if (const auto protection = read.result()) {
                                 mode_ = protection->recoveryMode;
                                 refresh();
                             }
                         });
}

// Both branches set the same five things: symbol, status text, its colour, explanation and button
// label. One set in a single branch would keep its old value when the mode changes while the
// section is open.
void RecoverySection::refresh() {
    const bool passphraseOnly = mode_ == RecoveryMode::passphrase;
    if (passphraseOnly) {
        SymbolIcons::setSymbol(symbol_, u"exclamationmark.triangle.fill", 16, ThemeColor::destructive);
        status_->setText(tr("This vault opens with your passphrase alone."));
        Theme::setTextColor(status_, ThemeColor::destructive);
        explanation_->setText(tr(
            "A biometric change costs nothing, but a copy of the vault folder can be attacked offline with "
            "nothing but your passphrase. A recovery key removes that."));
        replace_->setText(tr("Set Up a Recovery Key\u2026"));
    } else {
        SymbolIcons::setSymbol(symbol_, u"key.horizontal.fill", 16, ThemeColor::foreground);
        status_->setText(tr("This vault is protected by a recovery key."));
        Theme::setTextColor(status_, ThemeColor::foreground);
        explanation_->setText(tr(
            "If this computer's fingerprints or face change, the key it stores for the vault is destroyed "
            "\u2014 "
            "but your files are not. They stay on this computer, encrypted. Your recovery key and passphrase "
            "open them again, and this computer is enrolled automatically, so there is nothing to restore "
            "and "
            "no backup needed for that. A copy of the vault folder is useless to anyone without both.\n\n"
            "A backup covers the other failure: this computer lost, wiped or dead, or the vault erased. No "
            "key "
            "helps there \u2014 only a backup."));
        replace_->setText(tr("Replace Recovery Key\u2026"));
    }
    // Hidden in passphrase-only mode, where there is nothing left to switch to.
    switchToPassphrase_->setVisible(!passphraseOnly);
}

void RecoverySection::openSetup(RecoveryMode mode) {
    const bool key = mode == RecoveryMode::recoveryKey;
    // The values fill PassphrasePromptSheet::Texts by position, so a field added or moved there
    // shifts them. The last two are `destructive`, left false for both modes, and the width, 400
    // in place of the default 380 for the longer explanations.
    auto* sheet = new PassphrasePromptSheet(
        {key ? tr("New Recovery Key") : tr("Passphrase-Only Recovery"),
         key ? tr("A new key will be generated and shown once. Any recovery key you already have "
                  "stops working.")
             : tr("The vault will open with your passphrase alone after a biometric change \u2014 and "
                  "so will any copy of it that someone else obtains. Your recovery key stops working."),
         tr("Current passphrase"), QStringLiteral("recovery-verify"), key ? tr("Generate") : tr("Switch"),
         false, 400},
        model_, sheetParent_);
    // Listens to submitted() directly and does not use whenConfirmed(): setRecoveryMode() takes
    // the passphrase itself, so a separate check beforehand is not needed.
    connect(sheet, &PassphrasePromptSheet::submitted, this, [this, sheet, mode](const QString& passphrase) {
        // The model's busy flag keeps the button off meanwhile; the field is emptied whatever the outcome,
        // and a failure is the model's alert.
        sheet->clearPassphrase();
        Futures::whenDone(model_.setRecoveryMode(passphrase, mode), sheet, [this, sheet](bool changed) {
            // Empties the field a second time, for text typed while the change was running. After
            // a failure the sheet stays open for another attempt.
            sheet->clearPassphrase();
            if (changed) {
                sheet->accept();
                readMode();
            }
        });
    });
    ModalSession::open(sheet);
}
