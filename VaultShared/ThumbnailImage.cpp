/*
 * Turns thumbnail bytes into a QImage, null for empty input, and prices it by ThumbnailCache's own
 * formula.
 */
#include "ThumbnailImage.h"

#include "ThumbnailCache.h"

namespace ThumbnailImage {

QImage decode(const QByteArray& data) {
    if (data.isEmpty())
        return {};
    return QImage::fromData(data);
}

qint64 cost(const QImage& image) {
    return ThumbnailCache<QImage>::cost(image.width(), image.height(), 1.0);
}

} // namespace ThumbnailImage
