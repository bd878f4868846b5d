/*
 * Draws twelve spokes of graded opacity and turns them by a step counter that a timer advances.
 * The timer runs from showEvent() to hideEvent(), so a hidden spinner causes no wakeups.
 * paintEvent() passes the widget's own step to the static paint(), while other callers supply
 * theirs.
 */
#include "ProgressSpinner.h"

#include <QPainter>
#include <QTimerEvent>

ProgressSpinner::ProgressSpinner(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
    setAccessibleName(tr("In progress"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProgressSpinner::paint(QPainter& painter, const QPointF& centre, qreal radius, int step,
                            const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = qMax(1.5, radius / 4.5);
    for (int i = 0; i < 12; ++i) {
        QColor spoke = color;
        // Opacity climbs with the distance from `step`: at step 3, spoke 3 gets 0.15 and spoke 2,
        // eleven places on, gets 1.0. Adding 12 keeps the remainder from going negative.
        spoke.setAlphaF(static_cast<float>(0.15 + 0.85 * ((i + 12 - step) % 12) / 11.0));
        painter.save();
        painter.translate(centre);
        painter.rotate(i * 30.0);
        painter.setPen(QPen(spoke, width, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.5), QPointF(0, -radius));
        painter.restore();
    }
    painter.restore();
}

QSize ProgressSpinner::sizeHint() const {
    return {diameter_, diameter_};
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()).center(), diameter_ / 2.0 - 1, step_, palette().color(QPalette::WindowText));
}

void ProgressSpinner::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_)
        return QWidget::timerEvent(event);
    step_ = (step_ + 1) % 12;
    update();
}

void ProgressSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A timer already running is kept; a second would double the speed and lose the first one's
    // id.
    if (!timer_)
        timer_ = startTimer(80);
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (timer_)
        killTimer(timer_);
    timer_ = 0;
}
