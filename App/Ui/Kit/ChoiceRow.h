#pragma once

#include <QAbstractButton>

// A choice shown as a row: a symbol, a short title and an explanation that wraps. The whole row takes the
// click (and, focused, Space, Return or Enter), and its accessible name is the title.
class ChoiceRow : public QAbstractButton {
    Q_OBJECT
public:
    ChoiceRow(const QString& symbol, const QString& title, const QString& explanation,
              QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
