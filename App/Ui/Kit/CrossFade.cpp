/*
 * An overlay that is visible only during a fade: start() shows it with the old picture, the
 * animation lowers the opacity from 1 to 0 and repaints, and the end hides it again. It lets the
 * mouse through, so the new content can be used at once.
 */
#include "CrossFade.h"

#include <QPainter>
#include <QVariantAnimation>

CrossFade::CrossFade(QWidget* parent) : QWidget(parent), animation_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    animation_->setStartValue(1.0);
    animation_->setEndValue(0.0);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toReal();
        update();
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        // Releases the picture, which can be as large as the window, instead of holding it until
        // the next fade.
        previous_ = {};
        hide();
    });
    hide();
}

void CrossFade::start(const QPixmap& previous, int milliseconds) {
    // A fade may still be running. Stopping it early does not emit finished(), so the new picture
    // is not dropped by the old run.
    animation_->stop();
    previous_ = previous;
    opacity_ = 1.0;
    // The size is taken once per fade; the overlay does not follow a parent resized meanwhile.
    setGeometry(parentWidget()->rect());
    raise();
    show();
    animation_->setDuration(milliseconds);
    animation_->start();
}

bool CrossFade::isRunning() const {
    return animation_->state() == QAbstractAnimation::Running;
}

void CrossFade::paintEvent(QPaintEvent*) {
    if (previous_.isNull())
        return;
    QPainter p(this);
    p.setOpacity(opacity_);
    p.drawPixmap(0, 0, previous_);
}
