/*
 * Tries one decoder after another and returns the first text that is accepted; decodePrefix()
 * trims a cut character first, then takes the same path.
 */
#include "PreviewText.h"

#include "TextDecoding.h"

#include <algorithm>

namespace PreviewText {

namespace {

bool looksLikeUtf16(QByteArrayView bytes) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return true;
    return bytes.contains('\0');
}

} // namespace

QString decodePrefix(QByteArrayView bytes) {
    // The last lead byte among the final three, and whether its sequence was cut off.
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, bytes.size()); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte
        // A prefix ending in E2 82 skips 82, then finds E2 at back = 2; its length 3 exceeds 2, so
        // both bytes are dropped.
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return decode(length > back ? bytes.first(bytes.size() - back) : bytes);
    }
    // Reached for empty input, or when the bytes looked at are all continuation bytes, as after a
    // complete four-byte character.
    return decode(bytes);
}

QString decode(QByteArrayView bytes) {
    if (std::optional<QString> text = TextDecoding::utf8(bytes))
        return *text;
    if (looksLikeUtf16(bytes))
        if (std::optional<QString> text = TextDecoding::utf16(bytes))
            return *text;
    if (std::optional<QString> text = TextDecoding::windows1252(bytes))
        return *text;
    return TextDecoding::latin1(bytes);
}

} // namespace PreviewText
