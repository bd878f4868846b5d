/*
 * Paints grid cells straight from model rows and loads missing thumbnails as a side effect of
 * painting. A paint first works out a look from the row's roles, the thumbnail cache and the sets
 * of pending and imageless ids, then draws it. A cache miss leads to a load, at once or through a
 * timer that gathers a batch. The answer updates those sets and repaints the view, and that next
 * paint fetches the image from the cache. The state is mutable because painting is const.
 */
#include "ItemCellDelegate.h"

#include "ItemKind.h"
#include "ItemRoles.h"
#include "TilePainter.h"

#include "Futures.h"
#include "Theme.h"
#include "VaultViewModel.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {

// A role the row has no data for reads as false.
bool flag(const QModelIndex& index, int role) {
    return index.data(role).toBool();
}

// The records the row lends, or none.
const VaultItem* itemOf(const QModelIndex& index) {
    return index.data(ItemRoles::item).value<const VaultItem*>();
}

const VaultFolder* folderOf(const QModelIndex& index) {
    return index.data(ItemRoles::folder).value<const VaultFolder*>();
}

// The image scaled to fill the square, its overflow cut off evenly on both sides.
QRectF fillSource(const QSize& image, const QSize& target) {
    // The larger ratio wins, so the image covers the tile both ways. A 400 x 200 image on a 100 x
    // 100 tile has ratios 0.25 and 0.5; at 0.5 the tile shows 200 x 200 image pixels, taken from x
    // = 100, y = 0. The image must not be empty, as its sides are divisors.
    const qreal scale =
        std::max(qreal(target.width()) / image.width(), qreal(target.height()) / image.height());
    const QSizeF shown(target.width() / scale, target.height() / scale);
    return {(image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2, shown.width(),
            shown.height()};
}

void drawVideoBadge(QPainter& painter, const QRect& tile) {
    constexpr int diameter = 9 + 2 * 5;
    // QRect::bottom() is the last row inside the tile, hence the + 1. A tile 136 high at y = 0
    // puts the circle from 111 to 130, 6 above the edge.
    const QRectF circle(tile.left() + 6, tile.bottom() + 1 - 6 - diameter, diameter, diameter);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 128));
    painter.drawEllipse(circle);
    const QPointF c = circle.center();
    QPainterPath triangle;
    triangle.moveTo(c.x() - 2.6, c.y() - 4);
    triangle.lineTo(c.x() + 4, c.y());
    triangle.lineTo(c.x() - 2.6, c.y() + 4);
    triangle.closeSubpath();
    painter.setBrush(Qt::white);
    painter.drawPath(triangle);
    painter.restore();
}

void drawSelectionBadge(QPainter& painter, const QRect& tile, bool selected) {
    // As with bottom(), right() needs + 1 to reach the edge: a tile 136 wide at x = 0 gets its
    // badge from 110 to 130.
    const QRectF circle(tile.right() + 1 - 6 - 20, tile.top() + 6, 20, 20);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::color(ThemeColor::primary));
        painter.drawEllipse(circle);
        QPen tick(Theme::color(ThemeColor::primaryForeground), 2.2);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        painter.setPen(tick);
        const QPointF c = circle.center();
        QPainterPath path;
        path.moveTo(c.x() - 4.5, c.y() + 0.2);
        path.lineTo(c.x() - 1.3, c.y() + 3.3);
        path.lineTo(c.x() + 4.6, c.y() - 3.6);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 64));
        painter.drawEllipse(circle);
        painter.setPen(QPen(Qt::white, 1.5));
        // With the dark brush still set, the ring's ellipse would darken the disc a second time.
        painter.setBrush(Qt::NoBrush);
        // Moved in by half the pen's width, so the ring's outer edge meets the disc's edge instead
        // of passing it.
        painter.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    painter.restore();
}

} // namespace

ItemCellDelegate::ItemCellDelegate(VaultViewModel& model, QAbstractItemView* view)
    : QStyledItemDelegate(view), model_(model), view_(view) {
    // Only the imageless ids are dropped, which lets those tiles ask again. Ids in pending_ stay
    // until their load answers, so a library change does not start a second load beside the first.
    connect(&model_, &VaultViewModel::libraryChanged, this, [this] { withoutThumbnail_.clear(); });
}

void ItemCellDelegate::setTileSide(int side) {
    tileSide_ = side;
    // The side is stored first because the view answers this signal with a new layout, which calls
    // sizeHint().
    Q_EMIT sizeHintChanged({});
}

// The reference points into the hash and may dangle after a later insertion, so use it before
// asking for another type.
const ItemCellDelegate::TypeLook& ItemCellDelegate::typeLook(const QString& typeIdentifier) const {
    auto found = types_.constFind(typeIdentifier);
    if (found == types_.cend())
        found = types_.insert(typeIdentifier,
                              {ItemKind::symbolName(typeIdentifier), ItemKind::isVideo(typeIdentifier),
                               ItemKind::canHaveThumbnail(typeIdentifier)});
    return *found;
}

const QString& ItemCellDelegate::caption(const QString& name, int width) const {
    // Names are shortened once for the width the captions have; scrolled back into view, or painted again
    // when a thumbnail arrives, a tile reuses its caption. The cache keeps what a few screens show.
    if (width != captionsWidth_ || captions_.size() >= captionCacheSize) {
        // The size is tested before the lookup, so at 4096 entries the next call empties the cache
        // even for a name it holds. A returned reference is therefore good only until the next
        // call.
        captions_.clear();
        captionsWidth_ = width;
    }
    auto found = captions_.constFind(name);
    if (found == captions_.cend())
        found = captions_.insert(name, TilePainter::elidedCaption(name, width));
    return *found;
}

QSize ItemCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return TilePainter::cellSize(tileSide_);
}

ItemCellDelegate::TileLook ItemCellDelegate::look(const QModelIndex& index) const {
    // A folder keeps the default placeholder content, so it never touches the thumbnail cache or
    // starts a load.
    if (folderOf(index)) {
        TileLook result;
        result.symbol = QStringLiteral("folder.fill");
        result.emphasisedBorder = flag(index, ItemRoles::isDropTarget);
        result.cursorRing = flag(index, ItemRoles::isCursor);
        const qint64 count = index.data(ItemRoles::folderItemCount).toLongLong();
        result.countText = count == 0 ? QString() : QString::number(count);
        return result;
    }
    const VaultItem* item = itemOf(index);
    // Passing no image pointer yields the same look as a paint without handing out the picture.
    return item ? itemLook(*item, index, nullptr) : TileLook();
}

// Decides the tile's content in a fixed order: types without thumbnails, cached image, known to
// have none, then loading. The image is written to `thumbnail` only when the content is
// Content::image, which is the one case where paintItem() reads it.
ItemCellDelegate::TileLook ItemCellDelegate::itemLook(const VaultItem& item, const QModelIndex& index,
                                                      QImage* thumbnail) const {
    TileLook result;
    const TypeLook& type = typeLook(item.typeIdentifier);
    result.symbol = type.symbol;
    const bool selected = flag(index, ItemRoles::isSelected);
    result.emphasisedBorder = selected;
    result.cursorRing = flag(index, ItemRoles::isCursor);
    result.videoBadge = type.isVideo;
    if (flag(index, ItemRoles::selectionMode))
        result.selectionBadge = selected ? Badge::selected : Badge::unselected;

    if (!type.canHaveThumbnail) {
        result.content = Content::placeholder;
        return result;
    }
    if (std::optional<QImage> cached = model_.thumbnailCache().object(item.id)) {
        result.content = Content::image;
        if (thumbnail)
            *thumbnail = std::move(*cached);
        return result;
    }
    // Without this check an imageless answer would loop: its repaint would ask again, and that
    // answer would repaint again.
    if (withoutThumbnail_.contains(item.id)) {
        result.content = Content::placeholder;
        return result;
    }
    // The timer exists only once setThumbnailDelay() was called; until then a miss is requested
    // directly from the paint.
    if (wantedTimer_)
        wantThumbnail(item, index);
    else
        requestThumbnail(item);
    result.content = Content::loading;
    return result;
}

void ItemCellDelegate::setThumbnailDelay(int milliseconds) {
    // Made once and then kept, so a later call changes just the interval, and a delay of 0 still
    // goes through the batch.
    if (!wantedTimer_) {
        wantedTimer_ = new QTimer(this);
        wantedTimer_->setSingleShot(true);
        connect(wantedTimer_, &QTimer::timeout, this, &ItemCellDelegate::requestWantedThumbnails);
    }
    wantedTimer_->setInterval(milliseconds);
}

void ItemCellDelegate::wantThumbnail(const VaultItem& item, const QModelIndex& index) const {
    if (pending_.contains(item.id))
        return;
    wanted_.insert(item.id, QPersistentModelIndex(index));
    // A running timer is not restarted, so steady scrolling cannot put the batch off. With a delay
    // of 100 ms, tiles painted at 0 and 80 ms are both considered at 100 ms.
    if (!wantedTimer_->isActive())
        wantedTimer_->start();
}

void ItemCellDelegate::requestWantedThumbnails() {
    // Taken out whole before the loop, so tiles painted from here on gather for a new batch.
    const QHash<QString, QPersistentModelIndex> wanted = std::exchange(wanted_, {});
    if (!view_)
        return;
    const QRect visible = view_->viewport()->rect();
    for (auto at = wanted.cbegin(); at != wanted.cend(); ++at) {
        const QModelIndex index = at.value();
        // A row that is gone or out of view is dropped, not kept for later: when it is painted
        // again, itemLook() puts it back into wanted_. Both rectangles are in viewport
        // coordinates.
        if (!index.isValid() || !visible.intersects(view_->visualRect(index)))
            continue;
        const VaultItem* item = itemOf(index);
        // The row may show another entry by now (the lists were derived again).
        if (item && item->id == at.key() && !model_.thumbnailCache().object(item->id))
            requestThumbnail(*item);
    }
}

void ItemCellDelegate::requestThumbnail(const VaultItem& item) const {
    if (pending_.contains(item.id))
        return;
    // Marked before the load starts, so repaints while it runs find the id here and ask nothing
    // more.
    pending_.insert(item.id);
    ++thumbnailRequests_;
    // Painting is const, but the answer has to emit a signal, which needs a non-const object.
    auto* self = const_cast<ItemCellDelegate*>(this);
    // The id is copied into the callback because the record is only lent by the row and may be
    // gone when the answer comes.
    continueOnMainThread(model_.thumbnail(item), self,
                         [self, id = item.id](const QFuture<std::optional<QImage>>& answered) {
                             // Done for failed loads too; an id left here could not be requested
                             // again.
                             self->pending_.remove(id);
                             bool gotImage = false;
                             try {
                                 // A future without a result, or one whose result() throws, counts
                                 // as no image.
                                 gotImage = answered.resultCount() > 0 && answered.result().has_value();
                             } catch (...) {
                             }
                             // An image is read back from the cache at the next paint; should the cache
                             // have let it go by then, it is loaded again.
                             if (!gotImage)
                                 self->withoutThumbnail_.insert(id);
                             // The whole viewport is repainted, since only the id is known here
                             // and its row may have moved.
                             if (self->view_)
                                 self->view_->viewport()->update();
                             Q_EMIT self->thumbnailArrived(id);
                         });
}

// Of the option only the rectangle is used: selection and cursor come from the row's roles, not
// from the option's state. A row with neither record paints nothing.
void ItemCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    painter->save();
    if (const VaultFolder* folder = folderOf(index))
        paintFolder(*painter, option.rect, *folder, index);
    else if (const VaultItem* item = itemOf(index))
        paintItem(*painter, option.rect, *item, index);
    painter->restore();
}

void ItemCellDelegate::paintItem(QPainter& painter, const QRect& cell, const VaultItem& item,
                                 const QModelIndex& index) const {
    const TilePainter::Geometry at = TilePainter::geometry(cell);
    QImage thumbnail;
    // Has to come before the drawing: this call fills `thumbnail` and may start the load.
    const TileLook tile = itemLook(item, index, &thumbnail);

    painter.save();
    TilePainter::clipToTile(painter, at.tile);
    switch (tile.content) {
    case Content::image:
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(at.tile), thumbnail, fillSource(thumbnail.size(), at.tile.size()));
        break;
    case Content::loading:
        painter.fillRect(at.tile, Theme::color(ThemeColor::muted));
        break;
    case Content::placeholder:
        TilePainter::drawPlaceholder(painter, at.tile, tile.symbol, 30);
        break;
    }
    // Lifts the clip, so the border, marks and caption that follow are not cut to the tile's
    // shape. The badges come after the border and lie on top of it.
    painter.restore();

    TilePainter::drawBorder(painter, at.tile, tile.emphasisedBorder);
    if (tile.cursorRing)
        TilePainter::drawCursorRing(painter, at.tile);
    if (tile.videoBadge)
        drawVideoBadge(painter, at.tile);
    if (tile.selectionBadge != Badge::none)
        drawSelectionBadge(painter, at.tile, tile.selectionBadge == Badge::selected);
    TilePainter::drawCaption(painter, at.caption, caption(item.originalName, at.caption.width()));
}

void ItemCellDelegate::paintFolder(QPainter& painter, const QRect& cell, const VaultFolder& folder,
                                   const QModelIndex& index) const {
    const TilePainter::Geometry at = TilePainter::geometry(cell);
    const TileLook tile = look(index);
    painter.save();
    TilePainter::clipToTile(painter, at.tile);
    TilePainter::drawPlaceholder(painter, at.tile, tile.symbol, 40);
    if (!tile.countText.isEmpty()) {
        painter.setFont(Theme::font(TextStyle::caption));
        painter.setPen(Theme::color(ThemeColor::mutedForeground));
        // The inset keeps the count 8 away from the right and bottom edges. A count of 0 has empty
        // text and is skipped.
        painter.drawText(at.tile.adjusted(0, 0, -8, -8), Qt::AlignRight | Qt::AlignBottom, tile.countText);
    }
    painter.restore();
    TilePainter::drawBorder(painter, at.tile, tile.emphasisedBorder);
    if (tile.cursorRing)
        TilePainter::drawCursorRing(painter, at.tile);
    TilePainter::drawCaption(painter, at.caption, caption(folder.name, at.caption.width()));
}

bool ItemCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const VaultFolder* folder = folderOf(index);
    const VaultItem* item = itemOf(index);
    if (!folder && !item)
        return false;
    // Shows the full name, which the caption below the tile may have shortened.
    QToolTip::showText(event->globalPos(), folder ? folder->name : item->originalName, view);
    return true;
}
