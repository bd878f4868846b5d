#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

// The one entry for every passphrase: a single-line field that masks what is typed, with an eye button that
// shows it in plain text and back (next in the Tab order), drawn as a rounded card. The field carries the
// given identifier as its object name (the eye button never does) and runs the submit action on Return;
// without one, Return goes on to the window's default button. It asks for keyboard focus when it is shown,
// unless the keyboard is already in another field of its window: on a form of several, the first one shown
// (the first in the form) keeps it.
class PassphraseField : public QWidget {
    Q_OBJECT
public:
    PassphraseField(const QString& title, const QString& identifier = {},
                    std::function<void()> onSubmit = nullptr, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    bool isRevealed() const { return revealed_; }
    QLineEdit* entry() const { return entry_; }
    QToolButton* revealButton() const { return reveal_; }

Q_SIGNALS:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void toggleRevealed();

    QLineEdit* entry_;
    QToolButton* reveal_;
    std::function<void()> onSubmit_;
    bool revealed_ = false;
};
