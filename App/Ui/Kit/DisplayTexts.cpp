#include "DisplayTexts.h"

#include <QTimeZone>

#include <array>
#include <cmath>

namespace DisplayTexts {

QString byteCount(qint64 bytes, const QLocale& locale) {
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const qint64 magnitude = bytes < 0 ? -bytes : bytes;
    if (magnitude < 1000)
        return locale.toString(bytes) + (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));

    struct Unit {
        const char* name;
        int decimals;
    };
    constexpr std::array<Unit, 5> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}}};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t index = 0;
    // Move up a unit once the rounded figure would read 1000 or more.
    while (index + 1 < units.size()) {
        const double factor = std::pow(10.0, units[index].decimals);
        if (std::abs(std::round(value * factor) / factor) < 1000.0)
            break;
        value /= 1000.0;
        ++index;
    }
    QString number = locale.toString(value, 'f', units[index].decimals);
    if (units[index].decimals > 0) {
        const QChar point = locale.decimalPoint().front();
        while (number.endsWith(u'0'))
            number.chop(1);
        if (number.endsWith(point))
            number.chop(1);
    }
    return number + u' ' + QLatin1String(units[index].name);
}

QString abbreviatedDate(const QDateTime& when, const QLocale& locale) {
    return locale.toString(when.toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
}

QString listDate(const QDateTime& when, const QLocale& locale) {
    return abbreviatedDate(when, locale) + QStringLiteral(", ") +
           locale.toString(when.toLocalTime().time(), QLocale::ShortFormat);
}

QString isoDay(const QDateTime& when) {
    return when.toUTC().date().toString(Qt::ISODate);
}

} // namespace DisplayTexts
