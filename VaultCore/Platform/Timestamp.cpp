/*
 * Converts between the stored seconds since 2001 and the clock, Qt date-times and ISO-8601 text.
 * Each conversion goes through Unix seconds, so the shift between the two epochs is applied in one
 * place.
 */
#include "Timestamp.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <chrono>
#include <cmath>

Timestamp Timestamp::fromDateTime(const QDateTime& dateTime) {
    return fromUnixSeconds(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

Timestamp Timestamp::now() {
    using namespace std::chrono;
    const auto since = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return fromUnixSeconds(static_cast<double>(since) / 1e9);
}

QDateTime Timestamp::toDateTime() const {
    // The floor matters before 1970, where a plain cast would round toward zero and so to a later
    // time.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(unixSeconds() * 1000.0)),
                                          QTimeZone::utc());
}

QString Timestamp::iso8601() const {
    const auto whole = static_cast<qint64>(std::floor(unixSeconds()));
    return QDateTime::fromSecsSinceEpoch(whole, QTimeZone::utc())
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QLatin1Char('Z');
}

std::optional<Timestamp> Timestamp::parseIso8601(QStringView text) {
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(Z|([+-])(\d{2}):?(\d{2}))$)"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    auto field = [&](int n) { return match.capturedView(n).toInt(); };
    const QDate date(field(1), field(2), field(3));
    const QTime time(field(4), field(5), field(6));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Seconds east of UTC: "+01:00" gives 3600 and "-05:30" gives -19800.
    int offset = 0;
    if (match.capturedView(7) != u"Z") {
        const int hours = field(9);
        const int minutes = field(10);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 3600 + minutes * 60) * (match.capturedView(8) == u"-" ? -1 : 1);
    }
    // The written clock time is read as if it were UTC, then the offset is taken off:
    // 10:30:00+01:00 becomes 09:30:00Z.
    const QDateTime local(date, time, QTimeZone::utc());
    return fromUnixSeconds(static_cast<double>(local.toSecsSinceEpoch() - offset));
}
