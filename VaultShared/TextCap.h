#pragma once

#include <QString>
#include <QStringView>

// Counting and cutting text by characters as a reader sees them (extended grapheme clusters), and a watch
// that tells a reader when the text it is producing holds enough characters that nothing it adds can matter.
class TextCap {
public:
    explicit TextCap(qsizetype maximumCharacters)
        : maximum_(maximumCharacters), nextCheck_(maximumCharacters) {}

    // True once `produced` holds more than the maximum, so the first `maximum` characters are final: the next
    // one has begun, and a following combining mark can no longer join the last kept character.
    bool isFull(const QString& produced);

    static qsizetype characterCount(QStringView text);
    // UTF-16 length of the first `characters` characters of `text` (all of it when it holds fewer).
    static qsizetype prefixLength(QStringView text, qsizetype characters);

private:
    qsizetype maximum_;
    qsizetype nextCheck_;
    qsizetype counted_ = 0;   // characters before the last one counted so far
    qsizetype lastStart_ = 0; // where that last character begins
};
