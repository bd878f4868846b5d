#pragma once

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

// Files and folders on disk that the model's tests import.
namespace ContentSources {

// A photograph-like JPEG (a gradient, so that it is no trivial image) of the given size.
inline void writeJpeg(const QString& path, int width, int height) {
    QDir().mkpath(QFileInfo(path).path());
    QImage image(width, height, QImage::Format_RGB32);
    for (int row = 0; row < height; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int column = 0; column < width; ++column)
            line[column] = qRgb(column * 255 / width, row * 255 / height, (column + row) % 256);
    }
    QImageWriter writer(path, "jpeg");
    writer.setQuality(85);
    QVERIFY2(writer.write(image), qPrintable(writer.errorString()));
}

// A file whose contents are its own name unless given: distinct names give distinct contents.
inline QString writeFile(const QString& path, const QByteArray& contents = {}) {
    QDir().mkpath(QFileInfo(path).path());
    TestSupport::writeFile(path, contents.isEmpty() ? QFileInfo(path).fileName().toUtf8() : contents);
    return path;
}

// A folder holding the given files (paths relative to it, subfolders made as needed).
inline QString writeFolder(const QString& path, const QStringList& files) {
    QDir().mkpath(path);
    for (const QString& file : files)
        writeFile(path + u'/' + file);
    return path;
}

} // namespace ContentSources
