/*
 * Wraps the application's current style and draws line edits, check boxes, radio buttons and
 * determinate progress bars itself, in the theme's colours; other elements go on to the wrapped
 * style. Drawing enters through the two draw overrides, which choose by element and hand over to a
 * helper for the control. The helpers ask Theme for colours on each paint, so a new palette needs
 * no more than a repaint. They save and restore the painter, so changes to opacity, pen or brush
 * do not leak into later drawing.
 */
#include "ThemeStyle.h"

#include "Theme.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

bool focused(const QStyleOption* option) {
    return option->state.testFlag(QStyle::State_HasFocus);
}

// Disabled inputs fade as the rest of a disabled form does.
void fadeWhenDisabled(const QStyleOption* option, QPainter* painter) {
    if (!option->state.testFlag(QStyle::State_Enabled))
        painter->setOpacity(0.45);
}

// The indicator's square, whole pixels and centred in the style's rectangle, with room for a 1.5 point pen.
QRectF indicatorBox(const QStyleOption* option) {
    // For a 20 by 16 rectangle at the origin the side is 16 and the square starts at x = 2.
    // Pulling it in by 0.75, half the pen's width, gives a 14.5-wide box whose stroke ends exactly
    // at the square's edge.
    const int side = qMin(option->rect.width(), option->rect.height());
    const QRect square(option->rect.left() + (option->rect.width() - side) / 2,
                       option->rect.top() + (option->rect.height() - side) / 2, side, side);
    return QRectF(square).adjusted(0.75, 0.75, -0.75, -0.75);
}

} // namespace

ThemeStyle::ThemeStyle(const QString& baseStyle) : QProxyStyle(baseStyle) {}

void ThemeStyle::install() {
    if (qobject_cast<ThemeStyle*>(QApplication::style()))
        return;
    // The base is passed by name, giving the proxy a fresh instance of its own: setStyle takes
    // ownership of the new style and may delete the one it replaces.
    QApplication::setStyle(new ThemeStyle(QApplication::style()->name()));
}

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    switch (element) {
    case PE_PanelLineEdit:
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
            // A field without a frame (drawn on a card of its own) keeps only its ground.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            painter->fillPath(shape, option->palette.brush(QPalette::Base));
            painter->restore();
            if (frame->lineWidth > 0)
                drawFieldFrame(option, painter);
            return;
        }
        break;
    case PE_FrameLineEdit:
        drawFieldFrame(option, painter);
        return;
    case PE_IndicatorCheckBox:
        drawCheckBox(option, painter);
        return;
    case PE_IndicatorRadioButton:
        drawRadioButton(option, painter);
        return;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ThemeStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    // A busy bar (nothing counted yet) keeps the style's own moving bar.
    const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
    // The strict comparison also keeps the divisor in drawProgressBar above zero: a busy bar has
    // minimum and maximum both 0.
    if (element == CE_ProgressBar && bar && bar->maximum > bar->minimum) {
        drawProgressBar(*bar, painter);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QRect ThemeStyle::subElementRect(SubElement element, const QStyleOption* option,
                                 const QWidget* widget) const {
    const QRect rect = QProxyStyle::subElementRect(element, option, widget);
    // Moves the text 3 pixels in from each side, clear of the outline with its rounded corners; a
    // frameless field keeps the base style's rectangle.
    if (element == SE_LineEditContents)
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            frame && frame->lineWidth > 0)
            return rect.adjusted(3, 0, -3, 0);
    return rect;
}

void ThemeStyle::drawFieldFrame(const QStyleOption* option, QPainter* painter) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    fadeWhenDisabled(option, painter);
    const bool focus = focused(option);
    const qreal width = focus ? 2.0 : 1.0;
    // A stroke is centred on its path, so moving in by half its width (0.5 unfocused, 1 focused)
    // keeps it within the option's rectangle instead of spilling over the edge.
    const qreal inset = width / 2;
    painter->setPen(QPen(Theme::color(focus ? ThemeColor::primary : ThemeColor::inputBorder), width));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(option->rect).adjusted(inset, inset, -inset, -inset), 4, 4);
    painter->restore();
}

void ThemeStyle::drawCheckBox(const QStyleOption* option, QPainter* painter) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    fadeWhenDisabled(option, painter);
    const QRectF box = indicatorBox(option);
    const bool ticked = option->state.testFlag(QStyle::State_On);
    const bool partly = option->state.testFlag(QStyle::State_NoChange);
    const QColor accent = Theme::color(ThemeColor::primary);
    if (ticked || partly) {
        painter->setPen(QPen(accent, 1.5));
        painter->setBrush(accent);
    } else {
        painter->setPen(QPen(focused(option) ? accent : Theme::color(ThemeColor::inputBorder), 1.5));
        painter->setBrush(option->palette.brush(QPalette::Base));
    }
    painter->drawRoundedRect(box, 3, 3);
    // The mark grows with the box: 14.5 wide gives a stroke of about 2.03, and boxes narrower than
    // about 10.7 stay at 1.5.
    QPen mark(Theme::color(ThemeColor::primaryForeground), qMax(1.5, box.width() * 0.14), Qt::SolidLine,
              Qt::RoundCap, Qt::RoundJoin);
    painter->setPen(mark);
    painter->setBrush(Qt::NoBrush);
    const auto at = [&box](qreal x, qreal y) {
        return QPointF(box.left() + x * box.width(), box.top() + y * box.height());
    };
    // Partly is tested first, so a box with both flags set shows the dash, not the tick.
    if (partly) {
        painter->drawLine(at(0.25, 0.5), at(0.75, 0.5));
    } else if (ticked) {
        QPainterPath tick;
        tick.moveTo(at(0.24, 0.52));
        tick.lineTo(at(0.42, 0.7));
        tick.lineTo(at(0.76, 0.3));
        painter->drawPath(tick);
    }
    // A focused, ticked box gets a ring outside it, as the accent fill hides the outline's colour.
    if (focused(option) && (ticked || partly)) {
        // The brush is still empty from the mark, so the ring leaves the box and its mark visible.
        painter->setPen(QPen(accent, 1.0));
        painter->drawRoundedRect(box.adjusted(-2, -2, 2, 2), 4, 4);
    }
    painter->restore();
}

void ThemeStyle::drawRadioButton(const QStyleOption* option, QPainter* painter) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    fadeWhenDisabled(option, painter);
    const QRectF circle = indicatorBox(option);
    const QColor accent = Theme::color(ThemeColor::primary);
    if (option->state.testFlag(QStyle::State_On)) {
        painter->setPen(QPen(accent, 1.5));
        painter->setBrush(accent);
        painter->drawEllipse(circle);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Theme::color(ThemeColor::primaryForeground));
        // A radius, not a width: 14.5 gives 2.61, a dot a little over a third of the circle
        // across.
        const qreal dot = circle.width() * 0.18;
        painter->drawEllipse(circle.center(), dot, dot);
        if (focused(option)) {
            painter->setPen(QPen(accent, 1.0));
            // Without this the ring would be filled with the dot's colour and cover the button.
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(circle.adjusted(-2, -2, 2, 2));
        }
    } else {
        painter->setPen(QPen(focused(option) ? accent : Theme::color(ThemeColor::inputBorder), 1.5));
        painter->setBrush(option->palette.brush(QPalette::Base));
        painter->drawEllipse(circle);
    }
    painter->restore();
}

void ThemeStyle::drawProgressBar(const QStyleOptionProgressBar& bar, QPainter* painter) {
    constexpr qreal thickness = 6;
    const QRectF area(bar.rect);
    const qreal height = std::min(thickness, area.height());
    const QRectF track(area.left(), area.center().y() - height / 2, area.width(), height);
    // The cast avoids integer division: 50 in a range of 0 to 200 gives 0.25. Clamping turns a
    // progress below the minimum, which QProgressBar reports before it starts, into an empty bar.
    const double fraction =
        std::clamp(double(bar.progress - bar.minimum) / (bar.maximum - bar.minimum), 0.0, 1.0);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Theme::quaternaryFill());
    painter->drawRoundedRect(track, height / 2, height / 2);
    if (fraction > 0) {
        // At least round: a sliver of a bar reads as a dot, not a smudge.
        painter->setBrush(bar.palette.color(QPalette::Highlight));
        // One percent of a 300-pixel track would be 3 wide; it is raised to the height, 6 on a bar
        // tall enough, so the rounded ends still form a circle.
        painter->drawRoundedRect(
            QRectF(track.topLeft(), QSizeF(std::max(track.width() * fraction, height), height)), height / 2,
            height / 2);
    }
    painter->restore();
}
