/*
 * Draws an already decoded picture centred in the widget, shrunk when it is larger than the padded
 * area, and works out the pixel box such pictures are decoded into.
 */
#include "ImagePreview.h"

#include <QPainter>
#include <QScreen>

ImagePreview::ImagePreview(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {}

QSize ImagePreview::pictureBox(const QWidget* widget) {
    const QScreen* screen = widget->screen();
    if (!screen)
        return {2048, 2048};
    // The screen's size is in logical units: 1440 x 900 at a ratio of 2 gives 2880 x 1800.
    return (QSizeF(screen->size()) * screen->devicePixelRatio()).toSize();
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
