// Focus loss and hiding as a GUI application reports them through its state, which the model (linking no GUI
// library) finds by name.

#include "SystemPlatformEvents.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QtTest>

class TestApplicationState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stateChangesBecomeEvents_data();
    void stateChangesBecomeEvents();
};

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
    // The signal the platform plugin raises when the application's state changes.
    QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "applicationStateChanged",
                                      Qt::DirectConnection,
                                      Q_ARG(Qt::ApplicationState, Qt::ApplicationState(state))));
    QCOMPARE(lostSpy.count(), focusLost);
    QCOMPARE(hiddenSpy.count(), hidden);
}

QTEST_MAIN(TestApplicationState)
#include "tst_applicationstate.moc"
