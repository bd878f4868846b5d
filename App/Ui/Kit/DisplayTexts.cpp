/*
 * Turns sizes and dates into text from a locale's own patterns and digits, with the wording passed
 * through the translator. Sizes are divided by 1000 until the rounded figure fits its unit. Dates
 * use a pattern derived from the locale's long format, which listDate() extends with a time;
 * isoDay() alone ignores the locale and the user's time zone.
 */
#include "DisplayTexts.h"

#include <QCoreApplication>

#include <array>
#include <cmath>

namespace DisplayTexts {

namespace {
// The context must equal the one in the QT_TRANSLATE_NOOP entries below, or their translations are
// not found. A count of 0 or more picks the plural form; -1 means the text has none.
QString translated(const char* text, int n = -1) {
    return QCoreApplication::translate("DisplayTexts", text, nullptr, n);
}
} // namespace

QString byteCount(qint64 bytes, const QLocale& locale) {
    if (bytes == 0)
        return translated("Zero KB");
    const qint64 magnitude = bytes < 0 ? -bytes : bytes;
    // The magnitude picks the plural form, while the printed figure keeps its sign.
    if (magnitude < 1000)
        return translated("%1 byte(s)", int(magnitude)).arg(locale.toString(bytes));

    struct Unit {
        const char* text;
        int decimals;
    };
    constexpr std::array<Unit, 5> units{{{QT_TRANSLATE_NOOP("DisplayTexts", "%1 KB"), 0},
                                         {QT_TRANSLATE_NOOP("DisplayTexts", "%1 MB"), 1},
                                         {QT_TRANSLATE_NOOP("DisplayTexts", "%1 GB"), 2},
                                         {QT_TRANSLATE_NOOP("DisplayTexts", "%1 TB"), 2},
                                         {QT_TRANSLATE_NOOP("DisplayTexts", "%1 PB"), 2}}};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t index = 0;
    // Move up a unit once the rounded figure would read 1000 or more.
    while (index + 1 < units.size()) {
        const double factor = std::pow(10.0, units[index].decimals);
        // Compares the figure as it will be printed. 999,499 bytes round to 999 and stay in KB;
        // 999,500 would read "1000 KB", so they move up to 0.9995 MB and print as "1 MB".
        if (std::abs(std::round(value * factor) / factor) < 1000.0)
            break;
        value /= 1000.0;
        ++index;
    }
    QString number = locale.toString(value, 'f', units[index].decimals);
    // "1.20" becomes "1.2", and "2.0" loses its zero and then the bare decimal sign. Units without
    // decimals are left out, since trimming would turn "100" into "1".
    if (units[index].decimals > 0) {
        const QChar point = locale.decimalPoint().front();
        while (number.endsWith(u'0'))
            number.chop(1);
        if (number.endsWith(point))
            number.chop(1);
    }
    return translated(units[index].text).arg(number);
}

QString abbreviatedDateFormat(const QLocale& locale) {
    // Built from the locale's long date, whose order and separators are the locale's own: its weekday goes,
    // with the separators that joined it to the rest, and its month name is abbreviated.
    const QString pattern = locale.dateFormat(QLocale::LongFormat);
    const auto isSeparator = [](QChar c) { return c.isSpace() || c.isPunct(); };
    QString result;
    bool afterWeekday = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            // A quoted literal ("'de'"), kept whole; '' inside it is a quote.
            qsizetype end = i + 1;
            while (end < pattern.size() &&
                   (pattern[end] != u'\'' || (end + 1 < pattern.size() && pattern[end + 1] == u'\'')))
                end += pattern[end] == u'\'' ? 2 : 1;
            result += pattern.mid(i, end + 1 - i);
            i = end + 1;
            afterWeekday = false;
            continue;
        }
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        // Three or four d's are a weekday name, one or two the day of the month. Separators
        // already copied before the weekday are removed, so "yyyy MMMM d, dddd" ends as "yyyy MMM
        // d".
        if (c == u'd' && run >= 3) {
            while (!result.isEmpty() && isSeparator(result.back()))
                result.chop(1);
            afterWeekday = true;
        } else if (afterWeekday && isSeparator(c)) {
            // Separators after a leading weekday go with it.
        } else {
            // A weekday in the middle took the separators on both sides with it, so one space
            // rejoins the parts. At the start nothing precedes it: "dddd, MMMM d, yyyy" gives "MMM
            // d, yyyy".
            if (afterWeekday && !result.isEmpty())
                result += u' ';
            result += c == u'M' && run == 4 ? QStringLiteral("MMM") : pattern.mid(i, run);
            afterWeekday = false;
        }
        i += run;
    }
    // A pattern left without a year or a month would not identify a date, so the short format
    // stands in.
    if (!result.contains(u'y') || !result.contains(u'M'))
        return locale.dateFormat(QLocale::ShortFormat);
    return result;
}

QString abbreviatedDate(const QDateTime& when, const QLocale& locale) {
    return locale.toString(when.toLocalTime().date(), abbreviatedDateFormat(locale));
}

QString listDate(const QDateTime& when, const QLocale& locale) {
    // Both values go into one arg() call, which replaces them in a single pass, so a percent sign
    // inside the date is not taken for a placeholder.
    return translated("%1, %2").arg(abbreviatedDate(when, locale),
                                    locale.toString(when.toLocalTime().time(), QLocale::ShortFormat));
}

QString isoDay(const QDateTime& when) {
    return when.toUTC().date().toString(Qt::ISODate);
}

} // namespace DisplayTexts
