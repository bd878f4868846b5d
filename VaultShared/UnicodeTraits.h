#pragma once

#include <QString>
#include <QStringList>

// The Unicode properties that judging text by "kind of character" needs, where QChar's general categories
// fall short: the derived Uppercase, Lowercase and Alphabetic properties and "has a numeric type" (which also
// covers ideographs such as U+4E00 that are numerals but letters by category).
namespace UnicodeTraits {

bool isUppercase(char32_t scalar);
bool isLowercase(char32_t scalar);
bool isAlphabetic(char32_t scalar);
bool hasNumericType(char32_t scalar);

// The first code point of a text (0 for an empty one).
char32_t firstScalar(const QString& text);

// The user-perceived characters (extended grapheme clusters) of a text, each as its own string.
QStringList characters(const QString& text);

// True when the character is upper-case as a whole: a single upper-case scalar, or a cluster that
// upper-casing leaves alone and lower-casing changes. isLowercaseCharacter mirrors it.
bool isUppercaseCharacter(const QString& character);
bool isLowercaseCharacter(const QString& character);

} // namespace UnicodeTraits
