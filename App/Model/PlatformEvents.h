#pragma once

#include <QObject>
#include <QTimer>

// What the desktop tells the application that can end an unlocked session: losing the focus, being hidden,
// quitting, the computer going to sleep and the screen locking. Signals arrive on the main thread.
class PlatformEvents : public QObject {
    Q_OBJECT

public:
    explicit PlatformEvents(QObject* parent = nullptr);

    // The application has handled `sleeping` (its vault work is done): the computer may go to sleep now.
    virtual void allowSleep() {}

    // Taken while one of the application's own dialogs runs in another process (the desktop's file dialog):
    // the focus moving there is not the user leaving, so a focus loss waits. Once the last hold is released,
    // a loss the focus has not come back from within focusReturnMilliseconds is reported then. Holds nest.
    void holdFocusLoss();
    void releaseFocusLoss();
    static constexpr int focusReturnMilliseconds = 1000;

Q_SIGNALS:
    void focusLost();
    void hidden();
    // The process is about to end. Receivers finish their work inside the call, before it returns.
    void terminating();
    // The computer is about to sleep; it waits (a short while at most) until allowSleep() is called.
    void sleeping();
    void screenLocked();

protected:
    // How the subclasses report the application's focus: a loss becomes focusLost unless a hold waits it out.
    void reportFocus(bool focused);

private:
    int holds_ = 0;
    bool focused_ = true;
    bool lossWaiting_ = false;
    QTimer focusReturn_;
};
