#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointF>
#include <QSizeF>

class QPainter;
class QWidget;

// A faint diagonal cross behind a screen's content, fading out towards its centre and its ends. It is not a
// widget but a painter of its host's ground: it draws right after the host's background and before the
// host's own painting and its children, so it carries nothing, takes no click and no assistive technology
// finds an element for it. The drawn mark is kept for the host's size and appearance, so the host's
// repaints (a tile, a scroll step) only copy the part they show.
class EditionWatermark : public QObject {
    Q_OBJECT
public:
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
    // from drawing without changing the host's layout. The watermark is the host's child.
    static EditionWatermark* attach(QWidget* host, bool hidden = false);

    void setVisible(bool visible);
    bool isVisible() const { return visible_; }

    static void paint(QPainter& painter, const QSizeF& area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit EditionWatermark(QWidget* host);
    const QPixmap& layer();

    QWidget* host_;
    bool visible_ = true;
    QPixmap layer_;
    QRgb layerInk_ = 0;
};
