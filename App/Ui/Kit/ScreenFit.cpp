/*
 * Works out how much of a screen a window may fill, and caps a window's minimum and preferred size
 * to that.
 */
#include "ScreenFit.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace ScreenFit {

QSize room(const QWidget* widget) {
    const QWidget* window = widget->window();
    const QWidget* anchor = window->parentWidget() ? window->parentWidget()->window() : window;
    const QScreen* screen = anchor->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    QSize frame = window->frameGeometry().size() - window->geometry().size();
    // isEmpty() holds when either side is zero, so a frame without side borders also takes the
    // style's title bar height. With 1040 free and a bar of 30, 1010 remains.
    if (!window->isVisible() || frame.isEmpty())
        frame = QSize(0, window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window));
    return screen->availableGeometry().size() - frame;
}

void bound(QWidget* window, const QSize& minimum, const QSize& preferred) {
    const QSize available = room(window);
    window->setMinimumSize(minimum.boundedTo(available));
    window->resize(preferred.boundedTo(available));
}

} // namespace ScreenFit
