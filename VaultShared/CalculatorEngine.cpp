/*
 * Runs a calculator whose display text is also its working number: each operation parses the
 * display, computes and formats the result back into it. Alongside, typed records the keys
 * pressed, and equals compares that record with the code before doing any arithmetic.
 * resetOnNextDigit marks a display that the next digit replaces instead of extending.
 */
#include "CalculatorEngine.h"

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>

void CalculatorEngine::inputDigit(const QString& digit) {
    if (digit.size() != 1 || digit.at(0) < u'0' || digit.at(0) > u'9') {
        return;
    }
    if (resetOnNextDigit || display == u"0") {
        display = digit;
        resetOnNextDigit = false;
    } else {
        display += digit;
    }
    // Keeps what the display drops: pressing 0, 0, 7 shows "7" but records "007".
    typed += digit;
}

void CalculatorEngine::inputDecimalPoint() {
    if (resetOnNextDigit || !displayIsPlainNumber()) {
        display = QStringLiteral("0");
        resetOnNextDigit = false;
    }
    if (!display.contains(u'.')) {
        display += u'.';
    }
    typed += u'.';
}

void CalculatorEngine::setOperator(const QString& symbol) {
    // Must run before the operand is read: in 2 + 3 × 4 the × first turns the display into 5, so
    // the final result is 20.
    evaluate();
    firstOperand = parse(display);
    pendingOp = symbol;
    resetOnNextDigit = true;
    typed += symbol;
}

bool CalculatorEngine::equals(const std::optional<QString>& unlockCode) {
    // The comparison has to precede the evaluation and the clearing of typed below. It is exact,
    // so extra keys before the code prevent a match.
    if (unlockCode && !unlockCode->isEmpty() && *unlockCode == typed) {
        clear();
        return true;
    }
    evaluate();
    firstOperand.reset();
    pendingOp.reset();
    resetOnNextDigit = true;
    typed.clear();
    return false;
}

// Changes only the display, not the keys typed. "Error" does not parse and stays as it is.
void CalculatorEngine::negate() {
    if (const auto x = parse(display)) {
        display = format(-*x);
    }
}

void CalculatorEngine::percent() {
    if (const auto x = parse(display)) {
        display = format(*x / 100);
    }
}

void CalculatorEngine::clear() {
    *this = CalculatorEngine();
}

void CalculatorEngine::backspace() {
    if (resetOnNextDigit || typed.isEmpty() || !displayIsPlainNumber()) {
        return;
    }
    const QChar last = typed.back();
    // Stops at an operator: after 5 + 3, one backspace shows "0" and leaves "5+" recorded, and a
    // second one changes nothing.
    if (last != u'.' && (last < u'0' || last > u'9')) {
        return;
    }
    typed.chop(1);
    display.chop(1);
    // A negated single digit such as "-5" would leave a bare sign, which is not a number.
    if (display.isEmpty() || display == u"-") {
        display = QStringLiteral("0");
    }
}

void CalculatorEngine::evaluate() {
    const auto b = parse(display);
    if (!pendingOp || !firstOperand || !b) {
        return;
    }
    const double a = *firstOperand;
    double result = 0;
    if (*pendingOp == plus) {
        result = a + *b;
    } else if (*pendingOp == minus) {
        result = a - *b;
    } else if (*pendingOp == times) {
        result = a * *b;
    } else if (*pendingOp == divide) {
        // Floating-point division by zero could give an infinity; the NaN makes it show as
        // "Error".
        result = *b == 0 ? std::nan("") : a / *b;
    } else {
        return;
    }
    display = format(result);
}

bool CalculatorEngine::displayIsPlainNumber() const {
    qsizetype start = display.startsWith(u'-') ? 1 : 0;
    if (start == display.size()) {
        return false;
    }
    for (qsizetype i = start; i < display.size(); ++i) {
        const QChar c = display.at(i);
        if (c != u'.' && (c < u'0' || c > u'9')) {
            return false;
        }
    }
    return true;
}

QString CalculatorEngine::format(double value) {
    if (std::isnan(value)) {
        return QStringLiteral("Error");
    }
    // Below 10^15 a whole double fits a qint64 exactly. The bound also keeps infinities away from
    // the cast.
    if (value == std::round(value) && std::fabs(value) < 1e15) {
        // Converting through an integer also turns -0 into "0".
        return QString::number(static_cast<qint64>(value));
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    }
    // Shortest round-trip digits; the exponent form takes over where plain digits would pass for an exact
    // integer (from 10^15) or run to long strings of zeros (below 10^-4).
    const double magnitude = std::fabs(value);
    const auto form =
        (magnitude >= 1e15 || magnitude < 1e-4) ? std::chars_format::scientific : std::chars_format::fixed;
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, form);
    if (error != std::errc()) {
        return QStringLiteral("Error");
    }
    return QString::fromLatin1(buffer.data(), end - buffer.data());
}

// Accepts what format writes for an infinity, so "inf" can take part in further arithmetic, while
// "Error" cannot.
std::optional<double> CalculatorEngine::parse(const QString& text) {
    // strtod skips leading blanks; the display must be the number and nothing else.
    if (text.isEmpty() || text.at(0).isSpace()) {
        return std::nullopt;
    }
    for (const QChar c : text) {
        if (c.unicode() == 0 || c.unicode() > 0x7F) {
            return std::nullopt;
        }
    }
    // The C locale keeps "." the decimal point whatever the user's locale; out-of-range text reads as an
    // infinity (or zero), which is what the arithmetic then shows.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (cLocale == locale_t(nullptr)) {
        return std::nullopt;
    }
    const QByteArray ascii = text.toLatin1();
    char* end = nullptr;
    const double value = strtod_l(ascii.constData(), &end, cLocale);
    // Requires strtod to have consumed everything, so "12x" is rejected instead of being read as
    // 12.
    if (end != ascii.constData() + ascii.size()) {
        return std::nullopt;
    }
    return value;
}
