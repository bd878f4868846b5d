#pragma once

#include "AccessModel.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class CrossFade;
class EditionWatermark;
#include <QMessageBox>
class RecoveryKeySheet;

// The content of the window: one screen for the model's phase (set-up, the lock screen or the calculator
// disguise, the library), changing with a 0.2 s cross-fade, and the three presentations any operation can
// bring up: the recovery-key sheet, the notice alert "Import finished" and the error alert "Something went
// wrong". It keeps no state of its own: every screen is built afresh when the phase changes.
class RootView : public QWidget {
    Q_OBJECT
public:
    // Builds the screen shown while unlocked.
    using ScreenFactory = std::function<QWidget*(AccessModel& model, QWidget* parent)>;

    explicit RootView(AccessModel& model, ScreenFactory unlockedScreen = {}, QWidget* parent = nullptr);

    static constexpr int fadeMilliseconds = 200;

    QWidget* currentScreen() const { return screen_; }
    RecoveryKeySheet* recoveryKeySheet() const;
    QMessageBox* noticeAlert() const { return noticeAlert_; }
    QMessageBox* errorAlert() const { return errorAlert_; }
    bool isFading() const;

private:
    enum class Screen { loading, setup, unlock, calculator, library };

    Screen screenFor() const;
    void sync();
    void showScreen(Screen screen, bool animated);
    QWidget* build(Screen screen);
    void syncRecoveryKeySheet();
    void syncAlert(QPointer<QMessageBox>& alert, const std::optional<QString>& text, const QString& title,
                   const QString& objectName, std::function<void()> clear);

    AccessModel& model_;
    ScreenFactory unlockedScreen_;
    std::optional<Screen> shown_;
    QWidget* screen_ = nullptr;
    CrossFade* fade_ = nullptr;
    EditionWatermark* watermark_ = nullptr;
    QPointer<RecoveryKeySheet> recoverySheet_;
    QString recoverySheetId_;
    QPointer<QMessageBox> noticeAlert_;
    QPointer<QMessageBox> errorAlert_;
};
