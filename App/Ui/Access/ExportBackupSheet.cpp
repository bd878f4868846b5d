/*
 * Builds the export form and runs one export at a time. Each edit of a field and each
 * operationsChanged from the model leads to refresh(), which works out the button, the meter and
 * the progress row afresh from the fields, working_ and the model. chooseLocation() asks for a
 * path, sets working_ and hands path and passphrase to the model; the completion clears working_
 * and then either closes the sheet or leaves it open for another try.
 */
#include "ExportBackupSheet.h"

#include "AccessModel.h"
#include "ActionButton.h"
#include "FileDialogs.h"
#include "Futures.h"
#include "InlineError.h"
#include "OperationProgressView.h"
#include "PassphraseField.h"
#include "PassphraseStrength.h"
#include "PassphraseStrengthMeter.h"
#include "Platform/UnicodeText.h"
#include "TextLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

ExportBackupSheet::ExportBackupSheet(AccessModel& model, QWidget* parent)
    : Sheet(440, parent), model_(model) {
    setWindowTitle(tr("Export Encrypted Backup"));

    auto* stack = new QVBoxLayout(body());
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);
    stack->addWidget(
        new TextLabel(tr("Export Encrypted Backup"), TextStyle::headline, ThemeColor::foreground, this));
    stack->addWidget(new TextLabel(
        tr("Choose a backup passphrase — you'll need it to restore. It can differ from your vault "
           "passphrase. Make it a real passphrase, not a PIN: a backup restores on any computer, so "
           "this is the only thing protecting it — there is no secure hardware behind it as there is "
           "for the vault itself."),
        TextStyle::callout, ThemeColor::mutedForeground, this));
    passphrase_ = new PassphraseField(tr("Backup passphrase (min 8)"), {}, nullptr, this);
    stack->addWidget(passphrase_);
    meter_ = new PassphraseStrengthMeter(this);
    stack->addWidget(meter_);
    confirm_ = new PassphraseField(tr("Confirm passphrase"), {}, nullptr, this);
    stack->addWidget(confirm_);
    error_ = new InlineError(this);
    stack->addWidget(error_);

    progress_ = addProgressRow(stack);
    progress_->setObjectName(QStringLiteral("backup-progress"));
    // Cancelling only asks the model to stop: working_ stays set until the export's own completion
    // arrives. cancelAsked_ lets that completion tell a wanted stop from a failure.
    connect(progress_, &OperationProgressView::cancelRequested, this, [this] {
        cancelAsked_ = true;
        model_.cancelOperation(OperationProgress::Kind::backupExport);
    });
    connect(&model_, &AccessModel::operationsChanged, this, &ExportBackupSheet::refresh);

    primary_ = addButtonRow(stack, tr("Choose Location…"));
    connect(primary_, &QPushButton::clicked, this, &ExportBackupSheet::chooseLocation);

    connect(passphrase_, &PassphraseField::textChanged, this, &ExportBackupSheet::refresh);
    connect(confirm_, &PassphraseField::textChanged, this, &ExportBackupSheet::refresh);
    // refresh() uses the meter, the button and the progress row, which have no value before they
    // are made above, so the first call must come last.
    refresh();
}

bool ExportBackupSheet::canExport() const {
    // Length is counted in graphemes, so an emoji built from several code points counts once. The
    // rating comes last and is skipped when an earlier test fails.
    const QString passphrase = passphrase_->text();
    return UnicodeText::graphemeCount(passphrase) >= PassphraseStrength::minimumLength &&
           passphrase == confirm_->text() && !working_ &&
           PassphraseStrength::score(passphrase) != PassphraseStrength::Level::veryWeak;
}

QString ExportBackupSheet::localError() const {
    return error_->message();
}

void ExportBackupSheet::refresh() {
    meter_->setPassphrase(passphrase_->text());
    primary_->setText(working_ ? tr("Exporting…") : tr("Choose Location…"));
    primary_->setEnabled(canExport());
    // Outside an export of this sheet the row gets no record, whatever the model holds.
    progress_->showRecord(working_ ? model_.operation(OperationProgress::Kind::backupExport) : std::nullopt);
}

void ExportBackupSheet::chooseLocation() {
    if (!canExport())
        return;
    const auto path = FileDialogs::saveFileName(
        this, tr("The backup is saved as a single file you can copy to external storage."),
        QStringLiteral("Vault.vaultbackup"));
    // Dismissing the file dialog leaves before any state has changed.
    if (!path)
        return;
    // Both flags are set before refresh(), which reads working_ to disable the button.
    // cancelAsked_ is reset so that a cancel in an earlier try does not silence a failure in this
    // one.
    working_ = true;
    cancelAsked_ = false;
    error_->clear();
    refresh();
    Futures::whenDone(model_.exportBackup(*path, passphrase_->text()), this, [this](bool written) {
        // Cleared before refresh(), so that the button can be used again after a failure. A
        // written file closes the sheet even if Cancel was pressed too late to stop it.
        working_ = false;
        refresh();
        if (written)
            accept();
        else if (!cancelAsked_) // a cancelled export left no file, and nothing failed
            error_->setMessage(tr("Export failed."));
    });
}
