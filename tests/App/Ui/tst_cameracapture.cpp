// The camera sheet over a scripted stand-in for the cameras: every failure with its exact text, one and
// several cameras, access answered either way, a photograph staged and handed over, a failed capture that
// keeps the sheet open, one capture at a time; and, with the real QtMultimedia layer on this headless
// machine, the no-camera state.

#include "CameraCapture.h"
#include "CameraSession.h"
#include "ImportStaging.h"

#include "ActionButton.h"
#include "ContentUnavailableView.h"
#include "TextLabel.h"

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
    std::optional<QByteArray> photo = QByteArray("\xFF\xD8 jpeg bytes");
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
        QTest::newRow("access granted") << false << int(A::notDetermined) << true << ""
                                        << "" << true;
        QTest::newRow("access denied") << false << int(A::denied) << true << ""
                                       << "Camera access is off for this app. Turn it on in your system's "
                                          "privacy settings."
                                       << false;
        QTest::newRow("access restricted")
            << false << int(A::restricted) << true << "" << CameraSession::accessOffMessage() << false;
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
        if (!configureMessage.isEmpty())
            camera->configureOutcome.insert(u"cam-1"_qs, configureMessage);
        CameraCapture sheet({}, nullptr, camera);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QTest::qWait(20);
        QTRY_COMPARE(sheet.session().errorMessage().value_or(QString()), message);
        QCOMPARE(sheet.session().isRunning(), running);
        QCOMPARE(sheet.takePhotoButton()->isEnabled(), running);
        // Without a running camera the message stands where the picture would be.
        QCOMPARE(sheet.previewMessage()->isVisible(), !message.isEmpty());
        QCOMPARE(sheet.previewMessage()->title(), message);
        QVERIFY(!sheet.errorLine()->isVisible());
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
        sheet.session().setSelectedDeviceID(u"cam-2"_qs);
        QTRY_COMPARE(sheet.session().errorMessage(),
                     std::optional<QString>(u"That camera could not be opened."_qs));
        QVERIFY(!sheet.session().isRunning());
        sheet.session().setSelectedDeviceID(u"cam-1"_qs);
        QTRY_VERIFY(sheet.session().isRunning());
        QVERIFY(!sheet.session().errorMessage());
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
        camera->heldCapture(QByteArray("jpeg"));
        QCOMPARE(captured.size(), 1);
        QVERIFY(QRegularExpression(u"^Photo \\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\dZ( \\d+)?\\.jpg$"_qs)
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
        QVERIFY(sheet.takePhotoButton()->isEnabled());
        QCOMPARE(sheet.errorLine()->text(), u"The photo could not be captured."_qs);
        QCOMPARE(calls, 0);
    }

    void photoNames() {
        QCOMPARE(CameraSession::photoName(QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53), Qt::UTC)),
                 u"Photo 2025-03-14T09-26-53Z.jpg"_qs);
    }

    void realBackendWithoutCamera() {
        QVERIFY(CameraSession::availableVideoDevices().isEmpty());
        CameraCapture sheet({}, nullptr);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QCOMPARE(sheet.session().errorMessage(), std::optional<QString>(CameraSession::noCameraMessage()));
        QVERIFY(!sheet.takePhotoButton()->isEnabled());
        QVERIFY(sheet.chooser()->isHidden());
        QVERIFY(sheet.previewMessage()->isVisible());
    }
};

QTEST_MAIN(CameraCaptureTest)
#include "tst_cameracapture.moc"
