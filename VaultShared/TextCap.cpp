#include "TextCap.h"

#include <QTextBoundaryFinder>

#include <algorithm>

bool TextCap::isFull(const QString& produced) {
    // A character takes at least one UTF-16 unit, so no count is needed until the length passes the
    // number of characters still missing.
    if (produced.size() <= nextCheck_)
        return false;
    // Characters before the last one counted are final, whatever follows; only the last may still grow (a
    // combining mark joins it), so counting starts again where it begins.
    const QStringView rest = QStringView(produced).sliced(lastStart_);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, rest.data(), rest.size());
    qsizetype count = counted_;
    qsizetype start = 0;
    qsizetype previous = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        ++count;
        start = previous;
        previous = next;
    }
    if (count > maximum_)
        return true;
    counted_ = count - 1;
    lastStart_ += start;
    // A last character that keeps growing (a long run of combining marks) is counted again only once the
    // text has grown by its length, so the cost of counting stays in proportion to the text.
    const qsizetype lastLength = produced.size() - lastStart_;
    nextCheck_ = produced.size() + std::max(maximum_ - count, lastLength);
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
