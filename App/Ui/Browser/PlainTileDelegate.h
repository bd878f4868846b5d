#pragma once

#include <QStyledItemDelegate>

// Paints one tile of the library grid from the grid model's roles: the thumbnail (or the entry's symbol), the
// name and a detail line, with the cursor ring and the selection state. It stands in for the item views'
// cell until that lands; it reads only the model's roles, so either can paint the same rows.
class PlainTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Space between the tile and its grid cell on each side: half the grid's spacing.
    static constexpr int cellInset = 10;
};
