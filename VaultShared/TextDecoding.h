#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// Strict decoders for the encodings that stored text documents come in. Each gives nothing when the bytes are
// not a valid text in that encoding, rather than a text with replacement characters.
namespace TextDecoding {

// A leading byte-order mark is dropped. With a `keepCharacters` limit, all the bytes are still checked but
// decoding stops keeping text once it holds more than that many characters, so a huge file costs no more
// memory than the part of it that can matter.
std::optional<QString> utf8(QByteArrayView bytes, qsizetype keepCharacters = -1);
// The byte order comes from a byte-order mark, else from where ASCII text puts its zero bytes (little-endian
// when that tells nothing). An odd length or an unpaired surrogate fails.
std::optional<QString> utf16(QByteArrayView bytes);
QString latin1(QByteArrayView bytes);
// Fails on the five bytes that Windows-1252 leaves undefined.
std::optional<QString> windows1252(QByteArrayView bytes);
QString macRoman(QByteArrayView bytes);

// One byte of Windows-1252 or Mac OS Roman; the undefined Windows-1252 bytes give U+FFFD.
char16_t windows1252Character(unsigned char byte);
char16_t macRomanCharacter(unsigned char byte);

} // namespace TextDecoding
