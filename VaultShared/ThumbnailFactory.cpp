#include "ThumbnailFactory.h"

#include "HeifImage.h"
#include "Platform/TypeIdentifiers.h"
#include "VideoFrameDecoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <cmath>

namespace ThumbnailFactory {

namespace {

// The size that fits `size` within `box`, keeping the aspect ratio; never larger.
QSize fittedSize(const QSize& size, const QSize& box) {
    if (size.width() <= box.width() && size.height() <= box.height())
        return size;
    const double scale = std::min(double(box.width()) / size.width(), double(box.height()) / size.height());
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

bool videoType(const TypeIdentifiers::UniformType& type) {
    return type.conforms(TypeIdentifiers::movie) || type.conforms(TypeIdentifiers::video);
}

} // namespace

bool canMakeThumbnail(const QString& typeIdentifier) {
    const TypeIdentifiers::UniformType* type = TypeIdentifiers::lookUp(typeIdentifier);
    return type && (type->conforms(TypeIdentifiers::image) || videoType(*type));
}

bool isVideo(const QString& typeIdentifier) {
    const TypeIdentifiers::UniformType* type = TypeIdentifiers::lookUp(typeIdentifier);
    return type && videoType(*type);
}

QImage picture(QIODevice& source, const QString& typeIdentifier) {
    const TypeIdentifiers::UniformType* type = TypeIdentifiers::lookUp(typeIdentifier);
    if (!type)
        return {};
    if (type->conforms(TypeIdentifiers::image))
        return imagePicture(source);
    if (videoType(*type))
        return videoPicture(source);
    return {};
}

QImage imagePicture(QIODevice& source, QSize box) {
    if (!source.seek(0))
        return {};
    if (HeifImage::canRead(source.peek(64))) {
        const std::optional<QByteArray> bytes = wholeSource(source, heifSourceLimit);
        return bytes ? fitted(HeifImage::read(*bytes, imageAllocationLimitMiB), box) : QImage();
    }
    QImageReader reader(&source);
    return scaledImage(reader, box);
}

QImage videoPicture(QIODevice& source) {
    QImage frame = VideoFrameDecoder::frame(source, firstFrameTime, videoFrameBox);
    if (frame.isNull())
        frame = VideoFrameDecoder::frame(source, secondFrameTime, videoFrameBox);
    return frame;
}

std::optional<QByteArray> thumbnail(QIODevice& source, const QString& typeIdentifier) {
    return jpegData(picture(source, typeIdentifier));
}

std::optional<QByteArray> thumbnail(const QByteArray& data) {
    if (data.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    return imageThumbnail(buffer);
}

std::optional<QByteArray> imageThumbnail(QIODevice& source) {
    return jpegData(imagePicture(source));
}

std::optional<QByteArray> videoThumbnail(QIODevice& source) {
    return jpegData(videoPicture(source));
}

std::optional<QByteArray> wholeSource(QIODevice& source, qint64 limit) {
    if (source.size() > limit || !source.seek(0))
        return std::nullopt;
    QByteArray bytes = source.read(source.size());
    if (bytes.size() != source.size())
        return std::nullopt;
    return bytes;
}

QImage fitted(const QImage& image, QSize box) {
    if (image.isNull())
        return image;
    const QSize target = fittedSize(image.size(), box);
    return target == image.size() ? image
                                  : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool withinAllocationLimit(const QSize& size, int limitMiB) {
    return size.isValid() && qint64(size.width()) * size.height() * 4 <= qint64(limitMiB) * 1024 * 1024;
}

QImage scaledImage(QImageReader& reader, QSize box) {
    if (box.isEmpty())
        return {};
    reader.setAutoTransform(true);
    // The stored size, before any orientation is applied, is what the decoder scales; a quarter turn shows
    // its width as height, so the box is turned the same way.
    const QSize stored = reader.size();
    const bool quarterTurn = reader.transformation() & QImageIOHandler::TransformationRotate90;
    QSize target;
    if (stored.isValid() && !stored.isEmpty()) {
        target = fittedSize(stored, quarterTurn ? box.transposed() : box);
        QSize decoded = stored;
        if (target != stored) {
            const QSize scaled = reader.format() == "jpeg" ? jpegDecodeSize(stored, target) : target;
            reader.setScaledSize(scaled);
            // A reader that cannot scale while decoding makes the whole picture first.
            if (reader.supportsOption(QImageIOHandler::ScaledSize))
                decoded = scaled;
        }
        // This reader's own limit; the process-wide one is set once, at start (prepareProcess).
        if (!withinAllocationLimit(decoded, imageAllocationLimitMiB))
            return {};
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (!target.isValid()) {
        // A format that reports no size before decoding comes out at full size.
        return fitted(image, box);
    }
    if (quarterTurn)
        target.transpose();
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

} // namespace ThumbnailFactory
