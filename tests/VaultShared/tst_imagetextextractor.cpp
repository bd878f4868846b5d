/*
 * Feeds rendered, encoded pictures to the text extractor and checks which words come back, in
 * which order, and when the answer is no text at all. The pictures come from two helpers, one
 * drawing lines of text into an image and one encoding the image to bytes, so no fixture files are
 * needed. The first slot has to run before the rest, because it prepares the process with the
 * recognition model and proves that a usable font exists. Joining of lines and the choice of
 * supported types are tested on plain values, without recognising anything.
 */
#include "ContentWorker.h"
#include "ImageTextExtractor.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <future>
#include <optional>
#include <vector>

using Text = std::optional<QString>;
using Lines = std::vector<ImageTextExtractor::RecognizedLine>;
// Qt Test carries the columns of a data table as QVariant values, so both types must be known to
// the metatype system before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(Text)
Q_DECLARE_METATYPE(Lines)

namespace {

// Dark text lines on a light background (or a transparent one), large enough to read at a glance.
QImage renderLines(const QStringList& lines, bool transparent = false) {
    // The height grows with the number of lines: three lines give 140 + 390 = 530 pixels, and the
    // last baseline sits at 130 + 260 = 390, well inside the picture.
    QImage image(1400, 140 + 130 * int(lines.size()), QImage::Format_ARGB32);
    image.fill(transparent ? Qt::transparent : Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(64);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(60, 130 + 130 * i, lines[i]);
    // Painting ends before the image is returned, so no painter is still active on it if it is
    // copied.
    painter.end();
    return image;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

class ImageTextExtractorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void recognisesRenderedWords_data();
    void recognisesRenderedWords();
    void linesKeepTheirOrder();
    void noText_data();
    void noText();
    void enginesPerThread();
    void joinedText_data();
    void joinedText();
    void canRecognize_data();
    void canRecognize();
};

// Qt Test runs this slot once before the others and skips them all if a check here fails. The
// model folder is checked first because prepareProcess is given that path.
void ImageTextExtractorTest::initTestCase() {
    QVERIFY2(!ImageTextExtractor::modelFolder().isEmpty(), "the English recognition model is not installed");
    // The process is set up as the content helper sets itself up: the readers' limits and the model in
    // memory.
    ContentWorker::prepareProcess(ImageTextExtractor::modelFolder());
    // The fixtures need a real font; an offscreen platform without one would draw nothing.
    QVERIFY(renderLines({QStringLiteral("X")}) != renderLines({QString()}));
}

void ImageTextExtractorTest::recognisesRenderedWords_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QImage lines = renderLines({QStringLiteral("Quarterly invoice total")});
    QTest::newRow("png") << encoded(lines, "PNG");
    // JPEG has no alpha channel, so the picture is converted to an opaque format before it is
    // encoded.
    QTest::newRow("jpeg") << encoded(lines.convertToFormat(QImage::Format_RGB32), "JPEG");
    QTest::newRow("transparent png") << encoded(
        renderLines({QStringLiteral("Quarterly invoice total")}, true), "PNG");
    // A photograph of 48 megapixels, as large as thumbnails decode: more than the image reader's own default
    // limit lets through.
    QImage photograph(8000, 6000, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the background must be filled before the small
    // picture is drawn on it.
    photograph.fill(Qt::white);
    QPainter painter(&photograph);
    // The 1400 x 270 picture covers x from 3000 to 4400 and y from 2800 to 3070, so the words are
    // a small patch near the middle of a white field.
    painter.drawImage(3000, 2800, lines);
    painter.end();
    QTest::newRow("8000 x 6000 jpeg") << encoded(photograph, "JPEG");
}

void ImageTextExtractorTest::recognisesRenderedWords() {
    QFETCH(QByteArray, bytes);
    const Text text = ImageTextExtractor::recognizeText(bytes);
    // A failed QVERIFY leaves the function, which keeps the next line from reading an empty
    // optional.
    QVERIFY(text);
    QCOMPARE(text->toLower(), QStringLiteral("quarterly invoice total"));
}

// Compares with case and line breaks intact, unlike the single-line tests: each drawn line must
// come back as its own entry, separated by one newline and ordered from top to bottom.
void ImageTextExtractorTest::linesKeepTheirOrder() {
    const Text text = ImageTextExtractor::recognizeText(
        encoded(renderLines({QStringLiteral("first line of text"), QStringLiteral("second line here"),
                             QStringLiteral("third and last")}),
                "PNG"));
    QVERIFY(text);
    QCOMPARE(text->split(u'\n'),
             QStringList({QStringLiteral("first line of text"), QStringLiteral("second line here"),
                          QStringLiteral("third and last")}));
}

void ImageTextExtractorTest::noText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QImage blank(800, 600, QImage::Format_RGB32);
    blank.fill(QColor(200, 220, 240));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not an image") << QByteArray("plain words are not pixels");
    // The first 200 bytes still hold the PNG signature and header, so the data looks like a PNG
    // but its pixels cannot be read in full.
    QTest::newRow("truncated png") << encoded(renderLines({QStringLiteral("cut short")}), "PNG").left(200);
    QTest::newRow("blank image") << encoded(blank, "PNG");
    QTest::newRow("one pixel") << encoded(blank.copy(0, 0, 1, 1), "PNG");
}

// Unreadable input and readable pictures without words give the same answer. It must be an empty
// optional; an optional holding an empty string would fail the comparison.
void ImageTextExtractorTest::noText() {
    QFETCH(QByteArray, bytes);
    QCOMPARE(ImageTextExtractor::recognizeText(bytes), std::nullopt);
}

// Three threads recognise the same bytes at once, twice each, so both parallel use and repeated
// use within one thread are covered. The futures are declared after the bytes and so are destroyed
// first, and a future from std::async waits for its task; the captured reference therefore stays
// valid even if a check returns early.
void ImageTextExtractorTest::enginesPerThread() {
    const QByteArray bytes = encoded(renderLines({QStringLiteral("Quarterly invoice total")}), "PNG");
    std::vector<std::future<Text>> results;
    for (int i = 0; i < 3; ++i)
        results.push_back(std::async(std::launch::async, [&bytes] {
            Text last;
            for (int round = 0; round < 2; ++round)
                last = ImageTextExtractor::recognizeText(bytes);
            return last;
        }));
    for (auto& result : results) {
        const Text text = result.get();
        QVERIFY(text);
        QCOMPARE(text->toLower(), QStringLiteral("quarterly invoice total"));
    }
}

void ImageTextExtractorTest::joinedText_data() {
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<Text>("expected");
    using Line = ImageTextExtractor::RecognizedLine;
    const QString a = QStringLiteral("alpha");
    const QString b = QStringLiteral("beta");
    const QString c = QStringLiteral("gamma");
    QTest::newRow("none") << Lines{} << Text();
    // The limit is inclusive: a confidence of 0.4 keeps the line and 0.39 drops it.
    QTest::newRow("exactly the threshold is kept") << Lines{Line{a, 0.4f}} << Text(a);
    QTest::newRow("just below is dropped") << Lines{Line{a, 0.39f}, Line{b, 0.9f}} << Text(b);
    QTest::newRow("only line dropped") << Lines{Line{a, 0.39f}} << Text();
    // The input is sorted neither by text nor by confidence, so any reordering would show.
    QTest::newRow("three lines in order")
        << Lines{Line{c, 1.0f}, Line{a, 0.5f}, Line{b, 0.7f}} << Text(c + u'\n' + a + u'\n' + b);
    QTest::newRow("blank lines trimmed away")
        << Lines{Line{QStringLiteral("  "), 0.9f}, Line{a, 0.9f}} << Text(a);
    // A line can pass the confidence limit and still leave nothing after trimming; the result is
    // then an empty optional, not an empty string.
    QTest::newRow("only blank lines") << Lines{Line{QStringLiteral(" \n"), 0.9f}} << Text();
}

void ImageTextExtractorTest::joinedText() {
    QFETCH(Lines, lines);
    QFETCH(Text, expected);
    QCOMPARE(ImageTextExtractor::joinedText(lines), expected);
}

void ImageTextExtractorTest::canRecognize_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("expected");
    QTest::newRow("jpeg") << "public.jpeg" << true;
    QTest::newRow("heic") << "public.heic" << true;
    QTest::newRow("svg") << "public.svg-image" << true;
    QTest::newRow("pdf") << "com.adobe.pdf" << false;
    QTest::newRow("movie") << "public.mpeg-4" << false;
    // The word "picture" in an identifier does not make it an image type; an unknown identifier is
    // refused.
    QTest::newRow("unknown") << "com.example.picture" << false;
}

void ImageTextExtractorTest::canRecognize() {
    QFETCH(QString, type);
    QFETCH(bool, expected);
    QCOMPARE(ImageTextExtractor::canRecognize(type), expected);
}

// The rendering needs fonts, so the test runs with a GUI application object rather than a core
// one.
QTEST_MAIN(ImageTextExtractorTest)
#include "tst_imagetextextractor.moc"
