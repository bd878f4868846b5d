/*
 * Paints the card by hand in layers: a wide faint shadow, a tighter one, then the fill and its
 * outline on top. The bottom margin set in the constructor and the rectangle computed in
 * paintEvent both leave out the shadow strip, so they must keep using the same constant.
 */
#include "CardFrame.h"

#include "Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
// Room at the bottom for the shadow, which falls one pixel down.
constexpr int shadowRoom = 2;
} // namespace

CardFrame::CardFrame(int padding, int radius, QWidget* parent)
    : QFrame(parent), content_(new QVBoxLayout(this)), padding_(padding), radius_(radius) {
    content_->setContentsMargins(padding, padding, padding, padding + shadowRoom);
}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel outline on whole pixels instead of blurring it over
    // two. In a 100 by 50 widget the card spans 0.5 to 99.5 across and 0.5 to 47.5 down.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - shadowRoom);

    QPainterPath shadow;
    shadow.addRoundedRect(card.translated(0, 1).adjusted(-1, -1, 1, 1), radius_ + 1, radius_ + 1);
    p.fillPath(shadow, QColor(0, 0, 0, 10));
    QPainterPath closeShadow;
    closeShadow.addRoundedRect(card.translated(0, 1), radius_, radius_);
    p.fillPath(closeShadow, QColor(0, 0, 0, 13));

    QPainterPath shape;
    shape.addRoundedRect(card, radius_, radius_);
    p.fillPath(shape, Theme::color(ThemeColor::card));
    p.setPen(QPen(Theme::color(ThemeColor::border), 1.0));
    p.drawPath(shape);
}
