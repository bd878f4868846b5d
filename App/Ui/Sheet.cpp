/*
 * Keeps a fixed-width dialog as tall as its layout needs: QDialog handles each event first, then a
 * layout request or a show measures the content again.
 */
#include "Sheet.h"

#include "Theme.h"

#include <QEvent>
#include <QLayout>

Sheet::Sheet(int width, QWidget* parent) : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setFixedWidth(width);
    Theme::setBackgroundColor(this, ThemeColor::background);
}

bool Sheet::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
        fitHeight();
    return handled;
}

void Sheet::fitHeight() {
    QLayout* content = layout();
    if (!content)
        return;
    content->activate();
    const int height = content->hasHeightForWidth() ? content->totalHeightForWidth(width())
                                                    : content->totalSizeHint().height();
    // An unchanged height is left alone, since setting one can bring another layout request back
    // here.
    if (height > 0 && height != this->height())
        setFixedHeight(height);
}
