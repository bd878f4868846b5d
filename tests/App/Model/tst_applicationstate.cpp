// Focus loss and hiding as a GUI application reports them through its state, which the model (linking no GUI
// library) finds by name; and a focus loss to one of our dialogs that runs in another process.

#include "SystemPlatformEvents.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QtTest>

class TestApplicationState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stateChangesBecomeEvents_data();
    void stateChangesBecomeEvents();
    void aLossWhileOurDialogRunsElsewhereWaitsForIt_data();
    void aLossWhileOurDialogRunsElsewhereWaitsForIt();
};

namespace {
void changeState(Qt::ApplicationState state) {
    // The signal the platform plugin raises when the application's state changes.
    QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "applicationStateChanged",
                                      Qt::DirectConnection, Q_ARG(Qt::ApplicationState, state)));
}
} // namespace

void TestApplicationState::stateChangesBecomeEvents_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("focusLost");
    QTest::addColumn<int>("hidden");
    QTest::newRow("inactive") << int(Qt::ApplicationInactive) << 1 << 0;
    QTest::newRow("hidden") << int(Qt::ApplicationHidden) << 0 << 1;
    QTest::newRow("suspended") << int(Qt::ApplicationSuspended) << 0 << 1;
    QTest::newRow("active") << int(Qt::ApplicationActive) << 0 << 0;
}

void TestApplicationState::stateChangesBecomeEvents() {
    QFETCH(int, state);
    QFETCH(int, focusLost);
    QFETCH(int, hidden);
    QVERIFY(QCoreApplication::instance()->inherits("QGuiApplication"));
    SystemPlatformEvents events(QDBusConnection(QStringLiteral("none")),
                                QDBusConnection(QStringLiteral("none")));
    QSignalSpy lostSpy(&events, &PlatformEvents::focusLost);
    QSignalSpy hiddenSpy(&events, &PlatformEvents::hidden);
    changeState(Qt::ApplicationState(state));
    QCOMPARE(lostSpy.count(), focusLost);
    QCOMPARE(hiddenSpy.count(), hidden);
}

void TestApplicationState::aLossWhileOurDialogRunsElsewhereWaitsForIt_data() {
    QTest::addColumn<bool>("focusComesBack");
    QTest::addColumn<int>("focusLost");
    QTest::newRow("the focus comes back when it closes") << true << 0;
    QTest::newRow("the focus stays away") << false << 1;
}

void TestApplicationState::aLossWhileOurDialogRunsElsewhereWaitsForIt() {
    QFETCH(bool, focusComesBack);
    QFETCH(int, focusLost);
    SystemPlatformEvents events(QDBusConnection(QStringLiteral("none")),
                                QDBusConnection(QStringLiteral("none")));
    QSignalSpy lostSpy(&events, &PlatformEvents::focusLost);
    // The desktop's file dialog takes the focus, and the user may go elsewhere from there.
    events.holdFocusLoss();
    changeState(Qt::ApplicationInactive);
    QTest::qWait(2 * PlatformEvents::focusReturnMilliseconds);
    QCOMPARE(lostSpy.count(), 0);
    events.releaseFocusLoss();
    if (focusComesBack)
        changeState(Qt::ApplicationActive);
    QTest::qWait(2 * PlatformEvents::focusReturnMilliseconds);
    QCOMPARE(lostSpy.count(), focusLost);
    // Without a hold, a loss is reported at once.
    changeState(Qt::ApplicationActive);
    changeState(Qt::ApplicationInactive);
    QCOMPARE(lostSpy.count(), focusLost + 1);
}

QTEST_MAIN(TestApplicationState)
#include "tst_applicationstate.moc"
