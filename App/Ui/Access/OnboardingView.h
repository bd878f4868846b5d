#pragma once

#include "OnboardingRules.h"
#include "Records/VaultConfiguration.h"

#include <QPointer>
#include <QWidget>

class AccessModel;
class ActionButton;
class InlineError;
class PassphraseField;
class PassphraseStrengthMeter;
class QCheckBox;
class QLabel;
class QDialog;
class QRadioButton;
class TextLabel;

// First-run set-up: the passphrase typed twice and rated as it is typed, which device factor will guard the
// vault, the storage model, the acknowledgement that a forgotten passphrase cannot be recovered, and Create.
// A link opens the restore-from-backup sheet instead. The screen creates nothing itself.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingView(AccessModel& model, QWidget* parent = nullptr);

    OnboardingRules rules() const;
    StorageModel storageModel() const;
    void create();

    QDialog* restoreSheet() const { return restore_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    // The device-factor card and the passphrase field's title follow whether this computer has secure
    // hardware, which may become known after the screen is made.
    void showDeviceFactor();
    void showRestore();

    AccessModel& model_;
    PassphraseField* passphrase_;
    PassphraseStrengthMeter* meter_;
    TextLabel* lengthHint_;
    TextLabel* weakHint_;
    PassphraseField* confirm_;
    InlineError* mismatch_;
    QLabel* deviceIcon_;
    TextLabel* deviceTitle_;
    TextLabel* deviceExplanation_;
    QRadioButton* perFile_;
    QRadioButton* diskImage_;
    TextLabel* storageDescription_;
    QCheckBox* acknowledged_;
    ActionButton* create_;
    QPointer<QDialog> restore_;
};
