/*
 * Maps a type identifier to a preview kind or a list symbol by looking the type up and testing
 * what it conforms to, in a fixed order where the first match decides.
 */
#include "PreviewKind.h"

#include "Platform/TypeIdentifiers.h"

namespace ti = TypeIdentifiers;

PreviewKind PreviewKind::forItem(const QString& typeIdentifier, std::int64_t byteSize) {
    // The size is tested before the type, and an item of exactly 64 MiB can still get its own
    // view.
    if (byteSize > maximumInlineBytes)
        return quickLook;
    const ti::UniformType* type = ti::lookUp(typeIdentifier);
    if (!type)
        return quickLook;
    if (type->conforms(ti::image))
        return image;
    if (type->conforms(ti::pdf))
        return pdf;
    if (type->conforms(ti::text) || type->conforms(ti::sourceCode))
        return text;
    return quickLook;
}

QString PreviewKind::symbolName(const QString& typeIdentifier) {
    const ti::UniformType* type = ti::lookUp(typeIdentifier);
    if (!type)
        return u"doc"_qs;
    if (type->conforms(ti::image))
        return u"photo"_qs;
    if (type->conforms(ti::pdf))
        return u"doc.richtext"_qs;
    if (type->conforms(ti::movie) || type->conforms(ti::video))
        return u"film"_qs;
    if (type->conforms(ti::audio))
        return u"waveform"_qs;
    if (type->conforms(ti::text))
        return u"doc.text"_qs;
    if (type->conforms(ti::archive))
        return u"doc.zipper"_qs;
    return u"doc"_qs;
}
