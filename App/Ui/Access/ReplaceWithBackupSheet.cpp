/*
 * Sets up the shared backup-file sheet with the wording for replacing an existing vault, and hands
 * the path and passphrase to the model, whose future answers true once the vault is replaced and
 * opened.
 */
#include "ReplaceWithBackupSheet.h"

#include "AccessModel.h"

ReplaceWithBackupSheet::ReplaceWithBackupSheet(AccessModel& model, QWidget* parent)
    : BackupFileSheet(model,
                      {460,
                       tr("The vault currently on this computer is replaced by the backup's contents. "
                          "Your backup passphrase is checked first, so a wrong one changes nothing."),
                       tr("Replace and Restore"), tr("That backup could not be restored.")},
                      parent) {}

QFuture<bool> ReplaceWithBackupSheet::run(const QString& path, const QString& passphrase) {
    return model().replaceWithBackup(path, passphrase);
}
