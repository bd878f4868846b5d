#pragma once

#include <QImage>
#include <QWidget>

// An image scaled to fit the view with its aspect ratio kept, centred, never enlarged past its own size.
class ImagePreview : public QWidget {
    Q_OBJECT
public:
    explicit ImagePreview(QImage image, QWidget* parent = nullptr);

    // The image of encoded bytes, HEIF and AVIF included; null when they do not decode.
    static QImage decode(const QByteArray& bytes);
    static QImage decodeFile(const QString& path);

    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};
