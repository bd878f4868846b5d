#pragma once

#include "BackupFileSheet.h"

// Replaces the vault on this computer with a backup's contents, from the lock screen. The backup passphrase
// is checked before anything changes.
class ReplaceWithBackupSheet : public BackupFileSheet {
    Q_OBJECT
public:
    explicit ReplaceWithBackupSheet(AccessModel& model, QWidget* parent = nullptr);

protected:
    QFuture<bool> run(const QString& path, const QString& passphrase) override;
};
