/*
 * Builds the restore form and runs one restore at a time from it, leaving the operation itself to
 * the subclass's run(). Edits, a file choice and the model's operation changes all lead to
 * refresh(), which derives the widgets' state from chosenPath_, the passphrase and working_.
 * submit() sets working_, and the future's result clears it, then closes the sheet or shows the
 * failure line.
 */
#include "BackupFileSheet.h"

#include "AccessModel.h"

#include "ActionButton.h"
#include "FileDialogs.h"
#include "Futures.h"
#include "InlineError.h"
#include "OperationProgressView.h"
#include "PassphraseField.h"
#include "SymbolIcons.h"
#include "TextLabel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

// The base class is initialised first, so wording.width is read before wording is moved from.
// Below this line only wording_ holds the texts.
BackupFileSheet::BackupFileSheet(AccessModel& model, Wording wording, QWidget* parent)
    : Sheet(wording.width, parent), model_(model), wording_(std::move(wording)) {
    setWindowTitle(tr("Restore from Backup"));

    auto* stack = new QVBoxLayout(body());
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);
    stack->addWidget(
        new TextLabel(tr("Restore from Backup"), TextStyle::headline, ThemeColor::foreground, this));
    if (!wording_.explanation.isEmpty())
        stack->addWidget(
            new TextLabel(wording_.explanation, TextStyle::caption, ThemeColor::mutedForeground, this));

    fileButton_ = new ActionButton(tr("Choose Backup File…"), ActionButton::Look::bordered, this);
    fileButton_->setSymbolName(QStringLiteral("folder"));
    connect(fileButton_, &QPushButton::clicked, this, &BackupFileSheet::chooseBackupFile);
    stack->addWidget(fileButton_, 0, Qt::AlignLeft);

    passphrase_ = new PassphraseField(tr("Backup passphrase"), {}, nullptr, this);
    connect(passphrase_, &PassphraseField::textChanged, this, &BackupFileSheet::refresh);
    stack->addWidget(passphrase_);
    error_ = new InlineError(this);
    stack->addWidget(error_);

    progress_ = addProgressRow(stack);
    progress_->setObjectName(QStringLiteral("restore-progress"));
    // Cancelling only asks the model to stop. The sheet stays in its working state until the
    // future reports, and cancelAsked_ tells that result how to treat a failure.
    connect(progress_, &OperationProgressView::cancelRequested, this, [this] {
        cancelAsked_ = true;
        model_.cancelOperation(OperationProgress::Kind::restore);
    });
    connect(&model_, &AccessModel::operationsChanged, this, &BackupFileSheet::refresh);

    primary_ = addButtonRow(stack, wording_.primaryTitle);
    connect(primary_, &QPushButton::clicked, this, &BackupFileSheet::submit);
    // Comes last because refresh() uses the file button, the passphrase field, the progress row
    // and the primary button, which must all exist by then.
    refresh();
}

bool BackupFileSheet::canSubmitRestore() const {
    // The passphrase is not trimmed, so one made of spaces alone counts as filled in.
    return chosenPath_.has_value() && !passphrase_->text().isEmpty() && !working_;
}

QString BackupFileSheet::localError() const {
    return error_->message();
}

void BackupFileSheet::refresh() {
    fileButton_->setText(chosenPath_ ? QFileInfo(*chosenPath_).fileName() : tr("Choose Backup File…"));
    fileButton_->setAccessibleName(fileButton_->text());
    fileButton_->updateGeometry();
    primary_->setText(working_ ? tr("Restoring…") : wording_.primaryTitle);
    primary_->updateGeometry();
    primary_->setEnabled(canSubmitRestore());
    // The model's restore record is passed on only during this sheet's own run; otherwise the row
    // is given nothing.
    progress_->showRecord(working_ ? model_.operation(OperationProgress::Kind::restore) : std::nullopt);
}

void BackupFileSheet::chooseBackupFile() {
    // A cancelled choice keeps the file chosen before.
    if (const auto path = FileDialogs::openFileName(this, tr("Choose a Vault backup file")))
        chosenPath_ = *path;
    refresh();
}

void BackupFileSheet::submit() {
    if (!canSubmitRestore())
        return;
    working_ = true;
    // A cancel left over from an earlier attempt would otherwise hide the failure of this one.
    cancelAsked_ = false;
    error_->clear();
    refresh();
    Futures::whenDone(run(*chosenPath_, passphrase_->text()), this, [this](bool done) {
        working_ = false;
        refresh();
        if (done)
            accept();
        else if (!cancelAsked_ || model_.errorMessage()) // a cancel that came in time is no failure
            error_->setMessage(wording_.failure);
    });
}
