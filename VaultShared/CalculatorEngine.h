#pragma once

#include <QString>

#include <optional>

// The four-function arithmetic behind the calculator disguise. On every "=" it also compares the keys typed
// since the last "=" or clear with the disguise code; a wrong code behaves exactly like an ordinary "=".
struct CalculatorEngine {
    // The operator symbols, as the keypad sends them.
    static constexpr QStringView plus = u"+";
    static constexpr QStringView minus = u"\u2212";
    static constexpr QStringView times = u"\u00D7";
    static constexpr QStringView divide = u"\u00F7";

    // The number being entered, the last result, or "Error".
    QString display = QStringLiteral("0");
    // Digits, points and operator symbols since the last "=" or clear: what the disguise code is compared
    // with.
    QString typed;
    std::optional<double> firstOperand;
    std::optional<QString> pendingOp;
    bool resetOnNextDigit = false;

    // One digit "0" to "9"; any other text is ignored.
    void inputDigit(const QString& digit);
    void inputDecimalPoint();
    // Completes the pending operation first, so operations chain from left to right.
    void setOperator(const QString& symbol);
    // True when the typed keys spell the code (present and not empty); the engine is then back at its start.
    bool equals(const std::optional<QString>& unlockCode);
    void negate();
    void percent();
    void clear();
    // Backspace: takes the last digit or point of the number being entered back, from the display and from
    // the keys typed. Nothing happens after an operator, a result or a clear.
    void backspace();

    // "Error" for not-a-number, whole numbers below 10^15 as integers, anything else in its shortest form
    // that reads back as the same double.
    static QString format(double value);
    // The whole text as a decimal number; nothing for anything else (such as "Error").
    static std::optional<double> parse(const QString& text);

private:
    void evaluate();
    // Digits and at most a sign and a point: what a decimal point may extend. A point after a result shown in
    // exponent form or as "inf" would make a display that no longer reads as a number, so it starts "0.".
    bool displayIsPlainNumber() const;
};
