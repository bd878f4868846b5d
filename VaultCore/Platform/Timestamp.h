#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <optional>

// A point in time as the records store it: seconds since 2001-01-01T00:00:00Z as a double, kept exactly as
// read so that a record written back holds the same number.
class Timestamp {
public:
    static constexpr double unixOffset = 978307200.0; // seconds from 1970-01-01 to 2001-01-01

    constexpr Timestamp() = default;
    static constexpr Timestamp fromReferenceSeconds(double seconds) { return Timestamp(seconds); }
    static Timestamp fromUnixSeconds(double seconds) { return Timestamp(seconds - unixOffset); }
    static Timestamp fromDateTime(const QDateTime& dateTime);
    // The system clock; code under test takes its time from an injected clock instead.
    static Timestamp now();

    constexpr double referenceSeconds() const { return seconds_; }
    double unixSeconds() const { return seconds_ + unixOffset; }
    QDateTime toDateTime() const; // UTC, millisecond precision
    Timestamp addingSeconds(double seconds) const { return Timestamp(seconds_ + seconds); }
    double secondsSince(Timestamp other) const { return seconds_ - other.seconds_; }

    // ISO-8601 in UTC, whole seconds, "Z" designator: 2025-03-01T09:30:00Z. Fractions are cut (toward the
    // past).
    QString iso8601() const;
    // Strict: date-time with a zone ("Z" or a numeric offset) and no fraction of a second.
    static std::optional<Timestamp> parseIso8601(QStringView text);

    constexpr auto operator<=>(const Timestamp&) const = default;

private:
    constexpr explicit Timestamp(double seconds) : seconds_(seconds) {}
    double seconds_ = 0;
};
