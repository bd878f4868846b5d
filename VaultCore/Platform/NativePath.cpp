/*
 * Converts between raw path bytes and QString by scanning for valid UTF-8 and giving each other
 * byte one UTF-16 unit of its own. decode() makes those units, while encode() and readable() find
 * them again through isEscape() and subtract the same escapeBase. fromUrl() recovers the bytes of
 * a URL first and then goes through decode().
 */
#include "NativePath.h"

#include <QUrl>

namespace NativePath {

namespace {

constexpr char16_t escapeBase = 0xDC00;

// Bytes below 0x80 are valid UTF-8 by themselves, so only 0x80-0xFF ever need an escape: 0xDC00 +
// 0x80 up to 0xDC00 + 0xFF.
bool isEscape(char16_t unit) {
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

// The length of the valid UTF-8 sequence at `data`, or 0 when it is not one.
qsizetype sequenceLength(const unsigned char* data, qsizetype available) {
    const unsigned char lead = data[0];
    if (lead < 0x80)
        return 1;
    // `minimum` is the smallest value that needs this length: C0 AF decodes to 0x2F, below 0x80,
    // and is refused.
    qsizetype length = 0;
    char32_t minimum = 0;
    char32_t value = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (length > available)
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((data[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (data[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QByteArray encode(const QString& path) {
    QByteArray native;
    native.reserve(path.size());
    qsizetype start = 0;
    // Runs one step past the end so that the text after the last escape is flushed too.
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isEscape(path[i].unicode()))
            continue;
        native += QStringView(path).mid(start, i - start).toUtf8();
        if (i < path.size())
            native += char(path[i].unicode() - escapeBase);
        start = i + 1;
    }
    return native;
}

QString decode(const QByteArray& native) {
    QString path;
    path.reserve(native.size());
    const auto* data = reinterpret_cast<const unsigned char*>(native.constData());
    qsizetype i = 0;
    while (i < native.size()) {
        const qsizetype length = sequenceLength(data + i, native.size() - i);
        if (length == 0) {
            // Only one byte is consumed, so scanning resumes at the next, which may begin a valid
            // sequence. A lone 0xE9 becomes U+DCE9.
            path += QChar(char16_t(escapeBase + data[i]));
            ++i;
            continue;
        }
        path += QString::fromUtf8(native.constData() + i, length);
        i += length;
    }
    return path;
}

QString readable(const QString& path) {
    QString shown = path;
    for (QChar& c : shown) {
        if (!isEscape(c.unicode()))
            continue;
        const char16_t byte = c.unicode() - escapeBase;
        // 0x80-0x9F are control characters in Latin-1, with nothing to show.
        c = byte >= 0xA0 ? QChar(byte) : QChar(QChar::ReplacementCharacter);
    }
    return shown;
}

QString fromUrl(const QUrl& url) {
    if (!url.isLocalFile())
        return {};
    // The fully encoded path is plain ASCII, so toLatin1() loses nothing, and %E9 arrives as the
    // byte 0xE9.
    return decode(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

} // namespace NativePath
