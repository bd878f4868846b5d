/*
 * Draws sidebar rows at one fixed height from the model's roles. Headers take a short path that
 * ends after their title. Other rows are laid out from both edges inwards: the indented symbol at
 * the left, the count measured at the right, and the title elided into what is left between them.
 * Tinted icons are kept in a cache that grows as new symbol and colour pairs are painted.
 */
#include "SidebarDelegate.h"

#include "SidebarModel.h"
#include "SymbolIcons.h"
#include "Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int sidePadding = 8;
constexpr int iconSize = 16;
constexpr int iconGap = 7;
constexpr int countGap = 8;

} // namespace

// The key joins symbol and tint with alpha, as in "folder|#ff336699", so a changed theme colour
// yields a new entry instead of a stale icon. The reference points into the hash and must be used
// before the next insertion; paint uses it at once.
const QIcon& SidebarDelegate::icon(const QString& symbol, const QColor& tint) const {
    const QString key = symbol + u'|' + tint.name(QColor::HexArgb);
    auto at = icons_.find(key);
    if (at == icons_.end())
        at = icons_.insert(key, SymbolIcons::icon(symbol, tint));
    return *at;
}

// The width can be 0 because a top-to-bottom list stretches its rows to the viewport.
QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {0, rowHeight};
}

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The inset leaves a gap between the fills of neighbouring rows: a row 28 high gets a fill 26
    // high.
    const QRect rect = option.rect.adjusted(4, 1, -4, -1);
    const auto kind = SidebarModel::RowKind(index.data(SidebarModel::KindRole).toInt());
    const QString title = index.data(Qt::DisplayRole).toString();

    if (kind == SidebarModel::RowKind::header) {
        painter->setFont(Theme::font(TextStyle::caption, QFont::DemiBold));
        painter->setPen(Theme::color(ThemeColor::mutedForeground));
        painter->drawText(rect.adjusted(sidePadding, 0, -sidePadding, -3), Qt::AlignLeft | Qt::AlignBottom,
                          title);
        painter->restore();
        return;
    }

    if (index.data(SidebarModel::DividerAboveRole).toBool()) {
        painter->setPen(QPen(Theme::color(ThemeColor::border), 1.0));
        // Half a unit down, a pen of width 1 covers one row of pixels instead of blurring over
        // two. Using option.rect puts the line in the gap above the fill.
        const qreal y = option.rect.top() + 0.5;
        painter->drawLine(QPointF(rect.left() + sidePadding, y), QPointF(rect.right() - sidePadding, y));
    }

    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // A default QColor is invalid and means no fill. Selection wins over the drop target's wash.
    QColor wash;
    if (selected)
        wash = option.palette.color(QPalette::Highlight);
    else if (index.data(SidebarModel::DropTargetRole).toBool()) {
        wash = Theme::color(ThemeColor::primary);
        wash.setAlphaF(dropTargetOpacity);
    }
    if (wash.isValid()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect), 6, 6);
        painter->fillPath(shape, wash);
    }

    // At depth 2 in a row starting at 0, the symbol begins at 4 + 8 + 24 = 36 and the title at 36
    // + 16 + 7 = 59.
    const int indent = index.data(SidebarModel::DepthRole).toInt() * indentPerLevel;
    const int left = rect.left() + sidePadding + indent;
    const QRect iconRect(left, rect.top() + (rect.height() - iconSize) / 2, iconSize, iconSize);
    // On the selection's fill the symbol takes the selected text's colour, as the title does.
    const QColor tint =
        selected ? option.palette.color(QPalette::HighlightedText) : Theme::color(ThemeColor::primary);
    icon(index.data(SidebarModel::SymbolRole).toString(), tint).paint(painter, iconRect);

    const QFont countFont = Theme::monospacedFont(TextStyle::caption);
    const QString count = QString::number(index.data(SidebarModel::CountRole).toLongLong());
    const int countWidth = QFontMetrics(countFont).horizontalAdvance(count);
    const QRect countRect(rect.right() - sidePadding - countWidth, rect.top(), countWidth, rect.height());
    const QColor text =
        selected ? option.palette.color(QPalette::HighlightedText) : Theme::color(ThemeColor::foreground);
    const QColor muted = selected ? text : Theme::color(ThemeColor::mutedForeground);
    painter->setFont(countFont);
    painter->setPen(muted);
    painter->drawText(countRect, Qt::AlignRight | Qt::AlignVCenter, count);

    const int titleLeft = iconRect.right() + 1 + iconGap;
    // In a row 240 wide at depth 0 with a count 20 wide, the count starts at 207 and the title
    // runs from 35 for 164. The max keeps a deep indent in a narrow sidebar from giving a negative
    // width.
    const QRect titleRect(titleLeft, rect.top(), std::max(0, countRect.left() - countGap - titleLeft),
                          rect.height());
    const QFont titleFont = Theme::font(TextStyle::body);
    painter->setFont(titleFont);
    painter->setPen(text);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, titleRect.width()));
    painter->restore();
}
