#pragma once

#include "Sheet.h"

#include <QString>

class ActionButton;
class QLineEdit;

// The small sheet that asks for one name: a heading, a "Name" field 320 points wide holding the starting
// text, and a row of "Cancel" and the confirm button (Return). Confirming hands the name trimmed of white
// space and newlines to confirmed(), which decides what happens; the sheet then closes.
class NameSheet : public Sheet {
    Q_OBJECT
public:
    NameSheet(const QString& heading, const QString& confirmTitle, const QString& initialName,
              QWidget* parent);

    QLineEdit* field() const { return field_; }
    ActionButton* confirmButton() const { return confirm_; }
    QString trimmedName() const;

protected:
    // Called with the trimmed name when the user confirms; returns whether the sheet closes.
    virtual bool confirmed(const QString& trimmedName) = 0;

private:
    void confirm();

    QLineEdit* field_ = nullptr;
    ActionButton* confirm_ = nullptr;
};
