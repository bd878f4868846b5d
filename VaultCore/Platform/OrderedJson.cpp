/*
 * Builds a JSON tree and serializes it by recursive descent, with every level appending to the
 * same QByteArray. Arrays and objects sit behind shared pointers, so copies of a node share one
 * container and an addition through one copy shows in the others. write() picks the form by the
 * type held in the variant, and its depth serves only the indentation of the pretty style.
 */
#include "OrderedJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

void writeString(QByteArray& out, const QString& text) {
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    const char* run = utf8.constData();
    const char* const end = run + utf8.size();
    // Bytes that need no escape go out in runs; only quotes, backslashes and control characters are escaped.
    for (const char* p = run; p != end; ++p) {
        // Unsigned, so that the bytes of multi-byte UTF-8 characters (0x80 and up) do not compare
        // as below 0x20 and pass through unescaped.
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        // Flushes the clean bytes before this one; the next run starts after it, since the switch
        // writes its replacement.
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        }
        }
    }
    // The run after the last escape, or the whole text when nothing was escaped.
    out.append(run, end - run);
    out += '"';
}

void writeDouble(QByteArray& out, double value) {
    if (!std::isfinite(value)) {
        // JSON has no form for these; the records never hold them, and null keeps the output parseable.
        out += "null";
        return;
    }
    // Plain decimal notation for the magnitudes records hold (dates, sizes), so 710000000 stays 710000000
    // rather than 7.1e+08; still the shortest text that reads back as the same double.
    char buffer[400];
    const double magnitude = std::fabs(value);
    // Zero is named separately because it lies below 1e-6 yet should stay in plain form. 1e16 and
    // 0.0000001 fall outside and may take an exponent.
    const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e16);
    const auto result = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                              : std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the length comes from the end pointer.
    out.append(buffer, result.ptr - buffer);
}

void newline(QByteArray& out, int depth) {
    out += '\n';
    out += QByteArray(depth * 2, ' ');
}

} // namespace

// The node must have been made by object(): on any other kind std::get throws
// std::bad_variant_access. Names are not checked, so a repeated one is written twice.
OrderedJson& OrderedJson::add(const QString& name, OrderedJson value) {
    std::get<std::shared_ptr<Object>>(value_)->push_back({name, std::move(value)});
    return *this;
}

// Needs an array node, as add() needs an object. A default-constructed node is null and does not
// turn into an array here.
OrderedJson& OrderedJson::append(OrderedJson value) {
    std::get<std::shared_ptr<Array>>(value_)->push_back(std::move(value));
    return *this;
}

QByteArray OrderedJson::serialize(Style style, bool sortKeys) const {
    QByteArray out;
    write(out, style, sortKeys, 0);
    return out;
}

void OrderedJson::write(QByteArray& out, Style style, bool sortKeys, int depth) const {
    const bool pretty = style == Style::Pretty;
    if (std::holds_alternative<std::monostate>(value_)) {
        out += "null";
    } else if (const bool* b = std::get_if<bool>(&value_)) {
        out += *b ? "true" : "false";
    } else if (const std::int64_t* i = std::get_if<std::int64_t>(&value_)) {
        out += QByteArray::number(static_cast<qlonglong>(*i));
    } else if (const double* d = std::get_if<double>(&value_)) {
        writeDouble(out, *d);
    } else if (const QString* s = std::get_if<QString>(&value_)) {
        writeString(out, *s);
    } else if (const auto* array = std::get_if<std::shared_ptr<Array>>(&value_)) {
        out += '[';
        bool first = true;
        for (const OrderedJson& element : **array) {
            if (!first)
                out += ',';
            first = false;
            if (pretty)
                newline(out, depth + 1);
            element.write(out, style, sortKeys, depth + 1);
        }
        // An empty array stays [] in the pretty style too, with no line break between the
        // brackets.
        if (pretty && !(*array)->empty())
            newline(out, depth);
        out += ']';
    } else {
        // The object is the one alternative left after the tests above.
        const Object& object = *std::get<std::shared_ptr<Object>>(value_);
        // Sorting pointers leaves the stored order untouched, so this const method can write the
        // same object sorted now and in insertion order later, and no member is copied.
        std::vector<const Member*> members;
        members.reserve(object.size());
        for (const Member& m : object)
            members.push_back(&m);
        if (sortKeys) {
            // Sorted by UTF-16 code units, as the records' keys are plain ASCII.
            std::stable_sort(members.begin(), members.end(),
                             [](const Member* a, const Member* b) { return a->name < b->name; });
        }
        out += '{';
        bool first = true;
        for (const Member* m : members) {
            if (!first)
                out += ',';
            first = false;
            if (pretty)
                newline(out, depth + 1);
            // Names go through the same escaping as string values.
            writeString(out, m->name);
            out += pretty ? " : " : ":";
            // sortKeys is passed down, so nested objects are sorted as well.
            m->value.write(out, style, sortKeys, depth + 1);
        }
        if (pretty && !members.empty())
            newline(out, depth);
        out += '}';
    }
}
