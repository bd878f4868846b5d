#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

// HEIF (HEIC, as phones store their photographs) and AVIF images, decoded through libheif: Qt has no reader
// for them here. Thumbnails and text recognition use it, and so can anything that shows an image. Safe to
// call from several threads at once.
namespace HeifImage {

// Whether the bytes start like a HEIF or AVIF file that libheif can decode; the first 12 bytes suffice.
bool canRead(QByteArrayView leadingBytes);

// The file's primary image, upright: the rotation and mirroring the file records are applied, as every
// viewer shows it. A null image when the data is no image libheif can decode, when its pixels would take
// more than `allocationLimitMiB` of memory, or when a side is longer than that of the largest square within
// that limit (11,585 pixels for 512 MiB).
QImage read(const QByteArray& data, int allocationLimitMiB);

} // namespace HeifImage
