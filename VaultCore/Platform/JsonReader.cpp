/*
 * Reads typed members out of a JSON object and refuses values of the wrong form. The getters fetch
 * through member(), which turns absent and null into none, and check the JSON type before
 * converting, because Qt's conversions would silently give a default for a wrong type. Failures
 * leave as JsonDecodeError, with wrongType() and missing() supplying the wording that names the
 * key.
 */
#include "JsonReader.h"

#include "ByteEncoding.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

QString quoted(QLatin1StringView key) {
    return QLatin1Char('"') + key + QLatin1Char('"');
}

} // namespace

JsonReader::JsonReader(const QJsonValue& value, const QString& what) {
    // toObject() would turn any other value into an empty object, and every member would then seem
    // merely absent.
    if (!value.isObject())
        throw JsonDecodeError(QStringLiteral("Expected a JSON object for ") + what);
    object_ = value.toObject();
}

QJsonObject JsonReader::parseObject(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        throw JsonDecodeError(QStringLiteral("The data is not valid JSON (") + error.errorString() +
                              QStringLiteral(" at offset ") + QString::number(error.offset) +
                              QLatin1Char(')'));
    }
    // Valid JSON may have an array at the top, such as [1]; it parses without error and is refused
    // here.
    if (!document.isObject())
        throw JsonDecodeError(QStringLiteral("The data is not a JSON object"));
    return document.object();
}

// Builds the error without throwing it, so the throw stays visible where the caller's path ends.
JsonDecodeError JsonReader::missing(QLatin1StringView key) {
    return JsonDecodeError(QStringLiteral("No value for the required key ") + quoted(key));
}

JsonDecodeError JsonReader::wrongType(QLatin1StringView key, const char* expected) {
    return JsonDecodeError(QStringLiteral("The value of ") + quoted(key) + QStringLiteral(" is not ") +
                           QLatin1StringView(expected));
}

// Text is refused even when it spells a number: the string "7" gives none.
std::optional<std::int64_t> JsonReader::wholeNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    // toInteger() answers its default both for a non-whole number and for that very number, so two
    // different defaults tell them apart.
    const qint64 a = value.toInteger(0);
    // For 0 both calls give 0, so 0 is returned. For 1.5 they give 0 and 1, so the result is none.
    // For 7 the first call already gives 7 and the second is not made.
    if (a == 0 && value.toInteger(1) == 1)
        return std::nullopt;
    return static_cast<std::int64_t>(a);
}

std::optional<QJsonValue> JsonReader::member(QLatin1StringView key) const {
    const auto it = object_.constFind(key);
    // Because null counts as absent, a required member that is present but null is reported as
    // missing, not as having the wrong type.
    if (it == object_.constEnd() || it->isNull())
        return std::nullopt;
    return *it;
}

std::optional<QString> JsonReader::string(QLatin1StringView key) const {
    const auto value = member(key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        throw wrongType(key, "a string");
    return value->toString();
}

std::optional<std::int64_t> JsonReader::integer(QLatin1StringView key) const {
    const auto value = member(key);
    if (!value)
        return std::nullopt;
    const auto number = wholeNumber(*value);
    // Fractions such as 1.5 and whole numbers too large for 64 bits end here, as do values that
    // are not numbers.
    if (!number)
        throw wrongType(key, "a 64-bit integer");
    return number;
}

std::optional<bool> JsonReader::boolean(QLatin1StringView key) const {
    const auto value = member(key);
    if (!value)
        return std::nullopt;
    if (!value->isBool())
        throw wrongType(key, "true or false");
    return value->toBool();
}

std::optional<Timestamp> JsonReader::date(QLatin1StringView key) const {
    const auto value = member(key);
    if (!value)
        return std::nullopt;
    // Any JSON number passes, so fractions of a second are accepted here, unlike in integer() and
    // isoDate().
    if (!value->isDouble())
        throw wrongType(key, "a date (a number of seconds)");
    return Timestamp::fromReferenceSeconds(value->toDouble());
}

std::optional<QByteArray> JsonReader::bytes(QLatin1StringView key) const {
    const auto value = member(key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        throw wrongType(key, "Base64 text");
    // Decoding can fail even though the value is text, so this second check has its own message to
    // tell the two faults apart.
    auto decoded = ByteEncoding::fromBase64(value->toString());
    if (!decoded)
        throw wrongType(key, "valid Base64 text");
    return decoded;
}

std::optional<QJsonArray> JsonReader::array(QLatin1StringView key) const {
    const auto value = member(key);
    if (!value)
        return std::nullopt;
    // Only the array itself is checked; the types of its elements are left to the caller.
    if (!value->isArray())
        throw wrongType(key, "an array");
    return value->toArray();
}

std::optional<Timestamp> JsonReader::isoDate(QLatin1StringView key) const {
    const auto value = member(key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        throw wrongType(key, "an ISO 8601 date");
    // Text that does not parse is an error, not none: none is kept for a member that is absent or
    // null.
    auto parsed = Timestamp::parseIso8601(value->toString());
    if (!parsed)
        throw wrongType(key, "an ISO 8601 date with a time zone and whole seconds");
    return parsed;
}
