// Measures image text recognition of a page-sized image (2480 x 3508, an A4 page at 300 dpi) through
// ImageTextExtractor, beside Tesseract driven directly on the same grey pixels in the same run: the ratio is
// what our decoding, conversion and line filtering add to the engine's own work. A one-line crop gives the
// engine's floor for a single line of text. Both run on one thread each, as the extractor keeps its engine.
#include "ImageTextExtractor.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <tesseract/baseapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of `rounds` runs, which is the least disturbed by the rest of the machine.
double bestOf(int rounds, const std::function<void()>& body) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        body();
        best = std::min(best, secondsSince(start));
    }
    return best;
}

QImage renderPage() {
    static const char* const words[] = {"invoice", "payment", "account", "balance", "quarter",  "report",
                                        "summary", "total",   "amount",  "period",  "customer", "number"};
    QImage page(2480, 3508, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(42); // about 10 points at 300 dpi
    painter.setFont(font);
    painter.setPen(Qt::black);
    int word = 0;
    for (int y = 260; y < 3508 - 260; y += 64) {
        QString line;
        for (int n = 0; n < 9; ++n)
            line += QString::fromLatin1(words[(word++ * 7) % 12]) + u' ';
        painter.drawText(220, y, line.trimmed());
    }
    painter.end();
    return page;
}

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    const QImage page = renderPage();
    const QByteArray pageBytes = png(page);
    const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    const QImage lineCrop = grey.copy(0, 260 - 60, 2480, 90);

    // The first call on a thread loads the English model into that thread's engine.
    auto start = Clock::now();
    const auto firstText = ImageTextExtractor::recognizeText(png(lineCrop));
    const double firstCall = secondsSince(start);

    std::optional<QString> pageText;
    const double ours = bestOf(rounds, [&] { pageText = ImageTextExtractor::recognizeText(pageBytes); });

    tesseract::TessBaseAPI api;
    api.SetVariable("debug_file", "/dev/null");
    if (api.Init(QFile::encodeName(ImageTextExtractor::modelFolder()).constData(), "eng",
                 tesseract::OEM_LSTM_ONLY) != 0) {
        std::fprintf(stderr, "the English recognition model is not installed\n");
        return 1;
    }
    api.SetPageSegMode(tesseract::PSM_AUTO);
    auto direct = [&api](const QImage& image) {
        api.SetImage(image.constBits(), image.width(), image.height(), 1,
                     static_cast<int>(image.bytesPerLine()));
        char* text = api.GetUTF8Text();
        delete[] text;
        api.Clear();
    };
    const double engine = bestOf(rounds, [&] { direct(grey); });
    const double oneLine = bestOf(rounds, [&] { direct(lineCrop); });
    const double decode = bestOf(rounds, [&] {
        QImage decoded;
        decoded.loadFromData(pageBytes, "PNG");
        decoded = decoded.convertToFormat(QImage::Format_Grayscale8);
    });
    api.End();

    const qsizetype words =
        pageText ? pageText->split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size() : 0;
    std::printf("text recognition, page 2480 x 3508 (%lld PNG bytes, %lld words read), best of %d\n",
                static_cast<long long>(pageBytes.size()), static_cast<long long>(words), rounds);
    std::printf("  first call on a thread (model load + one line): %8.3f s\n", firstCall);
    std::printf("  ImageTextExtractor::recognizeText, page:         %8.3f s\n", ours);
    std::printf("  Tesseract alone on the same grey page:           %8.3f s   ratio %.2f\n", engine,
                ours / engine);
    std::printf("  of which PNG decoding and grey conversion:       %8.3f s\n", decode);
    std::printf("  Tesseract alone on a one-line crop:              %8.3f s\n", oneLine);
    return firstText ? 0 : 1;
}
