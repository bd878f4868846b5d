#pragma once

#include <QObject>

// What the desktop tells the application that can end an unlocked session: losing the focus, being hidden,
// quitting, the computer going to sleep and the screen locking. Signals arrive on the main thread.
class PlatformEvents : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The application has handled `sleeping` (its vault work is done): the computer may go to sleep now.
    virtual void allowSleep() {}

Q_SIGNALS:
    void focusLost();
    void hidden();
    // The process is about to end. Receivers finish their work inside the call, before it returns.
    void terminating();
    // The computer is about to sleep; it waits (a short while at most) until allowSleep() is called.
    void sleeping();
    void screenLocked();
};
