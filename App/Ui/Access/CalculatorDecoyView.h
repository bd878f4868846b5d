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

private:
    void showUnlock();
    void refreshDisplay();

    AccessModel& model_;
    CalculatorEngine engine_;
    QLabel* display_;
    QPointer<QDialog> unlockSheet_;
};
