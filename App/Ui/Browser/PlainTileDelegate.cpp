/*
 * Draws a grid tile in layers, from values read out of the model's roles: card, thumbnail or
 * symbol, selection tint, ring, selection mark, then two lines of text. Later layers cover earlier
 * ones, so their order matters. sizeHint reports the list's grid size, which makes the rectangle
 * paint receives a whole grid cell, and paint then takes the spacing off it. The delegate holds no
 * state of its own.
 */
#include "PlainTileDelegate.h"

#include "LibraryGridModel.h"
#include "SymbolIcons.h"
#include "Theme.h"
#include "VisibleLists.h"

#include "MediaCategory.h"

#include <QAbstractItemView>
#include <QListView>
#include <QPainter>
#include <QPainterPath>

namespace {

// Rows that are not items get the folder symbol before ItemRole is read. Items that are neither
// photo nor video fall back to the document symbol.
QString symbolFor(const QModelIndex& index) {
    if (index.data(LibraryGridModel::KindRole).toInt() != int(VisibleLists::Kind::item))
        return QStringLiteral("folder");
    switch (MediaCategory::Value(
        MediaCategory::forItem(index.data(LibraryGridModel::ItemRole).value<VaultItem>()))) {
    case MediaCategory::photo:
        return QStringLiteral("photo");
    case MediaCategory::video:
        return QStringLiteral("film");
    default:
        return QStringLiteral("doc");
    }
}

} // namespace

void PlainTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A 160 by 180 cell gives a 140 by 160 tile; with 40 kept for text, the picture is 140 by 120.
    const QRect tile = option.rect.adjusted(cellInset, cellInset, -cellInset, -cellInset);
    const bool cursor = index.data(LibraryGridModel::CursorRole).toBool();
    const bool selected = index.data(LibraryGridModel::SelectedRole).toBool();
    const bool selectionMode = index.data(LibraryGridModel::SelectionModeRole).toBool();
    const QColor primary = Theme::color(ThemeColor::primary);

    const int textHeight = 40;
    const QRect picture(tile.left(), tile.top(), tile.width(), tile.height() - textHeight);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(picture), 8, 8);
    painter->fillPath(frame, Theme::color(ThemeColor::card));

    const QImage image = index.data(LibraryGridModel::ThumbnailRole).value<QImage>();
    // The thumbnail fills the frame and is cropped around its centre. A 400 by 200 image in a 140
    // by 120 picture is scaled by 0.6 to 240 by 120, and the clip cuts 50 off each side.
    if (!image.isNull()) {
        painter->setClipPath(frame);
        const QSizeF scaled =
            QSizeF(image.size()).scaled(QSizeF(picture.size()), Qt::KeepAspectRatioByExpanding);
        const QRectF target(QPointF(picture.center()) - QPointF(scaled.width() / 2, scaled.height() / 2),
                            scaled);
        painter->drawImage(target, image);
        // Clipping ends here because the ring is stroked along the frame's edge and would lose its
        // outer half.
        painter->setClipping(false);
    } else {
        // A picture 120 high gets a symbol of 40, one 60 high gets 30. The device pixel ratio is
        // passed so the pixmap suits high-density screens.
        const int size = std::min(40, picture.height() / 2);
        const QPixmap symbol =
            SymbolIcons::pixmap(symbolFor(index), size, Theme::color(ThemeColor::mutedForeground),
                                painter->device()->devicePixelRatioF());
        painter->drawPixmap(QRect(picture.center() - QPoint(size / 2, size / 2), QSize(size, size)), symbol);
    }
    if (selected)
        painter->fillPath(frame, QColor(primary.red(), primary.green(), primary.blue(), 60));
    if (cursor || selected) {
        // A tile that is both cursor and selected gets the wider cursor ring; the tint above still
        // shows that it is selected.
        painter->setPen(QPen(primary, cursor ? 3 : 2));
        painter->drawPath(frame);
    }
    // Folders get no mark even in selection mode.
    if (selectionMode && index.data(LibraryGridModel::KindRole).toInt() == int(VisibleLists::Kind::item)) {
        const QRectF mark(picture.right() - 26, picture.top() + 6, 20, 20);
        // Over any picture: white ring on a light shade until chosen.
        painter->setPen(QPen(selected ? primary : QColor(Qt::white), 2));
        painter->setBrush(selected ? primary : QColor(0, 0, 0, 70));
        painter->drawEllipse(mark);
        if (selected) {
            painter->setPen(QPen(Theme::color(ThemeColor::primaryForeground), 2));
            // The tick's points are offsets within the 20 by 20 circle. A polyline is not filled,
            // so the circle's brush can stay set.
            painter->drawPolyline(QPolygonF({mark.topLeft() + QPointF(5, 10), mark.topLeft() + QPointF(9, 14),
                                             mark.topLeft() + QPointF(15, 6)}));
        }
    }

    // Both lines share this rectangle, the name held to its top and the detail to its bottom.
    // Eliding in the middle keeps a file extension visible.
    QRect text(tile.left() + 2, picture.bottom() + 4, tile.width() - 4, textHeight - 4);
    QFont nameFont = Theme::font(TextStyle::callout);
    painter->setFont(nameFont);
    painter->setPen(Theme::color(ThemeColor::foreground));
    const QFontMetrics nameMetrics(nameFont);
    painter->drawText(
        text, Qt::AlignHCenter | Qt::AlignTop,
        nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, text.width()));
    const QFont detailFont = Theme::font(TextStyle::caption);
    painter->setFont(detailFont);
    painter->setPen(Theme::color(ThemeColor::mutedForeground));
    painter->drawText(text, Qt::AlignHCenter | Qt::AlignBottom,
                      index.data(LibraryGridModel::DetailRole).toString());
    painter->restore();
}

// The grid size counts as valid once the list has been given one. Without a list view or a grid
// size, the base class measures the item.
QSize PlainTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        if (const auto* list = qobject_cast<const QListView*>(view); list && list->gridSize().isValid())
            return list->gridSize();
    return QStyledItemDelegate::sizeHint(option, index);
}
