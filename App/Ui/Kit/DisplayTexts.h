#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// How sizes and dates read on screen.
namespace DisplayTexts {

// File sizes in decimal units as file browsers show them: "Zero KB", "1 byte", "999 bytes", "2 KB",
// "1.2 MB", "1.23 GB"; kilobytes without decimals, megabytes with one, larger units with two, trailing
// zeros dropped.
QString byteCount(qint64 bytes, const QLocale& locale = QLocale());

// The abbreviated date alone, in the user's time zone ("Mar 9, 2024").
QString abbreviatedDate(const QDateTime& when, const QLocale& locale = QLocale());

// A date in lists: abbreviated date and short time in the user's time zone ("Mar 9, 2024, 11:30 PM").
QString listDate(const QDateTime& when, const QLocale& locale = QLocale());

// The calendar day in UTC, "2024-03-09".
QString isoDay(const QDateTime& when);

} // namespace DisplayTexts
