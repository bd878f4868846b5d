/*
 * Runs one camera at a time through a capture session and reports each outcome through the
 * callback the caller passed in. configure() swaps the session's camera, hooks up its signals and
 * only then starts it, while capture() files its callback under the request id until the image or
 * an error for that id arrives. Answers known at once are put off to the event loop, so that a
 * caller's callback does not run inside its own call. The preview frame has to exist before
 * configure() for video to be attached to it.
 */
#include "QtCameraBackend.h"

#include <QBuffer>
#include <QCamera>
#include <QCameraDevice>
#include <QImageCapture>
#include <QImageWriter>
#include <QMediaDevices>
#include <QTimer>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

// A zero timer runs the function from the event loop, after the current call has returned, and
// drops it if `context` is destroyed first.
template <class Function>
void later(QObject* context, Function function) {
    QTimer::singleShot(0, context, std::move(function));
}

// Encodes in memory; a null image and a failed write both give nullopt, which the capture callback
// receives as a failure.
std::optional<QByteArray> jpeg(const QImage& image) {
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

} // namespace

QtCameraBackend::QtCameraBackend(QObject* parent) : CameraBackend(parent) {
    imageCapture_ = new QImageCapture(this);
    imageCapture_->setFileFormat(QImageCapture::JPEG);
    session_.setImageCapture(imageCapture_);
    connect(imageCapture_, &QImageCapture::imageCaptured, this, [this](int id, const QImage& image) {
        // take() removes the entry, so a completion runs at most once; an unknown id yields an
        // empty function, which the test skips.
        if (Captured done = pending_.take(id))
            done(jpeg(image));
    });
    connect(imageCapture_, &QImageCapture::errorOccurred, this,
            [this](int id, QImageCapture::Error, const QString&) {
                if (Captured done = pending_.take(id))
                    done(std::nullopt);
            });
}

QtCameraBackend::~QtCameraBackend() {
    stop();
}

QList<CameraDevice> QtCameraBackend::videoDevices() {
    QList<CameraDevice> devices;
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        devices.append({QString::fromUtf8(device.id()), device.description()});
    return devices;
}

QList<CameraDevice> QtCameraBackend::devices() {
    return videoDevices();
}

CameraBackend::Access QtCameraBackend::access() {
    return Access::authorized;
}

void QtCameraBackend::requestAccess(std::function<void(bool)> answered) {
    later(this, [answered = std::move(answered)] { answered(true); });
}

void QtCameraBackend::configure(const QString& id, Configured done) {
    std::optional<QCameraDevice> chosen;
    // Ids are compared after the same UTF-8 conversion that videoDevices() uses to hand them out.
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        if (QString::fromUtf8(device.id()) == id)
            chosen = device;
    // The session lets go of the old camera before it is deleted. The deletion also ends the
    // connections followStart() made on it, so its late signals cannot reach the new
    // configuration.
    session_.setCamera(nullptr);
    delete camera_;
    camera_ = nullptr;
    if (!chosen) {
        later(this, [done = std::move(done)] { done(tr("That camera is no longer connected.")); });
        return;
    }
    camera_ = new QCamera(*chosen, this);
    // An error already set at construction was raised before followStart() connects, so it has to
    // be read here.
    if (camera_->error() != QCamera::NoError) {
        const QString reason = camera_->errorString();
        later(this, [done = std::move(done), reason] { done(openFailure(reason)); });
        return;
    }
    session_.setCamera(camera_);
    attachVideoOutput();
    // Connected before start(), as a signal emitted during start() would otherwise be missed.
    followStart(camera_, this, std::move(done), [this](const QString& message) { Q_EMIT failed(message); });
    camera_->start();
}

QString QtCameraBackend::openFailure(const QString& reason) {
    return tr("That camera could not be opened: %1").arg(reason);
}

void QtCameraBackend::followStart(QCamera* camera, QObject* context, Configured done,
                                  std::function<void(const QString&)> failedLater) {
    // Taken by whichever comes first; a camera replaced before either takes its connections with it.
    auto pending = std::make_shared<Configured>(std::move(done));
    QObject::connect(camera, &QCamera::activeChanged, context, [context, pending](bool active) {
        if (!active || !*pending)
            return;
        // exchange() leaves `pending` empty, which is what marks the start as settled: a later
        // activation is ignored and a later error goes to `failedLater`.
        later(context, [done = std::exchange(*pending, {})] { done(std::nullopt); });
    });
    QObject::connect(
        camera, &QCamera::errorOccurred, context,
        [context, pending, failedLater = std::move(failedLater)](QCamera::Error error,
                                                                 const QString& reason) {
            if (error == QCamera::NoError)
                return;
            if (*pending)
                later(context, [done = std::exchange(*pending, {}), reason] { done(openFailure(reason)); });
            else
                failedLater(openFailure(reason));
        });
}

void QtCameraBackend::capture(Captured done) {
    if (!imageCapture_->isReadyForCapture()) {
        later(this, [done = std::move(done)] { done(std::nullopt); });
        return;
    }
    const int id = imageCapture_->capture();
    // A negative id means that no request was made, so no signal would come to complete it.
    if (id < 0) {
        later(this, [done = std::move(done)] { done(std::nullopt); });
        return;
    }
    pending_.insert(id, std::move(done));
}

void QtCameraBackend::stop() {
    if (camera_)
        camera_->stop();
}

QWidget* QtCameraBackend::makePreview(QWidget* parent) {
    frame_ = new QWidget(parent);
    auto* layout = new QVBoxLayout(frame_);
    layout->setContentsMargins(0, 0, 0, 0);
    return frame_;
}

void QtCameraBackend::attachVideoOutput() {
    // Made only once a camera runs: without one there is nothing to show but the black frame.
    if (preview_ || !frame_)
        return;
    // Both widgets are held by QPointer, so when a frame is destroyed with its video widget, the
    // next frame gets a new one at the next configure().
    auto* preview = new QVideoWidget(frame_);
    preview->setAspectRatioMode(Qt::KeepAspectRatio);
    frame_->layout()->addWidget(preview);
    session_.setVideoOutput(preview);
    preview_ = preview;
}
