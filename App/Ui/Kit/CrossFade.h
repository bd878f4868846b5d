#pragma once

#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

// Lies over a widget and fades a picture of what it showed before out over the new content, so that a change
// of screen eases in and out instead of jumping.
class CrossFade : public QWidget {
    Q_OBJECT
public:
    explicit CrossFade(QWidget* parent);

    void start(const QPixmap& previous, int milliseconds);
    bool isRunning() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap previous_;
    qreal opacity_ = 0;
    QVariantAnimation* animation_;
};
