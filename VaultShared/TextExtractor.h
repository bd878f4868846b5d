#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Plain text of a stored document's decrypted bytes, for content search. Never throws: a document without
// usable text gives nothing.
namespace TextExtractor {

// Characters (extended grapheme clusters) of text kept for one item.
inline constexpr qsizetype maximumCharacters = 500'000;
// Items with more bytes are not read at all.
inline constexpr qint64 maximumInputBytes = 268'435'456;
// Unicode scalars at the start of a text that are tested for control characters.
inline constexpr qsizetype controlCharacterWindow = 4'000;
// Unicode scalars at the start of a text decoded in a fall-back encoding that are counted for the ASCII test.
inline constexpr qsizetype encodingSampleSize = 2'000;

enum class DocumentType { rtf, html };

bool canExtract(const QString& typeIdentifier);
std::optional<QString> extract(const QByteArray& data, const QString& typeIdentifier);

// The steps of `extract`, each usable alone.
std::optional<QString> pdfText(const QByteArray& data);
std::optional<QString> attributedText(const QByteArray& data, DocumentType documentType);
// UTF-8, else the first fall-back encoding (UTF-16, ISO Latin-1, Windows-1252, Mac OS Roman) whose reading is
// mostly ASCII and free of early control characters.
std::optional<QString> plainText(const QByteArray& data);
// Caps the text, trims whitespace and newlines, and refuses an empty text or one with a control character
// other than tab, line feed and carriage return among its first scalars.
std::optional<QString> normalized(const QString& text);

} // namespace TextExtractor
