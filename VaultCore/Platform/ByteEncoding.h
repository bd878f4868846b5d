#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Text forms of byte strings used by the stored records: RFC 4648 Base64 (standard alphabet, padded) and
// lower-case hexadecimal with no separator.
namespace ByteEncoding {
QString base64(const QByteArray& bytes);
// Strict: standard alphabet, padding required, no whitespace. Anything else gives nullopt.
std::optional<QByteArray> fromBase64(QStringView text);
QString hex(const QByteArray& bytes);
QString hex(const unsigned char* bytes, std::size_t size);
// Accepts upper- and lower-case digits; an odd length or another character gives nullopt.
std::optional<QByteArray> fromHex(QStringView text);
} // namespace ByteEncoding
