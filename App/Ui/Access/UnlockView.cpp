/*
 * Lays out the lock screen and turns what is typed into unlock attempts on the model. Everything
 * that varies is recomputed in `refresh()`, which runs on each edit of either entry and whenever
 * the model reports a change. The Unlock button and the Return key both lead to `submit()`, which
 * tests the input itself before it starts the model's work. The result is not read from the
 * future: the model's own state says what happened. "Can't get in?" opens a second sheet, whose
 * choices come back here as callbacks.
 */
#include "UnlockView.h"

#include "AccessModel.h"
#include "ActionButton.h"
#include "CantGetInSheet.h"
#include "Futures.h"
#include "ModalSession.h"
#include "PassphraseField.h"
#include "ReplaceWithBackupSheet.h"
#include "ReturnKey.h"
#include "SymbolIcons.h"
#include "TextLabel.h"
#include "VaultError.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

UnlockView::UnlockView(AccessModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(20);
    stack->addStretch(1);

    auto* lock = new QLabel(this);
    lock->setAlignment(Qt::AlignCenter);
    SymbolIcons::setSymbol(lock, u"lock.fill", 40, ThemeColor::foreground);
    lock->setAccessibleName(tr("Locked"));
    stack->addWidget(lock, 0, Qt::AlignHCenter);

    auto* title = new TextLabel(QStringLiteral("Dovevar"), TextStyle::title2, ThemeColor::foreground, this);
    title->weight(QFont::DemiBold).centred();
    stack->addWidget(title);
    subtitle_ = new TextLabel({}, TextStyle::subheadline, ThemeColor::mutedForeground, this);
    subtitle_->centred();
    stack->addWidget(subtitle_);

    auto* form = new QWidget(this);
    form->setFixedWidth(320);
    // The explanation wraps: the form's height follows its width.
    QSizePolicy formPolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    formPolicy.setHeightForWidth(true);
    form->setSizePolicy(formPolicy);
    auto* formStack = new QVBoxLayout(form);
    formStack->setContentsMargins(0, 0, 0, 0);
    formStack->setSpacing(12);

    // This field is handed `submit()` as a callback, while the recovery key below is a plain
    // `QLineEdit` and gets the same behaviour from `eventFilter`.
    passphrase_ = new PassphraseField(
        tr("Passphrase"), QStringLiteral("unlock-pass"), [this] { submit(); }, form);
    connect(passphrase_, &PassphraseField::textChanged, this, &UnlockView::refresh);
    formStack->addWidget(passphrase_);

    recoverySection_ = new QWidget(form);
    auto* recoveryStack = new QVBoxLayout(recoverySection_);
    recoveryStack->setContentsMargins(0, 0, 0, 0);
    recoveryStack->setSpacing(6);
    recoveryStack->addWidget(new TextLabel(
        tr("This computer can no longer prove the vault belongs to it — that happens when the "
           "fingerprints or face enrolled on it change. Enter your recovery key to open the vault; "
           "this computer will be enrolled again automatically."),
        TextStyle::caption, ThemeColor::mutedForeground, recoverySection_));
    recoveryKey_ = new QLineEdit(recoverySection_);
    recoveryKey_->setObjectName(QStringLiteral("unlock-recovery-key"));
    // Eight groups of four stand for the 32 characters that the error message below asks for.
    recoveryKey_->setPlaceholderText(QStringLiteral("XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"));
    recoveryKey_->setAccessibleName(tr("Recovery key"));
    recoveryKey_->setFont(Theme::monospacedFont(TextStyle::body));
    recoveryKey_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase |
                                      Qt::ImhSensitiveData);
    // Lets `eventFilter` take Return before the line edit does. The event ends there, so it does
    // not travel on to `keyPressEvent` and submit a second time.
    recoveryKey_->installEventFilter(this);
    connect(recoveryKey_, &QLineEdit::textChanged, this, &UnlockView::refresh);
    recoveryStack->addWidget(recoveryKey_);
    keyError_ = new TextLabel(tr("That is not a complete recovery key — 32 characters, dashes optional."),
                              TextStyle::caption, ThemeColor::destructive, recoverySection_);
    recoveryStack->addWidget(keyError_);
    // A vault that opens with the passphrase alone has no recovery key to give: the user must be able to go
    // back from here without restarting.
    auto* withoutKey =
        new ActionButton(tr("Unlock with the passphrase alone"), ActionButton::Look::link, recoverySection_);
    withoutKey->setObjectName(QStringLiteral("unlock-without-key"));
    withoutKey->setFont(Theme::font(TextStyle::caption));
    // The entry is emptied as well as hidden, because `submit()` passes on any key that parses,
    // even when the model does not ask for one. A complete key left behind would go along with
    // what is meant to be an attempt with the passphrase alone.
    connect(withoutKey, &QPushButton::clicked, this, [this] {
        recoveryKey_->clear();
        model_.setNeedsRecoveryKey(false);
    });
    recoveryStack->addWidget(withoutKey, 0, Qt::AlignLeft);
    formStack->addWidget(recoverySection_);

    unlock_ = new ActionButton(tr("Unlock"), ActionButton::Look::prominent, form);
    unlock_->setObjectName(QStringLiteral("unlock-button"));
    unlock_->setLarge(true);
    connect(unlock_, &QPushButton::clicked, this, &UnlockView::submit);
    formStack->addWidget(unlock_);

    quickUnlock_ = new ActionButton({}, ActionButton::Look::bordered, form);
    quickUnlock_->setObjectName(QStringLiteral("quick-unlock-button"));
    quickUnlock_->setLarge(true);
    quickUnlock_->setSymbolName(QStringLiteral("touchid"));
    // The returned future is dropped: the outcome reaches the screen through the model's
    // `changed()` signal.
    connect(quickUnlock_, &QPushButton::clicked, this, [this] { model_.quickUnlock(); });
    formStack->addWidget(quickUnlock_);

    auto* cantGetIn = new ActionButton(tr("Can't get in?"), ActionButton::Look::link, form);
    cantGetIn->setObjectName(QStringLiteral("unlock-destroy"));
    cantGetIn->setFont(Theme::font(TextStyle::caption));
    cantGetIn->setTextTint(ThemeColor::mutedForeground);
    connect(cantGetIn, &QPushButton::clicked, this, &UnlockView::showCantGetIn);
    formStack->addWidget(cantGetIn, 0, Qt::AlignHCenter);

    expiryNote_ = new TextLabel({}, TextStyle::caption, ThemeColor::mutedForeground, form);
    expiryNote_->centred();
    formStack->addWidget(expiryNote_);

    auto* centring = new QHBoxLayout;
    centring->addStretch(1);
    centring->addWidget(form);
    centring->addStretch(1);
    stack->addLayout(centring);
    stack->addStretch(1);

    // Connected after the widgets are built, because `refresh()` uses nearly all of them. The
    // direct call that follows fills in the texts and visibility that were left open above.
    connect(&model_, &AccessModel::changed, this, &UnlockView::refresh);
    refresh();
}

// `parse` reports a malformed key by throwing. Turning `VaultError` into an empty optional lets
// this run on every keystroke, when the key is usually still incomplete; other exceptions pass
// through.
std::optional<RecoveryKey> UnlockView::parsedRecoveryKey() const {
    try {
        return RecoveryKey::parse(recoveryKey_->text());
    } catch (const VaultError&) {
        return std::nullopt;
    }
}

bool UnlockView::recoveryKeyIsValid() const {
    return parsedRecoveryKey().has_value();
}

// A recovery key counts only while the model asks for one. With a passphrase typed and the model
// idle, this is true if no key is needed, but false if one is needed and just ten of its
// characters are there.
bool UnlockView::canUnlock() const {
    return !passphrase_->text().isEmpty() && !model_.busy() &&
           (!model_.needsRecoveryKey() || recoveryKeyIsValid());
}

// Quick unlock takes no recovery key, so it is not offered while the model requires one.
bool UnlockView::showsQuickUnlock() const {
    return model_.quickUnlockEnabled() && model_.isBiometryAvailable() && !model_.needsRecoveryKey();
}

void UnlockView::refresh() {
    // The biometrics take part only where secure hardware holds a key they gate.
    const bool fingerprint = model_.isHardwareBacked() && model_.isBiometryAvailable();
    const bool needsKey = model_.needsRecoveryKey();
    const bool busy = model_.busy();
    subtitle_->setText(fingerprint ? tr("Unlock with your passphrase and %1").arg(model_.biometryName())
                                   : tr("Unlock with your passphrase"));

    recoverySection_->setVisible(needsKey);
    // An empty entry is not an error. The message appears with the first character and goes once
    // the whole key parses.
    keyError_->setVisible(!recoveryKey_->text().isEmpty() && !recoveryKeyIsValid());

    unlock_->setBusy(busy);
    // The need for a recovery key outranks biometrics in the choice of caption and symbol, so the
    // button names what the user has to supply.
    if (needsKey) {
        unlock_->setText(tr("Unlock with Recovery Key"));
        unlock_->setSymbolName(QStringLiteral("key.horizontal"));
    } else {
        unlock_->setText(tr("Unlock"));
        unlock_->setSymbolName(fingerprint ? QStringLiteral("touchid") : QStringLiteral("lock.open"));
    }
    unlock_->setEnabled(canUnlock());

    const QString biometry = model_.biometryName();
    // While the model is busy the button is disabled but stays in place, so the form does not jump
    // during an attempt.
    quickUnlock_->setVisible(showsQuickUnlock());
    quickUnlock_->setText(tr("Unlock with %1").arg(biometry));
    quickUnlock_->setEnabled(!busy);

    expiryNote_->setVisible(model_.quickUnlockExpired());
    expiryNote_->setText(tr("%1 has expired. Enter your passphrase to continue.").arg(biometry));
}

// Repeats the conditions of `canUnlock()`, because Return gets here without passing through the
// button and its disabled state. The busy test also keeps a repeated Return from starting a second
// attempt during the first.
void UnlockView::submit() {
    if (passphrase_->text().isEmpty() || model_.busy())
        return;
    if (model_.needsRecoveryKey() && !recoveryKeyIsValid())
        return;
    const QString passphrase = passphrase_->text();
    // Empty when nothing, or nothing complete, is in the key entry. The attempt then rests on the
    // passphrase alone, which the test above allows only if the model needs no key.
    const auto key = parsedRecoveryKey();
    // The passphrase does not stay in its entry after the attempt. The key is kept while the model
    // still asks for it: after a mistyped passphrase the user retypes only that, not the 32
    // characters.
    Futures::whenDone(model_.unlock(passphrase, key), this, [this] {
        passphrase_->setText({});
        if (!model_.needsRecoveryKey())
            recoveryKey_->clear();
        refresh();
    });
}

void UnlockView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appeared_)
        return;
    // Set on the first show whether or not quick unlock is available, and before it starts.
    // Showing the same view again, for instance after the window was hidden, therefore does not
    // bring up another biometric prompt by itself; the button remains for that.
    appeared_ = true;
    if (model_.quickUnlockEnabled() && model_.isBiometryAvailable())
        model_.quickUnlock();
}

// Receives the keys that the focused child has not handled. Others go to the base class, so they
// can travel on to the parent widget.
void UnlockView::keyPressEvent(QKeyEvent* event) {
    // Return anywhere on the screen is the Unlock button's.
    if (isReturnKey(event)) {
        submit();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Returning true ends the event here. Checking the type first is what makes the cast to
// `QKeyEvent` valid.
bool UnlockView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == recoveryKey_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isReturnKey(key)) {
            submit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UnlockView::showCantGetIn() {
    // The `QPointer` becomes null by itself when the sheet is deleted, so this blocks a second
    // sheet only while the first still exists.
    if (cantGetIn_)
        return;
    // The first choice makes the model ask for the key, and the recovery section then appears
    // through `refresh()`. The callbacks capture this view, which is also the sheet's parent, so
    // the sheet does not outlive it.
    auto* sheet = new CantGetInSheet([this] { model_.setNeedsRecoveryKey(true); }, [this] { showReplace(); },
                                     [this] { model_.destroyVault(); }, this);
    cantGetIn_ = sheet;
    ModalSession::open(sheet);
}

// Reached from a callback of the other sheet, which may still exist at that moment. That is why
// this one has a pointer of its own to guard it.
void UnlockView::showReplace() {
    if (replace_)
        return;
    auto* sheet = new ReplaceWithBackupSheet(model_, this);
    replace_ = sheet;
    ModalSession::open(sheet);
}
