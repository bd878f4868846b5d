#include "SafeFileName.h"

#include "Platform/UnicodeText.h"

namespace SafeFileName {

namespace {

bool isBlank(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Spaces and tabs only; line breaks were already replaced.
QString trimBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

bool isUsable(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(QLatin1Char('/')) &&
           !name.contains(QChar(u'\0'));
}

// Whole characters from the start of `text` while their UTF-8 total stays within `budget`.
QString prefixWithin(const QString& text, qsizetype budget) {
    qsizetype used = 0;
    qsizetype end = 0;
    for (const QStringView character : UnicodeText::graphemes(text)) {
        const qsizetype size = UnicodeText::utf8Length(character);
        if (used + size > budget)
            break;
        used += size;
        end += character.size();
    }
    return text.left(end);
}

} // namespace

QString make(const QString& name, const QString& fallback) {
    QString text = name;
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u':' || u == u'\\' || u < 0x20 || u == 0x7f)
            c = QLatin1Char('_');
    }

    // Leading dots go before the blanks are trimmed, so " .x" keeps its dot. What that leaves as "." or ".."
    // (from " ." or " ..") names no file and gives the fallback below.
    qsizetype dots = 0;
    while (dots < text.size() && text[dots] == QLatin1Char('.'))
        ++dots;
    text = trimBlanks(text.mid(dots));

    if (UnicodeText::utf8Length(text) > maxBytes) {
        const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
        const bool hasExtension = dot > 0 && dot + 1 < text.size();
        if (hasExtension) {
            const QString extension = text.mid(dot + 1);
            const qsizetype budget = maxBytes - UnicodeText::utf8Length(extension) - 1;
            // An extension of 199 bytes or more leaves no room for the rest, and is still kept whole.
            text = prefixWithin(text.left(dot), budget) + QLatin1Char('.') + extension;
        } else {
            text = prefixWithin(text, maxBytes);
        }
    }

    text = trimBlanks(text);
    if (!isUsable(text))
        return isUsable(fallback) ? fallback : QStringLiteral("file");
    return text;
}

} // namespace SafeFileName
