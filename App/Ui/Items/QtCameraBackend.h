#pragma once

#include "CameraBackend.h"

#include <QHash>
#include <QMediaCaptureSession>
#include <QPointer>

class QCamera;
class QImageCapture;
class QVideoWidget;

// The camera layer on QtMultimedia. Linux has no per-application camera permission here, so access is
// always granted; the objects live on the main thread, QtMultimedia running its own threads behind them.
class QtCameraBackend final : public CameraBackend {
    Q_OBJECT
public:
    explicit QtCameraBackend(QObject* parent = nullptr);
    ~QtCameraBackend() override;

    // The video inputs the system reports, in its order.
    static QList<CameraDevice> videoDevices();

    QList<CameraDevice> devices() override;
    Access access() override;
    void requestAccess(std::function<void(bool)> answered) override;
    void configure(const QString& id, Configured done) override;
    void capture(Captured done) override;
    void stop() override;
    QWidget* makePreview(QWidget* parent) override;

    // How a configuration ends once start() was asked of `camera` (QCamera starts asynchronously): `done`
    // once, later, with no message when the camera becomes active, or "That camera could not be opened: "
    // and the reason when it reports an error first; an error after that goes to `failedLater`.
    static void followStart(QCamera* camera, QObject* context, Configured done,
                            std::function<void(const QString&)> failedLater);
    static QString openFailure(const QString& reason);

private:
    void attachVideoOutput();

    QMediaCaptureSession session_;
    QCamera* camera_ = nullptr;
    QImageCapture* imageCapture_ = nullptr;
    QPointer<QWidget> frame_;
    QPointer<QVideoWidget> preview_;
    // Each capture request's own completion, by the id QImageCapture gave it.
    QHash<int, Captured> pending_;
};
