#pragma once

#include <QByteArrayView>
#include <QString>

// The text a preview shows for a file's bytes: UTF-8 when they are valid UTF-8; else UTF-16 when they carry
// a byte-order mark or zero bytes; else Windows-1252, then Latin-1, which reads any bytes. Never fails.
namespace PreviewText {

QString decode(QByteArrayView bytes);
// The same for the first bytes of a longer file: a character that the cut split in two is left out, so that
// the rest still reads as the UTF-8 it is.
QString decodePrefix(QByteArrayView bytes);

} // namespace PreviewText
