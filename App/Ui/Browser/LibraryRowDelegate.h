#pragma once

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

// Paints one row of the library list from the list model's roles. A folder row: its symbol, its name and,
// at the trailing edge, how many items it holds. An item row: the type's symbol in a fixed column, the name
// (one line, shortened in the middle), its tags, the size and the modification day in fixed trailing
// columns. The cursor's row is the list's selected row, filled with the accent colour while the list has
// the focus. Rows are inset from the list's edges, and all have one height.
class LibraryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Where each part of a row goes, and the texts as they fit.
    struct Layout {
        QRect background;
        QRect symbol;
        QRect name;
        QString nameText;
        QRect tags; // empty without tags
        QString tagsText;
        QRect size;  // item rows
        QRect date;  // item rows
        QRect count; // folder rows
        QString countText;
    };
    // The shortened name and tags of the rows painted lately, by id: made again only when the room or the
    // texts change, so that a row painted again is not measured again.
    struct ShortTexts {
        int available = -1;
        QString name;
        QString tags;
        int tagsWidth = 0;
        QString nameText;
        QString tagsText;
    };
    using ShortTextCache = QHash<QString, ShortTexts>;
    static Layout layout(const QRect& row, const QModelIndex& index, ShortTextCache* cache = nullptr);
    static int rowHeight();

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Between the list's edges and a row's highlight, and between the highlight and its contents.
    static constexpr int rowInset = 8;
    static constexpr int contentPadding = 8;
    static constexpr int spacing = 8;
    static constexpr int symbolWidth = 18;
    static constexpr int symbolSize = 16;
    static constexpr int sizeWidth = 72;
    static constexpr int dateWidth = 92;

private:
    static constexpr qsizetype shortTextCacheSize = 4096;
    static Layout withTexts(Layout parts, const ShortTexts& texts, int right, int nameLeft);
    QPixmap symbolPixmap(const QString& symbol, const QColor& tint, qreal devicePixelRatio) const;

    // Few symbols in few colours: each drawn once.
    mutable QHash<QString, QPixmap> symbols_;
    mutable ShortTextCache shortTexts_;
};
