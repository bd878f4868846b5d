/*
 * Turns a row's rectangle and model roles into rectangles and fitted texts with layout(), then
 * draws them in paint(). Space is handed out from the trailing edge inwards, so the name gets what
 * the fixed columns or the count, and then the tags, leave over. Measuring and shortening text is
 * the costly step, so paint() passes in a cache keyed by row id, and withTexts() turns the cached
 * widths back into rectangles. Without a cache the same steps run afresh. Both caches are filled
 * from const methods without a lock, so one delegate must not paint from two threads.
 */
#include "LibraryRowDelegate.h"

#include "LibraryListModel.h"
#include "SymbolIcons.h"
#include "Theme.h"
#include "VisibleLists.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// Used both for measuring in layout() and for drawing in paint(); were the two to differ, texts
// shortened to fit would no longer match their rectangles.
QFont nameFont() {
    return Theme::font(TextStyle::subheadline);
}

QFont detailFont() {
    return Theme::font(TextStyle::caption);
}

} // namespace

int LibraryRowDelegate::rowHeight() {
    // The taller of text and symbol column decides: a font 17 pixels high gives 18 + 12 = 30, of
    // which the highlight fills 28, as layout() takes one pixel off at top and bottom.
    return std::max(QFontMetrics(nameFont()).height(), symbolWidth) + 12;
}

LibraryRowDelegate::Layout LibraryRowDelegate::layout(const QRect& row, const QModelIndex& index,
                                                      ShortTextCache* cache) {
    Layout parts;
    parts.background = row.adjusted(rowInset, 1, -rowInset, -1);
    const QRect content = parts.background.adjusted(contentPadding, 0, -contentPadding, 0);
    const int top = content.top();
    const int height = content.height();
    parts.symbol = QRect(content.left(), top, symbolWidth, height);
    // QRect::right() is the last pixel inside, so one is added to get the edge itself. For a row
    // 400 wide at x = 0, the content starts at 16, is 368 wide and ends at 384.
    int right = content.right() + 1;
    const QFontMetrics details(detailFont());
    if (index.data(LibraryListModel::KindRole).toInt() != int(VisibleLists::Kind::item)) {
        parts.countText = index.data(LibraryListModel::ItemCountRole).toString();
        const int width = details.horizontalAdvance(parts.countText);
        parts.count = QRect(right - width, top, width, height);
        right = parts.count.left() - spacing;
    } else {
        // In the 400 pixel row the date starts at 292 and the size at 212, which leaves 204 as the
        // right limit for tags and name.
        parts.date = QRect(right - dateWidth, top, dateWidth, height);
        parts.size = QRect(parts.date.left() - spacing - sizeWidth, top, sizeWidth, height);
        right = parts.size.left() - spacing;
    }
    const int nameLeft = parts.symbol.right() + 1 + spacing;
    // With the name starting at 42, that row has 204 - 42 = 162 pixels for name and tags. A row
    // too narrow for its columns gets 0, not a negative width.
    const int available = std::max(0, right - nameLeft);
    const QString tags = index.data(LibraryListModel::TagsRole).toString();
    const QString name = index.data(Qt::DisplayRole).toString();
    // Emptied before the lookup below, since clearing afterwards would leave its pointer dangling.
    if (cache && cache->size() >= shortTextCacheSize)
        cache->clear();
    // A new id gets a default entry whose room is -1. The real room is at least 0, so the
    // comparison below fails and the texts are made.
    ShortTexts* known = cache ? &(*cache)[index.data(LibraryListModel::IdRole).toString()] : nullptr;
    if (!known || known->available != available || known->name != name || known->tags != tags) {
        ShortTexts made{available, name, tags, 0, QString(), QString()};
        if (!tags.isEmpty()) {
            // The name comes first: tags take at most half the room, and shorten at their end.
            const int natural = details.horizontalAdvance(tags) + 1;
            // Of 162 pixels, tags 60 wide keep their 60 and leave the name 162 - 60 - 8 = 94; tags
            // 200 wide are cut to 81 and leave 73.
            made.tagsWidth = std::min(natural, available / 2);
            // Shortened only when they do not fit: measured whole, a text can come out a pixel wider.
            made.tagsText =
                natural <= made.tagsWidth ? tags : details.elidedText(tags, Qt::ElideRight, made.tagsWidth);
        }
        const int nameWidth = std::max(0, available - (made.tagsWidth > 0 ? made.tagsWidth + spacing : 0));
        const QFontMetrics names(nameFont());
        made.nameText = names.horizontalAdvance(name) < nameWidth
                            ? name
                            : names.elidedText(name, Qt::ElideMiddle, nameWidth);
        if (!known)
            return withTexts(parts, made, right, nameLeft);
        *known = std::move(made);
    }
    return withTexts(parts, *known, right, nameLeft);
}

// The cache holds widths and texts but no positions, so an entry stays good when its row scrolls.
// The name's width must follow the same formula as in layout(), where the text was shortened to
// it.
LibraryRowDelegate::Layout LibraryRowDelegate::withTexts(Layout parts, const ShortTexts& texts, int right,
                                                         int nameLeft) {
    const int top = parts.symbol.top();
    const int height = parts.symbol.height();
    if (texts.tagsWidth > 0) {
        parts.tagsText = texts.tagsText;
        parts.tags = QRect(right - texts.tagsWidth, top, texts.tagsWidth, height);
    }
    const int nameWidth =
        std::max(0, texts.available - (texts.tagsWidth > 0 ? texts.tagsWidth + spacing : 0));
    parts.name = QRect(nameLeft, top, nameWidth, height);
    parts.nameText = texts.nameText;
    return parts;
}

QPixmap LibraryRowDelegate::symbolPixmap(const QString& symbol, const QColor& tint,
                                         qreal devicePixelRatio) const {
    // The pixel ratio is part of the key, so a screen with another scale gets its own pixmap
    // instead of a stretched one.
    const QString key = symbol + u'|' + tint.name(QColor::HexArgb) + u'|' + QString::number(devicePixelRatio);
    auto found = symbols_.constFind(key);
    if (found != symbols_.cend())
        return *found;
    const QPixmap pixmap = SymbolIcons::pixmap(symbol, symbolSize, tint, devicePixelRatio);
    symbols_.insert(key, pixmap);
    return pixmap;
}

void LibraryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const Layout parts = layout(option.rect, index, &shortTexts_);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool focused = option.widget && option.widget->hasFocus();
    const bool filled = selected && focused;
    if (selected) {
        QPainterPath highlight;
        highlight.addRoundedRect(QRectF(parts.background), 6, 6);
        painter->fillPath(highlight, Theme::color(filled ? ThemeColor::primary : ThemeColor::muted));
    }
    const QColor primaryText = Theme::color(filled ? ThemeColor::primaryForeground : ThemeColor::foreground);
    const QColor secondaryText =
        Theme::color(filled ? ThemeColor::primaryForeground : ThemeColor::mutedForeground);

    const QPixmap symbol = symbolPixmap(index.data(LibraryListModel::SymbolRole).toString(), secondaryText,
                                        painter->device()->devicePixelRatioF());
    // QRect::center() rounds down for even sizes, hence the + 1: a column from 16 to 33 has its
    // centre at 24, and the symbol covers 17 to 32, one pixel free on either side.
    const QPoint symbolTopLeft(parts.symbol.center().x() - symbolSize / 2 + 1,
                               parts.symbol.center().y() - symbolSize / 2 + 1);
    painter->drawPixmap(QRect(symbolTopLeft, QSize(symbolSize, symbolSize)), symbol);

    painter->setFont(nameFont());
    painter->setPen(primaryText);
    painter->drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter, parts.nameText);

    painter->setFont(detailFont());
    painter->setPen(secondaryText);
    if (!parts.tags.isEmpty())
        painter->drawText(parts.tags, Qt::AlignLeft | Qt::AlignVCenter, parts.tagsText);
    if (!parts.count.isEmpty())
        painter->drawText(parts.count, Qt::AlignRight | Qt::AlignVCenter, parts.countText);
    // layout() sets size and date together, so one test serves both; on a folder row both
    // rectangles are empty.
    if (!parts.size.isEmpty()) {
        painter->drawText(parts.size, Qt::AlignRight | Qt::AlignVCenter,
                          index.data(LibraryListModel::SizeRole).toString());
        painter->drawText(parts.date, Qt::AlignRight | Qt::AlignVCenter,
                          index.data(LibraryListModel::DateRole).toString());
    }
    painter->restore();
}

QSize LibraryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), rowHeight());
}
