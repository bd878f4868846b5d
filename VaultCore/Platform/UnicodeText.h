#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// The text rules the records share: user-perceived characters (extended grapheme clusters), canonical
// equivalence of texts, and UTF-8 lengths measured without converting.
namespace UnicodeText {

// The extended grapheme clusters of the text, in order; views into `text`, which must outlive them.
QList<QStringView> graphemes(const QString& text);
qsizetype graphemeCount(const QString& text);

// True when the two texts are canonically equivalent ("é" precomposed equals "e" + U+0301).
bool canonicallyEqual(QStringView a, QStringView b);
// A form under which canonically equivalent texts are identical, for hashing; plain ASCII comes back as is.
QString canonicalKey(const QString& text);

// The length of the text's UTF-8 form; a lone surrogate counts as the replacement character it becomes.
qsizetype utf8Length(QStringView text);

} // namespace UnicodeText
