#pragma once

#include <QRect>
#include <QRectF>
#include <QString>

class QPainter;

// The look item and folder tiles share: a square tile clipped to a rounded rectangle of radius 8 with a
// border inside its edge, a keyboard-cursor ring 4 points outside it, and a one-line caption-style name
// below, truncated in the middle.
namespace TilePainter {

// Room kept around the tile so that the cursor ring (4 points out, 2.5 wide) is drawn inside the cell.
inline constexpr int ringRoom = 7;
inline constexpr int captionSpacing = 8;
inline constexpr qreal cornerRadius = 8;

struct Geometry {
    QRect tile;
    QRect caption;
};

// Where the tile and the name go in a cell of `cell`.
Geometry geometry(const QRect& cell);
// The cell that holds a tile of `tileSide` with its name.
QSize cellSize(int tileSide);

// The rounded-rectangle clip of the tile.
void clipToTile(QPainter& painter, const QRect& tile);
// The tile's border: 2.5 points "primary" when emphasised (selected, or a drop target), else 1 point
// "border"; drawn inside the edge.
void drawBorder(QPainter& painter, const QRect& tile, bool emphasised);
void drawCursorRing(QPainter& painter, const QRect& tile);
// A "muted" fill with the symbol centred on it in "mutedForeground".
void drawPlaceholder(QPainter& painter, const QRect& tile, const QString& symbol, int symbolSize);
// The name shortened in its middle to fit `width` in the caption's font.
QString elidedCaption(const QString& name, int width);
// A caption already shortened to fit, centred on one line.
void drawCaption(QPainter& painter, const QRect& caption, const QString& shown);

} // namespace TilePainter
