#pragma once

#include "PlatformEvents.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>

class TerminationSignals;

// The desktop's events on Linux:
// - focus lost and hidden: the application's state (when it is a GUI application) and the watched window
//   being hidden or minimised;
// - terminating: the application's aboutToQuit, which SIGTERM, SIGINT and SIGHUP also lead to;
// - sleeping: logind's PrepareForSleep(true) on the system bus; a "delay" inhibitor is held at all other
//   times, so the computer waits until allowSleep() before it sleeps;
// - screen locked: ActiveChanged(true) of org.freedesktop.ScreenSaver or org.gnome.ScreenSaver on the
//   session bus, and logind's Lock signal for this session.
// A bus or a service that is missing simply never reports anything.
class SystemPlatformEvents final : public PlatformEvents {
    Q_OBJECT

public:
    explicit SystemPlatformEvents(const QDBusConnection& sessionBus = QDBusConnection::sessionBus(),
                                  const QDBusConnection& systemBus = QDBusConnection::systemBus(),
                                  QObject* parent = nullptr);
    ~SystemPlatformEvents() override;

    // Reports `window` (a top-level widget or window) being hidden or minimised as `hidden`.
    void watchWindow(QObject* window);
    void allowSleep() override;
    // Whether the computer's sleep is being held back for us now.
    bool holdsSleepDelay() const { return sleepDelay_.isValid(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void onApplicationStateChanged(Qt::ApplicationState state);
    void onScreenSaverActiveChanged(bool active);
    void onPrepareForSleep(bool starting);
    void onSessionLock();

private:
    void watchApplicationState();
    void watchScreenSaver();
    void watchLogind();
    void takeSleepDelay();

    QDBusConnection session_;
    QDBusConnection system_;
    QDBusUnixFileDescriptor sleepDelay_;
    TerminationSignals* termination_ = nullptr;
};
