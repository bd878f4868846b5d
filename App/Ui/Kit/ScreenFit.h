#pragma once

#include <QSize>

class QWidget;

// Keeps windows and sheets on their screen: whatever their content asks for, they are never larger than the
// screen's free area (a small laptop screen, or a large one at 200 %), and scroll instead.
namespace ScreenFit {

// The largest size a window of `widget` may take: the free area of its screen (panels excluded) less the
// window's frame, as measured once the window is shown, else a title bar's height.
QSize room(const QWidget* widget);

// Gives a top-level `window` the minimum and the size it asks for, each bounded by the room on its screen.
void bound(QWidget* window, const QSize& minimum, const QSize& preferred);

} // namespace ScreenFit
