/*
 * Lets the view find the centred position by jumping there, then puts the scroll bar back and
 * animates it between the two values.
 */
#include "CentredScroll.h"

#include <QAbstractItemView>
#include <QPropertyAnimation>
#include <QScrollBar>

namespace CentredScroll {

void scrollTo(QAbstractItemView& view, const QModelIndex& index, QPointer<QPropertyAnimation>& running) {
    QScrollBar* bar = view.verticalScrollBar();
    if (running)
        running->stop();
    const int from = bar->value();
    view.scrollTo(index, QAbstractItemView::PositionAtCenter);
    const int to = bar->value();
    // Equal when the entry is already as near the middle as the range allows.
    if (from == to)
        return;
    bar->setValue(from);
    running = new QPropertyAnimation(bar, "value", &view);
    running->setDuration(milliseconds);
    running->setEasingCurve(QEasingCurve::OutQuad);
    running->setStartValue(from);
    running->setEndValue(to);
    running->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace CentredScroll
