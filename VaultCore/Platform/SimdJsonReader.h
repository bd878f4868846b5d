#pragma once

#include "JsonDecodeError.h"
#include "Timestamp.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>

#include <simdjson.h>

#include <cstdint>
#include <optional>

// Strict reading of one JSON object of a stored record from a simdjson document, with the rules and
// messages of JsonReader: absent or null members read as none, a present member of the wrong form throws
// JsonDecodeError. Used where the records are many (the library index); simdjson stays out of the public
// headers.
class SimdJsonReader {
public:
    // Throws JsonDecodeError when `element` is not an object; `what` names the record in that message.
    SimdJsonReader(simdjson::dom::element element, const char* what);

    // Parses a whole document, of any value at its top level, in the nesting depth the parser was made for.
    // `data` must be followed by simdjson::SIMDJSON_PADDING readable bytes beyond `length`. The document
    // lives in `parser`.
    static simdjson::dom::element parse(simdjson::dom::parser& parser, const char* data, std::size_t length);
    // The same for a document whose top level must be an object.
    static simdjson::dom::element parseObject(simdjson::dom::parser& parser, const char* data,
                                              std::size_t length);
    // The same for bytes without padding (copied into the parser first).
    static simdjson::dom::element parseObject(simdjson::dom::parser& parser, const QByteArray& json);
    // Makes a kept parser's work buffers ready for documents of up to `length` bytes, as parse() does before
    // the first document that outgrows them; a parser that is made ahead of its first large document spares
    // that document the fresh pages. Does nothing below a few megabytes or where the buffers are large
    // enough; a failure leaves the making to parse().
    static void prepare(simdjson::dom::parser& parser, std::size_t length);
    // For a parser that is kept: zeroes what the last parse of `length` bytes wrote into its buffers (the
    // unescaped strings and the tape), so that no text of the document stays behind in them.
    static void wipeDocument(simdjson::dom::parser& parser, std::size_t length);

    std::optional<QString> string(QLatin1StringView key) const;
    // The same text as UTF-8, valid while the parser's document lives.
    std::optional<std::string_view> utf8(QLatin1StringView key) const;
    std::optional<std::int64_t> integer(QLatin1StringView key) const;
    std::optional<bool> boolean(QLatin1StringView key) const;
    std::optional<Timestamp> date(QLatin1StringView key) const;
    std::optional<QByteArray> bytes(QLatin1StringView key) const;
    std::optional<simdjson::dom::array> array(QLatin1StringView key) const;

    static QString toQString(std::string_view utf8);

    // The object of a record; throws JsonDecodeError as the constructor does.
    static simdjson::dom::object objectOf(simdjson::dom::element element, const char* what);
    // The typed forms of one member's value (present and not null), with the rules and messages of the
    // accessors above; `key` names the member in the error.
    static std::string_view utf8Value(simdjson::dom::element value, QLatin1StringView key);
    static std::int64_t integerValue(simdjson::dom::element value, QLatin1StringView key);
    static bool booleanValue(simdjson::dom::element value, QLatin1StringView key);
    static Timestamp dateValue(simdjson::dom::element value, QLatin1StringView key);
    static QByteArray bytesValue(simdjson::dom::element value, QLatin1StringView key);
    static simdjson::dom::array arrayValue(simdjson::dom::element value, QLatin1StringView key);

private:
    // The member's value, or none when it is absent or null.
    std::optional<simdjson::dom::element> member(QLatin1StringView key) const;

    simdjson::dom::object object_;
};
