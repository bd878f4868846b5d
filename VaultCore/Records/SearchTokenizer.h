#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>

// Splits text into the words that content search indexes and queries with. A word is a run of letters,
// combining marks and digits of any script; everything else separates words.
namespace SearchTokenizer {

// Runs outside these bounds (in Unicode scalars, as written) are dropped whole, never cut.
constexpr qsizetype minimumWordLength = 2;
constexpr qsizetype maximumWordLength = 40;
// A text contributes at most this many distinct words; the rest of it is ignored.
constexpr qsizetype maximumTokenCount = 20000;

// Unicode general categories L (Lu, Ll, Lt, Lm, Lo), M (Mn, Mc, Me) and N (Nd, Nl, No).
bool isWordScalar(char32_t scalar);
// Unicode general category Zs and the character tabulation U+0009; line breaks are not included.
bool isWhitespace(char32_t scalar);

// The distinct words of the text in the order of their first occurrence: lowercased with the
// locale-independent Unicode mapping and in normalization form C, so that canonically equivalent spellings
// are one word.
QStringList tokens(const QString& text);

// The text without whitespace (as isWhitespace) at either end.
QString trimmingWhitespace(const QString& text);

} // namespace SearchTokenizer
