/*
 * Answers from a type identifier what a tile can show: whether it may have a thumbnail, which
 * symbol stands for it and how a screen reader reads it. The yes/no answers and the symbol come
 * from a table lookup that gives null for an unknown identifier, so each tests the pointer first.
 * No state is kept between calls.
 */
#include "ItemKind.h"

#include "DisplayTexts.h"

#include "Platform/TypeIdentifiers.h"

#include <QCoreApplication>

namespace ti = TypeIdentifiers;

namespace ItemKind {

bool isVideo(const QString& typeIdentifier) {
    const ti::UniformType* type = ti::lookUp(typeIdentifier);
    return type && (type->conforms(ti::movie) || type->conforms(ti::video));
}

bool canHaveThumbnail(const QString& typeIdentifier) {
    const ti::UniformType* type = ti::lookUp(typeIdentifier);
    return type && (type->conforms(ti::image) || isVideo(typeIdentifier));
}

// The first match wins, so the order of the tests decides for a type that conforms to several of
// them.
QString symbolName(const QString& typeIdentifier) {
    const ti::UniformType* type = ti::lookUp(typeIdentifier);
    if (!type)
        return QStringLiteral("doc");
    if (isVideo(typeIdentifier))
        return QStringLiteral("film");
    if (type->conforms(ti::image))
        return QStringLiteral("photo");
    if (type->conforms(ti::pdf))
        return QStringLiteral("doc.richtext");
    if (type->conforms(ti::audio))
        return QStringLiteral("waveform");
    if (type->conforms(ti::text))
        return QStringLiteral("doc.text");
    if (type->conforms(ti::archive))
        return QStringLiteral("doc.zipper");
    return QStringLiteral("doc");
}

QString kindText(const QString& typeIdentifier) {
    const QString description = ti::localizedDescription(typeIdentifier);
    return description.isEmpty() ? QCoreApplication::translate("ItemKind", "file") : description;
}

// The three texts go in with one arg() call, so a name that itself holds "%2" is shown as it is
// and not filled with the kind.
QString accessibilityText(const VaultItem& item) {
    //: An item as a screen reader reads it: its name, its kind and its size.
    return QCoreApplication::translate("ItemKind", "%1, %2, %3")
        .arg(item.originalName, kindText(item.typeIdentifier), DisplayTexts::byteCount(item.byteSize));
}

// translate() fills in %n before arg() puts the name at %1, so a folder named "%n" keeps its name.
QString folderAccessibilityText(const VaultFolder& folder, qint64 itemCount) {
    return QCoreApplication::translate("ItemKind", "Folder %1, %n item(s)", nullptr, int(itemCount))
        .arg(folder.name);
}

} // namespace ItemKind
