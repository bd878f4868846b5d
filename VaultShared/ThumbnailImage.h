#pragma once

#include <QByteArray>
#include <QImage>

// The decoded form of a stored thumbnail, as the thumbnail cache keeps it.
namespace ThumbnailImage {

// The image of a thumbnail's bytes; a null image when they are not an image. Safe on any thread.
QImage decode(const QByteArray& data);
// What the image costs in the cache: four bytes per pixel of its full size, at scale 1.
qint64 cost(const QImage& image);

} // namespace ThumbnailImage
