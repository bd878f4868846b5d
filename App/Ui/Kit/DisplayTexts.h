#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// How sizes and dates read on screen, in the user's locale (the default QLocale) unless one is given.
namespace DisplayTexts {

// File sizes in decimal units as file browsers show them: "Zero KB", "1 byte", "999 bytes", "2 KB",
// "1.2 MB", "1.23 GB"; kilobytes without decimals, megabytes with one, larger units with two, trailing
// zeros dropped; the figure in the locale's digits and decimal sign ("1,2 MB" in German).
QString byteCount(qint64 bytes, const QLocale& locale = QLocale());

// The locale's date pattern with the month abbreviated and no weekday: "MMM d, yyyy" in the United States,
// "d. MMM yyyy" in Germany.
QString abbreviatedDateFormat(const QLocale& locale);

// The abbreviated date alone, in the user's time zone ("Mar 9, 2024", "9. März 2024").
QString abbreviatedDate(const QDateTime& when, const QLocale& locale = QLocale());

// A date in lists: abbreviated date and the locale's short time in the user's time zone
// ("Mar 9, 2024, 11:30 PM", "9. März 2024, 23:30").
QString listDate(const QDateTime& when, const QLocale& locale = QLocale());

// The calendar day in UTC, "2024-03-09".
QString isoDay(const QDateTime& when);

} // namespace DisplayTexts
