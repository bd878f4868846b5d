// Renders the thumbnail of a 12-megapixel JPEG photograph and prints its time beside the floor measured in
// the same run on the same file: libjpeg-turbo reading the file and decoding it at 1/8 scale, the least work
// any JPEG thumbnail of it needs. Medians of several runs.
// Usage: thumbnail_bench [runs, default 15] [scratch folder, default ./bench-scratch]

#include "ThumbnailFactory.h"
#include "support/BenchMeasures.h"
#include "support/SyntheticPhotograph.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <turbojpeg.h>
#include <vector>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Reads the file and decodes it at 1/8 scale; returns the decoded width, 0 on failure.
int turboEighth(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = file.readAll();
    tjhandle handle = tjInitDecompress();
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    const auto* source = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto size = static_cast<unsigned long>(bytes.size());
    int result = 0;
    if (tjDecompressHeader3(handle, source, size, &width, &height, &subsampling, &colorspace) == 0) {
        const tjscalingfactor eighth{1, 8};
        const int scaledWidth = TJSCALED(width, eighth);
        const int scaledHeight = TJSCALED(height, eighth);
        std::vector<unsigned char> pixels(static_cast<std::size_t>(scaledWidth) * scaledHeight * 4);
        if (tjDecompress2(handle, source, size, pixels.data(), scaledWidth, 0, scaledHeight, TJPF_BGRX, 0) ==
            0)
            result = scaledWidth;
    }
    tjDestroy(handle);
    return result;
}

// The thumbnail of the file at `path`, read as the factory reads any source.
std::optional<QByteArray> thumbnailOf(const QString& path, const QString& type) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ThumbnailFactory::thumbnail(file, type);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const QString scratch =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath() + QStringLiteral("/bench-scratch");
    QDir().mkpath(scratch);
    const QString path = scratch + QStringLiteral("/photo-12mp.jpg");

    QImageWriter writer(path, "jpeg");
    writer.setQuality(90);
    if (!writer.write(syntheticPhotograph(4000, 3000))) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return 1;
    }
    const QString type = QStringLiteral("public.jpeg");
    const auto first = thumbnailOf(path, type);
    if (!first || turboEighth(path) == 0) {
        std::fprintf(stderr, "a decoder failed on %s\n", qPrintable(path));
        return 1;
    }
    const QImage check = QImage::fromData(*first);

    std::vector<double> thumbnailTimes;
    std::vector<double> floorTimes;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        thumbnailOf(path, type);
        thumbnailTimes.push_back(seconds(start));
        start = std::chrono::steady_clock::now();
        turboEighth(path);
        floorTimes.push_back(seconds(start));
    }
    const double thumbnail = median(thumbnailTimes);
    const double floor = median(floorTimes);
    std::printf("12 MP JPEG (%lld bytes), median of %d runs\n", static_cast<long long>(QFile(path).size()),
                runs);
    std::printf("%-44s %8.2f ms  (%dx%d, %lld bytes)\n", "thumbnail (ThumbnailFactory)", thumbnail * 1e3,
                check.width(), check.height(), static_cast<long long>(first->size()));
    std::printf("%-44s %8.2f ms\n", "floor: libjpeg-turbo read + 1/8-scale decode", floor * 1e3);
    std::printf("%-44s %8.2fx  (goal <= 1.2x)\n", "ratio", thumbnail / floor);
    QFile::remove(path);
    return 0;
}
