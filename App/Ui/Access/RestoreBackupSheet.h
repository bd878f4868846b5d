#pragma once

#include "BackupFileSheet.h"

// Creates this computer's vault from a backup file during first-run set-up.
class RestoreBackupSheet : public BackupFileSheet {
    Q_OBJECT
public:
    explicit RestoreBackupSheet(AccessModel& model, QWidget* parent = nullptr);

protected:
    QFuture<bool> run(const QString& path, const QString& passphrase) override;
};
