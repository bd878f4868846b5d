#pragma once

#include <QWidget>

// An indeterminate progress indicator: twelve spokes turning. `paint` draws one frame for widgets that show
// the spinner in place of their own content.
class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(int diameter = 32, QWidget* parent = nullptr);

    static void paint(QPainter& painter, const QPointF& centre, qreal radius, int step, const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int diameter_;
    int step_ = 0;
    int timer_ = 0;
};
