// The Linux platform events on private buses: the screen savers' ActiveChanged, logind's PrepareForSleep with
// the delay inhibitor and its session Lock, through a view model over a real vault; the window watcher; and
// that missing buses and services stay silent.

#include "DBusMock.h"
#include "ModelFixture.h"
#include "SystemPlatformEvents.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QEvent>

#include <unistd.h>

namespace {

const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

// A connection of its own, so that the signals come from another peer, as the desktop's would.
QDBusConnection emitter() {
    // Qt keeps connections by name, so later calls get the same one back.
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("emitter"));
}

// Counts the sleep inhibitors that the application holds. A failed call gives -1, which matches
// neither of the expected counts, so an error cannot pass for "none held".
int inhibitorCount(DBusMock& logind) {
    const QDBusMessage reply = logind.call(kLogindPath, QStringLiteral("ListInhibitors"), {}, kLogindManager);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return -1;
    // The reply is an array of structures with four strings and two unsigned integers. They must
    // be read in exactly this order and with these types, or the reading goes wrong.
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    int count = 0;
    list.beginArray();
    while (!list.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0, pid = 0;
        list.beginStructure();
        list >> what >> who >> why >> mode >> uid >> pid;
        list.endStructure();
        // The reason, user and process are read just to get past them. The filter keeps inhibitors
        // of other programs and other kinds out of the count.
        if (what == u"sleep" && who == u"Dovevar" && mode == u"delay")
            ++count;
    }
    list.endArray();
    return count;
}

// Qt's message handler is a plain function without a context argument, so the earlier handler and
// the recorded texts have to live at namespace scope.
QtMessageHandler previousHandler = nullptr;
QStringList messages;
void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    messages << text;
    previousHandler(type, context, text);
}

} // namespace

class TestSystemPlatformEvents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void screenSaverLocksTheVault_data();
    void screenSaverLocksTheVault();
    void sleepWaitsForTheVaultsLock();
    void logindSessionLockLocks();
    void windowHiddenOrMinimised();
    void missingBusesAndServicesAreSilent();
};

void TestSystemPlatformEvents::screenSaverLocksTheVault_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<bool>("active");
    QTest::newRow("freedesktop") << "/org/freedesktop/ScreenSaver"
                                 << "org.freedesktop.ScreenSaver" << true;
    QTest::newRow("freedesktop, short path") << "/ScreenSaver"
                                             << "org.freedesktop.ScreenSaver" << true;
    QTest::newRow("gnome") << "/org/gnome/ScreenSaver"
                           << "org.gnome.ScreenSaver" << true;
    // The same signal with false: the end of a screen saver must not lock the vault.
    QTest::newRow("screen saver ends") << "/org/freedesktop/ScreenSaver"
                                       << "org.freedesktop.ScreenSaver" << false;
}

void TestSystemPlatformEvents::screenSaverLocksTheVault() {
    QFETCH(QString, path);
    QFETCH(QString, interface);
    QFETCH(bool, active);
    ModelFixture f;
    auto events = std::make_shared<SystemPlatformEvents>();
    // The events object goes into the environment before the model is made from it, so that the
    // model listens to this one and not to the fixture's default.
    f.environment.events = events;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    QSignalSpy locked(events.get(), &PlatformEvents::screenLocked);
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("ActiveChanged"));
    signal.setArguments({active});
    QVERIFY(emitter().send(signal));
    if (active) {
        // The signal travels over the bus and arrives through the event loop, so the phase has to
        // be waited for.
        QTRY_COMPARE(model->phase(), VaultViewModel::Phase::locked);
        QCOMPARE(locked.count(), 1);
    } else {
        // Nothing announces that a signal was ignored, so the test gives it 200 ms to arrive and
        // then checks that nothing changed.
        QTest::qWait(200);
        QCOMPARE(model->phase(), VaultViewModel::Phase::unlocked);
        QCOMPARE(locked.count(), 0);
    }
}

void TestSystemPlatformEvents::sleepWaitsForTheVaultsLock() {
    // The fake logind has to be on the system bus before the events object is made, or there would
    // be no service to take the inhibitor from.
    DBusMock logind({QStringLiteral("--template"), QStringLiteral("logind")},
                    QStringLiteral("org.freedesktop.login1"), QDBusConnection::systemBus());
    QVERIFY(logind.isReady());
    ModelFixture f;
    auto events = std::make_shared<SystemPlatformEvents>();
    f.environment.events = events;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    // The inhibitor is taken ahead of time: asking for it once sleep is announced would be too
    // late to delay that sleep.
    QTRY_COMPARE(inhibitorCount(logind), 1);

    // The held queue separates the two halves of a lock: the model's phase changes at once, while
    // the work on the vault stays pending.
    f.holdQueue();
    logind.call(kLogindPath, QStringLiteral("EmitSignal"),
                {kLogindManager, QStringLiteral("PrepareForSleep"), QStringLiteral("b"), QVariantList{true}});
    QTRY_COMPARE(model->phase(), VaultViewModel::Phase::locked);
    // The vault's own lock waits behind the held queue: the computer must wait too.
    QTest::qWait(200);
    QCOMPARE(inhibitorCount(logind), 1);
    f.releaseQueue();
    // The inhibitor goes when the vault's lock is done, which lets the sleep begin.
    QTRY_COMPARE(inhibitorCount(logind), 0);
    QVERIFY(!events->holdsSleepDelay());

    // Back from sleep, the next sleep is held again.
    logind.call(
        kLogindPath, QStringLiteral("EmitSignal"),
        {kLogindManager, QStringLiteral("PrepareForSleep"), QStringLiteral("b"), QVariantList{false}});
    // Giving up the inhibitor ended it for good, so a new one must be taken after each return from
    // sleep.
    QTRY_COMPARE(inhibitorCount(logind), 1);
    QVERIFY(events->holdsSleepDelay());
}

void TestSystemPlatformEvents::logindSessionLockLocks() {
    DBusMock logind({QStringLiteral("--template"), QStringLiteral("logind")},
                    QStringLiteral("org.freedesktop.login1"), QDBusConnection::systemBus());
    QVERIFY(logind.isReady());
    // The fake answers GetSession("auto") with this path.
    const QDBusMessage added = logind.call(
        kLogindPath, QStringLiteral("AddSession"),
        {QStringLiteral("auto"), QStringLiteral("seat0"), uint(::getuid()), QStringLiteral("user"), true});
    QCOMPARE(added.type(), QDBusMessage::ReplyMessage);
    ModelFixture f;
    auto events = std::make_shared<SystemPlatformEvents>();
    f.environment.events = events;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    // The lock request goes to the session's own object, so it arrives only if the events found
    // that session's path beforehand.
    logind.call(QStringLiteral("/org/freedesktop/login1/session/auto"), QStringLiteral("Lock"), {},
                QStringLiteral("org.freedesktop.login1.Session"));
    QTRY_COMPARE(model->phase(), VaultViewModel::Phase::locked);
}

void TestSystemPlatformEvents::windowHiddenOrMinimised() {
    SystemPlatformEvents events;
    // A plain QObject can stand in for the window, because the watcher relies on the events it
    // receives and on its "minimized" property; the test needs no display.
    QObject window;
    events.watchWindow(&window);
    QSignalSpy hidden(&events, &PlatformEvents::hidden);
    QEvent stateChange(QEvent::WindowStateChange);
    QCoreApplication::sendEvent(&window, &stateChange);
    QCOMPARE(hidden.count(), 0); // restored or maximised: not hidden
    window.setProperty("minimized", true);
    // sendEvent() delivers before it returns, so the count can be compared without waiting.
    // Setting the property above sends an event of its own, which must not count: the total is 1,
    // not 2.
    QCoreApplication::sendEvent(&window, &stateChange);
    QCOMPARE(hidden.count(), 1);
    QEvent hide(QEvent::Hide);
    // Hiding a window that is already minimised is reported again, so the count goes from 1 to 2.
    QCoreApplication::sendEvent(&window, &hide);
    QCOMPARE(hidden.count(), 2);
}

void TestSystemPlatformEvents::missingBusesAndServicesAreSilent() {
    messages.clear();
    previousHandler = qInstallMessageHandler(recordMessage);
    {
        // Buses without logind or a screen saver, then no buses at all.
        SystemPlatformEvents onEmptyBuses;
        // Connection names that were never opened give disconnected QDBusConnection objects, which
        // is how a system without buses looks.
        SystemPlatformEvents withoutBuses(QDBusConnection(QStringLiteral("none")),
                                          QDBusConnection(QStringLiteral("none either")));
        QVERIFY(!onEmptyBuses.holdsSleepDelay());
        QVERIFY(!withoutBuses.holdsSleepDelay());
        // Giving up a delay that is not held must pass quietly too.
        withoutBuses.allowSleep();
    }
    // The inner block has ended, so both objects are already destroyed and messages from their
    // destructors are recorded as well. The earlier handler returns before the check, so a failure
    // is reported in the normal way.
    qInstallMessageHandler(previousHandler);
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestSystemPlatformEvents)
#include "tst_systemplatformevents.moc"
