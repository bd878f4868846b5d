/*
 * Takes one camera backend through discovery, access check, configuration and capture, and emits
 * changed() so that a view can read the state again. start() has to come first, because
 * configureSelected() accepts only an id from the list it fills. Configuration results and backend
 * failures both end in applyConfiguration(), which sets the running flag and the message together,
 * and takePhoto() depends on that flag. The completions hold a QPointer to the session, since they
 * may arrive after it was deleted.
 */
#include "CameraSession.h"

#include "ImportStaging.h"
#include "QtCameraBackend.h"

CameraSession::CameraSession(CameraBackend* backend, QObject* parent) : QObject(parent), backend_(backend) {
    backend_->setParent(this);
    // A running camera's failure takes the path of a failed configuration: the session counts as
    // not running and shows the message.
    connect(backend_, &CameraBackend::failed, this,
            [this](const QString& message) { applyConfiguration(message); });
}

QList<CameraDevice> CameraSession::availableVideoDevices() {
    // Asks the Qt backend directly, so no session is needed; a backend given to a constructor has
    // no say in this list.
    return QtCameraBackend::videoDevices();
}

QString CameraSession::noCameraMessage() {
    // The phone-as-camera suggestion of other platforms has no counterpart on a Linux desktop.
    return tr("No camera is available. Connect one and try again.");
}

QString CameraSession::accessDeclinedMessage() {
    return tr("Camera access was declined.");
}

QString CameraSession::accessOffMessage() {
    return tr("Camera access is off for this app. Turn it on in your system's privacy settings.");
}

QString CameraSession::captureFailedMessage() {
    return tr("The photo could not be captured.");
}

QString CameraSession::photoName(const QDateTime& when) {
    // In UTC the ISO form ends in Z. The colons of 09:26:53 become hyphens, because some file
    // systems refuse colons in a name.
    QString stamp = when.toUTC().toString(Qt::ISODate);
    stamp.replace(u':', u'-');
    return QStringLiteral("Photo ") + stamp + QStringLiteral(".jpg");
}

void CameraSession::setErrorMessage(const std::optional<QString>& message) {
    errorMessage_ = message;
    Q_EMIT changed();
}

void CameraSession::start() {
    devices_ = backend_->devices();
    Q_EMIT changed();
    if (devices_.isEmpty()) {
        setErrorMessage(noCameraMessage());
        return;
    }
    if (selectedDeviceID_.isEmpty())
        selectedDeviceID_ = devices_.first().id;
    switch (backend_->access()) {
    case CameraBackend::Access::authorized:
        configureSelected();
        break;
    case CameraBackend::Access::notDetermined:
        // The answer comes later; until then the session neither runs nor has a new message to
        // show.
        backend_->requestAccess([self = QPointer<CameraSession>(this)](bool granted) {
            if (!self)
                return;
            if (granted)
                self->configureSelected();
            else
                self->setErrorMessage(accessDeclinedMessage());
        });
        break;
    case CameraBackend::Access::restricted:
    case CameraBackend::Access::denied:
        setErrorMessage(accessOffMessage());
        break;
    }
}

void CameraSession::setSelectedDeviceID(const QString& id) {
    if (id == selectedDeviceID_)
        return;
    const bool wasEmpty = selectedDeviceID_.isEmpty();
    selectedDeviceID_ = id;
    Q_EMIT changed();
    if (!wasEmpty)
        configureSelected();
}

void CameraSession::configureSelected() {
    // An empty id or one missing from the list ends here and leaves the running flag and the
    // message as they were.
    const bool known = std::any_of(devices_.cbegin(), devices_.cend(), [this](const CameraDevice& device) {
        return device.id == selectedDeviceID_;
    });
    if (!known)
        return;
    backend_->configure(selectedDeviceID_,
                        [self = QPointer<CameraSession>(this)](std::optional<QString> message) {
                            if (self)
                                self->applyConfiguration(message);
                        });
}

void CameraSession::applyConfiguration(const std::optional<QString>& message) {
    // No message means success, so even an empty text that is present counts as a failure. Passing
    // the value on also clears an earlier message once a camera runs.
    running_ = !message.has_value();
    setErrorMessage(message);
}

bool CameraSession::takePhoto(std::function<void(const QString&)> captured) {
    if (!running_ || capturePending_)
        return false;
    // Set and announced before the backend is called, so a view can disable its button and a
    // second request is refused from here on.
    capturePending_ = true;
    Q_EMIT changed();
    // The destination is copied now, so a folder set while this photograph is pending applies to
    // the next one.
    backend_->capture([self = QPointer<CameraSession>(this), captured = std::move(captured),
                       destination = destination_](std::optional<QByteArray> jpeg) {
        if (!self)
            return;
        // Cleared before either outcome is announced, so whoever hears changed() finds the session
        // ready for another request.
        self->capturePending_ = false;
        // Named when the photograph arrives; a second one within the same second gets its own name.
        std::optional<QString> staged;
        if (jpeg)
            staged =
                ImportStaging::stageBytes(photoName(QDateTime::currentDateTimeUtc()), *jpeg, destination);
        // Empty both when no JPEG came and when staging it failed. The running flag is left alone,
        // so the user can try again.
        if (!staged) {
            self->setErrorMessage(captureFailedMessage());
            return;
        }
        // The state is announced first and the callback comes last, since it may close the view;
        // nothing of the session is touched after it.
        Q_EMIT self->changed();
        if (captured)
            captured(*staged);
    });
    return true;
}
