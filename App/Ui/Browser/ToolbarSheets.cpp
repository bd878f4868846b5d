#include "ToolbarSheets.h"

#include "CameraCapture.h"
#include "CameraSession.h"
#include "ImportStaging.h"
#include "LibraryBrowser.h"
#include "ModalSession.h"
#include "PhotoLibraryPicker.h"
#include "SettingsView.h"
#include "VaultViewModel.h"

#include <QMediaDevices>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <tuple>

ToolbarSheets::ToolbarSheets(LibraryBrowser& browser, QWidget* host)
    : QObject(host), browser_(browser), host_(host) {
    countCameras();
    connect(new QMediaDevices(this), &QMediaDevices::videoInputsChanged, this, &ToolbarSheets::countCameras);
    browser_.setVideoDeviceCount(
        [self = QPointer<ToolbarSheets>(this)] { return self ? self->cameraCount_ : 0; });
    connect(&browser_, &LibraryBrowser::presentationsChanged, this, &ToolbarSheets::sync);
}

void ToolbarSheets::countCameras() {
    cameraCount_ = CameraSession::availableVideoDevices().size();
}

void ToolbarSheets::sync() {
    // Each opens on the next turn of the event loop, outside the state change that asked for it.
    const BrowserState& state = browser_.state();
    const std::array<std::tuple<bool, bool*, void (ToolbarSheets::*)()>, 3> sheets{{
        {state.showSettings, &settingsOpen_, &ToolbarSheets::showSettings},
        {state.showPhotoPicker, &pickerOpen_, &ToolbarSheets::showPhotoPicker},
        {state.showCamera, &cameraOpen_, &ToolbarSheets::showCamera},
    }};
    for (const auto& [wanted, open, show] : sheets) {
        if (wanted && !*open) {
            *open = true;
            QTimer::singleShot(0, this, show);
        }
    }
}

void ToolbarSheets::showSettings() {
    // A child of the window: a lock, which closes the window, closes the settings with it.
    SettingsView* settings = SettingsView::present(browser_.model(), host_);
    connect(settings, &QDialog::finished, this, [this] {
        settingsOpen_ = false;
        browser_.setShowSettings(false);
    });
}

void ToolbarSheets::showPhotoPicker() {
    // The folder shown now receives the pick, whatever is shown once the copies are made. The copies are
    // staged after the picker has closed; a lock meanwhile takes this window, and they then stay owed to the
    // vault for the next unlock.
    const std::optional<QString> destination = browser_.model().importDestination();
    PhotoLibraryPicker::pick(host_, destination, [this, destination](const QStringList& staged) {
        browser_.importStaged(staged, destination, &ImportStaging::discardStagedImports);
    });
    pickerOpen_ = false;
    browser_.setShowPhotoPicker(false);
}

void ToolbarSheets::showCamera() {
    const std::optional<QString> destination = browser_.model().importDestination();
    auto* camera = new CameraCapture(
        [this, destination](const QString& staged) {
            browser_.importStaged({staged}, destination, &ImportStaging::discardStagedImports);
        },
        host_, makeCamera_ ? makeCamera_() : nullptr);
    camera->session().setImportDestination(destination);
    connect(camera, &QDialog::finished, this, [this] {
        cameraOpen_ = false;
        browser_.setShowCamera(false);
    });
    ModalSession::open(camera);
}
