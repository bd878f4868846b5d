#pragma once

#include "Sheet.h"
#include <QFuture>

#include <optional>

class AccessModel;
class ActionButton;
class InlineError;
class OperationProgressView;
class PassphraseField;
class QPushButton;

// What the two restore sheets share: a backup file and its passphrase, one model operation, and the sheet's
// own failure line. A backup's passphrase was fixed when it was made, so any non-empty one may be tried.
class BackupFileSheet : public Sheet {
    Q_OBJECT
public:
    bool canSubmitRestore() const;
    bool isWorking() const { return working_; }
    std::optional<QString> chosenPath() const { return chosenPath_; }
    QString localError() const;
    ActionButton* primaryButton() const { return primary_; }
    ActionButton* fileButton() const { return fileButton_; }

protected:
    struct Wording {
        int width;
        QString explanation;
        QString primaryTitle;
        QString failure;
    };

    BackupFileSheet(AccessModel& model, Wording wording, QWidget* parent);
    AccessModel& model() const { return model_; }
    // Starts the sheet's operation on the chosen file.
    virtual QFuture<bool> run(const QString& path, const QString& passphrase) = 0;

private:
    void chooseBackupFile();
    void submit();
    void refresh();

    AccessModel& model_;
    Wording wording_;
    std::optional<QString> chosenPath_;
    ActionButton* fileButton_;
    PassphraseField* passphrase_;
    InlineError* error_;
    ActionButton* primary_;
    bool working_ = false;
    bool cancelAsked_ = false;
    OperationProgressView* progress_;
};
