/*
 * Paints a dashed frame and, near its lower edge, a capsule with the hint, leaving the rest of the
 * widget unpainted so that the content below shows through.
 */
#include "DropHighlight.h"

#include "Theme.h"

#include <QPainter>
#include <QPainterPath>

DropHighlight::DropHighlight(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("drop-highlight"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

QString DropHighlight::hint() {
    return tr("Drop to add to vault");
}

void DropHighlight::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by 6, and by half the pen again so that the stroke lies inside the frame.
    const QRectF frame = QRectF(rect()).adjusted(7, 7, -7, -7);
    QPen pen(Theme::color(ThemeColor::foreground), 2);
    pen.setDashPattern({4, 4}); // in pen widths: 8 drawn, 8 left out
    // A square cap would lengthen every dash by half a pen at both ends: 10 drawn, 6 left out.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawRoundedRect(frame, 12, 12);

    const QFont font = Theme::font(TextStyle::subheadline, QFont::Medium);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QString text = hint();
    // 14 on both sides and 8 above and below: text 120 wide and 16 high gives a capsule of 148 by
    // 32, with corners of radius 16.
    const QSizeF capsuleSize(metrics.horizontalAdvance(text) + 28, metrics.height() + 16);
    const QRectF capsule(QPointF((width() - capsuleSize.width()) / 2, height() - 24 - capsuleSize.height()),
                         capsuleSize);
    QColor material = Theme::color(ThemeColor::card);
    material.setAlpha(230);
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(path, material);
    painter.setPen(Theme::color(ThemeColor::foreground));
    painter.drawText(capsule, Qt::AlignCenter, text);
}
