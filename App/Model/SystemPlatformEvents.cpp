/*
 * Translates what Qt, the session bus and the system bus report into the signals of
 * PlatformEvents. The constructor subscribes to each source, and a source that is absent is
 * skipped while the others still work. Sleep is a cycle: a delay inhibitor is taken in advance,
 * logind announces the sleep, receivers finish and call allowSleep(), which lets the inhibitor go,
 * and waking up takes a new one.
 */
#include "SystemPlatformEvents.h"

#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QEvent>
#include <QMetaMethod>

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLogindSession = QStringLiteral("org.freedesktop.login1.Session");
// The calls to logind block the calling thread, so this bounds how long each can hold up the start
// or a wake-up.
constexpr int kCallTimeoutMs = 3000;

} // namespace

SystemPlatformEvents::SystemPlatformEvents(const QDBusConnection& sessionBus,
                                           const QDBusConnection& systemBus, QObject* parent)
    : PlatformEvents(parent), session_(sessionBus), system_(systemBus) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Signal joined to signal: receivers of terminating() run while aboutToQuit is being
        // emitted, before the process goes on to end.
        connect(app, &QCoreApplication::aboutToQuit, this, &PlatformEvents::terminating);
        termination_ = new TerminationSignals(this);
        // A termination request becomes an ordinary quit, so it reaches terminating() through
        // aboutToQuit like any other.
        connect(termination_, &TerminationSignals::received, app, [] { QCoreApplication::quit(); });
    }
    watchApplicationState();
    watchScreenSaver();
    watchLogind();
}

SystemPlatformEvents::~SystemPlatformEvents() = default;

void SystemPlatformEvents::watchApplicationState() {
    // A GUI application announces its state; the model links no GUI library, so the signal is found by name.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    const int signal = app->metaObject()->indexOfSignal("applicationStateChanged(Qt::ApplicationState)");
    const int slot = metaObject()->indexOfSlot("onApplicationStateChanged(Qt::ApplicationState)");
    // Both indexes are -1 when not found. A plain QCoreApplication has no such signal, and then no
    // focus changes are reported from here.
    if (signal >= 0 && slot >= 0)
        connect(app, app->metaObject()->method(signal), this, metaObject()->method(slot));
}

void SystemPlatformEvents::onApplicationStateChanged(Qt::ApplicationState state) {
    // Focus changes pass through reportFocus(), where a hold can delay them; being hidden is
    // announced at once, whatever holds there are.
    if (state == Qt::ApplicationActive || state == Qt::ApplicationInactive)
        reportFocus(state == Qt::ApplicationActive);
    else if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
        Q_EMIT hidden();
}

void SystemPlatformEvents::watchWindow(QObject* window) {
    window->installEventFilter(this);
}

bool SystemPlatformEvents::eventFilter(QObject* watched, QEvent* event) {
    // A state change also comes with maximizing or restoring, so the window's `minimized` property
    // decides whether it counts as hiding.
    if (event->type() == QEvent::Hide ||
        (event->type() == QEvent::WindowStateChange && watched->property("minimized").toBool()))
        Q_EMIT hidden();
    // The event is only observed; returning true would keep it from the window.
    return false;
}

void SystemPlatformEvents::watchScreenSaver() {
    if (!session_.isConnected())
        return;
    // Desktops send the signal from different object paths; any sender and any path will do.
    for (const QString& interface :
         {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver")})
        session_.connect(QString(), QString(), interface, QStringLiteral("ActiveChanged"), this,
                         SLOT(onScreenSaverActiveChanged(bool)));
}

void SystemPlatformEvents::onScreenSaverActiveChanged(bool active) {
    if (active)
        Q_EMIT screenLocked();
}

void SystemPlatformEvents::watchLogind() {
    if (!system_.isConnected())
        return;
    system_.connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), this,
                    SLOT(onPrepareForSleep(bool)));
    // "auto" names the session this process belongs to (or the user's graphical one).
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                       QStringLiteral("GetSession"));
    call.setArguments({QStringLiteral("auto")});
    // If this fails or times out, only the session's Lock signal is lost: the sleep signal is
    // already connected and the inhibitor is still requested below.
    const QDBusMessage reply = system_.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const QString session = reply.arguments().constFirst().value<QDBusObjectPath>().path();
        if (!session.isEmpty())
            system_.connect(kLogindService, session, kLogindSession, QStringLiteral("Lock"), this,
                            SLOT(onSessionLock()));
    }
    // Taken now because logind delays a sleep only for inhibitors that are held when the sleep
    // begins.
    takeSleepDelay();
}

void SystemPlatformEvents::takeSleepDelay() {
    // A valid descriptor means a delay is already held, so repeated calls do not ask for a second
    // one.
    if (sleepDelay_.isValid() || !system_.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager,
                                                       QStringLiteral("Inhibit"));
    call.setArguments({QStringLiteral("sleep"), QStringLiteral("Dovevar"),
                       QStringLiteral("Locks the vault before the computer sleeps"),
                       QStringLiteral("delay")});
    const QDBusMessage reply = system_.call(call, QDBus::Block, kCallTimeoutMs);
    // The inhibitor lasts as long as this descriptor stays open, hence the member. After a failed
    // call it stays invalid and the computer sleeps without waiting.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        sleepDelay_ = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
}

void SystemPlatformEvents::onPrepareForSleep(bool starting) {
    // logind sends true before the sleep and false after waking. The earlier delay was given up to
    // let the computer sleep, so the next sleep needs a new one.
    if (!starting) {
        takeSleepDelay();
        return;
    }
    // With no receiver nobody would call allowSleep(), and the computer would wait for logind's
    // own time limit.
    if (isSignalConnected(QMetaMethod::fromSignal(&PlatformEvents::sleeping)))
        Q_EMIT sleeping();
    else
        allowSleep();
}

void SystemPlatformEvents::allowSleep() {
    // Closing our copy of the descriptor ends the inhibitor.
    sleepDelay_ = QDBusUnixFileDescriptor();
}

void SystemPlatformEvents::onSessionLock() {
    // One lock can arrive both from logind and from the screen saver, so receivers must accept
    // screenLocked() more than once.
    Q_EMIT screenLocked();
}
