#include "ThumbnailFactory.h"

#include "HeifImage.h"
#include "Platform/TypeIdentifiers.h"
#include "VideoFrameDecoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <cmath>

namespace ThumbnailFactory {

namespace {

// The size that fits `size` within maxPixelSize on its longest side, keeping the aspect ratio; never larger.
QSize fittedSize(const QSize& size) {
    const int longest = std::max(size.width(), size.height());
    if (longest <= maxPixelSize)
        return size;
    const double scale = maxPixelSize / longest;
    return {std::max(1, static_cast<int>(std::lround(size.width() * scale))),
            std::max(1, static_cast<int>(std::lround(size.height() * scale)))};
}

// JPEG decodes at 1/2, 1/4 or 1/8 of its size almost for free. Where the smallest such step falls just
// short of the target (a 4000 x 3000 photograph gives 500 x 375 for 512 x 384), stretching it those few
// per cent costs far less than decoding four times the pixels at the next step and shrinking them.
constexpr double jpegStepShortfall = 0.95;

QSize jpegDecodeSize(const QSize& stored, const QSize& target) {
    for (const int denominator : {8, 4, 2}) {
        const QSize step(stored.width() / denominator, stored.height() / denominator);
        if (step.width() >= target.width() * jpegStepShortfall &&
            step.height() >= target.height() * jpegStepShortfall)
            return step.width() >= target.width() && step.height() >= target.height() ? target : step;
    }
    return target;
}

std::optional<QByteArray> thumbnailFrom(QImageReader& reader) {
    return jpegData(scaledImage(reader));
}

// An image decoded at full size (HEIF decodes no smaller), brought within maxPixelSize.
QImage fitted(const QImage& image) {
    if (image.isNull())
        return image;
    const QSize target = fittedSize(image.size());
    return target == image.size() ? image
                                  : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

bool canMakeThumbnail(const QString& typeIdentifier) {
    const TypeIdentifiers::UniformType* type = TypeIdentifiers::lookUp(typeIdentifier);
    return type && (type->conforms(TypeIdentifiers::image) || type->conforms(TypeIdentifiers::movie) ||
                    type->conforms(TypeIdentifiers::video));
}

std::optional<QByteArray> thumbnail(const QString& path, const QString& typeIdentifier) {
    const TypeIdentifiers::UniformType* type = TypeIdentifiers::lookUp(typeIdentifier);
    if (!type)
        return std::nullopt;
    if (type->conforms(TypeIdentifiers::image))
        return imageThumbnail(path);
    if (type->conforms(TypeIdentifiers::movie) || type->conforms(TypeIdentifiers::video))
        return videoFrame(path);
    return std::nullopt;
}

std::optional<QByteArray> thumbnail(const QByteArray& data) {
    if (data.isEmpty())
        return std::nullopt;
    if (HeifImage::canRead(data))
        return jpegData(fitted(HeifImage::read(data, imageAllocationLimitMiB)));
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    return thumbnailFrom(reader);
}

std::optional<QByteArray> imageThumbnail(const QString& path) {
    if (HeifImage::isHeifFile(path))
        return jpegData(fitted(HeifImage::readFile(path, imageAllocationLimitMiB)));
    QImageReader reader(path);
    return thumbnailFrom(reader);
}

std::optional<QByteArray> videoThumbnail(const QString& path) {
    return videoFrame(path);
}

QImage scaledImage(QImageReader& reader) {
    reader.setAllocationLimit(imageAllocationLimitMiB);
    reader.setAutoTransform(true);
    // The stored size, before any orientation is applied, is what the decoder scales.
    const QSize stored = reader.size();
    QSize target;
    if (stored.isValid() && !stored.isEmpty()) {
        target = fittedSize(stored);
        if (target != stored)
            reader.setScaledSize(reader.format() == "jpeg" ? jpegDecodeSize(stored, target) : target);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (target.isValid()) {
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            target.transpose();
    } else {
        // A format that reports no size before decoding comes out at full size.
        return fitted(image);
    }
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::optional<QByteArray> jpegData(const QImage& image) {
    if (image.isNull())
        return std::nullopt;
    QImage opaque = image;
    if (image.hasAlphaChannel()) {
        // JPEG keeps no transparency; dropping the alpha would show whatever colour hides under it.
        opaque = QImage(image.size(), QImage::Format_RGB32);
        if (opaque.isNull())
            return std::nullopt;
        opaque.setColorSpace(image.colorSpace());
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(jpegQuality);
    if (!writer.write(opaque) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> videoFrame(const QString& path) {
    QImage frame = VideoFrameDecoder::frame(path, firstFrameTime, videoFrameBox);
    if (frame.isNull())
        frame = VideoFrameDecoder::frame(path, secondFrameTime, videoFrameBox);
    return jpegData(frame);
}

} // namespace ThumbnailFactory
