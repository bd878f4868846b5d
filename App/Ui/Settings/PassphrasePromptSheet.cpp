/*
 * Asks for a passphrase and hands it on, either to an owner listening to submitted() or to the
 * check that whenConfirmed() attaches to the same signal. Text, the sheet's own working flag and
 * the model's busy state together decide whether the action is enabled, and a change in any of
 * them ends in refresh(). The sheet deletes itself on closing, so an owner must not keep a pointer
 * to it past that.
 */
#include "PassphrasePromptSheet.h"

#include "ActionButton.h"
#include "InlineError.h"
#include "PassphraseField.h"
#include "TextLabel.h"
#include "VaultViewModel.h"

#include <QVBoxLayout>

PassphrasePromptSheet::PassphrasePromptSheet(const Texts& texts, VaultViewModel& model, QWidget* parent)
    : Sheet(texts.width, parent), model_(model) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(texts.title);
    auto* stack = new QVBoxLayout(body());
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(14);
    stack->addWidget(new TextLabel(texts.title, TextStyle::headline, ThemeColor::foreground, this));
    stack->addWidget(new TextLabel(texts.explanation, TextStyle::caption, ThemeColor::mutedForeground, this));
    field_ = new PassphraseField(texts.fieldTitle, texts.identifier, nullptr, this);
    stack->addWidget(field_);
    message_ = new InlineError(this);
    stack->addWidget(message_);
    action_ = addButtonRow(stack, texts.action);
    if (texts.destructive)
        action_->setTint(ThemeColor::destructive);
    connect(action_, &QPushButton::clicked, this, [this] {
        // Repeats the rule of refresh() at the moment of sending, so a click that arrives after
        // the action was disabled emits nothing.
        if (action_->isEnabled())
            Q_EMIT submitted(field_->text());
    });
    connect(field_, &PassphraseField::textChanged, this, &PassphrasePromptSheet::refresh);
    connect(&model_, &VaultViewModel::busyChanged, this, &PassphrasePromptSheet::refresh);
    refresh();
}

// Call this once per sheet: each call adds another connection, and two would check every submitted
// passphrase twice.
void PassphrasePromptSheet::whenConfirmed(std::function<void()> confirmed) {
    connect(this, &PassphrasePromptSheet::submitted, this, [this, confirmed](const QString& passphrase) {
        // One check at a time: two could end in the action twice.
        setWorking(true);
        setMessage({});
        continueOnMainThread(model_.confirmPassphrase(passphrase), this,
                             [this, confirmed](QFuture<PassphraseCheckOutcome> checked) {
                                 // Comes before the outcome is looked at, so that a failed check
                                 // leaves the action usable again with the text still in the
                                 // field.
                                 setWorking(false);
                                 const PassphraseCheckOutcome outcome = checked.result();
                                 if (outcome.kind != PassphraseCheckOutcome::Kind::confirmed) {
                                     setMessage(outcome.text(model_.biometryName()));
                                     return;
                                 }
                                 // The sheet is closed first, so what `confirmed` opens or starts
                                 // does not run underneath it.
                                 accept();
                                 confirmed();
                             });
    });
}

QString PassphrasePromptSheet::passphrase() const {
    return field_->text();
}

void PassphrasePromptSheet::clearPassphrase() {
    field_->setText({});
}

void PassphrasePromptSheet::setWorking(bool working) {
    working_ = working;
    refresh();
}

void PassphrasePromptSheet::setMessage(const QString& message) {
    if (message.isEmpty())
        message_->clear();
    else
        message_->setMessage(message);
}

QString PassphrasePromptSheet::message() const {
    return message_->message();
}

// The field starts empty, so the call at the end of the constructor leaves the action disabled
// until something is typed.
void PassphrasePromptSheet::refresh() {
    action_->setEnabled(!field_->text().isEmpty() && !working_ && !model_.busy());
}
