#pragma once

#include "CalculatorEngine.h"

#include <QPointer>
#include <QWidget>

class AccessModel;
class QDialog;
class QLabel;

// The calculator shown instead of the unlock screen while the disguise is on: a working four-function
// calculator. Typing the configured code and "=" opens the real unlock screen in a sheet; a wrong code is an
// ordinary "=". Each key's object name is "calc-" and its id ("calc-d7", "calc-eq", "calc-op÷").
// It works from the keyboard as desk calculators do: digits, "." or ",", + - * / (and × − ÷), "=" or Return,
// "%", Backspace, and Escape or Delete for AC. The display has the keyboard when the calculator shows; Tab
// goes through the keys.
class CalculatorDecoyView : public QWidget {
    Q_OBJECT
public:
    explicit CalculatorDecoyView(AccessModel& model, QWidget* parent = nullptr);

    // The key ids in keypad order, row by row.
    static QList<QStringList> keyRows();
    // What a key does, by its id.
    void press(const QString& keyId);

    const CalculatorEngine& engine() const { return engine_; }
    // The unlock sheet while it is shown.
    QDialog* unlockSheet() const { return unlockSheet_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showUnlock();
    void refreshDisplay();
    // The key a typed key stands for; empty for none.
    static QString keyIdFor(const QKeyEvent* event);

    AccessModel& model_;
    CalculatorEngine engine_;
    QLabel* display_;
    QPointer<QDialog> unlockSheet_;
};
