/*
 * Turns raw bytes into UTF-16 text, one fixed encoding per function; choosing between encodings is
 * left to the caller. The strict decoders give an empty optional at the first invalid input they
 * meet, while latin1 and macRoman have a reading for every byte and cannot fail. Windows-1252 and
 * Mac OS Roman go through per-byte lookups, so one byte gives exactly one UTF-16 unit. No state is
 * kept between calls, and empty input gives an empty text rather than a failure.
 */
#include "TextDecoding.h"

#include "TextCap.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

// Doubles as the failure marker of windows1252Character: bytes outside its table map to
// themselves, at most 0xFF, so they cannot be mistaken for it.
constexpr char16_t kUndefined = 0xFFFD;

// Indexed by byte minus 0x80 and covers 0x80 to 0x9F only; windows1252Character must check that
// range first.
constexpr char16_t kWindows1252High[32] = {
    0x20AC,     kUndefined, 0x201A, 0x0192, 0x201E, 0x2026,     0x2020, 0x2021,
    0x02C6,     0x2030,     0x0160, 0x2039, 0x0152, kUndefined, 0x017D, kUndefined,
    kUndefined, 0x2018,     0x2019, 0x201C, 0x201D, 0x2022,     0x2013, 0x2014,
    0x02DC,     0x2122,     0x0161, 0x203A, 0x0153, kUndefined, 0x017E, 0x0178,
};

// Indexed by byte minus 0x80 up to 0xFF, so all 128 entries are needed; a shorter list would still
// compile and leave zeros at its end.
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

namespace TextDecoding {

std::optional<QString> utf8(QByteArrayView bytes, qsizetype keepCharacters) {
    // Stateless, so that a sequence cut short by the end of the bytes counts as an error rather than
    // waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    if (keepCharacters < 0) {
        QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    constexpr qsizetype chunkSize = 1 << 20;
    TextCap cap(keepCharacters);
    QString text;
    bool full = false;
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        // If a three-byte character starts at 1048575, the byte at 1048576 is a continuation, so
        // the first chunk ends at 1048575 and the character opens the next one.
        qsizetype end = std::min(offset + chunkSize, bytes.size());
        // Chunks end between characters: never before a continuation byte (at most three of them).
        for (int back = 0; back < 3 && end < bytes.size() && end > offset + 1 &&
                           (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80;
             ++back)
            --end;
        const QString part = decoder.decode(bytes.sliced(offset, end - offset));
        if (decoder.hasError())
            return std::nullopt;
        // Once full, later chunks are decoded only to find errors, so a bad byte near the end
        // still fails the whole text.
        if (!full) {
            text += part;
            full = cap.isFull(text);
        }
        offset = end;
    }
    // Can run past keepCharacters by up to a chunk, so a caller that needs the exact length must
    // cut it.
    return text;
}

std::optional<QString> utf16(QByteArrayView bytes) {
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
    qsizetype start = 0;
    bool bigEndian = false;
    if (bytes.size() >= 2 && raw[0] == 0xFF && raw[1] == 0xFE) {
        start = 2;
    } else if (bytes.size() >= 2 && raw[0] == 0xFE && raw[1] == 0xFF) {
        start = 2;
        bigEndian = true;
    } else {
        // ASCII "A" is 00 41 in big-endian order, with its zero at an even offset, and 41 00 in
        // little-endian. A tie, as with no zeros at all, stays little-endian.
        qsizetype zerosAtEven = 0;
        qsizetype zerosAtOdd = 0;
        const qsizetype probe = std::min<qsizetype>(bytes.size(), 4096);
        for (qsizetype i = 0; i < probe; ++i) {
            if (raw[i] == 0)
                (i % 2 == 0 ? zerosAtEven : zerosAtOdd) += 1;
        }
        bigEndian = zerosAtEven > zerosAtOdd;
    }

    QString text;
    text.resize((bytes.size() - start) / 2);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    // The even length checked above keeps raw[i + 1] in range. FF FE 41 00 has start 2 and gives
    // one unit, 0x0041.
    for (qsizetype i = start, n = 0; i < bytes.size(); i += 2, ++n) {
        out[n] = bigEndian ? char16_t((raw[i] << 8) | raw[i + 1]) : char16_t((raw[i + 1] << 8) | raw[i]);
    }
    for (qsizetype n = 0; n < text.size(); ++n) {
        const char16_t unit = out[n];
        if (isHighSurrogate(unit)) {
            if (n + 1 >= text.size() || !isLowSurrogate(out[n + 1]))
                return std::nullopt;
            // Steps over the low half just matched, which would otherwise be taken for an unpaired
            // one.
            ++n;
        } else if (isLowSurrogate(unit)) {
            return std::nullopt;
        }
    }
    return text;
}

QString latin1(QByteArrayView bytes) {
    return QString::fromLatin1(bytes);
}

std::optional<QString> windows1252(QByteArrayView bytes) {
    QString text;
    text.resize(bytes.size());
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char16_t c = windows1252Character(static_cast<unsigned char>(bytes[i]));
        if (c == kUndefined)
            return std::nullopt;
        out[i] = c;
    }
    return text;
}

QString macRoman(QByteArrayView bytes) {
    QString text;
    text.resize(bytes.size());
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = macRomanCharacter(static_cast<unsigned char>(bytes[i]));
    return text;
}

char16_t windows1252Character(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0)
        return kWindows1252High[byte - 0x80];
    return byte;
}

char16_t macRomanCharacter(unsigned char byte) {
    return byte < 0x80 ? char16_t(byte) : kMacRomanHigh[byte - 0x80];
}

} // namespace TextDecoding
