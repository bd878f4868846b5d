#include "JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Writes eight UTF-16 units as eight bytes when all are ASCII that needs no escape, else writes nothing.
bool copyPlainAscii(const char16_t* s, char* out) {
#if defined(__SSE2__)
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    // Units above 0xff saturate to 0xff; as signed bytes everything from 0x80 up is negative, so one
    // comparison with 0x20 finds control characters and non-ASCII alike.
    const __m128i bytes = _mm_packus_epi16(units, units);
    const __m128i control = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
    const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    if ((_mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))) & 0xff) != 0)
        return false;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    return true;
#else
    for (int k = 0; k < 8; ++k) {
        const char16_t c = s[k];
        if (c < 0x20 || c >= 0x80 || c == u'"' || c == u'\\')
            return false;
    }
    for (int k = 0; k < 8; ++k)
        out[k] = static_cast<char>(s[k]);
    return true;
#endif
}

} // namespace

JsonWriter::JsonWriter(ByteBuffer& out, std::size_t offset) : out_(out) {
    out_.reserve(offset + 256, offset);
    cursor_ = out_.data() + offset;
    limit_ = out_.data() + out_.capacity();
}

void JsonWriter::grow(std::size_t count) {
    const std::size_t used = end();
    out_.reserve(used + count, used);
    cursor_ = out_.data() + used;
    limit_ = out_.data() + out_.capacity();
}

void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (depth_ == 0)
        return;
    const std::uint64_t bit = std::uint64_t(1) << (depth_ - 1);
    if (firstBits_ & bit)
        firstBits_ &= ~bit;
    else
        put(',');
}

void JsonWriter::open(char bracket) {
    separate();
    put(bracket);
    // Records nest a few levels deep; deeper nesting would be a fault of the record's writer.
    Q_ASSERT(depth_ < 64);
    firstBits_ |= std::uint64_t(1) << depth_;
    ++depth_;
}

void JsonWriter::close(char bracket) {
    --depth_;
    firstBits_ &= ~(std::uint64_t(1) << depth_);
    put(bracket);
}

void JsonWriter::beginObject() {
    open('{');
}

void JsonWriter::endObject() {
    close('}');
}

void JsonWriter::beginArray() {
    open('[');
}

void JsonWriter::endArray() {
    close(']');
}

JsonWriter& JsonWriter::key(QLatin1StringView name) {
    separate();
    const auto length = static_cast<std::size_t>(name.size());
    room(length + 3);
    char* p = reinterpret_cast<char*>(cursor_);
    *p++ = '"';
    std::memcpy(p, name.data(), length);
    p += length;
    *p++ = '"';
    *p++ = ':';
    cursor_ = reinterpret_cast<std::uint8_t*>(p);
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::key(QStringView name) {
    value(name);
    put(':');
    afterKey_ = true;
    return *this;
}

void JsonWriter::value(QStringView text) {
    separate();
    // Each UTF-16 unit becomes at most 6 bytes (an escape) and a surrogate pair 4.
    room(static_cast<std::size_t>(text.size()) * 6 + 2);
    char* p = reinterpret_cast<char*>(cursor_);
    *p++ = '"';
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Runs of plain ASCII, the bulk of ids, hashes and names, are copied eight units at a time.
        while (i + 8 <= n && copyPlainAscii(s + i, p)) {
            p += 8;
            i += 8;
        }
        if (i >= n)
            break;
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
    cursor_ = reinterpret_cast<std::uint8_t*>(p);
}

void JsonWriter::value(std::int64_t number) {
    separate();
    room(24);
    char* p = reinterpret_cast<char*>(cursor_);
    cursor_ = reinterpret_cast<std::uint8_t*>(std::to_chars(p, p + 24, number).ptr);
}

void JsonWriter::value(double number) {
    separate();
    if (!std::isfinite(number)) {
        // JSON has no form for these; the records never hold them, and null keeps the output parseable.
        writeRaw("null");
        return;
    }
    room(32);
    char* const start = reinterpret_cast<char*>(cursor_);
    char* p = std::to_chars(start, start + 32, number).ptr;
    // The shortest form of a huge whole number can be a plain run of digits ("76000000100666670000"), which
    // readers take for an integer and refuse when it does not fit 64 bits; the exponent form reads back as
    // the same double everywhere.
    if (std::abs(number) >= 1e18 && std::none_of(start, p, [](char c) { return c == '.' || c == 'e'; }))
        p = std::to_chars(start, start + 32, number, std::chars_format::scientific).ptr;
    cursor_ = reinterpret_cast<std::uint8_t*>(p);
}

void JsonWriter::value(bool flag) {
    separate();
    writeRaw(flag ? "true" : "false");
}

void JsonWriter::null() {
    separate();
    writeRaw("null");
}

void JsonWriter::arrayOfWritten(std::string_view elements) {
    arrayOfWritten(std::span<const std::string_view>(&elements, 1));
}

void JsonWriter::arrayOfWritten(std::span<const std::string_view> parts) {
    separate();
    put('[');
    bool first = true;
    for (const std::string_view part : parts) {
        if (part.empty())
            continue;
        if (!first)
            put(',');
        writeRaw(part);
        first = false;
    }
    put(']');
}

void JsonWriter::base64(const QByteArray& bytes) {
    separate();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    room(static_cast<std::size_t>((n + 2) / 3 * 4 + 2));
    char* p = reinterpret_cast<char*>(cursor_);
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
    cursor_ = reinterpret_cast<std::uint8_t*>(p);
}

void JsonWriter::writeRaw(std::string_view text) {
    room(text.size());
    std::memcpy(cursor_, text.data(), text.size());
    cursor_ += text.size();
}
