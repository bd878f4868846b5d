/*
 * Lays out the set-up page and keeps it in step with the fields and the model. Edits, the
 * acknowledgement, the storage choice and the model's changed signal all lead to refresh(), which
 * takes one OnboardingRules snapshot and sets the hints and the Create button from it. The device
 * card is updated apart from that, on model changes only. The button and the Return key both end
 * in create(), which checks the rules again before it hands passphrase and storage model to the
 * model.
 */
#include "OnboardingView.h"

#include "AccessModel.h"
#include "ActionButton.h"
#include "CardFrame.h"
#include "InlineError.h"
#include "ModalSession.h"
#include "PassphraseField.h"
#include "PassphraseStrength.h"
#include "PassphraseStrengthMeter.h"
#include "RestoreBackupSheet.h"
#include "ReturnKey.h"
#include "SymbolIcons.h"
#include "TextLabel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Only marked for translation here; the constructor looks it up with tr(), since a translator may
// not be installed yet when this constant is initialised. The ** pairs are markdown for the
// visible label and must be stripped wherever plain text is wanted.
const char* const acknowledgement =
    QT_TRANSLATE_NOOP("OnboardingView", "I understand there is **no recovery**. You will be shown a "
                                        "recovery key next — it survives a fingerprint "
                                        "change, but nothing survives a forgotten passphrase, and "
                                        "nothing survives losing this computer except an "
                                        "encrypted backup.");

// Clicking the text of the acknowledgement ticks its box, as clicking a checkbox's own label would.
class ClickableLabel : public TextLabel {
public:
    ClickableLabel(const QString& text, QCheckBox* box, QWidget* parent)
        : TextLabel(text, TextStyle::callout, ThemeColor::foreground, parent), box_(box) {
        markdown();
        setText(text);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Toggling the box emits its toggled signal, so a click on the text reaches refresh() just as
    // a click on the box does.
    void mouseReleaseEvent(QMouseEvent* event) override {
        TextLabel::mouseReleaseEvent(event);
        box_->toggle();
    }

private:
    // Not owned: the view's column is the parent of both the box and this label.
    QCheckBox* box_;
};
} // namespace

// Creates the widgets from top to bottom, then connects them, then fills them in. The member
// pointers have no initial values, so refresh() and showDeviceFactor() may not run before the last
// widget they touch exists. The model is held by reference and must outlive the view.
OnboardingView::OnboardingView(AccessModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* page = new QWidget(scroll);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(page);
    column->setMaximumWidth(560);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without an alignment the column takes the width it may (at most 560) and stays centred.
    centring->addWidget(column);
    scroll->setWidget(page);
    // Taking the page fills its ground; it stays clear, so that the root view's watermark shows through.
    page->setAutoFillBackground(false);

    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(32, 32, 32, 32);
    stack->setSpacing(20);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    auto* shield = new QLabel(column);
    SymbolIcons::setSymbol(shield, u"lock.shield", 44, ThemeColor::foreground);
    header->addWidget(shield, 0, Qt::AlignLeft);
    auto* title = new TextLabel(tr("Set up %1").arg(QStringLiteral("Dovevar")), TextStyle::title,
                                ThemeColor::foreground, column);
    title->weight(QFont::Bold);
    header->addWidget(title);
    header->addWidget(
        new TextLabel(tr("Your files will be encrypted on this computer and unlocked only by you."),
                      TextStyle::subheadline, ThemeColor::mutedForeground, column));
    stack->addLayout(header);

    auto* passphraseSection = new QVBoxLayout;
    passphraseSection->setSpacing(12);
    passphraseSection->addWidget(
        new TextLabel(tr("Create your passphrase"), TextStyle::headline, ThemeColor::foreground, column));
    // Neither passphrase field gets a submit action, so the field does not consume Return and the
    // key can travel up to keyPressEvent() here. Passing an action would end that path.
    passphrase_ = new PassphraseField(tr("Passphrase"), QStringLiteral("onboard-pass"), nullptr, column);
    passphraseSection->addWidget(passphrase_);
    meter_ = new PassphraseStrengthMeter(column);
    passphraseSection->addWidget(meter_);
    // Made without text: refresh() fills it in, because the minimum it names depends on the device
    // factor.
    lengthHint_ = new TextLabel({}, TextStyle::caption, ThemeColor::mutedForeground, column);
    passphraseSection->addWidget(lengthHint_);
    weakHint_ = new TextLabel(tr("That passphrase is among the first anyone would try. Length helps more "
                                 "than symbols do."),
                              TextStyle::caption, ThemeColor::destructive, column);
    passphraseSection->addWidget(weakHint_);
    confirm_ =
        new PassphraseField(tr("Confirm passphrase"), QStringLiteral("onboard-confirm"), nullptr, column);
    passphraseSection->addWidget(confirm_);
    mismatch_ = new InlineError(column);
    passphraseSection->addWidget(mismatch_);
    stack->addLayout(passphraseSection);

    auto* deviceCard = new CardFrame(16, 14, column);
    auto* deviceRow = new QHBoxLayout;
    deviceCard->content()->addLayout(deviceRow);
    deviceRow->setSpacing(10);
    deviceIcon_ = new QLabel(deviceCard);
    deviceRow->addWidget(deviceIcon_, 0, Qt::AlignTop);
    auto* deviceTexts = new QVBoxLayout;
    deviceTexts->setSpacing(2);
    deviceTitle_ = new TextLabel({}, TextStyle::callout, ThemeColor::foreground, deviceCard);
    deviceTitle_->weight(QFont::Medium);
    deviceTexts->addWidget(deviceTitle_);
    deviceExplanation_ = new TextLabel({}, TextStyle::caption, ThemeColor::mutedForeground, deviceCard);
    deviceTexts->addWidget(deviceExplanation_);
    deviceRow->addLayout(deviceTexts, 1);
    stack->addWidget(deviceCard);

    auto* storageCard = new CardFrame(16, 14, column);
    QVBoxLayout* storageStack = storageCard->content();
    storageStack->setSpacing(8);
    storageStack->addWidget(
        new TextLabel(tr("Storage"), TextStyle::headline, ThemeColor::foreground, storageCard));
    perFile_ = new QRadioButton(tr("Per-file encryption"), storageCard);
    diskImage_ = new QRadioButton(tr("Encrypted disk image"), storageCard);
    auto* storageGroup = new QButtonGroup(storageCard);
    storageGroup->addButton(perFile_);
    storageGroup->addButton(diskImage_);
    // Checked before the signals are connected, so a storage model is chosen from the start and
    // the closing refresh() describes it.
    perFile_->setChecked(true);
    storageStack->addWidget(perFile_);
    storageStack->addWidget(diskImage_);
    storageDescription_ = new TextLabel({}, TextStyle::caption, ThemeColor::mutedForeground, storageCard);
    storageStack->addWidget(storageDescription_);
    stack->addWidget(storageCard);

    auto* ackRow = new QHBoxLayout;
    ackRow->setSpacing(8);
    acknowledged_ = new QCheckBox(column);
    acknowledged_->setObjectName(QStringLiteral("onboard-ack"));
    const QString acknowledgementText = tr(acknowledgement);
    // The box has no text of its own, so a screen reader needs the sentence as its name, without
    // the ** markers. remove() changes the string it is called on, hence the copy: the label still
    // needs the markers.
    acknowledged_->setAccessibleName(QString(acknowledgementText).remove(QStringLiteral("**")));
    ackRow->addWidget(acknowledged_, 0, Qt::AlignTop);
    ackRow->addWidget(new ClickableLabel(acknowledgementText, acknowledged_, column), 1);
    stack->addLayout(ackRow);

    auto* buttons = new QHBoxLayout;
    auto* restore = new ActionButton(tr("Restore from a backup…"), ActionButton::Look::link, column);
    connect(restore, &QPushButton::clicked, this, &OnboardingView::showRestore);
    buttons->addWidget(restore);
    buttons->addStretch(1);
    create_ = new ActionButton(tr("Create Vault"), ActionButton::Look::prominent, column);
    create_->setObjectName(QStringLiteral("onboard-create"));
    create_->setMinimumWidth(120);
    connect(create_, &QPushButton::clicked, this, &OnboardingView::create);
    buttons->addWidget(create_);
    stack->addLayout(buttons);
    stack->addStretch(1);

    connect(passphrase_, &PassphraseField::textChanged, this, &OnboardingView::refresh);
    connect(confirm_, &PassphraseField::textChanged, this, &OnboardingView::refresh);
    connect(acknowledged_, &QCheckBox::toggled, this, &OnboardingView::refresh);
    // The group is exclusive, so picking either button flips perFile_ and this one connection
    // covers both choices.
    connect(perFile_, &QRadioButton::toggled, this, &OnboardingView::refresh);
    connect(&model_, &AccessModel::changed, this, &OnboardingView::refresh);
    // Not at every keystroke: asking for biometrics goes to the fingerprint daemon.
    connect(&model_, &AccessModel::changed, this, &OnboardingView::showDeviceFactor);
    // The card's icon and texts were created empty, and no signal has arrived yet to fill them.
    showDeviceFactor();
    refresh();
}

OnboardingRules OnboardingView::rules() const {
    // The values are matched to the struct's fields by position. The last three are all bool, so
    // swapping them, or reordering the fields in OnboardingRules, would still compile and give
    // wrong rules.
    return {passphrase_->text(), confirm_->text(), acknowledged_->isChecked(), model_.busy(),
            model_.isHardwareBacked()};
}

StorageModel OnboardingView::storageModel() const {
    // Anything but a checked disk image button counts as per-file storage.
    return diskImage_->isChecked() ? StorageModel::encryptedDiskImage : StorageModel::perFile;
}

void OnboardingView::showDeviceFactor() {
    const bool hardware = model_.isHardwareBacked();
    // Without hardware the model is not asked about biometrics at all, and the card shows the key
    // symbol.
    const bool biometry = hardware && model_.isBiometryAvailable();
    // The title names six digits in words, so it is used only while the hardware minimum really is
    // 6. With any other minimum the field is called just "Passphrase".
    const QString firstTitle = hardware && PassphraseStrength::hardwareMinimumLength == 6
                                   ? tr("Passphrase or 6-digit PIN")
                                   : tr("Passphrase");
    // The field takes its title only in its constructor, so a later change goes straight to the
    // inner line edit. The accessible name has to change with the placeholder, or a screen reader
    // would go on announcing the old title.
    passphrase_->entry()->setPlaceholderText(firstTitle);
    passphrase_->entry()->setAccessibleName(firstTitle);
    SymbolIcons::setSymbol(deviceIcon_, biometry ? u"touchid" : u"key.fill", 20, ThemeColor::primary);
    deviceTitle_->setText(hardware ? tr("Protected by secure hardware (TPM 2.0)")
                                   : tr("Protected by keyring (no secure hardware)"));
    if (!hardware)
        deviceExplanation_->setText(
            tr("A device key in your login keyring is combined with your passphrase."));
    else
        deviceExplanation_->setText(
            biometry
                ? tr("A key held in this computer's TPM is combined with your passphrase, so a copy of your "
                     "data is useless on any other computer. %1 gates this application; the TPM binds the "
                     "key to this computer.")
                      .arg(model_.biometryName())
                : tr("A key held in this computer's TPM is combined with your passphrase, so a copy of your "
                     "data is useless on any other computer."));
}

void OnboardingView::refresh() {
    // One snapshot serves the whole update, so the hints and the button cannot disagree. With a
    // minimum of 8, for instance, a 5-character passphrase shows the length hint, hides the weak
    // hint and disables Create, even if the confirmation matches.
    const OnboardingRules r = rules();
    meter_->setPassphrase(r.passphrase);
    lengthHint_->setText(r.lengthHint());
    lengthHint_->setVisible(r.tooShort());
    weakHint_->setVisible(r.showsWeakHint());
    if (r.showsMismatch())
        mismatch_->setMessage(tr("Passphrases don't match"));
    else
        mismatch_->clear();
    storageDescription_->setText(
        storageModel() == StorageModel::perFile
            ? tr("Each file is encrypted individually. Simple and robust; hides file contents.")
            : tr("Everything lives in one encrypted volume that only exists while unlocked — this hides "
                 "even the vault's existence. Chosen now and fixed for this vault."));
    // The same busy flag also makes canCreate() false, so the button is disabled while the model
    // works and is enabled again by a later changed signal, if the other rules still hold.
    create_->setBusy(r.busy);
    create_->setEnabled(r.canCreate());
}

void OnboardingView::create() {
    // Return arrives here without passing through the button, so its disabled state is no
    // protection. With the acknowledgement unticked, or while the model is busy, the key does
    // nothing.
    if (!rules().canCreate())
        return;
    model_.createVault(passphrase_->text(), storageModel());
}

void OnboardingView::keyPressEvent(QKeyEvent* event) {
    // Return stops here even when create() refuses, so it does not go on to a parent widget. Other
    // keys get the default handling.
    if (isReturnKey(event)) {
        create();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingView::showRestore() {
    // restore_ is a QPointer and becomes null by itself when the sheet is destroyed. While the
    // sheet exists, a second click on the link opens nothing; afterwards a new one can be made.
    if (restore_)
        return;
    auto* sheet = new RestoreBackupSheet(model_, this);
    // Stored before the sheet is opened, so the guard above already holds during open().
    restore_ = sheet;
    ModalSession::open(sheet);
}
