#pragma once

#include <QWidget>

// A faint diagonal cross behind a screen's content, fading out towards its centre and its ends. It carries
// nothing, lets every click through and is not shown to assistive technologies.
class EditionWatermark : public QWidget {
    Q_OBJECT
public:
    explicit EditionWatermark(QWidget* parent = nullptr);

    struct Geometry {
        qreal side = 0; // of the square the cross is drawn in, centred on the area
        qreal lineWidth = 0;
        QPointF centre;
    };
    static Geometry shape(const QSizeF& area);
    // The mask's stops along the radius (0 at the centre, 1 at side / 2) and the whole mark's opacity.
    static constexpr qreal opacity = 0.14;
    // The strength of the mark (0..1, before the opacity) at a distance from the centre, in points.
    static qreal strength(const QSizeF& area, qreal distance);

    // Puts a watermark behind the content of `host`, filling it and following its size; `hidden` keeps it
    // from drawing without changing the host's layout. The watermark is returned for later hiding.
    static EditionWatermark* attach(QWidget* host, bool hidden = false);

    static void paint(QPainter& painter, const QSizeF& area);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
