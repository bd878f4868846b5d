/*
 * Drives a CalculatorEngine with written key sequences and checks what it shows, what it records
 * as typed and whether "=" reveals. The display and the typed record are separate: the first
 * follows the arithmetic, while the second collects digits, points and operators and is what gets
 * matched with the code. Further tables check format() and parse(), which turn numbers into
 * display text and back. Qt Test fills each table in a _data slot and then runs its partner once
 * per row.
 */
#include "CalculatorEngine.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Presses keys written as one token each: digits, ".", "+", "-" (sent as the minus sign), "*", "/", "=",
// "neg" (the sign key), "%", "C" and "<" (Backspace). Returns one letter per "=": T when it revealed, F when
// not.
QString press(CalculatorEngine& engine, const QString& keys, const std::optional<QString>& code) {
    // The letters keep the order of the "=" presses, so "FT" means the first did not reveal and
    // the second did.
    QString reveals;
    for (const QString& key : keys.split(u' ', Qt::SkipEmptyParts)) {
        if (key == u"=") {
            // The code is handed over at each "=", so the engine needs no setting up with it
            // beforehand.
            reveals += engine.equals(code) ? u'T' : u'F';
        } else if (key == u".") {
            engine.inputDecimalPoint();
        } else if (key == u"+") {
            engine.setOperator(CalculatorEngine::plus.toString());
        } else if (key == u"-") {
            engine.setOperator(CalculatorEngine::minus.toString());
        } else if (key == u"*") {
            engine.setOperator(CalculatorEngine::times.toString());
        } else if (key == u"/") {
            engine.setOperator(CalculatorEngine::divide.toString());
        } else if (key == u"neg") {
            engine.negate();
        } else if (key == u"%") {
            engine.percent();
        } else if (key == u"C") {
            engine.clear();
        } else if (key == u"<") {
            engine.backspace();
        } else {
            // A run such as "7305" is sent one character at a time, because inputDigit() ignores
            // longer strings. A token not listed above also ends up here, so a misspelt key name
            // in a table is fed in letter by letter and ignored.
            for (const QChar digit : key) {
                engine.inputDigit(QString(digit));
            }
        }
    }
    return reveals;
}

} // namespace

class CalculatorEngineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keySequences_data();
    void keySequences();
    void format_data();
    void format();
    void parse_data();
    void parse();
    void ignoresKeysThatAreNotDigits();
};

void CalculatorEngineTest::keySequences_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("code"); // "absent" for no code
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reveals");

    const QString absent = u"absent"_qs;
    const QString code = u"7305"_qs;

    // Arithmetic.
    QTest::newRow("add") << u"2 + 3 ="_qs << absent << u"5"_qs << QString() << u"F"_qs;
    // The second "+" works out 2 + 3 and shows 5 at once. The typed record still holds every key,
    // because only "=" or clear empties it in full.
    QTest::newRow("chain shows partial result")
        << u"2 + 3 +"_qs << absent << u"5"_qs << u"2+3+"_qs << QString();
    QTest::newRow("chain left to right") << u"2 + 3 + 4 ="_qs << absent << u"9"_qs << QString() << u"F"_qs;
    // Operators have no precedence: each is applied as it comes, so this is (2 + 3) * 4 = 20 and
    // not 14.
    QTest::newRow("chain mixed operators") << u"2 + 3 * 4 ="_qs << absent << u"20"_qs << QString() << u"F"_qs;
    QTest::newRow("subtract below zero") << u"2 - 5 ="_qs << absent << u"-3"_qs << QString() << u"F"_qs;
    QTest::newRow("multiply") << u"6 * 7 ="_qs << absent << u"42"_qs << QString() << u"F"_qs;
    // The result is shown with as many digits as it takes to read back the same double, so the
    // binary rounding error stays visible instead of being tidied to 0.3.
    QTest::newRow("binary fractions")
        << u"0 . 1 + 0 . 2 ="_qs << absent << u"0.30000000000000004"_qs << QString() << u"F"_qs;
    QTest::newRow("one third") << u"1 / 3 ="_qs << absent << u"0.3333333333333333"_qs << QString() << u"F"_qs;
    QTest::newRow("decimal times integer") << u"1 . 5 * 2 ="_qs << absent << u"3"_qs << QString() << u"F"_qs;
    // Integers are written out in full below 10^15; this is the largest one. From 10^15 on the
    // exponent form takes over, as the row for 10^8 * 10^7 shows.
    QTest::newRow("fifteen nines") << u"999999999999999 + 0 ="_qs << absent << u"999999999999999"_qs
                                   << QString() << u"F"_qs;
    QTest::newRow("negative fifteen nines")
        << u"0 - 999999999999999 ="_qs << absent << u"-999999999999999"_qs << QString() << u"F"_qs;
    QTest::newRow("ten to the fifteen")
        << u"100000000 * 10000000 ="_qs << absent << u"1e+15"_qs << QString() << u"F"_qs;
    QTest::newRow("tiny result") << u"1 / 100000000000000000000 ="_qs << absent << u"1e-20"_qs << QString()
                                 << u"F"_qs;

    // Division by zero and what follows it.
    QTest::newRow("divide by zero") << u"7 / 0 ="_qs << absent << u"Error"_qs << QString() << u"F"_qs;
    QTest::newRow("zero by zero") << u"0 / 0 ="_qs << absent << u"Error"_qs << QString() << u"F"_qs;
    QTest::newRow("divide by point zero")
        << u"7 / 0 . 0 ="_qs << absent << u"Error"_qs << QString() << u"F"_qs;
    // The failed result adds nothing to the next sum: "+ 3 =" after it simply shows 3.
    QTest::newRow("operator after error")
        << u"7 / 0 = + 3 ="_qs << absent << u"3"_qs << QString() << u"FF"_qs;
    QTest::newRow("sign key on error") << u"7 / 0 = neg"_qs << absent << u"Error"_qs << QString() << u"F"_qs;
    QTest::newRow("percent on error") << u"7 / 0 = %"_qs << absent << u"Error"_qs << QString() << u"F"_qs;
    // The display supplies the leading zero, but the record holds only the keys pressed, hence
    // "0.5" against ".5".
    QTest::newRow("point after error") << u"7 / 0 = . 5"_qs << absent << u"0.5"_qs << u".5"_qs << u"F"_qs;

    // Overflow reaches the infinities, which go on computing; inf - inf is not a number.
    const QString huge = u"1"_qs + QString(300, u'0');
    // Typed past the double range, a number reads as infinity.
    const QString tooLong = u"1"_qs + QString(400, u'0');
    // 10^300 * 10^10 is 10^310, past the double limit of about 1.8 * 10^308.
    QTest::newRow("overflow") << (huge + u" * 10000000000 ="_qs) << absent << u"inf"_qs << QString()
                              << u"F"_qs;
    QTest::newRow("overflow negated")
        << (huge + u" * 10000000000 = neg"_qs) << absent << u"-inf"_qs << QString() << u"F"_qs;
    // The first "=" leaves infinity on the display, and the long number after "-" reads as
    // infinity too. Their difference is NaN, which is shown as "Error".
    QTest::newRow("infinity minus infinity") << (huge + u" * 10000000000 = - "_qs + tooLong + u" ="_qs)
                                             << absent << u"Error"_qs << QString() << u"FF"_qs;
    QTest::newRow("infinity plus one")
        << (huge + u" * 10000000000 = + 1 ="_qs) << absent << u"inf"_qs << QString() << u"FF"_qs;
    // A digit extends whatever is being entered, a result of ± or % in exponent form or as inf included.
    QTest::newRow("typed overflow then digit")
        << (tooLong + u" % 5"_qs) << absent << u"inf5"_qs << (tooLong + u"5"_qs) << QString();
    // Percent turns 10^18 into 10^16, shown as "1e+16". The digit is then appended to that text,
    // giving "1e+165", while the record gets the 5 after the original digits and no trace of the
    // percent key.
    QTest::newRow("exponent form then digit")
        << u"1000000000000000000 % 5"_qs << absent << u"1e+165"_qs << u"10000000000000000005"_qs << QString();
    // The extended text is read as a number again, so the operator works with 10^165.
    QTest::newRow("exponent form then digit and operator")
        << u"1000000000000000000 % 5 * 1 ="_qs << absent << u"1e+165"_qs << QString() << u"F"_qs;
    // Unlike a digit, a point is not appended to "inf": the display starts over at "0.", while the
    // record simply gains the point.
    QTest::newRow("typed overflow then point")
        << (tooLong + u" % ."_qs) << absent << u"0."_qs << (tooLong + u"."_qs) << QString();

    // Sign, percent and the decimal point.
    QTest::newRow("negate") << u"5 neg"_qs << absent << u"-5"_qs << u"5"_qs << QString();
    // The sign key changes the display only; the record keeps the bare 5 throughout.
    QTest::newRow("negate twice") << u"5 neg neg"_qs << absent << u"5"_qs << u"5"_qs << QString();
    // Negating zero must not show "-0".
    QTest::newRow("negate zero") << u"0 neg"_qs << absent << u"0"_qs << u"0"_qs << QString();
    QTest::newRow("percent") << u"50 %"_qs << absent << u"0.5"_qs << u"50"_qs << QString();
    QTest::newRow("percent of one") << u"1 %"_qs << absent << u"0.01"_qs << u"1"_qs << QString();
    // The display takes one point per number and ignores a second, but the record keeps each
    // press. "1 . 2 . 3" likewise shows 1.23 and records "1.2.3".
    QTest::newRow("point twice on fresh engine") << u". ."_qs << absent << u"0."_qs << u".."_qs << QString();
    QTest::newRow("point twice within a number")
        << u"1 . 2 . 3"_qs << absent << u"1.23"_qs << u"1.2.3"_qs << QString();
    // The display drops the leading zero, but the record keeps it, so "07" and "7" are different
    // entries when matched with a code.
    QTest::newRow("leading zero replaced") << u"0 7"_qs << absent << u"7"_qs << u"07"_qs << QString();
    QTest::newRow("digit after result") << u"2 + 3 = 4"_qs << absent << u"4"_qs << u"4"_qs << u"F"_qs;
    QTest::newRow("digit after operator") << u"12 + 3"_qs << absent << u"3"_qs << u"12+3"_qs << QString();
    QTest::newRow("clear") << u"12 + 3 C"_qs << absent << u"0"_qs << QString() << QString();

    // Backspace takes back what is being entered, and only that.
    QTest::newRow("backspace a digit") << u"123 <"_qs << absent << u"12"_qs << u"12"_qs << QString();
    // With no digit left the display falls back to "0", but the record becomes empty and gets no
    // zero of its own.
    QTest::newRow("backspace the only digit") << u"5 <"_qs << absent << u"0"_qs << QString() << QString();
    QTest::newRow("backspace a point") << u"1 . <"_qs << absent << u"1"_qs << u"1"_qs << QString();
    // Removing the 5 from "-5" would leave a lone minus sign, so the display goes to "0" instead.
    QTest::newRow("backspace a negated digit") << u"5 neg <"_qs << absent << u"0"_qs << QString() << QString();
    // After an operator no number is being entered yet, so both the display and the record stay as
    // they are, the "+" included.
    QTest::newRow("backspace after an operator")
        << u"12 + <"_qs << absent << u"12"_qs << u"12+"_qs << QString();
    QTest::newRow("backspace after a result") << u"2 + 3 = <"_qs << absent << u"5"_qs << QString() << u"F"_qs;
    QTest::newRow("backspace on a fresh engine") << u"<"_qs << absent << u"0"_qs << QString() << QString();
    // Backspace shortens the record as well: "7304" becomes "730", then "7305", which matches.
    QTest::newRow("backspace mends the code") << u"7304 < 5 ="_qs << code << u"0"_qs << QString() << u"T"_qs;

    // The disguise code.
    QTest::newRow("code on fresh engine") << u"7305 ="_qs << code << u"0"_qs << QString() << u"T"_qs;
    // Clear empties the record, so the digits after it stand alone and can match.
    QTest::newRow("code after clear") << u"1 + 2 C 7305 ="_qs << code << u"0"_qs << QString() << u"T"_qs;
    // "=" empties the record even when it does not reveal, so a failed attempt needs no clear
    // before the next one.
    QTest::newRow("code after equals") << u"12 = 7305 ="_qs << code << u"0"_qs << QString() << u"FT"_qs;
    // The whole record has to match, not just its end: here it is "1+7305", so the sum is worked
    // out as usual.
    QTest::newRow("code after operator") << u"1 + 7305 ="_qs << code << u"7306"_qs << QString() << u"F"_qs;
    QTest::newRow("code with point") << u". 7305 ="_qs << code << u"0.7305"_qs << QString() << u"F"_qs;
    // Sign and percent leave no mark in the record, so 73, 0 and 5 still join into 7305, whatever
    // the display went through in between.
    QTest::newRow("code with sign and percent between")
        << u"73 neg 0 % 5 ="_qs << code << u"0"_qs << QString() << u"T"_qs;
    QTest::newRow("wrong code starts over")
        << u"7306 = 7305 ="_qs << code << u"0"_qs << QString() << u"FT"_qs;
    QTest::newRow("wrong code clears typed") << u"1234 ="_qs << code << u"1234"_qs << QString() << u"F"_qs;
    QTest::newRow("code without a code set") << u"7305 ="_qs << absent << u"7305"_qs << QString() << u"F"_qs;
    // A code that is present but empty must not reveal, even though nothing typed would equal it.
    QTest::newRow("empty code, nothing typed") << u"="_qs << QString() << u"0"_qs << QString() << u"F"_qs;
    QTest::newRow("absent code, nothing typed") << u"="_qs << absent << u"0"_qs << QString() << u"F"_qs;
}

void CalculatorEngineTest::keySequences() {
    QFETCH(QString, keys);
    QFETCH(QString, code);
    QFETCH(QString, display);
    QFETCH(QString, typed);
    QFETCH(QString, reveals);

    CalculatorEngine engine;
    // The word "absent" stands for no code at all, which keeps the empty string free for the row
    // with an empty code.
    const std::optional<QString> unlockCode = code == u"absent" ? std::nullopt : std::optional<QString>(code);
    // The keys have to be pressed before the engine is inspected: the checks below see the state
    // after the last key.
    QCOMPARE(press(engine, keys, unlockCode), reveals);
    QCOMPARE(engine.display, display);
    QCOMPARE(engine.typed, typed);
    // Applies when the last "=" revealed. A left-over operand, operator or reset flag would
    // otherwise carry into the next calculation.
    if (reveals.endsWith(u'T')) {
        // A reveal leaves nothing of the calculation behind.
        QVERIFY(!engine.firstOperand.has_value());
        QVERIFY(!engine.pendingOp.has_value());
        QVERIFY(!engine.resetOnNextDigit);
    }
}

void CalculatorEngineTest::format_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << u"0"_qs;
    // The sign of zero is dropped in the text, and the read-back check in format() still holds
    // because the two zeros compare equal.
    QTest::newRow("negative zero") << -0.0 << u"0"_qs;
    QTest::newRow("integer") << 42.0 << u"42"_qs;
    QTest::newRow("negative integer") << -7.0 << u"-7"_qs;
    QTest::newRow("largest plain integer") << 999999999999999.0 << u"999999999999999"_qs;
    QTest::newRow("ten to the fifteen") << 1e15 << u"1e+15"_qs;
    // The limit for plain integers is one of size, not of precision: a double holds this value
    // exactly, yet it is shown in exponent form with all 16 digits.
    QTest::newRow("integral above 10^15") << 1234567890123456.0 << u"1.234567890123456e+15"_qs;
    // This is 1152921504606846976, cut to the 16 digits that are enough to identify the double.
    QTest::newRow("two to the sixty") << 1152921504606846976.0 << u"1.152921504606847e+18"_qs;
    QTest::newRow("half") << 0.5 << u"0.5"_qs;
    QTest::newRow("negative fraction") << -2.25 << u"-2.25"_qs;
    // Small values stay in plain form down to 0.0001. The next row, ten times smaller, switches to
    // an exponent, which is padded to two digits.
    QTest::newRow("ten to the minus four") << 1e-4 << u"0.0001"_qs;
    QTest::newRow("small") << 1e-5 << u"1e-05"_qs;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << u"Error"_qs;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << u"inf"_qs;
    QTest::newRow("negative infinity") << -std::numeric_limits<double>::infinity() << u"-inf"_qs;
}

void CalculatorEngineTest::format() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(CalculatorEngine::format(value), text);
    // Every shown number must read back as the same double, or chained operations would drift.
    if (!std::isnan(value)) {
        // NaN is left out because its text, "Error", does not parse. The infinities are included,
        // so parse() has to accept "inf" and "-inf".
        const auto back = CalculatorEngine::parse(text);
        QVERIFY(back.has_value());
        QCOMPARE(*back, value);
    }
}

void CalculatorEngineTest::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<double>("value");
    QTest::newRow("integer") << u"12"_qs << true << 12.0;
    // The display holds "0." right after the point key, so an operator pressed at that moment
    // needs this text to parse.
    QTest::newRow("trailing point") << u"0."_qs << true << 0.0;
    QTest::newRow("negative") << u"-5"_qs << true << -5.0;
    QTest::newRow("exponent") << u"1e+15"_qs << true << 1e15;
    // Too large a number is read as infinity and does not count as a failure.
    QTest::newRow("beyond range") << (u"1"_qs + QString(400, u'0')) << true
                                  << std::numeric_limits<double>::infinity();
    // From here on the rows must not parse, and their 0.0 is a filler that parse() does not
    // compare.
    QTest::newRow("error") << u"Error"_qs << false << 0.0;
    QTest::newRow("empty") << QString() << false << 0.0;
    QTest::newRow("leading space") << u" 5"_qs << false << 0.0;
    QTest::newRow("trailing space") << u"5 "_qs << false << 0.0;
    // The literal keeps its length, so the string holds two characters. Parsing that stopped at
    // the NUL would wrongly accept it as 5.
    QTest::newRow("embedded nul") << QString(u"5\0"_qs) << false << 0.0;
    QTest::newRow("decimal comma") << u"0,5"_qs << false << 0.0;
    // Unicode classes this character as a decimal digit, so a test such as QChar::isDigit() would
    // let it through. Only the ASCII digits count here.
    QTest::newRow("arabic-indic digit") << u"\u0665"_qs << false << 0.0;
}

void CalculatorEngineTest::parse() {
    QFETCH(QString, text);
    QFETCH(bool, parses);
    QFETCH(double, value);
    const auto parsed = CalculatorEngine::parse(text);
    QCOMPARE(parsed.has_value(), parses);
    // The value may be read only when there is one, since dereferencing an empty optional is
    // undefined.
    if (parses) {
        QCOMPARE(*parsed, value);
    }
}

void CalculatorEngineTest::ignoresKeysThatAreNotDigits() {
    CalculatorEngine engine;
    press(engine, u"12"_qs, std::nullopt);
    // "34" is refused as a whole although both characters are digits, and "+" does not act as an
    // operator through this call.
    for (const QString& key : {u"a"_qs, u"34"_qs, QString(), u"\u0665"_qs, u"+"_qs}) {
        engine.inputDigit(key);
    }
    QCOMPARE(engine.display, u"12"_qs);
    // The record is checked as well, since a stray key stored there would spoil a later match with
    // the code without showing on the display.
    QCOMPARE(engine.typed, u"12"_qs);
}

QTEST_GUILESS_MAIN(CalculatorEngineTest)
#include "tst_calculatorengine.moc"
