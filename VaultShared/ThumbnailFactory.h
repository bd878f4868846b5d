#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QImage;
class QImageReader;

// Small JPEG pictures of images and videos, for the library's grid. Every operation gives the JPEG bytes or
// nothing: a file that cannot be read, decoded or encoded simply has no thumbnail. Stateless and safe to
// call from several threads at once.
namespace ThumbnailFactory {

// Longest side of an image thumbnail, in pixels; smaller images keep their size.
constexpr double maxPixelSize = 512.0;
// JPEG quality of every thumbnail, on QImageWriter's scale of 0 to 100.
constexpr int jpegQuality = 80;
// A video frame fits within a square of this many pixels.
constexpr int videoFrameBox = 512;
// Where a video's frame is taken, in seconds; the second time serves videos shorter than the first.
constexpr double firstFrameTime = 0.5;
constexpr double secondFrameTime = 0.0;
// Most memory, in MiB, that decoding one image may take. Photographs decode scaled down where the format
// allows it; this bounds the formats that must decode at full size first (about 130 megapixels).
constexpr int imageAllocationLimitMiB = 512;

// True for the types that can have a thumbnail: images and movies. Nothing of another type (or of an unknown
// identifier) is worth reading for one.
bool canMakeThumbnail(const QString& typeIdentifier);
// The thumbnail of the file at `path`, chosen by its type identifier: images and movies have one, every
// other type (and an unknown identifier) none.
std::optional<QByteArray> thumbnail(const QString& path, const QString& typeIdentifier);
// The thumbnail of an image file's bytes.
std::optional<QByteArray> thumbnail(const QByteArray& data);
// The thumbnail of the image in a file, whatever its type.
std::optional<QByteArray> imageThumbnail(const QString& path);
// The thumbnail of a frame of the video in a file.
std::optional<QByteArray> videoThumbnail(const QString& path);

// The steps the operations share.
// The reader's first image, upright and scaled to fit maxPixelSize; a null image when there is none.
QImage scaledImage(QImageReader& reader);
// The image as a JPEG at jpegQuality; transparent parts are laid over white.
std::optional<QByteArray> jpegData(const QImage& image);
// The frame at firstFrameTime, else at secondFrameTime, as a JPEG.
std::optional<QByteArray> videoFrame(const QString& path);

} // namespace ThumbnailFactory
