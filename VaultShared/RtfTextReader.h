#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// The plain text of an RTF document, read by our own parser: formatting is dropped, tables of fonts, colours,
// styles and document information, pictures, objects and field instructions are skipped, and the document's
// escaped characters (\'hh in its code page, \uN) are decoded. Embedded objects are never opened.
namespace RtfTextReader {

// Nothing when the bytes do not begin an RTF document. Stops once more than `maximumCharacters` characters
// are produced.
std::optional<QString> read(QByteArrayView document, qsizetype maximumCharacters);

} // namespace RtfTextReader
