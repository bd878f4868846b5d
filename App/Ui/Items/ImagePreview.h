#pragma once

#include <QImage>
#include <QWidget>

// An image scaled to fit the view with its aspect ratio kept, centred, never enlarged past its own size. The
// picture comes decoded by the content helper, at most as large as the screen.
class ImagePreview : public QWidget {
    Q_OBJECT
public:
    explicit ImagePreview(QImage image, QWidget* parent = nullptr);

    const QImage& image() const { return image_; }
    // The box a preview's picture is decoded into: the screen of `widget`, in its pixels.
    static QSize pictureBox(const QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};
