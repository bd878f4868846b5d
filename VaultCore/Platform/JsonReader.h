#pragma once

#include "JsonDecodeError.h"
#include "Timestamp.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>

// Typed, strict reading of one JSON object of a stored record. A member that is absent or null reads as
// none; a present member of the wrong form throws JsonDecodeError naming the member. Integers must be whole
// numbers that fit 64 bits, dates are numbers of seconds since 2001, byte strings strict Base64.
class JsonReader {
public:
    // Throws JsonDecodeError when `value` is not an object; `what` names the record in that message.
    JsonReader(const QJsonValue& value, const QString& what);
    explicit JsonReader(QJsonObject object) : object_(std::move(object)) {}

    // Parses a whole document whose top level must be an object.
    static QJsonObject parseObject(const QByteArray& json);

    std::optional<QString> string(QLatin1StringView key) const;
    std::optional<std::int64_t> integer(QLatin1StringView key) const;
    std::optional<bool> boolean(QLatin1StringView key) const;
    std::optional<Timestamp> date(QLatin1StringView key) const;
    std::optional<QByteArray> bytes(QLatin1StringView key) const;
    std::optional<QJsonArray> array(QLatin1StringView key) const;
    // ISO-8601 text with a zone and no fraction of a second.
    std::optional<Timestamp> isoDate(QLatin1StringView key) const;

    // The same, for members that must be there.
    template <typename T>
    static T required(std::optional<T> value, QLatin1StringView key) {
        if (!value)
            throw missing(key);
        return std::move(*value);
    }
    static JsonDecodeError missing(QLatin1StringView key);
    static JsonDecodeError wrongType(QLatin1StringView key, const char* expected);

    // A whole JSON number as a 64-bit integer, or none when it is not one.
    static std::optional<std::int64_t> wholeNumber(const QJsonValue& value);

    const QJsonObject& object() const { return object_; }

private:
    // The member's value, or none when it is absent or null.
    std::optional<QJsonValue> member(QLatin1StringView key) const;

    QJsonObject object_;
};
