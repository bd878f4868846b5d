#pragma once

#include "Records/LibraryRecords.h"

#include <QString>

// What an item tile derives from a record's type identifier. Videos are looked at before images, so a type
// that is both (none in our table today) reads as a video.
namespace ItemKind {

bool isVideo(const QString& typeIdentifier);
// Images and videos; the tile asks the model for a thumbnail of these only.
bool canHaveThumbnail(const QString& typeIdentifier);
// "doc" for an unknown type, then "film", "photo", "doc.richtext", "waveform", "doc.text", "doc.zipper",
// else "doc".
QString symbolName(const QString& typeIdentifier);
// The type's description ("PNG image"), or "file" when the type is unknown or has none.
QString kindText(const QString& typeIdentifier);
// Name, kind and size, as a screen reader reads the tile: "notes.txt, plain text document, 2 KB".
QString accessibilityText(const VaultItem& item);
// A folder tile's: "Folder Holidays, 3 items" ("items" for every count).
QString folderAccessibilityText(const VaultFolder& folder, qint64 itemCount);

} // namespace ItemKind
