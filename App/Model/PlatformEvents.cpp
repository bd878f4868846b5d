#include "PlatformEvents.h"

PlatformEvents::PlatformEvents(QObject* parent) : QObject(parent) {
    focusReturn_.setSingleShot(true);
    focusReturn_.setInterval(focusReturnMilliseconds);
    connect(&focusReturn_, &QTimer::timeout, this, [this] {
        if (lossWaiting_ && !focused_ && holds_ == 0) {
            lossWaiting_ = false;
            Q_EMIT focusLost();
        }
    });
}

void PlatformEvents::holdFocusLoss() {
    ++holds_;
    focusReturn_.stop();
}

void PlatformEvents::releaseFocusLoss() {
    if (holds_ == 0 || --holds_ > 0)
        return;
    // The focus goes back to our window once the desktop has closed its dialog, a moment after we learn of
    // it.
    if (lossWaiting_ && !focused_)
        focusReturn_.start();
}

void PlatformEvents::reportFocus(bool focused) {
    focused_ = focused;
    if (focused) {
        lossWaiting_ = false;
        focusReturn_.stop();
        return;
    }
    if (holds_ > 0)
        lossWaiting_ = true;
    else
        Q_EMIT focusLost();
}
