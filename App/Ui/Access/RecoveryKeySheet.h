#pragma once

#include "RecoveryKeyPresentation.h"

#include "Sheet.h"
#include <QDateTime>

#include <functional>
#include <optional>

class ActionButton;
class InlineError;
class QCheckBox;

// Shows a newly issued recovery key once, worded by why it was issued, with three ways to keep it (copy,
// save to a text file, print). Only Done closes it, once "I have saved this recovery key" is ticked: Escape
// and the window's close button do nothing. Done calls back; the owner closes the sheet.
class RecoveryKeySheet : public Sheet {
    Q_OBJECT
public:
    RecoveryKeySheet(RecoveryKeyPresentation presentation, std::function<void()> onAcknowledge,
                     QWidget* parent = nullptr);

    const RecoveryKeyPresentation& presentation() const { return presentation_; }
    // The text that Save writes and Print prints.
    QString fileText() const;
    static QString fileText(const RecoveryKey& key);
    static QString title(RecoveryKeyPresentation::Reason reason);
    static QString explanation(RecoveryKeyPresentation::Reason reason);

    void copyKey();
    void saveToFile();
    void print();

    std::optional<QDateTime> copiedAt() const { return copiedAt_; }
    std::optional<QDateTime> savedToFileAt() const { return savedToFileAt_; }
    QString saveError() const;

    // Only the owner closes the sheet.
    void closeFromOwner();

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();

    RecoveryKeyPresentation presentation_;
    std::function<void()> onAcknowledge_;
    std::optional<QDateTime> copiedAt_;
    std::optional<QDateTime> savedToFileAt_;
    ActionButton* copy_;
    ActionButton* save_;
    InlineError* saveError_;
    QCheckBox* saved_;
    ActionButton* done_;
    bool closingFromOwner_ = false;
};
