#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class AccessModel;
class ActionButton;
class PassphraseField;
class QDialog;
class QLabel;
class QLineEdit;
class RecoveryKey;
class TextLabel;

// The lock screen: the passphrase (with the recovery key once the model asks for it), quick unlock where a
// passphrase is kept behind biometrics, and "Can't get in?" with its ways out. The screen decides nothing
// about keys: it collects what is typed, decides whether an attempt may start and hands it to the model.
class UnlockView : public QWidget {
    Q_OBJECT
public:
    explicit UnlockView(AccessModel& model, QWidget* parent = nullptr);

    bool canUnlock() const;
    bool recoveryKeyIsValid() const;
    bool showsQuickUnlock() const;
    // The attempt behind the Unlock button, Return in either entry, and nothing else.
    void submit();

    QDialog* cantGetInSheet() const { return cantGetIn_; }
    QDialog* replaceSheet() const { return replace_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void showCantGetIn();
    void showReplace();
    std::optional<RecoveryKey> parsedRecoveryKey() const;

    AccessModel& model_;
    PassphraseField* passphrase_;
    QWidget* recoverySection_;
    QLineEdit* recoveryKey_;
    TextLabel* keyError_;
    TextLabel* subtitle_;
    ActionButton* unlock_;
    ActionButton* quickUnlock_;
    TextLabel* expiryNote_;
    QPointer<QDialog> cantGetIn_;
    QPointer<QDialog> replace_;
    bool appeared_ = false;
};
