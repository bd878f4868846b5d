// The camera sheet over a scripted stand-in for the cameras: every failure with its exact text, one and
// several cameras, access answered either way, a photograph staged and handed over, a failed capture that
// keeps the sheet open, one capture at a time, a camera that fails once it ran; how a QCamera's start is
// followed to its outcome; and, with the real QtMultimedia layer on this headless machine, the no-camera
// state.

#include "CameraCapture.h"
#include "CameraSession.h"
#include "ImportStaging.h"
#include "QtCameraBackend.h"

#include "ActionButton.h"
#include "ContentUnavailableView.h"
#include "TextLabel.h"

#include <QCamera>
#include <QComboBox>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Cameras as a test wants them; every completion comes later, through the event loop.
class ScriptedCamera final : public CameraBackend {
public:
    QList<CameraDevice> cameras{{u"cam-1"_qs, u"Built-in"_qs}};
    Access accessState = Access::authorized;
    bool grant = true;
    QHash<QString, std::optional<QString>> configureOutcome; // absent: success
    // Set to nullopt, this stands for a capture that yields no picture. The value is read when the
    // timer in capture() fires, not when the capture is asked for.
    std::optional<QByteArray> photo = QByteArray("\xFF\xD8 jpeg bytes");
    // When true, capture() parks its callback in `heldCapture` and no timer is started, so the
    // capture stays under way until the test calls `heldCapture` itself. That call then runs the
    // completion directly, without the event loop.
    bool holdCapture = false;
    QStringList configured;
    int captures = 0;
    Captured heldCapture;

    QList<CameraDevice> devices() override { return cameras; }
    Access access() override { return accessState; }
    void requestAccess(std::function<void(bool)> answered) override {
        QTimer::singleShot(0, this, [this, answered] { answered(grant); });
    }
    void configure(const QString& id, Configured done) override {
        configured.append(id);
        // QHash::value() gives an empty optional for an id never inserted, and the callback takes
        // that as success. The outcome is copied here, so changing the table afterwards does not
        // alter an answer already on its way.
        const std::optional<QString> outcome = configureOutcome.value(id);
        QTimer::singleShot(0, this, [done, outcome] { done(outcome); });
    }
    void capture(Captured done) override {
        ++captures;
        if (holdCapture) {
            heldCapture = done;
            return;
        }
        QTimer::singleShot(0, this, [this, done] { done(photo); });
    }
    void stop() override {}
    QWidget* makePreview(QWidget* parent) override { return new QWidget(parent); }
};

} // namespace

class CameraCaptureTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir scratch_;

private Q_SLOTS:
    // Runs before every test and before every data row, so staged photographs land in the scratch
    // folder, which QTemporaryDir removes when the test object is destroyed.
    void init() { ImportStaging::setParentFolderForTesting(scratch_.path()); }
    void cleanup() { ImportStaging::setParentFolderForTesting({}); }

    void failures_data() {
        QTest::addColumn<bool>("noCamera");
        QTest::addColumn<int>("access");
        QTest::addColumn<bool>("grant");
        QTest::addColumn<QString>("configureMessage");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("running");
        using A = CameraBackend::Access;
        QTest::newRow("no camera") << true << int(A::authorized) << true << ""
                                   << CameraSession::noCameraMessage() << false;
        QTest::newRow("access declined") << false << int(A::notDetermined) << false << ""
                                         << "Camera access was declined." << false;
        // The one row that ends with a running camera: the grant must be followed by configuring
        // the camera, without the user doing anything more.
        QTest::newRow("access granted") << false << int(A::notDetermined) << true << ""
                                        << "" << true;
        // The wording is spelled out here, so a changed text fails this row. The restricted row
        // compares with accessOffMessage() and would follow a change.
        QTest::newRow("access denied") << false << int(A::denied) << true << ""
                                       << "Camera access is off for this app. Turn it on in your system's "
                                          "privacy settings."
                                       << false;
        QTest::newRow("access restricted")
            << false << int(A::restricted) << true << "" << CameraSession::accessOffMessage() << false;
        // What the backend reports must reach the sheet word for word, so both columns hold the
        // same text.
        QTest::newRow("camera gone") << false << int(A::authorized) << true
                                     << "That camera is no longer connected."
                                     << "That camera is no longer connected." << false;
        QTest::newRow("cannot open") << false << int(A::authorized) << true
                                     << "That camera could not be opened: busy"
                                     << "That camera could not be opened: busy" << false;
    }

    void failures() {
        QFETCH(bool, noCamera);
        QFETCH(int, access);
        QFETCH(bool, grant);
        QFETCH(QString, configureMessage);
        QFETCH(QString, message);
        QFETCH(bool, running);
        auto* camera = new ScriptedCamera;
        if (noCamera)
            camera->cameras.clear();
        camera->accessState = CameraBackend::Access(access);
        camera->grant = grant;
        // Only a real message goes into the table. An empty string stored there would still be an
        // optional with a value, which means failure, not success.
        if (!configureMessage.isEmpty())
            camera->configureOutcome.insert(u"cam-1"_qs, configureMessage);
        CameraCapture sheet({}, nullptr, camera);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // Where no message is expected, the next comparison would already hold before the camera
        // had answered. The wait lets the zero-delay timers for access and configuring run, so
        // that the check of isRunning(), which does not retry, sees the outcome.
        QTest::qWait(20);
        QTRY_COMPARE(sheet.session().errorMessage().value_or(QString()), message);
        QCOMPARE(sheet.session().isRunning(), running);
        QCOMPARE(sheet.takePhotoButton()->isEnabled(), running);
        // Without a running camera the message stands where the picture would be.
        QCOMPARE(sheet.previewMessage()->isVisible(), !message.isEmpty());
        QCOMPARE(sheet.previewMessage()->title(), message);
        QVERIFY(!sheet.errorLine()->isVisible());
        // The chooser stays hidden with no camera and with one. isHidden() asks about the widget's
        // own state, not whether its parents are on screen.
        QVERIFY(sheet.chooser()->isHidden());
    }

    void severalCameras() {
        auto* camera = new ScriptedCamera;
        camera->cameras.append({u"cam-2"_qs, u"USB camera"_qs});
        camera->configureOutcome.insert(u"cam-2"_qs, u"That camera could not be opened."_qs);
        CameraCapture sheet({}, nullptr, camera);
        sheet.show();
        QTRY_VERIFY(sheet.session().isRunning());
        QVERIFY(!sheet.chooser()->isHidden());
        QCOMPARE(sheet.chooser()->count(), 2);
        QCOMPARE(sheet.chooser()->itemText(1), u"USB camera"_qs);
        // Selecting a device configures it anew. `cam-2` is set up to fail, so the session must
        // stop counting as running even though `cam-1` ran a moment ago.
        sheet.session().setSelectedDeviceID(u"cam-2"_qs);
        QTRY_COMPARE(sheet.session().errorMessage(),
                     std::optional<QString>(u"That camera could not be opened."_qs));
        QVERIFY(!sheet.session().isRunning());
        sheet.session().setSelectedDeviceID(u"cam-1"_qs);
        QTRY_VERIFY(sheet.session().isRunning());
        QVERIFY(!sheet.session().errorMessage());
        // One configure call per choice, in order. Going back to `cam-1` opens it again, which is
        // also what clears the error left by `cam-2`.
        QCOMPARE(camera->configured, QStringList({u"cam-1"_qs, u"cam-2"_qs, u"cam-1"_qs}));
    }

    void photographIsStagedAndHandedOver() {
        auto* camera = new ScriptedCamera;
        camera->holdCapture = true;
        QStringList captured;
        CameraCapture sheet([&](const QString& path) { captured.append(path); }, nullptr, camera);
        sheet.show();
        QTRY_VERIFY(sheet.takePhotoButton()->isEnabled());
        sheet.takePhoto();
        // One capture at a time: the button waits, and a second request is refused.
        QVERIFY(!sheet.takePhotoButton()->isEnabled());
        sheet.takePhoto();
        QCOMPARE(camera->captures, 1);
        // The callback runs inside this call and the checks below do not retry, so staging the
        // file, handing over its path and closing the sheet must all be done before it returns.
        camera->heldCapture(QByteArray("jpeg"));
        QCOMPARE(captured.size(), 1);
        // The time is the moment of the capture, so only the shape of the name can be checked
        // here; photoNames() pins the exact text for a fixed time.
        QVERIFY(QRegularExpression(u"^Photo \\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\dZ\\.jpg$"_qs)
                    .match(QFileInfo(captured[0]).fileName())
                    .hasMatch());
        QVERIFY(ImportStaging::isStaged(captured[0]));
        QVERIFY(!sheet.isVisible());
    }

    void failedCaptureKeepsTheSheetOpen() {
        auto* camera = new ScriptedCamera;
        camera->photo = std::nullopt;
        int calls = 0;
        CameraCapture sheet([&](const QString&) { ++calls; }, nullptr, camera);
        sheet.show();
        QTRY_VERIFY(sheet.takePhotoButton()->isEnabled());
        sheet.takePhoto();
        QTRY_COMPARE(sheet.session().errorMessage(),
                     std::optional<QString>(u"The photo could not be captured."_qs));
        QVERIFY(sheet.isVisible());
        // The camera still runs after a failed capture, so the button comes back for another try.
        // For the same reason the message goes to the error line and not to the place of the
        // picture.
        QVERIFY(sheet.takePhotoButton()->isEnabled());
        QCOMPARE(sheet.errorLine()->text(), u"The photo could not be captured."_qs);
        QCOMPARE(calls, 0);
    }

    // QCamera::start() only asks: the camera runs once it says it is active, and a busy one or one that
    // cannot stream says so through its error signal, before or after it ran.
    void startIsFollowedUntilTheCameraRuns_data() {
        QTest::addColumn<QStringList>("sequence"); // "active" or an error's text, in order
        QTest::addColumn<QString>("outcome");      // empty: running
        QTest::addColumn<QStringList>("later");
        QTest::newRow("active") << QStringList{u"active"_qs} << QString() << QStringList();
        QTest::newRow("busy") << QStringList{u"Device or resource busy"_qs}
                              << u"That camera could not be opened: Device or resource busy"_qs
                              << QStringList();
        // The first signal settles the outcome, so the start counts as a success although an error
        // follows. That error goes to the second callback, which reports a camera lost after it
        // ran.
        QTest::newRow("fails once running")
            << QStringList{u"active"_qs, u"Streaming stopped"_qs} << QString()
            << QStringList{u"That camera could not be opened: Streaming stopped"_qs};
    }

    void startIsFollowedUntilTheCameraRuns() {
        QFETCH(QStringList, sequence);
        QFETCH(QString, outcome);
        QFETCH(QStringList, later);
        QCamera camera; // its signals are what the platform sends: no device is needed for them
        QObject context;
        // Counted, not just stored, so that a second answer to the same start would show.
        int answers = 0;
        std::optional<QString> answered;
        QStringList failedLater;
        QtCameraBackend::followStart(
            &camera, &context,
            [&](std::optional<QString> message) {
                ++answers;
                answered = message;
            },
            [&](const QString& message) { failedLater.append(message); });
        // All signals are sent in one go with no event loop in between. In the last row the error
        // therefore arrives before the success has been delivered, and it must neither replace
        // that success nor get lost.
        for (const QString& step : sequence) {
            if (step == u"active")
                Q_EMIT camera.activeChanged(true);
            else
                Q_EMIT camera.errorOccurred(QCamera::CameraError, step);
        }
        QCOMPARE(answers, 0); // never inside the platform's call
        QTRY_COMPARE(answers, 1);
        QCOMPARE(answered.value_or(QString()), outcome);
        // Compared without retrying: a later failure must have been reported by the time the
        // outcome is seen, and rows without one must have reported nothing.
        QCOMPARE(failedLater, later);
    }

    void aCameraThatFailsIsNoLongerRunning() {
        auto* camera = new ScriptedCamera;
        CameraCapture sheet({}, nullptr, camera);
        sheet.show();
        QTRY_VERIFY(sheet.takePhotoButton()->isEnabled());
        // The signal is handled within the emit, so the session and the sheet have to be up to
        // date on the next line.
        Q_EMIT camera->failed(u"That camera could not be opened: Streaming stopped"_qs);
        QVERIFY(!sheet.session().isRunning());
        QVERIFY(!sheet.takePhotoButton()->isEnabled());
        // Without a running camera the message takes the picture's place.
        QVERIFY(sheet.previewMessage()->isVisible());
        QCOMPARE(sheet.previewMessage()->title(), u"That camera could not be opened: Streaming stopped"_qs);
        QVERIFY(!sheet.errorLine()->isVisible());
    }

    void photoNames() {
        // The time is given in UTC, which the trailing Z states: 09:26:53 becomes `09-26-53Z`,
        // with hyphens in place of the colons.
        QCOMPARE(CameraSession::photoName(QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::UTC)),
                 u"Photo 2025-03-14T09-26-53Z.jpg"_qs);
    }

    void realBackendWithoutCamera() {
        // A precondition as much as a check: with a camera attached this test stops here, because
        // the rest expects the state without one.
        QVERIFY(CameraSession::availableVideoDevices().isEmpty());
        CameraCapture sheet({}, nullptr);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // No retry: with no device to wait for, the message must be there by the time the window
        // is exposed.
        QCOMPARE(sheet.session().errorMessage(), std::optional<QString>(CameraSession::noCameraMessage()));
        QVERIFY(!sheet.takePhotoButton()->isEnabled());
        QVERIFY(sheet.chooser()->isHidden());
        QVERIFY(sheet.previewMessage()->isVisible());
    }
};

QTEST_MAIN(CameraCaptureTest)
#include "tst_cameracapture.moc"
