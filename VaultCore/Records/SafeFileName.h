#pragma once

#include <QString>

// Turns an item's name into a name for a file on disk (exports, temporary decrypted copies): no path
// separators or control characters, no leading dots, trimmed, at most maxBytes of UTF-8 with the extension
// kept whole. The result is never "", "." or "..", so it always names a file inside the target folder.
namespace SafeFileName {

inline constexpr qsizetype maxBytes = 200;

// `fallback` is returned as given when nothing usable is left of `name`; a fallback that is itself not a
// usable name gives "file".
QString make(const QString& name, const QString& fallback);

} // namespace SafeFileName
