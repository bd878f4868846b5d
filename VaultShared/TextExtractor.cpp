/*
 * Turns a document's bytes into capped, trimmed text for search. extract picks a route by type
 * identifier, and markup falls back to plain text when its own reader yields nothing. Text from
 * the PDF, RTF, markup and UTF-8 routes ends in normalized; the fall-back encodings end in
 * acceptedFallback, which adds an ASCII test because their decoders also accept bytes written in
 * some other encoding. On both paths the cap and trim come before the content tests, and a text
 * that is returned is never empty.
 */
#include "TextExtractor.h"

#include "HtmlTextReader.h"
#include "Platform/TypeIdentifiers.h"
#include "RtfTextReader.h"
#include "TextCap.h"
#include "TextDecoding.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfSelection>

#include <functional>

namespace {

// Calls `visit` with each of the first `limit` Unicode scalars of `text`; stops early when it returns false.
void forEachLeadingScalar(QStringView text, qsizetype limit, const std::function<bool(char32_t)>& visit) {
    qsizetype seen = 0;
    for (qsizetype i = 0; i < text.size() && seen < limit; ++i, ++seen) {
        char32_t scalar = text[i].unicode();
        // A valid pair counts as one scalar towards the limit; an unpaired half is passed on as
        // its own value.
        if (QChar::isHighSurrogate(scalar) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!visit(scalar))
            return;
    }
}

bool hasEarlyControlCharacter(QStringView text) {
    bool found = false;
    forEachLeadingScalar(text, TextExtractor::controlCharacterWindow, [&found](char32_t scalar) {
        found = (scalar < 0x20 && scalar != 9 && scalar != 10 && scalar != 13) || scalar == 0x7F;
        // Stopping at the first hit matters: the next scalar would overwrite found.
        return !found;
    });
    return found;
}

bool isMostlyAscii(QStringView text) {
    qsizetype sample = 0;
    qsizetype ascii = 0;
    forEachLeadingScalar(text, TextExtractor::encodingSampleSize, [&](char32_t scalar) {
        ++sample;
        if (scalar <= 0x7F)
            ++ascii;
        return true;
    });
    // At least 80 percent, in whole numbers: of 2,000 scalars 1,600 pass (16,000 >= 16,000) and
    // 1,599 do not. An empty text would pass, so acceptedFallback refuses it beforehand.
    return 10 * ascii >= 8 * sample;
}

// Cuts between whole characters, so a surrogate pair or a letter with its combining marks is not
// split.
QString capped(const QString& text) {
    return text.left(TextCap::prefixLength(text, TextExtractor::maximumCharacters));
}

// Gives the finished text, already capped and trimmed, so plainText returns it without calling
// normalized.
std::optional<QString> acceptedFallback(const std::optional<QString>& decoded) {
    if (!decoded)
        return std::nullopt;
    const QString text = capped(*decoded).trimmed();
    if (text.isEmpty() || hasEarlyControlCharacter(text) || !isMostlyAscii(text))
        return std::nullopt;
    return text;
}

} // namespace

namespace TextExtractor {

bool canExtract(const QString& typeIdentifier) {
    if (!TypeIdentifiers::isKnown(typeIdentifier))
        return true;
    // Exclusions are tested first, so a type that conforms to both an excluded and a readable
    // parent is refused.
    for (const QStringView excluded :
         {TypeIdentifiers::image, TypeIdentifiers::movie, TypeIdentifiers::video, TypeIdentifiers::audio,
          TypeIdentifiers::archive, TypeIdentifiers::diskImage, TypeIdentifiers::executable}) {
        if (TypeIdentifiers::conforms(typeIdentifier, excluded))
            return false;
    }
    for (const QStringView readable : {TypeIdentifiers::pdf, TypeIdentifiers::rtf, TypeIdentifiers::html,
                                       TypeIdentifiers::xml, TypeIdentifiers::text}) {
        if (TypeIdentifiers::conforms(typeIdentifier, readable))
            return true;
    }
    return TypeIdentifiers::conforms(typeIdentifier, TypeIdentifiers::data);
}

std::optional<QString> extract(const QByteArray& data, const QString& typeIdentifier) {
    // The indexer applies the input cap before decrypting; it is kept here too so that no caller can hand a
    // reader more than it was sized for.
    if (data.isEmpty() || data.size() > maximumInputBytes)
        return std::nullopt;
    if (!TypeIdentifiers::isKnown(typeIdentifier))
        return plainText(data);
    auto is = [&typeIdentifier](const QStringView parent) {
        return TypeIdentifiers::conforms(typeIdentifier, parent);
    };
    // The specific formats are tested before general text, so a type that conforms to both goes to
    // its own reader and its markup is not indexed as words.
    if (is(TypeIdentifiers::pdf))
        return pdfText(data);
    if (is(TypeIdentifiers::rtf))
        return attributedText(data, DocumentType::rtf);
    if (is(TypeIdentifiers::html) || is(TypeIdentifiers::xml)) {
        // The reader gives nothing for bytes that are not UTF-8 and for markup without usable
        // text; both are then read as plain text, tags included.
        if (auto text = attributedText(data, DocumentType::html))
            return text;
        return plainText(data);
    }
    if (is(TypeIdentifiers::text))
        return plainText(data);
    return std::nullopt;
}

std::optional<QString> pdfText(const QByteArray& data) {
    // QBuffer wants a non-const array. The array and buffer are declared before the document that
    // reads from them, so they are destroyed after it.
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QPdfDocument document;
    document.load(&buffer);
    // load returns nothing itself, so failure shows only here; a file that needs a password also
    // ends here, since none is set.
    if (document.status() != QPdfDocument::Status::Ready || document.error() != QPdfDocument::Error::None)
        return std::nullopt;

    QString text;
    qsizetype characters = 0;
    for (int page = 0; page < document.pageCount(); ++page) {
        const QString pageText = document.getAllText(page).text();
        if (pageText.isEmpty())
            continue;
        // Counting the page with its line feed is exact: a line feed always ends a character, so the next
        // page's text cannot join one already counted.
        const QString piece = pageText + u'\n';
        text += piece;
        characters += TextCap::characterCount(piece);
        // The last page may overshoot the maximum; normalized makes the exact cut. Stopping here
        // spares the remaining pages of a long document.
        if (characters >= maximumCharacters)
            break;
    }
    document.close();
    return normalized(text);
}

std::optional<QString> attributedText(const QByteArray& data, DocumentType documentType) {
    if (documentType == DocumentType::rtf) {
        const auto text = RtfTextReader::read(data, maximumCharacters);
        if (!text)
            return std::nullopt;
        return normalized(*text);
    }
    // HTML and XML are read as UTF-8; bytes in another encoding are left to the plain-text route.
    const auto decoded = TextDecoding::utf8(data);
    if (!decoded)
        return std::nullopt;
    return normalized(HtmlTextReader::read(*decoded, maximumCharacters));
}

std::optional<QString> plainText(const QByteArray& data) {
    // Valid UTF-8 settles the encoding: if normalized then refuses the text, the result is nothing
    // and no fall-back is tried.
    if (const auto text = TextDecoding::utf8(data, maximumCharacters))
        return normalized(*text);
    // Single-byte text of even length often decodes as UTF-16 too, but "ab" (61 62) becomes the
    // one unit 0x6261, so the ASCII test turns such a reading down and the next encoding gets its
    // turn.
    if (auto text = acceptedFallback(TextDecoding::utf16(data)))
        return text;
    if (auto text = acceptedFallback(TextDecoding::latin1(data)))
        return text;
    if (auto text = acceptedFallback(TextDecoding::windows1252(data)))
        return text;
    if (auto text = acceptedFallback(TextDecoding::macRoman(data)))
        return text;
    return std::nullopt;
}

std::optional<QString> normalized(const QString& text) {
    // Capping before trimming means leading whitespace uses up the allowance: a text that opens
    // with 500,000 spaces gives nothing, whatever follows.
    const QString trimmed = capped(text).trimmed();
    if (trimmed.isEmpty() || hasEarlyControlCharacter(trimmed))
        return std::nullopt;
    return trimmed;
}

} // namespace TextExtractor
