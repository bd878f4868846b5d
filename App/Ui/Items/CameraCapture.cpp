/*
 * Builds the camera sheet's widgets once, then keeps them in step with the session: each
 * CameraSession::changed signal runs update(), which reads the whole state again. The camera
 * choice and the request for a photograph go to the session, never straight to the widgets they
 * affect. The first showing starts the session, whose answers arrive later through that same
 * signal. A photograph's staged path comes back through the callback given in takePhoto(), which
 * passes it on and then accepts the sheet.
 */
#include "CameraCapture.h"

#include "CameraSession.h"
#include "QtCameraBackend.h"

#include "ActionButton.h"
#include "ContentUnavailableView.h"
#include "TextLabel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

CameraCapture::CameraCapture(std::function<void(const QString&)> onCaptured, QWidget* parent,
                             CameraBackend* backend)
    : Sheet(640, parent), onCaptured_(std::move(onCaptured)) {
    setWindowTitle(tr("Take Photo"));
    session_ = new CameraSession(backend ? backend : new QtCameraBackend, this);

    auto* stack = new QVBoxLayout(body());
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    previewArea_ = new QStackedWidget(this);
    previewArea_->setFixedSize(640, 480);
    // The backend supplies the picture widget, so the session has to exist before the layout is
    // built.
    preview_ = session_->engine().makePreview(previewArea_);
    preview_->setAutoFillBackground(true);
    QPalette black = preview_->palette();
    black.setColor(QPalette::Window, Qt::black);
    preview_->setPalette(black);
    previewArea_->addWidget(preview_);
    previewMessage_ = new ContentUnavailableView(QStringLiteral("camera"), QString(), previewArea_);
    Theme::setBackgroundColor(previewMessage_, ThemeColor::muted);
    previewArea_->addWidget(previewMessage_);
    stack->addWidget(previewArea_);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    chooser_ = new QComboBox(this);
    chooser_->setAccessibleName(tr("Camera"));
    chooser_->setMaximumWidth(260);
    // QComboBox emits activated for a choice by the user but not for setCurrentIndex(), so
    // update() can set the index without calling back into the session.
    connect(chooser_, &QComboBox::activated, this,
            [this](int index) { session_->setSelectedDeviceID(chooser_->itemData(index).toString()); });
    row->addWidget(chooser_);
    row->addStretch(1);
    auto* cancel = new ActionButton(tr("Cancel"), ActionButton::Look::bordered, this);
    // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise take Return
    // away from Take Photo.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    takePhoto_ = new ActionButton(tr("Take Photo"), ActionButton::Look::prominent, this);
    takePhoto_->setSymbolName(QStringLiteral("camera"));
    takePhoto_->setDefault(true);
    connect(takePhoto_, &QPushButton::clicked, this, &CameraCapture::takePhoto);
    row->addWidget(takePhoto_);
    stack->addLayout(row);

    error_ = new TextLabel({}, TextStyle::caption, ThemeColor::destructive, this);
    error_->setContentsMargins(14, 0, 14, 12);
    stack->addWidget(error_);

    connect(session_, &CameraSession::changed, this, &CameraCapture::update);
    // No signal has come yet; this call gives the widgets the state of a session not yet started,
    // with the photo button disabled.
    update();
}

CameraCapture::~CameraCapture() {
    // The session is a child of the sheet and is deleted after this body has run, so it can still
    // be used here.
    session_->engine().stop();
}

void CameraCapture::showEvent(QShowEvent* event) {
    Sheet::showEvent(event);
    // A widget can be shown more than once; the flag keeps a later showing from starting the
    // session again.
    if (!started_) {
        started_ = true;
        session_->start();
    }
}

void CameraCapture::update() {
    const QList<CameraDevice>& devices = session_->devices();
    chooser_->setVisible(devices.size() >= 2);
    // The list is refilled when its count or first id differs from the session's, not on each
    // call, since update() also runs for changes that leave the cameras alone.
    if (chooser_->count() != devices.size() ||
        (!devices.isEmpty() && chooser_->itemData(0).toString() != devices.first().id)) {
        chooser_->clear();
        for (const CameraDevice& device : devices)
            chooser_->addItem(device.name, device.id);
    }
    // An id that is not in the list gives -1 from findData(), which leaves the chooser without a
    // selection.
    chooser_->setCurrentIndex(chooser_->findData(session_->selectedDeviceID()));
    takePhoto_->setEnabled(session_->isRunning() && !session_->capturePending());
    takePhoto_->setBusy(session_->capturePending());
    // Without a running camera there is no picture: the message takes its place. A running camera's failure
    // (a photograph that could not be taken) is the line below the picture.
    const std::optional<QString>& message = session_->errorMessage();
    // Before the first answer there is neither a message nor a running camera: this is then false
    // and the black preview stays in place.
    const bool inPreview = message && !session_->isRunning();
    if (inPreview)
        previewMessage_->setContent(QStringLiteral("camera"), *message);
    previewArea_->setCurrentWidget(inPreview ? static_cast<QWidget*>(previewMessage_) : preview_);
    error_->setVisible(message.has_value() && !inPreview);
    error_->setText(inPreview ? QString() : message.value_or(QString()));
}

void CameraCapture::takePhoto() {
    // The button is disabled while no camera runs, so this covers a direct call, which closes the
    // sheet as Cancel does.
    if (!session_->isRunning()) {
        reject();
        return;
    }
    // This callback runs for a staged photograph only; a refusal or a failure leaves the sheet
    // open. The session is the sheet's child and drops its completion once gone, so `this` needs
    // no guard.
    session_->takePhoto([this](const QString& staged) {
        if (onCaptured_)
            onCaptured_(staged);
        accept();
    });
}
