/*
 * Turns the model's state into what the window shows. Every changed signal runs sync, which picks
 * the screen for the phase, swaps it if it differs from the one shown, then brings the
 * recovery-key sheet and the two alerts in line with the model. User actions travel the other way:
 * closing a presentation clears its value in the model. The sheet and alerts are held in guarded
 * pointers, because they can be deleted independently of this view.
 */
#include "RootView.h"

#include "CalculatorDecoyView.h"
#include "CrossFade.h"
#include "EditionWatermark.h"
#include "ModalSession.h"
#include "OnboardingView.h"
#include "ProgressSpinner.h"
#include "RecoveryKeySheet.h"
#include "TextLabel.h"
#include "Theme.h"
#include "UnlockView.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {

// Stands in for the library until its browser is built.
QWidget* unlockedPlaceholder(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("library-placeholder"));
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    column->addWidget(new TextLabel(QCoreApplication::translate("RootView", "Your vault is unlocked."),
                                    TextStyle::title3, ThemeColor::mutedForeground, page),
                      0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

} // namespace

// The fade and the watermark are created before the first sync, since showScreen uses both.
RootView::RootView(AccessModel& model, ScreenFactory unlockedScreen, QWidget* parent)
    : QWidget(parent), model_(model), unlockedScreen_(std::move(unlockedScreen)) {
    Theme::setBackgroundColor(this, ThemeColor::background);
    Theme::setTextColor(this, ThemeColor::foreground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    fade_ = new CrossFade(this);
    // The watermark lies behind set-up and the lock screen, not behind the library or the calculator.
    watermark_ = EditionWatermark::attach(this, true);
    connect(&model_, &AccessModel::changed, this, &RootView::sync);
    sync();
}

// The decoy setting counts only in the locked phase; the other phases ignore it.
RootView::Screen RootView::screenFor() const {
    switch (model_.phase()) {
    case AccessModel::Phase::loading:
        return Screen::loading;
    case AccessModel::Phase::needsSetup:
        return Screen::setup;
    case AccessModel::Phase::locked:
        return model_.showsCalculatorDecoy() ? Screen::calculator : Screen::unlock;
    case AccessModel::Phase::unlocked:
        return Screen::library;
    }
    // Reached only by a value outside the enumeration; the loading screen offers no controls.
    return Screen::loading;
}

void RootView::sync() {
    const Screen wanted = screenFor();
    // A change that keeps the same screen leaves its widget alone, so text being typed there
    // survives. The very first screen has no predecessor and appears without a fade.
    if (shown_ != wanted)
        showScreen(wanted, shown_.has_value());
    syncRecoveryKeySheet();
    syncAlert(noticeAlert_, model_.notice(), tr("Import finished"), QStringLiteral("notice-alert"),
              [this] { model_.clearNotice(); });
    syncAlert(errorAlert_, model_.errorMessage(), tr("Something went wrong"), QStringLiteral("error-alert"),
              [this] { model_.clearErrorMessage(); });
}

QWidget* RootView::build(Screen screen) {
    switch (screen) {
    case Screen::loading: {
        auto* page = new QWidget(this);
        auto* column = new QVBoxLayout(page);
        column->addWidget(new ProgressSpinner(32, page), 0, Qt::AlignCenter);
        return page;
    }
    case Screen::setup:
        return new OnboardingView(model_, this);
    case Screen::unlock:
        return new UnlockView(model_, this);
    case Screen::calculator:
        return new CalculatorDecoyView(model_, this);
    case Screen::library:
        // An empty factory is allowed and gives the placeholder; calling an empty std::function
        // would throw.
        return unlockedScreen_ ? unlockedScreen_(model_, this) : unlockedPlaceholder(this);
    }
    return nullptr;
}

// Swaps the screens in a fixed order: picture of the old one, its retirement, the new widget, then
// the fade from the picture.
void RootView::showScreen(Screen screen, bool animated) {
    QPixmap previous;
    // The picture must be taken while the old screen is still in place. It stays null when there
    // is nothing to fade from or the view is hidden.
    if (animated && screen_ && isVisible())
        previous = grab();
    // Whatever the old screen showed ends with it (the alerts are the root view's and stay), also when this
    // runs inside one of its dialogs: it is deleted once their loops have returned.
    if (screen_)
        ModalSession::retire(screen_, {noticeAlert_, errorAlert_});
    // Recorded before building, so a model change reported during construction does not start a
    // second build of the same screen.
    shown_ = screen;
    watermark_->setVisible(screen != Screen::library && screen != Screen::calculator);
    screen_ = build(screen);
    layout()->addWidget(screen_);
    screen_->show();
    if (!previous.isNull())
        fade_->start(previous, fadeMilliseconds);
    // The new screen was created after the overlay and so lies above it; raising puts the overlay
    // back on top.
    fade_->raise();
}

bool RootView::isFading() const {
    return fade_->isRunning();
}

RecoveryKeySheet* RootView::recoveryKeySheet() const {
    return recoverySheet_;
}

// The two steps allow a replacement in one pass: if the sheet for one id is open and the model now
// presents another, the first block closes the old sheet and the second opens the new one. The
// same id leaves the open sheet untouched.
void RootView::syncRecoveryKeySheet() {
    const auto presentation = model_.recoveryKeyToPresent();
    if (recoverySheet_ && (!presentation || presentation->id != recoverySheetId_)) {
        recoverySheet_->closeFromOwner();
        recoverySheet_->deleteLater();
        recoverySheet_ = nullptr;
    }
    if (presentation && !recoverySheet_) {
        recoverySheetId_ = presentation->id;
        auto* sheet = new RecoveryKeySheet(
            *presentation, [this] { model_.dismissRecoveryKey(); }, window());
        recoverySheet_ = sheet;
        sheet->open();
    }
}

// Keeps at most one box per alert. No text closes it, new text while it is open replaces the
// wording in place, and text with no box opens one. Two errors in a row therefore show one box
// with the second text.
void RootView::syncAlert(QPointer<QMessageBox>& alert, const std::optional<QString>& text,
                         const QString& title, const QString& objectName, std::function<void()> clear) {
    if (!text) {
        if (alert) {
            QMessageBox* closing = alert;
            // The member is emptied and the box disconnected before closing, so that finished does
            // not run the clear callback for a text the model has already dropped.
            alert = nullptr;
            closing->disconnect(this);
            closing->close();
            closing->deleteLater();
        }
        return;
    }
    if (alert) {
        alert->setInformativeText(*text);
        return;
    }
    auto* box = new QMessageBox(window());
    box->setObjectName(objectName);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(*text);
    box->setIcon(objectName == u"error-alert" ? QMessageBox::Warning : QMessageBox::Information);
    box->setStandardButtons(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    box->setWindowModality(Qt::WindowModal);
    // The box deletes itself when closed, which also resets the guarded pointer, so the next text
    // opens a new box.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // However the alert goes away, its text goes with it; it never clears the other alert's.
    connect(box, &QMessageBox::finished, this, [clear = std::move(clear)] { clear(); });
    alert = box;
    box->open();
}
