#pragma once

#include "CameraBackend.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

// The camera sheet's state: the cameras found, the chosen one, whether it runs, whether a photograph is on
// its way, and the line of error text. Everything here runs on the main thread; the backend's completions
// change nothing once the session is gone.
class CameraSession : public QObject {
    Q_OBJECT
public:
    // Takes `backend` over (it becomes the session's child).
    explicit CameraSession(CameraBackend* backend, QObject* parent = nullptr);

    // The cameras of the system; the library offers "Take Photo…" only while there is one.
    static QList<CameraDevice> availableVideoDevices();

    bool isRunning() const { return running_; }
    bool capturePending() const { return capturePending_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    const QList<CameraDevice>& devices() const { return devices_; }
    const QString& selectedDeviceID() const { return selectedDeviceID_; }
    CameraBackend& engine() { return *backend_; }

    // Finds the cameras, chooses the first when none is chosen, checks access and configures the choice.
    void start();
    // A change of camera configures it, unless nothing was chosen before (start() configures then).
    void setSelectedDeviceID(const QString& id);
    void configureSelected();
    // Takes one photograph and stages it as "Photo <UTC time>.jpg"; `captured` gets the staged file. A
    // failure shows "The photo could not be captured." and leaves the sheet to try again. A request while
    // one is pending, or while no camera runs, is refused (false).
    bool takePhoto(std::function<void(const QString& stagedPath)> captured);
    // The library folder a photograph is staged for (none: the top level).
    void setImportDestination(const std::optional<QString>& folderId) { destination_ = folderId; }

    // "Photo 2025-03-14T09-26-53Z.jpg" for that moment.
    static QString photoName(const QDateTime& when);

    static QString noCameraMessage();
    static QString accessDeclinedMessage();
    static QString accessOffMessage();
    static QString captureFailedMessage();

Q_SIGNALS:
    void changed();

private:
    void applyConfiguration(const std::optional<QString>& message);
    void setErrorMessage(const std::optional<QString>& message);

    CameraBackend* backend_;
    bool running_ = false;
    bool capturePending_ = false;
    std::optional<QString> errorMessage_;
    QList<CameraDevice> devices_;
    QString selectedDeviceID_;
    std::optional<QString> destination_;
};
