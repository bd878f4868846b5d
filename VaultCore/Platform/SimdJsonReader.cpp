#include "SimdJsonReader.h"

#include "JsonReader.h"
#include "LargePages.h"

#include <cmath>

namespace {

QString describe(simdjson::error_code error) {
    return QStringLiteral("The data is not valid JSON (") +
           QString::fromUtf8(simdjson::error_message(error)) + QLatin1Char(')');
}

simdjson::dom::element topLevelObject(simdjson::simdjson_result<simdjson::dom::element> result) {
    simdjson::dom::element element;
    if (const auto error = result.get(element))
        throw JsonDecodeError(describe(error));
    if (!element.is_object())
        throw JsonDecodeError(QStringLiteral("The data is not a JSON object"));
    return element;
}

// Strict standard Base64 with padding, as ByteEncoding::fromBase64 reads it.
bool isStrictBase64(std::string_view text) {
    if (text.size() % 4 != 0)
        return false;
    std::size_t padding = 0;
    for (const char c : text) {
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '+' || c == '/';
        if (c == '=')
            ++padding;
        else if (!alphabet || padding > 0)
            return false;
    }
    return padding <= 2;
}

} // namespace

SimdJsonReader::SimdJsonReader(simdjson::dom::element element, const char* what) {
    if (element.get_object().get(object_))
        throw JsonDecodeError(QStringLiteral("Expected a JSON object for ") + QLatin1StringView(what));
}

simdjson::dom::element SimdJsonReader::parseObject(simdjson::dom::parser& parser, const char* data,
                                                   std::size_t length) {
    // The parser's work buffers grow with the document (several bytes per byte of JSON) and are filled
    // once; for a large document they are given huge pages first, as for the document itself. The sizes
    // are lower bounds of what allocate() reserves, so the advice stays inside each buffer.
    if (length >= (std::size_t(4) << 20) && !parser.allocate(length)) {
        LargePages::advise(parser.doc.tape.get(), (length + 3) * sizeof(std::uint64_t));
        LargePages::advise(parser.doc.string_buf.get(), 5 * length / 3);
        if (parser.implementation)
            LargePages::advise(parser.implementation->structural_indexes.get(),
                               length * sizeof(std::uint32_t));
    }
    return topLevelObject(parser.parse(data, length, false));
}

simdjson::dom::element SimdJsonReader::parseObject(simdjson::dom::parser& parser, const QByteArray& json) {
    return topLevelObject(parser.parse(json.constData(), static_cast<std::size_t>(json.size()), true));
}

QString SimdJsonReader::toQString(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::optional<simdjson::dom::element> SimdJsonReader::member(QLatin1StringView key) const {
    simdjson::dom::element value;
    if (object_.at_key(std::string_view(key.data(), static_cast<std::size_t>(key.size()))).get(value))
        return std::nullopt;
    if (value.is_null())
        return std::nullopt;
    return value;
}

std::optional<std::string_view> SimdJsonReader::utf8(QLatin1StringView key) const {
    const auto value = member(key);
    if (!value)
        return std::nullopt;
    std::string_view text;
    if (value->get_string().get(text))
        throw JsonReader::wrongType(key, "a string");
    return text;
}

std::optional<QString> SimdJsonReader::string(QLatin1StringView key) const {
    const auto text = utf8(key);
    if (!text)
        return std::nullopt;
    return toQString(*text);
}

std::optional<std::int64_t> SimdJsonReader::integer(QLatin1StringView key) const {
    const auto value = member(key);
    if (!value)
        return std::nullopt;
    std::int64_t number = 0;
    if (!value->get_int64().get(number))
        return number;
    // A whole number written with a fraction or an exponent ("3.0", "1e3") is still an integer.
    double d = 0;
    if (value->is_double() && !value->get_double().get(d) && std::trunc(d) == d &&
        d >= -9223372036854775808.0 && d < 9223372036854775808.0)
        return static_cast<std::int64_t>(d);
    throw JsonReader::wrongType(key, "a 64-bit integer");
}

std::optional<bool> SimdJsonReader::boolean(QLatin1StringView key) const {
    const auto value = member(key);
    if (!value)
        return std::nullopt;
    bool flag = false;
    if (value->get_bool().get(flag))
        throw JsonReader::wrongType(key, "true or false");
    return flag;
}

std::optional<Timestamp> SimdJsonReader::date(QLatin1StringView key) const {
    const auto value = member(key);
    if (!value)
        return std::nullopt;
    double seconds = 0;
    if (!value->is_number() || value->get_double().get(seconds))
        throw JsonReader::wrongType(key, "a date (a number of seconds)");
    return Timestamp::fromReferenceSeconds(seconds);
}

std::optional<QByteArray> SimdJsonReader::bytes(QLatin1StringView key) const {
    const auto value = member(key);
    if (!value)
        return std::nullopt;
    std::string_view text;
    if (value->get_string().get(text))
        throw JsonReader::wrongType(key, "Base64 text");
    if (!isStrictBase64(text))
        throw JsonReader::wrongType(key, "valid Base64 text");
    auto decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw JsonReader::wrongType(key, "valid Base64 text");
    return *decoded;
}

std::optional<simdjson::dom::array> SimdJsonReader::array(QLatin1StringView key) const {
    const auto value = member(key);
    if (!value)
        return std::nullopt;
    simdjson::dom::array elements;
    if (value->get_array().get(elements))
        throw JsonReader::wrongType(key, "an array");
    return elements;
}
