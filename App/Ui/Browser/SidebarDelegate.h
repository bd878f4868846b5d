#pragma once

#include <QHash>
#include <QIcon>
#include <QStyledItemDelegate>

// Paints one sidebar row: a section header in small muted type, or a symbol, the title on one line (indented
// by depth × 12 for folders) and the count on the trailing edge in small monospaced muted digits, 0
// included. A folder row under a drag of ids gets the accent colour's light wash.
class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int rowHeight = 28;
    static constexpr int indentPerLevel = 12;
    static constexpr double dropTargetOpacity = 0.15;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // Icons per symbol and tint, tinted once rather than on every paint.
    const QIcon& icon(const QString& symbol, const QColor& tint) const;
    mutable QHash<QString, QIcon> icons_;
};
