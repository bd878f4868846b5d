#include "ItemKind.h"

#include "DisplayTexts.h"

#include "Platform/TypeIdentifiers.h"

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
    return description.isEmpty() ? QStringLiteral("file") : description;
}

QString accessibilityText(const VaultItem& item) {
    return item.originalName + QStringLiteral(", ") + kindText(item.typeIdentifier) + QStringLiteral(", ") +
           DisplayTexts::byteCount(item.byteSize);
}

QString folderAccessibilityText(const VaultFolder& folder, qint64 itemCount) {
    return QStringLiteral("Folder ") + folder.name + QStringLiteral(", ") + QString::number(itemCount) +
           QStringLiteral(" items");
}

} // namespace ItemKind
