#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

class QIODevice;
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
// HEIF decodes from the whole file in memory: larger files are not read for a picture.
constexpr qint64 heifSourceLimit = 268'435'456;

// True for the types that can have a thumbnail: images and movies. Nothing of another type (or of an unknown
// identifier) is worth reading for one.
bool canMakeThumbnail(const QString& typeIdentifier);
// True for movies and videos, whose picture is one frame.
bool isVideo(const QString& typeIdentifier);

// Each source is an open device on a file's bytes that can seek (a file, a buffer, the content helper's view
// of an item); it is read from its start.

// The thumbnail of the file in `source`, chosen by its type identifier: images and movies have one, every
// other type (and an unknown identifier) none.
std::optional<QByteArray> thumbnail(QIODevice& source, const QString& typeIdentifier);
// The thumbnail of an image file's bytes.
std::optional<QByteArray> thumbnail(const QByteArray& data);
// The thumbnail of the image in a file, whatever its type.
std::optional<QByteArray> imageThumbnail(QIODevice& source);
// The thumbnail of a frame of the video in a file: the frame at firstFrameTime, else at secondFrameTime.
std::optional<QByteArray> videoThumbnail(QIODevice& source);

// The pictures before their JPEG encoding, as the content helper makes them (its application encodes them):
// upright, within maxPixelSize (a video frame within videoFrameBox); null when there is none.
QImage picture(QIODevice& source, const QString& typeIdentifier);
QImage imagePicture(QIODevice& source, QSize box = QSize(int(maxPixelSize), int(maxPixelSize)));
QImage videoPicture(QIODevice& source);

// The steps the operations share.
// The reader's first image, upright and scaled to fit `box` (maxPixelSize square unless given), never
// enlarged; a null image when there is none, or when the picture it would decode is over
// imageAllocationLimitMiB.
QImage scaledImage(QImageReader& reader, QSize box = QSize(int(maxPixelSize), int(maxPixelSize)));
// An image decoded whole (as HEIF decodes), brought within `box` with its aspect ratio kept.
QImage fitted(const QImage& image, QSize box = QSize(int(maxPixelSize), int(maxPixelSize)));
// Whether decoding a picture of `size` stays within `limitMiB` (four bytes a pixel).
bool withinAllocationLimit(const QSize& size, int limitMiB);
// The image as a JPEG at jpegQuality; transparent parts are laid over white.
std::optional<QByteArray> jpegData(const QImage& image);
// The whole of a source, for the decoders that read from memory; nothing when it holds more than `limit` or
// cannot be read.
std::optional<QByteArray> wholeSource(QIODevice& source, qint64 limit);

} // namespace ThumbnailFactory
