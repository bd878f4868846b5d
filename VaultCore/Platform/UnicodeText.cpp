/*
 * Walks text by Qt's grapheme boundaries, compares it through NFC and sums UTF-8 lengths from its
 * UTF-16 units. The listing and counting of graphemes step through the same kind of finder, so
 * their results agree. Comparison and hashing share one quick test that spares most plain text the
 * cost of normalising.
 */
#include "UnicodeText.h"

#include <QTextBoundaryFinder>

namespace UnicodeText {

namespace {

// A text with no character from U+0300 on holds no combining mark, so it is already in composed normal form
// (NFC); the common case of ids and plain names skips normalisation.
bool isCanonicalAsIs(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x300)
            return false;
    }
    return true;
}

} // namespace

QList<QStringView> graphemes(const QString& text) {
    QList<QStringView> out;
    if (text.isEmpty())
        return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder starts at position 0, so its first answer is already the end of the first
    // cluster; -1 follows the last one.
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        out.append(QStringView(text).sliced(start, end - start));
        start = end;
    }
    return out;
}

qsizetype graphemeCount(const QString& text) {
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool canonicallyEqual(QStringView a, QStringView b) {
    if (a == b)
        return true;
    // Two texts already in NFC are equivalent only when identical, which the test above ruled out.
    if (isCanonicalAsIs(a) && isCanonicalAsIs(b))
        return false;
    return a.toString().normalized(QString::NormalizationForm_C) ==
           b.toString().normalized(QString::NormalizationForm_C);
}

QString canonicalKey(const QString& text) {
    if (isCanonicalAsIs(text))
        return text;
    return text.normalized(QString::NormalizationForm_C);
}

qsizetype utf8Length(QStringView text) {
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            // The low surrogate belongs to the 4 bytes just counted; without this step it would
            // add 3 more.
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

} // namespace UnicodeText
