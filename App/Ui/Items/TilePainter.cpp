/*
 * Works out where a tile and its caption go in a cell and paints their parts with the theme's
 * colours. cellSize() and geometry() are two directions of the same sum and must change together,
 * or tiles and captions no longer fit their cells. Borders and the cursor ring share one stroke
 * helper that keeps the line within the given rectangle.
 */
#include "TilePainter.h"

#include "SymbolIcons.h"
#include "Theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace TilePainter {

namespace {

// A pen is centred on its path, so the path moves in by half the line width and the radius shrinks
// with it: width 2.5 and radius 8 give an inset of 1.25 and a radius of 6.75.
QPainterPath roundedInside(const QRectF& rect, qreal lineWidth, qreal radius) {
    const qreal inset = lineWidth / 2;
    QPainterPath path;
    path.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    return path;
}

void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, qreal lineWidth, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedInside(rect, lineWidth, radius));
    painter.restore();
}

int captionHeight() {
    return QFontMetrics(Theme::font(TextStyle::caption)).height();
}

} // namespace

Geometry geometry(const QRect& cell) {
    // A cell 150 wide gives a side of 136; one narrower than 14 gives 0 rather than a negative
    // size.
    const int side = std::max(0, cell.width() - 2 * ringRoom);
    Geometry result;
    result.tile = QRect(cell.left() + ringRoom, cell.top() + ringRoom, side, side);
    // QRect::bottom() is the last row inside the tile, hence the + 1: with the cell at 0 and a
    // side of 136, bottom is 142 and the caption starts at 151.
    result.caption =
        QRect(cell.left() + 2, result.tile.bottom() + 1 + captionSpacing, cell.width() - 4, captionHeight());
    return result;
}

QSize cellSize(int tileSide) {
    return {tileSide + 2 * ringRoom, ringRoom + tileSide + captionSpacing + captionHeight() + ringRoom / 2};
}

void clipToTile(QPainter& painter, const QRect& tile) {
    QPainterPath path;
    path.addRoundedRect(QRectF(tile), cornerRadius, cornerRadius);
    // Intersects with any clip already set and is not undone here, so the caller saves and
    // restores the painter round it.
    painter.setClipPath(path, Qt::IntersectClip);
}

void drawBorder(QPainter& painter, const QRect& tile, bool emphasised) {
    if (emphasised)
        strokeInside(painter, tile, cornerRadius, 2.5, Theme::color(ThemeColor::primary));
    else
        strokeInside(painter, tile, cornerRadius, 1, Theme::color(ThemeColor::border));
}

void drawCursorRing(QPainter& painter, const QRect& tile) {
    // The stroke lies inside the widened rectangle, so it covers the band from 4 down to 1.5
    // outside the tile.
    strokeInside(painter, QRectF(tile).adjusted(-4, -4, 4, 4), 11, 2.5, Theme::color(ThemeColor::primary));
}

void drawPlaceholder(QPainter& painter, const QRect& tile, const QString& symbol, int symbolSize) {
    painter.fillRect(tile, Theme::color(ThemeColor::muted));
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap =
        SymbolIcons::pixmap(symbol, symbolSize, Theme::color(ThemeColor::mutedForeground), ratio);
    const QSize size = pixmap.deviceIndependentSize().toSize();
    // QRect::center() rounds down on even sides, which the + 1 makes up for: side 136 and symbol
    // 32 give 67 - 16 + 1 = 52, leaving 52 on both sides.
    painter.drawPixmap(
        QRect(QPoint(tile.center().x() - size.width() / 2 + 1, tile.center().y() - size.height() / 2 + 1),
              size),
        pixmap);
}

QString elidedCaption(const QString& name, int width) {
    return QFontMetrics(Theme::font(TextStyle::caption)).elidedText(name, Qt::ElideMiddle, width);
}

void drawCaption(QPainter& painter, const QRect& caption, const QString& shown) {
    painter.save();
    painter.setFont(Theme::font(TextStyle::caption));
    painter.setPen(Theme::color(ThemeColor::foreground));
    painter.drawText(caption, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, shown);
    painter.restore();
}

} // namespace TilePainter
