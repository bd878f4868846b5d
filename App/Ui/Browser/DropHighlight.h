#pragma once

#include <QWidget>

// Drawn over the content while files are dragged over the window: a dashed rounded frame and the hint
// "Drop to add to vault". It takes no clicks, so everything below still works.
class DropHighlight : public QWidget {
    Q_OBJECT
public:
    explicit DropHighlight(QWidget* parent);

    static QString hint();

protected:
    void paintEvent(QPaintEvent* event) override;
};
