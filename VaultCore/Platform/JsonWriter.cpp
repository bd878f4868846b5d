#include "JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr char hexDigits[] = "0123456789abcdef";
constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

char* writeEscaped(char* p, char16_t c) {
    switch (c) {
    case u'"':
        *p++ = '\\';
        *p++ = '"';
        break;
    case u'\\':
        *p++ = '\\';
        *p++ = '\\';
        break;
    case u'\n':
        *p++ = '\\';
        *p++ = 'n';
        break;
    case u'\r':
        *p++ = '\\';
        *p++ = 'r';
        break;
    case u'\t':
        *p++ = '\\';
        *p++ = 't';
        break;
    case u'\b':
        *p++ = '\\';
        *p++ = 'b';
        break;
    case u'\f':
        *p++ = '\\';
        *p++ = 'f';
        break;
    default:
        std::memcpy(p, "\\u00", 4);
        p += 4;
        *p++ = hexDigits[c >> 4];
        *p++ = hexDigits[c & 0xf];
    }
    return p;
}

} // namespace

char* JsonWriter::grow(qsizetype atMost) {
    const qsizetype used = out_.size();
    if (out_.capacity() < used + atMost)
        out_.reserve(std::max(used + atMost, out_.capacity() * 2));
    out_.resize(used + atMost);
    return out_.data() + used;
}

void JsonWriter::shrinkTo(const char* end) {
    out_.resize(end - out_.constData());
}

void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (first_.empty())
        return;
    if (first_.back())
        first_.back() = false;
    else
        out_.append(',');
}

void JsonWriter::beginObject() {
    separate();
    out_.append('{');
    first_.push_back(true);
}

void JsonWriter::endObject() {
    first_.pop_back();
    out_.append('}');
}

void JsonWriter::beginArray() {
    separate();
    out_.append('[');
    first_.push_back(true);
}

void JsonWriter::endArray() {
    first_.pop_back();
    out_.append(']');
}

JsonWriter& JsonWriter::key(QLatin1StringView name) {
    separate();
    char* p = grow(name.size() + 3);
    *p++ = '"';
    std::memcpy(p, name.data(), static_cast<std::size_t>(name.size()));
    p += name.size();
    *p++ = '"';
    *p++ = ':';
    afterKey_ = true;
    return *this;
}

void JsonWriter::value(QStringView text) {
    separate();
    // Each UTF-16 unit becomes at most 6 bytes (an escape) and a surrogate pair 4.
    char* p = grow(text.size() * 6 + 2);
    *p++ = '"';
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            if (c < 0x20 || c == u'"' || c == u'\\')
                p = writeEscaped(p, c);
            else
                *p++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *p++ = static_cast<char>(0xc0 | (c >> 6));
            *p++ = static_cast<char>(0x80 | (c & 0x3f));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            const char32_t u = QChar::surrogateToUcs4(c, s[++i]);
            *p++ = static_cast<char>(0xf0 | (u >> 18));
            *p++ = static_cast<char>(0x80 | ((u >> 12) & 0x3f));
            *p++ = static_cast<char>(0x80 | ((u >> 6) & 0x3f));
            *p++ = static_cast<char>(0x80 | (u & 0x3f));
        } else {
            // A lone surrogate has no UTF-8 form; it becomes the replacement character, as in toUtf8().
            const char16_t u = QChar::isSurrogate(c) ? char16_t(0xfffd) : c;
            *p++ = static_cast<char>(0xe0 | (u >> 12));
            *p++ = static_cast<char>(0x80 | ((u >> 6) & 0x3f));
            *p++ = static_cast<char>(0x80 | (u & 0x3f));
        }
    }
    *p++ = '"';
    shrinkTo(p);
}

void JsonWriter::value(std::int64_t number) {
    separate();
    char* p = grow(24);
    p = std::to_chars(p, p + 24, number).ptr;
    shrinkTo(p);
}

void JsonWriter::value(double number) {
    separate();
    if (!std::isfinite(number)) {
        // JSON has no form for these; the records never hold them, and null keeps the output parseable.
        out_.append("null");
        return;
    }
    char* const start = grow(32);
    char* p = std::to_chars(start, start + 32, number).ptr;
    // The shortest form of a huge whole number can be a plain run of digits ("76000000100666670000"), which
    // readers take for an integer and refuse when it does not fit 64 bits; the exponent form reads back as
    // the same double everywhere.
    if (std::abs(number) >= 1e18 && std::none_of(start, p, [](char c) { return c == '.' || c == 'e'; }))
        p = std::to_chars(start, start + 32, number, std::chars_format::scientific).ptr;
    shrinkTo(p);
}

void JsonWriter::value(bool flag) {
    separate();
    out_.append(flag ? "true" : "false");
}

void JsonWriter::null() {
    separate();
    out_.append("null");
}

void JsonWriter::base64(const QByteArray& bytes) {
    separate();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    char* p = grow((n + 2) / 3 * 4 + 2);
    *p++ = '"';
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        *p++ = base64Alphabet[(v >> 18) & 63];
        *p++ = base64Alphabet[(v >> 12) & 63];
        *p++ = base64Alphabet[(v >> 6) & 63];
        *p++ = base64Alphabet[v & 63];
    }
    if (n - i == 1) {
        const std::uint32_t v = in[i] << 16;
        *p++ = base64Alphabet[(v >> 18) & 63];
        *p++ = base64Alphabet[(v >> 12) & 63];
        *p++ = '=';
        *p++ = '=';
    } else if (n - i == 2) {
        const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
        *p++ = base64Alphabet[(v >> 18) & 63];
        *p++ = base64Alphabet[(v >> 12) & 63];
        *p++ = base64Alphabet[(v >> 6) & 63];
        *p++ = '=';
    }
    *p++ = '"';
    shrinkTo(p);
}
