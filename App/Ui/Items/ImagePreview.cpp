#include "ImagePreview.h"

#include "HeifImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

namespace {

// Enough for any photograph; a file claiming more is not decoded.
constexpr int decodeLimitMiB = 512;

} // namespace

ImagePreview::ImagePreview(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {}

QImage ImagePreview::decode(const QByteArray& bytes) {
    if (HeifImage::canRead(bytes))
        return HeifImage::read(bytes, decodeLimitMiB);
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

QImage ImagePreview::decodeFile(const QString& path) {
    if (HeifImage::isHeifFile(path))
        return HeifImage::readFile(path, decodeLimitMiB);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

void ImagePreview::paintEvent(QPaintEvent*) {
    if (image_.isNull())
        return;
    const QRect area = rect().adjusted(16, 16, -16, -16);
    QSize shown = image_.size();
    if (shown.width() > area.width() || shown.height() > area.height())
        shown.scale(area.size(), Qt::KeepAspectRatio);
    const QRect target(area.left() + (area.width() - shown.width()) / 2,
                       area.top() + (area.height() - shown.height()) / 2, shown.width(), shown.height());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}
