#pragma once

#include <QObject>

#include <functional>

class CameraBackend;
class LibraryBrowser;
class QWidget;

// The sheets that the toolbar's commands (and the menu commands) open from the browser's state: the
// settings while showSettings is set, the photo picker while showPhotoPicker is, the camera while showCamera
// is; each field is cleared when its sheet closes. Picks and photographs are imported into the folder shown,
// and their staged copies removed once their import has taken them. It also tells the browser how many
// cameras there are: looked up once, and again whenever the system's cameras change.
class ToolbarSheets : public QObject {
    Q_OBJECT
public:
    ToolbarSheets(LibraryBrowser& browser, QWidget* host);

    // Tests stand in for the system's cameras; null (the default) uses them.
    void setCameraBackend(std::function<CameraBackend*()> make) { makeCamera_ = std::move(make); }

private:
    void sync();
    void showSettings();
    void showPhotoPicker();
    void showCamera();
    void countCameras();

    LibraryBrowser& browser_;
    QWidget* host_;
    std::function<CameraBackend*()> makeCamera_;
    qsizetype cameraCount_ = 0;
    bool settingsOpen_ = false;
    bool pickerOpen_ = false;
    bool cameraOpen_ = false;
};
