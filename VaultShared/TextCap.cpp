#include "TextCap.h"

#include <QTextBoundaryFinder>

bool TextCap::isFull(const QString& produced) {
    // A character takes at least one UTF-16 unit, so no count is needed until the length passes the
    // number of characters still missing.
    if (produced.size() <= nextCheck_)
        return false;
    const qsizetype count = characterCount(produced);
    if (count > maximum_)
        return true;
    nextCheck_ = produced.size() + (maximum_ - count);
    return false;
}

qsizetype TextCap::characterCount(QStringView text) {
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

qsizetype TextCap::prefixLength(QStringView text, qsizetype characters) {
    if (text.size() <= characters)
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype position = 0;
    for (qsizetype n = 0; n < characters; ++n) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text.size();
        position = next;
    }
    return position;
}
