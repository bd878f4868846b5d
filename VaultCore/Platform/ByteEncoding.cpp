/*
 * Turns bytes into text and back. The decoders refuse the whole text when one character is wrong
 * and never return a partial result; empty text decodes to an empty array.
 */
#include "ByteEncoding.h"

namespace ByteEncoding {

QString base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> fromBase64(QStringView text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Once one '=' is seen, only more may follow: "QQ==" passes, "QQ=A" is refused.
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool alphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                              (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
        if (c == u'=') {
            ++padding;
        } else if (!alphabet || padding > 0) {
            return std::nullopt;
        }
    }
    // A final group needs two characters to carry one byte, so "A===" is refused here although its
    // length is a multiple of four.
    if (padding > 2)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

QString hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    QString out(static_cast<qsizetype>(size * 2), Qt::Uninitialized);
    QChar* p = out.data();
    // The high four bits come first: 0x2f is written as "2", then "f".
    for (std::size_t i = 0; i < size; ++i) {
        *p++ = QLatin1Char(digits[bytes[i] >> 4]);
        *p++ = QLatin1Char(digits[bytes[i] & 0x0f]);
    }
    return out;
}

QString hex(const QByteArray& bytes) {
    return hex(reinterpret_cast<const unsigned char*>(bytes.constData()),
               static_cast<std::size_t>(bytes.size()));
}

std::optional<QByteArray> fromHex(QStringView text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    auto value = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        // Lies outside the digit values 0 to 15, so the sign alone marks a bad character.
        return -1;
    };
    QByteArray out(text.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < out.size(); ++i) {
        const int hi = value(text[2 * i].unicode());
        const int lo = value(text[2 * i + 1].unicode());
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // For "2f", hi is 2 and lo is 15, giving 32 + 15 = 47.
        out[i] = static_cast<char>((hi << 4) | lo);
    }
    return out;
}

} // namespace ByteEncoding
