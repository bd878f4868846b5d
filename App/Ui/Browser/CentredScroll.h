#pragma once

#include <QPointer>

class QAbstractItemView;
class QModelIndex;
class QPropertyAnimation;

// How the grid and the list bring the cursor into view: the entry ends up in the middle of the view, the
// scroll easing out over a short time. A scroll still running is stopped first, so fast key repeats never
// pile animations up.
namespace CentredScroll {

constexpr int milliseconds = 120;

void scrollTo(QAbstractItemView& view, const QModelIndex& index, QPointer<QPropertyAnimation>& running);

} // namespace CentredScroll
