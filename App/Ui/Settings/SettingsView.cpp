/*
 * Builds the settings sheet as one scrolling column of sections, fills its controls from the
 * model's configuration and writes edits back as they are made. The constructor keeps a strict
 * order: build the controls, load them, refresh what depends on them, and only then listen for
 * changes. From there an ordinary edit runs refreshRows() and then save(), which lays the
 * controls' values over the model's current configuration. The two search switches call their own
 * model operations instead, and turning off the erase confirmation goes through a passphrase
 * prompt first. Two booleans, lockOnBackground_ and lockOnFocusLoss_, stand behind the single
 * "leaving the app" picker and are the values that get saved.
 */
#include "SettingsView.h"

#include "AboutAndErase.h"
#include "ActionButton.h"
#include "ChangePassphraseSheet.h"
#include "MaintenanceSection.h"
#include "ModalSession.h"
#include "PassphrasePromptSheet.h"
#include "ProgressSpinner.h"
#include "RecoverySection.h"
#include "ScreenFit.h"
#include "SettingsForm.h"
#include "StorageSections.h"
#include "SymbolIcons.h"
#include "TextLabel.h"
#include "UnlockMethodRows.h"
#include "VaultViewModel.h"
#include "ViewModelAccess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace SettingsTexts;

// The sections filled by the build functions hand their controls to members, which load(),
// refreshRows() and editedConfiguration() dereference without a null check, so all of them have to
// be built before load() runs. The sections added after them are classes of their own and take no
// part in those three methods.
SettingsView::SettingsView(VaultViewModel& model, QWidget* parent)
    : QDialog(parent), model_(model), access_(new ViewModelAccess(model, this)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Settings"));
    ScreenFit::bound(this, {width, minimumHeight}, {width, height});
    Theme::setBackgroundColor(this, ThemeColor::background);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    auto* title = new TextLabel(tr("Settings"), TextStyle::title2, ThemeColor::foreground, this);
    title->weight(QFont::Bold).singleLine();
    header->addWidget(title);
    header->addStretch(1);
    auto* done = new ActionButton(tr("Done"), ActionButton::Look::prominent, this);
    done->setObjectName(QStringLiteral("settings-done"));
    // Enter therefore closes the sheet, even from the disguise code field. No edit is lost by
    // that, because typing there has already been saved.
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    stack->addLayout(header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    Theme::setTextColor(divider, ThemeColor::border);
    stack->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so with the horizontal bar switched off only the
    // height ever scrolls.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget(scroll);
    Theme::setBackgroundColor(content_, ThemeColor::background);
    auto* form = new QVBoxLayout(content_);
    form->setContentsMargins(16, 16, 16, 20);
    form->setSpacing(18);
    // Returns its argument, so a section can be created, placed and passed to its build function
    // in one expression. The order of these calls is the order on screen.
    const auto add = [&](SettingsSection* section) {
        form->addWidget(section);
        return section;
    };
    buildSecurity(add(new SettingsSection(tr("Security"), content_)));
    buildTrashAndVersions(add(new SettingsSection(tr("Trash & Versions"), content_)));
    buildImporting(add(new SettingsSection(tr("Importing"), content_)));
    buildSearch(add(new SettingsSection(tr("Search"), content_)));
    buildConcealment(add(new SettingsSection(tr("Concealment"), content_)));
    buildPassphrase(add(new SettingsSection(tr("Passphrase"), content_)));
    // Where a section takes both, `this` is the window its sheets and dialogs open over and
    // content_ is its widget parent. sections() relies on the second: it finds sections as direct
    // children of content_.
    add(new RecoverySection(model_, this, content_));
    add(new BackupSection(*access_, this, content_));
    add(new StorageSection(model_, content_));
    add(new ExportSection(model_, this, content_));
    add(new MaintenanceSection(model_, content_));
    add(new AboutSection(model_, content_));
    add(new DangerZoneSection(model_, this, content_));
    // Takes up the spare height when the sheet is taller than its sections, which would otherwise
    // be spread apart.
    form->addStretch(1);
    scroll->setWidget(content_);
    stack->addWidget(scroll, 1);

    // Loading has to come before watchChanges(): setChecked() emits toggled whenever the state
    // changes, so with the connections in place, opening the sheet would save settings and call
    // the search operations.
    load();
    refreshRows();
    watchChanges();
    // Both signals report changes made outside this sheet's own controls. They only refresh: the
    // first decides whether the expiry row shows, the second drives the indexing line, and neither
    // leads to a save.
    connect(&model_, &VaultViewModel::quickUnlockEnabledChanged, this, &SettingsView::refreshRows);
    connect(&model_, &VaultViewModel::contentIndexBacklogChanged, this, &SettingsView::refreshRows);
}

SettingsView::~SettingsView() = default;

// The sheet deletes itself when closed, so the returned pointer must not be kept beyond that.
SettingsView* SettingsView::present(VaultViewModel& model, QWidget* parent) {
    auto* view = new SettingsView(model, parent);
    ModalSession::open(view);
    return view;
}

// Looks at direct children only, so a section nested inside another would not be listed. A new
// section has to be parented to content_ to be found here; adding it to the layout of some other
// widget is not enough.
QList<SettingsSection*> SettingsView::sections() const {
    return content_->findChildren<SettingsSection*>(Qt::FindDirectChildrenOnly);
}

// Takes the first exact match and gives null when there is none. The titles are passed through
// tr(), so the header to look for must be in the language the sheet was built in.
SettingsSection* SettingsView::section(const QString& header) const {
    for (SettingsSection* section : sections())
        if (section->header() == header)
            return section;
    return nullptr;
}

void SettingsView::buildSecurity(SettingsSection* section) {
    autoLock_ = section->addPicker(tr("Auto-lock after inactivity"), autoLockChoices(),
                                   QStringLiteral("settings-auto-lock"));
    lockWhenLeaving_ = section->addPicker(tr("Lock when leaving the app"), lockWhenLeavingChoices(),
                                          QStringLiteral("settings-lock-when-leaving"));
    // Left empty here because its text depends on the picker; refreshRows() writes it.
    lockWhenLeavingCaption_ = section->addCaption({});
    // Not kept in a member: the object makes itself a child of the section and lives as long as it
    // does. It adds its rows while being constructed, so this position puts the unlock method
    // above the expiry picker.
    new UnlockMethodRows(model_, section, this);
    quickUnlockExpiry_ = section->addPicker(tr("Ask for the passphrase again"), quickUnlockExpiryChoices(),
                                            QStringLiteral("settings-quick-unlock-expiry"));
    confirmForSensitive_ =
        section->addSwitch(tr("Confirm passphrase before erasing"), QStringLiteral("settings-confirm-erase"));
    section->addCaption(tr("An unlocked window is not enough to destroy the vault."));
}

// The pickers' values are the very numbers the configuration stores, so loading and saving need no
// mapping between them.
void SettingsView::buildTrashAndVersions(SettingsSection* section) {
    trashRetention_ = section->addPicker(tr("Keep deleted files for"), trashRetentionChoices(),
                                         QStringLiteral("settings-trash-retention"));
    versionLimit_ = section->addPicker(tr("Versions kept per file"), versionLimitChoices(),
                                       QStringLiteral("settings-version-limit"));
    section->addCaption(
        tr("Replacing a file keeps its previous contents, encrypted, so an edit can be undone."));
}

void SettingsView::buildImporting(SettingsSection* section) {
    deleteOriginals_ = section->addSwitch(tr("Remove originals after importing"),
                                          QStringLiteral("settings-delete-originals"));
    // Kept in a member because refreshRows() shows it only while the switch is on.
    deleteOriginalsCaption_ = section->addCaption(
        tr("Imported files are deleted from their original location. Note: on SSDs and journaling "
           "or copy-on-write file systems, deletion is best-effort and not a secure wipe."));
}

// The section has two faces: contentSearchOn_, with everything that applies while search looks
// inside documents, and one caption for when it does not. refreshRows() shows exactly one of them.
void SettingsView::buildSearch(SettingsSection* section) {
    contentSearch_ =
        section->addSwitch(tr("Search inside documents"), QStringLiteral("settings-content-search"));
    contentSearchOn_ = new QWidget(section);
    auto* on = new QVBoxLayout(contentSearchOn_);
    on->setContentsMargins(0, 0, 0, 0);
    on->setSpacing(10);
    on->addWidget(new TextLabel(
        tr("Text from documents and PDFs is indexed so search can look inside them. The index is "
           "encrypted with your vault key and never leaves this computer."),
        TextStyle::caption, ThemeColor::mutedForeground, contentSearchOn_));
    // Spinner and text share a widget of their own because a bare layout cannot be hidden;
    // refreshRows() hides both at once when nothing is waiting to be indexed.
    indexingLine_ = new QWidget(contentSearchOn_);
    indexingLine_->setObjectName(QStringLiteral("settings-indexing"));
    auto* indexing = new QHBoxLayout(indexingLine_);
    indexing->setContentsMargins(0, 0, 0, 0);
    indexing->setSpacing(6);
    indexing->addWidget(new ProgressSpinner(14, indexingLine_), 0, Qt::AlignVCenter);
    indexingText_ = new TextLabel({}, TextStyle::caption, ThemeColor::mutedForeground, indexingLine_);
    indexing->addWidget(indexingText_, 1, Qt::AlignVCenter);
    on->addWidget(indexingLine_);
    section->rows()->addWidget(contentSearchOn_);
    // The image-text switch belongs to the "on" branch; addSwitch puts its row into the section, so it is
    // moved into the branch's stack.
    imageTextSearch_ =
        section->addSwitch(tr("Also read text in photos"), QStringLiteral("settings-image-text-search"));
    // The whole row moves, not just the check box. As a child of contentSearchOn_ it then
    // disappears together with the rest of that branch.
    QWidget* imageRow = SettingsForm::rowOf(imageTextSearch_);
    imageRow->setParent(contentSearchOn_);
    on->addWidget(imageRow);
    imageTextCaption_ = new TextLabel({}, TextStyle::caption, ThemeColor::mutedForeground, contentSearchOn_);
    on->addWidget(imageTextCaption_);
    contentSearchOffCaption_ = section->addCaption(
        tr("Search matches file names and tags only. Turning this off erases the existing content index."));
}

// The picker's values are the DisguiseMode enumerators as integers, so editedConfiguration() can
// cast the chosen value straight back. Choosing the normal window hides the code field but does
// not clear it: the text stays in the control and is still part of each save, so switching back to
// the calculator brings the same code up again.
void SettingsView::buildConcealment(SettingsSection* section) {
    disguise_ = section->addPicker(tr("Disguise"),
                                   {{tr("Discreet (normal window)"), int(DisguiseMode::discreet)},
                                    {tr("Calculator decoy"), int(DisguiseMode::calculatorDecoy)}},
                                   QStringLiteral("settings-disguise"));
    decoyGroup_ = new QWidget(section);
    auto* group = new QVBoxLayout(decoyGroup_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(4);
    decoyCode_ = new QLineEdit(decoyGroup_);
    decoyCode_->setObjectName(QStringLiteral("settings-decoy-code"));
    decoyCode_->setPlaceholderText(tr("Secret code (e.g. 7305=)"));
    decoyCode_->setAccessibleName(tr("Secret code (e.g. 7305=)"));
    group->addWidget(decoyCode_);
    auto* hint = new QHBoxLayout;
    hint->setSpacing(4);
    decoyHintSymbol_ = new QLabel(decoyGroup_);
    SymbolIcons::setSymbol(decoyHintSymbol_, u"exclamationmark.triangle", 12, ThemeColor::destructive);
    hint->addWidget(decoyHintSymbol_, 0, Qt::AlignTop);
    decoyHint_ = new TextLabel({}, TextStyle::caption, ThemeColor::mutedForeground, decoyGroup_);
    decoyHint_->setObjectName(QStringLiteral("settings-decoy-hint"));
    hint->addWidget(decoyHint_, 1);
    group->addLayout(hint);
    section->rows()->addWidget(decoyGroup_);
}

void SettingsView::buildPassphrase(SettingsSection* section) {
    auto* change = new ActionButton(tr("Change Passphrase\u2026"), ActionButton::Look::bordered, section);
    change->setObjectName(QStringLiteral("settings-change-passphrase"));
    // Each click makes a new sheet, so nothing typed into an earlier one is carried over.
    connect(change, &QPushButton::clicked, this,
            [this] { ModalSession::open(new ChangePassphraseSheet(model_, this)); });
    section->rows()->addWidget(change, 0, Qt::AlignLeft);
}

// Copies the configuration into the controls and touches nothing that is merely derived from them;
// captions and visibility are left to the refreshRows() call that follows. A configuration without
// a disguise code shows as an empty field.
void SettingsView::load() {
    const VaultConfiguration& c = model_.configuration();
    SettingsForm::select(autoLock_, int(c.autoLockSeconds));
    // Kept apart from the picker because its three choices cannot express all four combinations.
    // Focus loss on with background off shows as 2, just as both on does; holding the pair here
    // means that saving some other setting writes back the stored pair and not one rebuilt from
    // the picker.
    lockOnBackground_ = c.lockOnBackground;
    lockOnFocusLoss_ = c.lockOnFocusLoss;
    SettingsForm::select(lockWhenLeaving_, lockWhenLeaving(lockOnBackground_, lockOnFocusLoss_));
    confirmForSensitive_->setChecked(c.confirmPassphraseForSensitiveActions);
    // From the configuration, not from the user default that the quick unlock reads.
    SettingsForm::select(quickUnlockExpiry_, int(c.quickUnlockExpiryHours));
    SettingsForm::select(disguise_, int(c.disguiseMode));
    decoyCode_->setText(c.decoyUnlockCode.value_or(QString()));
    deleteOriginals_->setChecked(c.deleteOriginalAfterImport);
    contentSearch_->setChecked(c.contentSearchEnabled);
    imageTextSearch_->setChecked(c.imageTextSearchEnabled);
    SettingsForm::select(trashRetention_, int(c.trashRetentionDays));
    SettingsForm::select(versionLimit_, int(c.versionLimit));
}

// Pickers are watched through activated and the code field through textEdited because only the
// user triggers those. refreshRows() can therefore select an entry in a picker without setting off
// another save.
void SettingsView::watchChanges() {
    for (QComboBox* picker : {autoLock_, quickUnlockExpiry_, trashRetention_, versionLimit_, disguise_})
        connect(picker, &QComboBox::activated, this, [this] {
            refreshRows();
            save();
        });
    // The flags have to be updated before refreshRows(), which selects the picker's entry from
    // them: in the other order the picker would jump back to the previous choice and the save
    // would store the old pair.
    connect(lockWhenLeaving_, &QComboBox::activated, this, [this] {
        const LockFlags flags = lockFlags(SettingsForm::value(lockWhenLeaving_));
        lockOnFocusLoss_ = flags.lockOnFocusLoss;
        lockOnBackground_ = flags.lockOnBackground;
        refreshRows();
        save();
    });
    connect(confirmForSensitive_, &QCheckBox::toggled, this, &SettingsView::confirmForSensitiveToggled);
    connect(deleteOriginals_, &QCheckBox::toggled, this, [this] {
        refreshRows();
        save();
    });
    // Runs for each edit of the text, so the hint follows the typing. A text the calculator cannot
    // type, such as 73a, is saved as no code at all.
    connect(decoyCode_, &QLineEdit::textEdited, this, [this] {
        refreshRows();
        save();
    });
    // Goes to the model's own operation and not through save(), because the switch does more than
    // change a stored value: turning it off also erases the existing index.
    connect(contentSearch_, &QCheckBox::toggled, this, [this](bool on) {
        refreshRows();
        model_.setContentSearchEnabled(on);
    });
    connect(imageTextSearch_, &QCheckBox::toggled, this, [this](bool on) {
        refreshRows();
        model_.setImageTextSearchEnabled(on);
    });
}

// Starts from the model's current configuration and not from an empty one, so that fields without
// a control here keep their value. One of them is deviceFactorRequiresBiometrics, which the unlock
// method rows change while this sheet is open.
VaultConfiguration SettingsView::editedConfiguration() const {
    VaultConfiguration c = model_.configuration();
    c.autoLockSeconds = SettingsForm::value(autoLock_);
    c.lockOnBackground = lockOnBackground_;
    c.lockOnFocusLoss = lockOnFocusLoss_;
    c.confirmPassphraseForSensitiveActions = confirmForSensitive_->isChecked();
    c.quickUnlockExpiryHours = SettingsForm::value(quickUnlockExpiry_);
    c.disguiseMode = DisguiseMode(SettingsForm::value(disguise_));
    c.decoyUnlockCode = storedDecoyCode(decoyCode_->text());
    c.deleteOriginalAfterImport = deleteOriginals_->isChecked();
    c.trashRetentionDays = SettingsForm::value(trashRetention_);
    c.versionLimit = SettingsForm::value(versionLimit_);
    // The two search settings keep what their own operations stored.
    return c;
}

// Does not wait for the result. A later save replaces the future, so lastSave() speaks for the
// most recent one only.
void SettingsView::save() {
    lastSave_ = model_.saveSettings(editedConfiguration());
}

// By the time this runs the check box has already changed. Switching on is simply saved; switching
// off is taken back at once and made again only after the passphrase has been confirmed, so
// cancelling the prompt leaves the box checked and nothing saved.
void SettingsView::confirmForSensitiveToggled(bool on) {
    if (on) {
        save();
        return;
    }
    // Stays on until the passphrase is confirmed.
    {
        // Without the blocker, setting the box back would emit toggled(true) and come straight
        // back into this method, causing a save. The braces end the blocking before the sheet
        // opens, so the user's later clicks are noticed again.
        const QSignalBlocker blocker(confirmForSensitive_);
        confirmForSensitive_->setChecked(true);
    }
    auto* sheet = new PassphrasePromptSheet(
        {tr("Confirm your passphrase"),
         tr("Without this check, anyone at the unlocked window can erase the vault."), tr("Passphrase"),
         QStringLiteral("confirm-erase-verify"), tr("Turn Off")},
        model_, this);
    sheet->whenConfirmed([this] {
        {
            // Blocked again, since toggled(false) would open a second prompt. As the signal is
            // held back, the save has to be called by hand once the box is off.
            const QSignalBlocker blocker(confirmForSensitive_);
            confirmForSensitive_->setChecked(false);
        }
        save();
    });
    ModalSession::open(sheet);
}

// Brings everything derived into line with the controls, the two lock flags and the model:
// captions, hints and which rows show. It stores nothing and can be repeated at will, so both user
// edits and model signals may call it.
void SettingsView::refreshRows() {
    const int leaving = lockWhenLeaving(lockOnBackground_, lockOnFocusLoss_);
    SettingsForm::select(lockWhenLeaving_, leaving);
    lockWhenLeavingCaption_->setText(lockWhenLeavingCaption(leaving));
    // How long quick unlock lasts means something only when biometrics are available and quick
    // unlock is on.
    SettingsForm::rowOf(quickUnlockExpiry_)
        ->setVisible(model_.quickUnlockStore().isBiometryAvailable() && model_.quickUnlockEnabled());
    deleteOriginalsCaption_->setVisible(deleteOriginals_->isChecked());

    const bool searching = contentSearch_->isChecked();
    contentSearchOn_->setVisible(searching);
    contentSearchOffCaption_->setVisible(!searching);
    const qint64 backlog = model_.contentIndexBacklog();
    // The line sits inside contentSearchOn_, so a waiting backlog stays out of sight while
    // document search is off, whatever is set here.
    indexingLine_->setVisible(backlog > 0);
    indexingText_->setText(indexingLine(backlog));
    imageTextCaption_->setText(
        imageTextSearch_->isChecked()
            ? tr("Screenshots and photographed documents are read with on-device text recognition. "
                 "Nothing is sent anywhere, but it takes noticeably longer to index and it indexes "
                 "your photographs.")
            : tr("Photographs are not read. Turn this on to find a screenshot or a photographed "
                 "receipt by the words in it."));

    decoyGroup_->setVisible(SettingsForm::value(disguise_) == int(DisguiseMode::calculatorDecoy));
    const DecoyCodeStatus status = decoyCodeStatus(decoyCode_->text());
    decoyHint_->setText(decoyCodeHint(status));
    // A missing code and an untypeable one both count as a warning, with the symbol and the
    // destructive colour; only a code that is ready gets the muted text.
    const bool warning = status != DecoyCodeStatus::ready;
    decoyHintSymbol_->setVisible(warning);
    Theme::setTextColor(decoyHint_, warning ? ThemeColor::destructive : ThemeColor::mutedForeground);
}
