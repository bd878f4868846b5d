#include "SimdJsonReader.h"

#include "JsonReader.h"
#include "LargePages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

QString describe(simdjson::error_code error) {
    return QStringLiteral("The data is not valid JSON (") +
           QString::fromUtf8(simdjson::error_message(error)) + QLatin1Char(')');
}

simdjson::dom::element rootOf(simdjson::simdjson_result<simdjson::dom::element> result) {
    simdjson::dom::element element;
    if (const auto error = result.get(element))
        throw JsonDecodeError(describe(error));
    return element;
}

simdjson::dom::element objectAtTop(simdjson::dom::element element) {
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

SimdJsonReader::SimdJsonReader(simdjson::dom::element element, const char* what)
    : object_(objectOf(element, what)) {}

void SimdJsonReader::prepare(simdjson::dom::parser& parser, std::size_t length) {
    // The parser's work buffers grow with the document (several bytes per byte of JSON). A parser that is
    // kept keeps them, so they are made only when a document outgrows them, with room for it to grow a
    // little, and for a large document they get huge pages before anything touches them. Of each, a
    // document of records as dense as the library index's uses about as many bytes as its text has (the
    // tape and the strings a little less, the positions of its structure a little less again): those are
    // supplied at once.
    if (length < (std::size_t(4) << 20) || (parser.capacity() >= length && parser.doc.capacity() >= length))
        return;
    const std::size_t capacity = length + length / 8;
    if (parser.allocate(capacity, parser.max_depth()) || parser.doc.allocate(capacity))
        return;
    LargePages::advise(parser.doc.tape.get(), (capacity + 3) * sizeof(std::uint64_t));
    LargePages::populate(parser.doc.tape.get(), length);
    LargePages::advise(parser.doc.string_buf.get(), 5 * capacity / 3);
    LargePages::populate(parser.doc.string_buf.get(), length);
    if (parser.implementation) {
        LargePages::advise(parser.implementation->structural_indexes.get(), capacity * sizeof(std::uint32_t));
        LargePages::populate(parser.implementation->structural_indexes.get(), length);
    }
}

simdjson::dom::element SimdJsonReader::parse(simdjson::dom::parser& parser, const char* data,
                                             std::size_t length) {
    prepare(parser, length);
    return rootOf(parser.parse(data, length, false));
}

simdjson::dom::element SimdJsonReader::parseObject(simdjson::dom::parser& parser, const char* data,
                                                   std::size_t length) {
    return objectAtTop(parse(parser, data, length));
}

void SimdJsonReader::wipeDocument(simdjson::dom::parser& parser, std::size_t length) {
    std::uint64_t* tape = parser.doc.tape.get();
    std::uint8_t* strings = parser.doc.string_buf.get();
    const std::size_t capacity = parser.doc.capacity();
    if (!tape || !strings || length > capacity)
        return;
    // Lower bounds of what the document allocated for each.
    const std::size_t tapeCapacity = capacity + 3;
    const std::size_t stringCapacity = 5 * capacity / 3;
    const auto wipeAll = [&] {
        std::memset(strings, 0, std::min(stringCapacity, 5 * length / 3 + simdjson::SIMDJSON_PADDING));
        std::memset(tape, 0, std::min(tapeCapacity, length + 3) * sizeof(std::uint64_t));
    };
    // A document parsed in full has the index of its closing root entry in the first one; one cut short by
    // an error does not say how far it got, so everything it may have reached goes. The strings lie one
    // after the other in the order of the document, each as a 32-bit length, its bytes and a zero.
    const std::uint64_t mask = simdjson::internal::JSON_VALUE_MASK;
    const auto rootEnd = static_cast<std::size_t>(tape[0] & mask);
    if ((tape[0] >> 56) != 'r' || rootEnd == 0 || rootEnd >= tapeCapacity)
        return wipeAll();
    std::size_t stringsEnd = 0;
    for (std::size_t i = 1; i < rootEnd; ++i) {
        const auto type = static_cast<char>(tape[i] >> 56);
        if (type == '"') {
            const auto offset = static_cast<std::size_t>(tape[i] & mask);
            std::uint32_t size = 0;
            if (offset + sizeof size > stringCapacity)
                return wipeAll();
            std::memcpy(&size, strings + offset, sizeof size);
            stringsEnd = std::max(stringsEnd, offset + sizeof size + size + 1);
        } else if (type == 'l' || type == 'u' || type == 'd') {
            ++i; // the number itself fills the next entry
        }
    }
    if (stringsEnd > stringCapacity)
        return wipeAll();
    std::memset(strings, 0, stringsEnd);
    std::memset(tape, 0, (rootEnd + 1) * sizeof(std::uint64_t));
}

simdjson::dom::element SimdJsonReader::parseObject(simdjson::dom::parser& parser, const QByteArray& json) {
    return objectAtTop(rootOf(parser.parse(json.constData(), static_cast<std::size_t>(json.size()), true)));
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

simdjson::dom::object SimdJsonReader::objectOf(simdjson::dom::element element, const char* what) {
    simdjson::dom::object object;
    if (element.get_object().get(object))
        throw JsonDecodeError(QStringLiteral("Expected a JSON object for ") + QLatin1StringView(what));
    return object;
}

std::string_view SimdJsonReader::utf8Value(simdjson::dom::element value, QLatin1StringView key) {
    std::string_view text;
    if (value.get_string().get(text))
        throw JsonReader::wrongType(key, "a string");
    return text;
}

std::int64_t SimdJsonReader::integerValue(simdjson::dom::element value, QLatin1StringView key) {
    std::int64_t number = 0;
    if (!value.get_int64().get(number))
        return number;
    // A whole number written with a fraction or an exponent ("3.0", "1e3") is still an integer.
    double d = 0;
    if (value.is_double() && !value.get_double().get(d) && std::trunc(d) == d &&
        d >= -9223372036854775808.0 && d < 9223372036854775808.0)
        return static_cast<std::int64_t>(d);
    throw JsonReader::wrongType(key, "a 64-bit integer");
}

bool SimdJsonReader::booleanValue(simdjson::dom::element value, QLatin1StringView key) {
    bool flag = false;
    if (value.get_bool().get(flag))
        throw JsonReader::wrongType(key, "true or false");
    return flag;
}

Timestamp SimdJsonReader::dateValue(simdjson::dom::element value, QLatin1StringView key) {
    double seconds = 0;
    if (!value.is_number() || value.get_double().get(seconds))
        throw JsonReader::wrongType(key, "a date (a number of seconds)");
    return Timestamp::fromReferenceSeconds(seconds);
}

QByteArray SimdJsonReader::bytesValue(simdjson::dom::element value, QLatin1StringView key) {
    std::string_view text;
    if (value.get_string().get(text))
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

simdjson::dom::array SimdJsonReader::arrayValue(simdjson::dom::element value, QLatin1StringView key) {
    simdjson::dom::array elements;
    if (value.get_array().get(elements))
        throw JsonReader::wrongType(key, "an array");
    return elements;
}

std::optional<std::string_view> SimdJsonReader::utf8(QLatin1StringView key) const {
    const auto value = member(key);
    return value ? std::optional(utf8Value(*value, key)) : std::nullopt;
}

std::optional<QString> SimdJsonReader::string(QLatin1StringView key) const {
    const auto text = utf8(key);
    if (!text)
        return std::nullopt;
    return toQString(*text);
}

std::optional<std::int64_t> SimdJsonReader::integer(QLatin1StringView key) const {
    const auto value = member(key);
    return value ? std::optional(integerValue(*value, key)) : std::nullopt;
}

std::optional<bool> SimdJsonReader::boolean(QLatin1StringView key) const {
    const auto value = member(key);
    return value ? std::optional(booleanValue(*value, key)) : std::nullopt;
}

std::optional<Timestamp> SimdJsonReader::date(QLatin1StringView key) const {
    const auto value = member(key);
    return value ? std::optional(dateValue(*value, key)) : std::nullopt;
}

std::optional<QByteArray> SimdJsonReader::bytes(QLatin1StringView key) const {
    const auto value = member(key);
    return value ? std::optional(bytesValue(*value, key)) : std::nullopt;
}

std::optional<simdjson::dom::array> SimdJsonReader::array(QLatin1StringView key) const {
    const auto value = member(key);
    return value ? std::optional(arrayValue(*value, key)) : std::nullopt;
}
