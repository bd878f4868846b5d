#pragma once

#include "Sheet.h"

#include <functional>

class ActionButton;
class CameraBackend;
class CameraSession;
class ContentUnavailableView;
class QComboBox;
class QStackedWidget;
class TextLabel;

// The camera sheet: a live picture, a chooser when there are two cameras or more, "Cancel" and "Take
// Photo", and a line of error text. While no camera runs (none found, access declined, a camera that would
// not open) the message shows in the picture's place instead. A photograph taken is staged for import and
// handed to `onCaptured`, and the sheet closes; a failed one leaves the sheet open with its message. The
// camera stops when the sheet goes.
class CameraCapture : public Sheet {
    Q_OBJECT
public:
    // `backend` (taken over) stands in for the system's cameras; none uses QtMultimedia.
    CameraCapture(std::function<void(const QString& stagedPath)> onCaptured, QWidget* parent,
                  CameraBackend* backend = nullptr);
    ~CameraCapture() override;

    CameraSession& session() { return *session_; }
    ActionButton* takePhotoButton() const { return takePhoto_; }
    QComboBox* chooser() const { return chooser_; }
    TextLabel* errorLine() const { return error_; }
    // Stands in the picture's place while no camera runs.
    ContentUnavailableView* previewMessage() const { return previewMessage_; }

    void takePhoto();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void update();

    std::function<void(const QString&)> onCaptured_;
    CameraSession* session_ = nullptr;
    QComboBox* chooser_ = nullptr;
    ActionButton* takePhoto_ = nullptr;
    TextLabel* error_ = nullptr;
    QStackedWidget* previewArea_ = nullptr;
    QWidget* preview_ = nullptr;
    ContentUnavailableView* previewMessage_ = nullptr;
    bool started_ = false;
};
