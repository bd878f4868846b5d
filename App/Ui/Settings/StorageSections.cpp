/*
 * Three sections of the settings column that deal with the vault as a whole. Backup and export are
 * each a button with a caption and keep no state: the click opens a sheet or a folder dialog, and
 * the work itself is done elsewhere. The storage section has no controls; it copies figures from
 * the model's library into its labels once when built and again each time the library changes.
 */
#include "StorageSections.h"

#include "AccessModel.h"
#include "ActionButton.h"
#include "DisplayTexts.h"
#include "ExportBackupSheet.h"
#include "FileDialogs.h"
#include "ModalSession.h"
#include "TextLabel.h"
#include "VaultViewModel.h"

#include <QDir>
#include <QVBoxLayout>

namespace {

// The left alignment keeps the button at its natural width; without it the layout would stretch it
// across the section.
ActionButton* addButton(SettingsSection* section, const QString& title, const QString& name) {
    auto* button = new ActionButton(title, ActionButton::Look::bordered, section);
    button->setObjectName(name);
    section->rows()->addWidget(button, 0, Qt::AlignLeft);
    return button;
}

} // namespace

BackupSection::BackupSection(AccessModel& access, QWidget* sheetParent, QWidget* parent)
    : SettingsSection(tr("Backup"), parent) {
    ActionButton* button =
        addButton(this, tr("Export Encrypted Backup\u2026"), QStringLiteral("settings-export-backup"));
    addCaption(tr("A portable, passphrase-encrypted copy you can store elsewhere and restore on any "
                  "computer. Guards against forgotten-passphrase / lost-computer data loss."));
    // The access model is captured by reference and has to outlive this section. Naming `this` as
    // the context ends the connection when the section is destroyed.
    connect(button, &QPushButton::clicked, this, [&access, sheetParent] {
        auto* sheet = new ExportBackupSheet(access, sheetParent);
        ModalSession::open(sheet);
    });
}

StorageSection::StorageSection(VaultViewModel& model, QWidget* parent)
    : SettingsSection(tr("Storage"), parent), model_(model) {
    files_ = addValue(tr("Files"), {}, QStringLiteral("storage-files"));
    size_ = addValue(tr("Size"), {}, QStringLiteral("storage-size"));
    trash_ = addValue(tr("In Trash"), {}, QStringLiteral("storage-trash"));
    versions_ = addValue(tr("Earlier versions"), {}, QStringLiteral("storage-versions"));
    connect(&model_, &VaultViewModel::libraryChanged, this, &StorageSection::refresh);
    // Comes after the four rows are added, because refresh() writes to their labels without
    // checking them. It is needed here since the signal only reports later changes.
    refresh();
}

// The Trash and earlier-version rows show only for an open vault with something to report: with 0
// bytes in the Trash, the whole row goes, not just its figure. The size row always stays and reads
// as zero bytes while the vault is closed.
void StorageSection::refresh() {
    const LibrarySnapshot& library = *model_.library();
    files_->setText(QString::number(library.items.size()));
    size_->setText(DisplayTexts::byteCount(model_.isVaultOpen() ? library.liveBytes : 0));
    const bool open = model_.isVaultOpen();
    trash_->setText(DisplayTexts::byteCount(library.trashedBytes));
    SettingsForm::rowOf(trash_)->setVisible(open && library.trashedBytes > 0);
    versions_->setText(DisplayTexts::byteCount(library.versionBytes));
    SettingsForm::rowOf(versions_)->setVisible(open && library.versionBytes > 0);
}

ExportSection::ExportSection(VaultViewModel& model, QWidget* dialogParent, QWidget* parent)
    : SettingsSection(tr("Export"), parent) {
    ActionButton* button =
        addButton(this, tr("Export All Files\u2026"), QStringLiteral("settings-export-all"));
    addCaption(tr("Writes decrypted copies of everything, with your folder structure, into a location "
                  "you choose. Those copies are no longer protected."));
    addProgressRow(model, OperationProgress::Kind::folderExport, QStringLiteral("export-progress"));
    connect(button, &QPushButton::clicked, this, [&model, dialogParent] {
        // Cancelling the dialog gives no value, and the click then ends without an export.
        // Choosing /home/me/Documents makes /home/me/Documents/Vault Export the target, so the
        // copies do not mix with what the folder already holds.
        const std::optional<QString> chosen =
            FileDialogs::existingDirectory(dialogParent, panelMessage(), tr("Export Here"));
        if (!chosen)
            return;
        // The model reports the outcome (a notice or its error alert).
        model.exportFolder(std::nullopt, QDir(*chosen).filePath(QStringLiteral("Vault Export")));
    });
}

QString ExportSection::panelMessage() {
    return tr("Choose where to write decrypted copies of everything in your vault. Those copies are "
              "no longer protected.");
}
