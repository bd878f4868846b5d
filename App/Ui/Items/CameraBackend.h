#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// One camera as the chooser lists it.
struct CameraDevice {
    QString id;
    QString name;
};

// What the camera sheet needs of a camera layer: discovery, the access check, configuring one camera with a
// live preview, taking one JPEG and stopping. Completions run on the main thread, later (never inside the
// call that was given them).
class CameraBackend : public QObject {
    Q_OBJECT
public:
    enum class Access { authorized, notDetermined, restricted, denied };
    // A configuration's outcome: none on success, else the message to show.
    using Configured = std::function<void(std::optional<QString> message)>;
    // A photograph's JPEG bytes, none when it could not be taken.
    using Captured = std::function<void(std::optional<QByteArray> jpeg)>;

    using QObject::QObject;

    virtual QList<CameraDevice> devices() = 0;
    virtual Access access() = 0;
    virtual void requestAccess(std::function<void(bool granted)> answered) = 0;
    // Replaces the camera in use by the one with `id`; a running session is not restarted. `done` learns
    // whether the camera really runs (it may be busy, or fail to stream).
    virtual void configure(const QString& id, Configured done) = 0;
    virtual void capture(Captured done) = 0;
    virtual void stop() = 0;
    // The live picture of the session, keeping the aspect ratio on black.
    virtual QWidget* makePreview(QWidget* parent) = 0;

Q_SIGNALS:
    // A camera that ran has stopped with an error; the message is the one to show.
    void failed(const QString& message);
};
