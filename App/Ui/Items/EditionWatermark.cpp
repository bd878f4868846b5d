/*
 * Paints a diagonal cross, faded by a radial mask, onto a host widget from an event filter.
 * attach() installs the filter, and a paint event of the host then copies a kept pixmap, which
 * layer() redraws through paint() once the size, pixel ratio or ink colour has changed. shape()
 * and the table of stops serve both the drawing and strength(), so the computed strength follows
 * the drawn fade.
 */
#include "EditionWatermark.h"

#include "Theme.h"

#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QWidget>

namespace {

// One point of the fade: `at` is a fraction of the radius and `alpha` the mask's value there. The
// entries must rise strictly in `at`, because strength() divides by the gap between neighbours.
struct Stop {
    qreal at;
    qreal alpha;
};
constexpr Stop stops[] = {{0, 0}, {0.13, 0}, {0.34, 1}, {0.46, 1}, {0.72, 0}};

} // namespace

EditionWatermark::EditionWatermark(QWidget* host) : QObject(host), host_(host) {}

EditionWatermark::Geometry EditionWatermark::shape(const QSizeF& area) {
    Geometry result;
    // An area of 800 by 600 gives a side of 1080, a line width of 11.88 and the centre (400, 300).
    result.side = 1.35 * std::max(area.width(), area.height());
    result.lineWidth = 0.011 * result.side;
    result.centre = QPointF(area.width() * 0.5, area.height() * 0.5);
    return result;
}

qreal EditionWatermark::strength(const QSizeF& area, qreal distance) {
    const qreal radius = shape(area).side / 2;
    if (radius <= 0)
        return 0;
    const qreal at = distance / radius;
    // Finds the first stop at or beyond the distance and interpolates from the one before. With a
    // radius of 540, a distance of 126.9 is 0.235, halfway between 0.13 and 0.34, so the strength
    // is 0.5.
    for (std::size_t i = 1; i < std::size(stops); ++i) {
        if (at <= stops[i].at) {
            const Stop& from = stops[i - 1];
            const Stop& to = stops[i];
            return from.alpha + (to.alpha - from.alpha) * (at - from.at) / (to.at - from.at);
        }
    }
    return 0;
}

void EditionWatermark::paint(QPainter& painter, const QSizeF& area) {
    const Geometry mark = shape(area);
    if (mark.side <= 0 || area.isEmpty())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The mark gets its own transparent image because the mask below erases what it covers, which
    // on the target would be the host's background. It is sized in device pixels: 800 by 600 at
    // ratio 2 makes 1600 by 1200.
    QImage layer((area * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter cross(&layer);
        cross.setRenderHint(QPainter::Antialiasing);
        QPen pen(Theme::color(ThemeColor::foreground), mark.lineWidth, Qt::SolidLine, Qt::FlatCap,
                 Qt::MiterJoin);
        pen.setMiterLimit(10);
        cross.setPen(pen);
        const QRectF square(mark.centre.x() - mark.side / 2, mark.centre.y() - mark.side / 2, mark.side,
                            mark.side);
        cross.drawLine(square.topLeft(), square.bottomRight());
        cross.drawLine(square.topRight(), square.bottomLeft());
        QRadialGradient mask(mark.centre, mark.side / 2);
        for (const Stop& stop : stops)
            mask.setColorAt(stop.at, QColor(255, 255, 255, qRound(stop.alpha * 255)));
        // The arms run to the square's corners, past the radius; there the gradient continues its
        // last colour, which is transparent.
        mask.setColorAt(1, QColor(255, 255, 255, 0));
        // DestinationIn keeps the cross multiplied by the mask's alpha, so the mask's white never
        // shows.
        cross.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        cross.fillRect(QRectF(QPointF(0, 0), area), mask);
    }
    painter.save();
    painter.setOpacity(opacity);
    painter.drawImage(QPointF(0, 0), layer);
    painter.restore();
}

const QPixmap& EditionWatermark::layer() {
    const qreal ratio = host_->devicePixelRatioF();
    const QRgb ink = Theme::color(ThemeColor::foreground).rgb();
    // A pixmap not drawn yet has size zero and fails the first test, so the first paint event
    // fills it.
    if (layer_.deviceIndependentSize().toSize() != host_->size() || layer_.devicePixelRatio() != ratio ||
        layerInk_ != ink) {
        QPixmap drawn(host_->size() * ratio);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        paint(painter, host_->size());
        painter.end();
        layer_ = drawn;
        layerInk_ = ink;
    }
    return layer_;
}

EditionWatermark* EditionWatermark::attach(QWidget* host, bool hidden) {
    auto* watermark = new EditionWatermark(host);
    watermark->visible_ = !hidden;
    host->installEventFilter(watermark);
    return watermark;
}

void EditionWatermark::setVisible(bool visible) {
    if (visible_ == visible)
        return;
    visible_ = visible;
    host_->update();
}

bool EditionWatermark::eventFilter(QObject* watched, QEvent* event) {
    // The host's background is filled by now; its own painting and its children's come after.
    if (watched == host_ && event->type() == QEvent::Paint && visible_ && !host_->size().isEmpty()) {
        // The painter ends with this block, before the host receives the event and opens its own;
        // a widget takes one active painter at a time.
        QPainter painter(host_);
        painter.setClipRegion(static_cast<QPaintEvent*>(event)->region());
        painter.drawPixmap(QPointF(0, 0), layer());
    }
    // The base class returns false, which lets the event go on to the host; true would suppress
    // the host's own painting.
    return QObject::eventFilter(watched, event);
}
