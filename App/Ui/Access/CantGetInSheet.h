#pragma once

#include "Sheet.h"

#include <functional>

class ActionButton;
class QAbstractButton;
class QLineEdit;
class QWidget;

// The sheet for a user who cannot open the vault. Three ways out, from the least to the most destructive:
// the recovery key, an encrypted backup, or erasing the vault after typing the confirmation word. Each
// choice closes the sheet, then reports itself through its callback; Cancel and Escape report nothing.
class CantGetInSheet : public Sheet {
    Q_OBJECT
public:
    CantGetInSheet(std::function<void()> onUseRecoveryKey, std::function<void()> onRestoreBackup,
                   std::function<void()> onDestroy, QWidget* parent = nullptr);

    // The typed word confirms erasing: spaces and tabs around it do not count, nor does its case.
    static bool confirmsErase(const QString& typed);

    bool isEraseExpanded() const;
    QAbstractButton* recoveryKeyChoice() const { return recoveryChoice_; }
    QAbstractButton* backupChoice() const { return backupChoice_; }

private:
    void expandErase();
    void choose(const std::function<void()>& callback);

    std::function<void()> onUseRecoveryKey_;
    std::function<void()> onRestoreBackup_;
    std::function<void()> onDestroy_;
    QAbstractButton* recoveryChoice_;
    QAbstractButton* backupChoice_;
    QWidget* collapsed_;
    QWidget* expanded_;
    QLineEdit* typed_;
    ActionButton* eraseButton_;
};
