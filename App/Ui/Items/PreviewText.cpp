/*
 * Tries encodings from strictest to loosest: UTF-8, then UTF-16 only where the bytes hint at it,
 * then Windows-1252, and Latin-1 as the last resort.
 */
#include "PreviewText.h"

#include "TextDecoding.h"

namespace PreviewText {

namespace {

bool looksLikeUtf16(QByteArrayView bytes) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return true;
    // A NUL hints at UTF-16 saved without a byte order mark.
    return bytes.contains('\0');
}

} // namespace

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
