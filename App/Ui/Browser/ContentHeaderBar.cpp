#include "ContentHeaderBar.h"

#include "Theme.h"

#include <QHBoxLayout>
#include <QPainter>

ContentHeaderBar::ContentHeaderBar(int spacing, QWidget* parent)
    : QWidget(parent), row_(new QHBoxLayout(this)) {
    // The rule takes the last pixel row below the bottom padding.
    row_->setContentsMargins(20, 8, 20, 8 + 1);
    row_->setSpacing(spacing);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ContentHeaderBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), Theme::color(ThemeColor::border));
}
