#pragma once

#include <QString>
#include <QStringView>

// The visible text of an HTML or XML document, read by our own tokenizer: tags are dropped, block elements
// break lines, character references are decoded, and script and style bodies, comments, processing
// instructions and document-type declarations are skipped. Nothing the document references is ever loaded:
// no stylesheet, image, frame or external entity, and entities declared in a document type are not expanded,
// so reading a stored document cannot reach the network or another file.
namespace HtmlTextReader {

// Stops reading once more than `maximumCharacters` characters are produced.
QString read(QStringView document, qsizetype maximumCharacters);

} // namespace HtmlTextReader
