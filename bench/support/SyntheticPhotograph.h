#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <cstdint>

// A photograph-like picture: smooth gradients with fine noise, which JPEG cannot squeeze to nothing.
inline QImage syntheticPhotograph(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t x = 0x12345678;
    for (int row = 0; row < height; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int column = 0; column < width; ++column) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const int noise = static_cast<int>(x & 31) - 16;
            const int r = 128 + static_cast<int>(100 * std::sin(column / 300.0)) + noise;
            const int g = 128 + static_cast<int>(100 * std::cos(row / 200.0)) + noise;
            const int b = (column + row) * 255 / (width + height) + noise / 2;
            line[column] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    return image;
}

// The same picture as a camera stores it: a JPEG of quality 92. Empty when it cannot be encoded.
inline QByteArray syntheticPhotographJpeg(int width, int height) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    return writer.write(syntheticPhotograph(width, height)) ? bytes : QByteArray();
}
