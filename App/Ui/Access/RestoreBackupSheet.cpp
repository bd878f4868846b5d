/*
 * Sets up the shared backup-file sheet for a restore, leaving the explanation empty, and passes
 * path and passphrase to the model.
 */
#include "RestoreBackupSheet.h"

#include "AccessModel.h"

RestoreBackupSheet::RestoreBackupSheet(AccessModel& model, QWidget* parent)
    : BackupFileSheet(model,
                      {440, {}, tr("Restore"), tr("Restore failed — wrong passphrase or invalid backup.")},
                      parent) {}

QFuture<bool> RestoreBackupSheet::run(const QString& path, const QString& passphrase) {
    return model().restoreBackup(path, passphrase);
}
