#pragma once

#include "Theme.h"

#include <QPushButton>

#include <optional>

// A push button in one of the looks the screens ask for, drawn the same on every desktop style:
// `prominent` is filled with the accent (or a tint such as "destructive"), `bordered` is a plain framed
// button, `link` is text in the accent colour without a frame, `plain` is text alone. A symbol name shows an
// icon before the title in the button's text colour; a busy button shows a small spinner instead of its
// label. A disabled prominent button is filled with "disabledFill", so it still reads as a button. Focused,
// every look shows a ring, and Return or Enter presses it (not the window's default button).
class ActionButton : public QPushButton {
    Q_OBJECT
public:
    enum class Look { prominent, bordered, link, plain };

    ActionButton(const QString& title, Look look, QWidget* parent = nullptr);

    Look look() const { return look_; }
    void setSymbolName(const QString& symbol);
    QString symbolName() const { return symbol_; }
    // The fill of a prominent button (default "primary") or the text of a link (default "primary").
    void setTint(ThemeColor tint);
    void setTextTint(ThemeColor tint);
    void setLarge(bool large);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QColor fillColor() const;
    QColor labelColor() const;

    Look look_;
    QString symbol_;
    std::optional<ThemeColor> tint_;
    std::optional<ThemeColor> textTint_;
    bool large_ = false;
    bool busy_ = false;
    int spinnerTimer_ = 0;
    int spinnerStep_ = 0;
};
