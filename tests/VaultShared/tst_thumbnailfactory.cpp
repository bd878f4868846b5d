/*
 * Runs the thumbnail code from end to end on pictures and movies that the tests make themselves.
 * Helpers paint flat colours and encode them, the factory or a decoder turns the result into a
 * thumbnail, and the test decodes that again to check its size and the colour at chosen points.
 * Where a colour ends up shows whether a rotation, a time or a background was handled correctly. A
 * refusal arrives as an empty optional or a null image, which has size 0 x 0 and so fails a size
 * comparison before a pixel is read. The slots share one scratch folder, and none relies on a file
 * that another left there.
 */
#include "HeifImage.h"
#include "MovieWriter.h"
#include "TestSupport.h"
#include "ThumbnailFactory.h"
#include "VideoFrameDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <libheif/heif.h>

#include <cstring>

namespace {

// A picture whose left half is red and right half blue, so that a rotation shows in where the red went.
QImage halves(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    // The division rounds down: a width of 3001 gives 1500 red columns and 1501 blue ones.
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    return image;
}

// Ends the whole run when encoding fails, so that a broken fixture cannot pass for a thumbnail
// that was rightly refused.
QByteArray encode(const QImage& image, const char* format) {
    QByteArray bytes;
    // The buffer writes into `bytes` through a pointer, so `bytes` is declared first and outlives
    // it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // High enough that flat colours stay within the limits of isReddish and isBluish after the
    // factory has compressed them a second time.
    writer.setQuality(90);
    if (!writer.write(image))
        qFatal("could not encode the fixture");
    return bytes;
}

// The JPEG with an Exif segment carrying only the orientation tag, placed right after the start marker as
// cameras write it.
QByteArray withOrientation(const QByteArray& jpeg, quint16 orientation) {
    // "II" means that the numbers after it are little-endian. The length is given because the
    // literal holds a zero byte, at which a plain conversion from a C string would stop.
    QByteArray tiff("II*\0", 4);
    tiff += QByteArray::fromHex("08000000");         // first directory at offset 8
    tiff += QByteArray::fromHex("0100");             // one entry
    tiff += QByteArray::fromHex("1201030001000000"); // tag 0x0112, SHORT, count 1
    // The value field is four bytes wide, and a SHORT sits in its first two: orientation 6 becomes
    // 06 00 00 00.
    QByteArray value(4, '\0');
    qToLittleEndian<quint16>(orientation, value.data());
    tiff += value;
    tiff += QByteArray(4, '\0'); // no further directory
    // Again an explicit length, for the two zero bytes after "Exif". The payload is 6 + 26 = 32
    // bytes.
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment = QByteArray::fromHex("ffe1");
    QByteArray length(2, '\0');
    // A JPEG segment's length counts its own two bytes but not the marker, and is big-endian
    // whatever the TIFF part uses: 32 + 2 = 34, stored as 00 22.
    qToBigEndian<quint16>(static_cast<quint16>(payload.size() + 2), length.data());
    segment += length + payload;
    // The first two bytes are the start marker; everything the encoder wrote after them follows
    // the new segment unchanged.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// Limits instead of exact values, because lossy compression, scaling and video colour conversion
// all shift a colour a little. The wide gap between 90 and 180 means that no pixel can count as
// both red and blue.
bool isReddish(QRgb pixel) {
    return qRed(pixel) > 180 && qBlue(pixel) < 90 && qGreen(pixel) < 90;
}
bool isBluish(QRgb pixel) {
    return qBlue(pixel) > 180 && qRed(pixel) < 90 && qGreen(pixel) < 90;
}
bool isGreenish(QRgb pixel) {
    return qGreen(pixel) > 150 && qRed(pixel) < 90 && qBlue(pixel) < 90;
}

// The picture as a phone would store it in HEIF (HEVC) or AVIF (AV1): libheif encodes it, and records the
// rotation or mirroring that shows it upright.
QByteArray encodeHeif(const QImage& picture, heif_compression_format format, heif_orientation orientation) {
    // Three bytes per pixel in the order red, green, blue, which is the layout of the interleaved
    // RGB plane filled below.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_encoding_options* options = heif_encoding_options_alloc();
    QByteArray bytes;
    // The chain stops at the first failure, so the encoder or image may still be null when the
    // clean-up is reached; that is why each is tested before its release.
    if (heif_context_get_encoder_for_format(context, format, &encoder).code == heif_error_Ok &&
        heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image)
                .code == heif_error_Ok &&
        heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8).code ==
            heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        // Copied row by row because the two sides may pad their rows differently: QImage aligns
        // rows to four bytes, while libheif reports its own stride. One copy of the whole block
        // would skew the picture if they differed.
        for (int y = 0; y < rgb.height(); ++y)
            std::memcpy(plane + std::ptrdiff_t(y) * stride, rgb.constScanLine(y),
                        std::size_t(rgb.width()) * 3);
        // The pixels stay as they were painted; only the file's description of how to show them
        // changes, so a reader that ignores it returns the red half on the left.
        options->image_orientation = orientation;
        // The 1 is the version of the writer structure. The lambda captures nothing, as a C
        // callback must, and reaches the result through the last argument, which is the `&bytes`
        // given to heif_context_write.
        heif_writer writer{1, [](heif_context*, const void* data, std::size_t size, void* out) {
                               static_cast<QByteArray*>(out)->append(static_cast<const char*>(data),
                                                                     static_cast<qsizetype>(size));
                               return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                           }};
        // The null argument says that no handle to the encoded image is wanted. After a failure
        // the bytes are cleared, so a half-written file is never returned and empty always means
        // failed.
        if (heif_context_encode_image(context, image, encoder, options, nullptr).code != heif_error_Ok ||
            heif_context_write(context, &writer, &bytes).code != heif_error_Ok)
            bytes.clear();
    }
    // Reached on success and failure alike, before qFatal can end the run.
    heif_encoding_options_free(options);
    if (image)
        heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(context);
    if (bytes.isEmpty())
        qFatal("could not encode the HEIF fixture");
    return bytes;
}

// Turns a missing result, or one that does not begin like a JPEG, into a null image. Callers
// therefore check the output format and the presence of a thumbnail simply by comparing sizes.
QImage decodedJpeg(const std::optional<QByteArray>& bytes) {
    if (!bytes || !bytes->startsWith(QByteArray::fromHex("ffd8ff")))
        return {};
    return QImage::fromData(*bytes, "jpeg");
}

// A BMP header for 24-bit pixels of the given size, followed by a few bytes of pixel data. A BMP decodes at
// full size before it is scaled, and a short file still decodes (the rest is filled in).
QByteArray bmpClaiming(qint32 width, qint32 height) {
    // 14 bytes of file header and 40 of picture header. Fields not set below stay zero, among them
    // the compression field, where zero means uncompressed.
    QByteArray bmp(54, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The true length of the file, 70 bytes, whatever size the picture claims.
    qToLittleEndian<quint32>(54 + 16, bmp.data() + 2);
    // Where the pixel data begins: right after both headers.
    qToLittleEndian<quint32>(54, bmp.data() + 10);
    qToLittleEndian<quint32>(40, bmp.data() + 14);
    qToLittleEndian<qint32>(width, bmp.data() + 18);
    // A positive height means that the rows are stored from the bottom up.
    qToLittleEndian<qint32>(height, bmp.data() + 22);
    qToLittleEndian<quint16>(1, bmp.data() + 26);
    qToLittleEndian<quint16>(24, bmp.data() + 28);
    // Sixteen bytes cover five pixels, while 100 x 100 would take 30,000 bytes.
    return bmp + QByteArray(16, '\x7f');
}

QImage filled(QSize size, Qt::GlobalColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// `count` frames of 640 x 480: red up to `redUntil`, then blue up to `blueUntil`, then green.
QList<QImage> colouredFrames(int count, int redUntil, int blueUntil) {
    // With (10, 3, 8), frames 0 to 2 are red, 3 to 7 blue, and 8 and 9 green. Equal limits leave a
    // colour out: (10, 10, 10) is red throughout.
    QList<QImage> frames;
    for (int i = 0; i < count; ++i)
        frames.append(filled({640, 480}, i < redUntil ? Qt::red : i < blueUntil ? Qt::blue : Qt::green));
    return frames;
}

// The factory's operations on the file at `path`, opened as any source is; a missing file gives nothing.
template <class Operation>
auto ofFile(const QString& path, Operation operation) -> decltype(operation(std::declval<QFile&>())) {
    QFile file(path);
    // The braces make the empty value of whatever the operation returns: an empty optional for a
    // thumbnail, a null image for a frame.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The file closes when this returns, so the result must not depend on it.
    return operation(file);
}

// The one helper that passes a type identifier, and so the one that tests the choice between
// picture, movie and nothing.
std::optional<QByteArray> thumbnailOfFile(const QString& path, const QString& typeIdentifier) {
    return ofFile(path, [&](QFile& file) { return ThumbnailFactory::thumbnail(file, typeIdentifier); });
}
std::optional<QByteArray> imageThumbnailOfFile(const QString& path) {
    return ofFile(path, [](QFile& file) { return ThumbnailFactory::imageThumbnail(file); });
}
std::optional<QByteArray> videoThumbnailOfFile(const QString& path) {
    return ofFile(path, [](QFile& file) { return ThumbnailFactory::videoThumbnail(file); });
}
// Asks the decoder directly, without the factory's fall-back to the first frame, so a time past
// the end shows as a null image.
QImage frameOfFile(const QString& path, double seconds, int side) {
    return ofFile(path, [&](QFile& file) { return VideoFrameDecoder::frame(file, seconds, side); });
}

} // namespace

// Qt Test runs a slot once for each row of the `_data` slot of the same name. A failed check
// returns from the slot at once, so later checks may rely on earlier ones, such as pixel positions
// on a size.
class ThumbnailFactoryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void photographFitsTheLongestSide();
    void orientationIsApplied_data();
    void orientationIsApplied();
    void sizes_data();
    void sizes();
    void transparencyLiesOverWhite();
    void onlyImagesAndMoviesHaveThumbnails_data();
    void onlyImagesAndMoviesHaveThumbnails();
    void undecodableInputGivesNothing();
    void oversizedImageIsRefused();
    void heifPhotographs_data();
    void heifPhotographs();
    void heifGridLargerThanItsPicture();
    void videoTakesTheFrameAtHalfASecond();
    void shortVideoTakesTheFirstFrame();
    void videoRotationAndBox();
    void containersThatOpenOtherFilesAreRefused_data();
    void containersThatOpenOtherFilesAreRefused();

private:
    // Lives as long as the test object, so rows of one slot write to the same path one after
    // another.
    ScratchFolder scratch_;
};

void ThumbnailFactoryTest::photographFitsTheLongestSide() {
    // 512 / 4000 = 0.128, and 3000 x 0.128 = 384, the height expected below.
    const QByteArray jpeg = encode(halves(4000, 3000), "jpeg");
    const QString path = scratch_.filePath(u"photo.jpg"_qs);
    TestSupport::writeFile(path, jpeg);

    // The three ways in must agree: a file with its type, bytes in memory, and a file known to be
    // a picture.
    for (const auto& bytes : {thumbnailOfFile(path, u"public.jpeg"_qs), ThumbnailFactory::thumbnail(jpeg),
                              imageThumbnailOfFile(path)}) {
        const QImage thumbnail = decodedJpeg(bytes);
        QCOMPARE(thumbnail.size(), QSize(512, 384));
        // Columns 100 and 412 lie well away from the edge at 256, where scaling and compression
        // mix the two colours.
        QVERIFY(isReddish(thumbnail.pixel(100, 192)));
        QVERIFY(isBluish(thumbnail.pixel(412, 192)));
    }
}

// Exif orientations 1, 3, 6 and 8 on a landscape picture with red on its stored left.
void ThumbnailFactoryTest::orientationIsApplied_data() {
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("red");
    QTest::addColumn<QPoint>("blue");

    QTest::newRow("upright") << 1 << QSize(512, 384) << QPoint(100, 192) << QPoint(412, 192);
    QTest::newRow("180 degrees") << 3 << QSize(512, 384) << QPoint(412, 192) << QPoint(100, 192);
    // Turning clockwise brings the stored left side to the top, so red is expected at y = 100, and
    // width and height change places.
    QTest::newRow("90 degrees clockwise") << 6 << QSize(384, 512) << QPoint(192, 100) << QPoint(192, 412);
    // Turning the other way brings the stored left side to the bottom.
    QTest::newRow("90 degrees anticlockwise") << 8 << QSize(384, 512) << QPoint(192, 412) << QPoint(192, 100);
}

void ThumbnailFactoryTest::orientationIsApplied() {
    QFETCH(int, orientation);
    QFETCH(QSize, size);
    QFETCH(QPoint, red);
    QFETCH(QPoint, blue);
    const QByteArray jpeg =
        withOrientation(encode(halves(4000, 3000), "jpeg"), static_cast<quint16>(orientation));
    const QString path = scratch_.filePath(u"oriented.jpg"_qs);
    TestSupport::writeFile(path, jpeg);

    for (const auto& bytes : {thumbnailOfFile(path, u"public.jpeg"_qs), ThumbnailFactory::thumbnail(jpeg)}) {
        const QImage thumbnail = decodedJpeg(bytes);
        QCOMPARE(thumbnail.size(), size);
        QVERIFY(isReddish(thumbnail.pixel(red)));
        QVERIFY(isBluish(thumbnail.pixel(blue)));
    }
}

void ThumbnailFactoryTest::sizes_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("12 MP of 4:3 from a phone") << QSize(4032, 3024) << QByteArray("jpeg") << QSize(512, 384);
    QTest::newRow("portrait JPEG") << QSize(3000, 4000) << QByteArray("jpeg") << QSize(384, 512);
    // 1999 x 512 / 3001 is about 341.05, which gives 341.
    QTest::newRow("odd JPEG size") << QSize(3001, 1999) << QByteArray("jpeg") << QSize(512, 341);
    QTest::newRow("JPEG of 8x the box") << QSize(4096, 4096) << QByteArray("jpeg") << QSize(512, 512);
    // 600 x 512 / 6000 = 51.2, which gives 51.
    QTest::newRow("panorama") << QSize(6000, 600) << QByteArray("jpeg") << QSize(512, 51);
    // The height would come to 1 x 512 / 2000 = 0.256; it has to stay at one pixel, as an image of
    // height zero is null.
    QTest::newRow("one-pixel strip keeps a pixel") << QSize(2000, 1) << QByteArray("png") << QSize(512, 1);
    QTest::newRow("PNG, decoded whole then scaled")
        << QSize(1600, 1200) << QByteArray("png") << QSize(512, 384);
    QTest::newRow("exactly the box") << QSize(512, 300) << QByteArray("png") << QSize(512, 300);
    QTest::newRow("small image is not enlarged") << QSize(100, 50) << QByteArray("png") << QSize(100, 50);
    QTest::newRow("BMP") << QSize(1024, 1024) << QByteArray("bmp") << QSize(512, 512);
}

void ThumbnailFactoryTest::sizes() {
    QFETCH(QSize, source);
    QFETCH(QByteArray, format);
    QFETCH(QSize, expected);
    const QImage thumbnail =
        decodedJpeg(ThumbnailFactory::thumbnail(encode(halves(source.width(), source.height()), format)));
    QCOMPARE(thumbnail.size(), expected);
    // A quarter of the width is the middle of the red half. For the strip, 1 / 2 rounds down to
    // row 0, which is still inside the picture.
    if (expected.width() >= 8)
        QVERIFY(isReddish(thumbnail.pixel(expected.width() / 4, expected.height() / 2)));
}

void ThumbnailFactoryTest::transparencyLiesOverWhite() {
    QImage image(600, 600, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(0, 0, 300, 600, Qt::red);
    // Painting must be finished before the image is encoded.
    painter.end();
    // JPEG has no transparency, and Qt::transparent is black with zero alpha. Merely dropping the
    // alpha would leave this half black, which the check for white would catch.
    const QImage thumbnail = decodedJpeg(ThumbnailFactory::thumbnail(encode(image, "png")));
    QCOMPARE(thumbnail.size(), QSize(512, 512));
    QVERIFY(isReddish(thumbnail.pixel(100, 256)));
    // The red edge at 300 of 600 lands on column 256, so column 400 is well inside the clear half.
    const QRgb clear = thumbnail.pixel(400, 256);
    QVERIFY2(qRed(clear) > 240 && qGreen(clear) > 240 && qBlue(clear) > 240, "transparent area is not white");
}

void ThumbnailFactoryTest::onlyImagesAndMoviesHaveThumbnails_data() {
    QTest::addColumn<QString>("typeIdentifier");
    QTest::addColumn<bool>("expected");

    QTest::newRow("JPEG") << u"public.jpeg"_qs << true;
    // The bytes are a JPEG although the type says PNG, and a thumbnail is still expected.
    QTest::newRow("any image type reads by content") << u"public.png"_qs << true;
    QTest::newRow("the image type itself") << u"public.image"_qs << true;
    QTest::newRow("unknown identifier") << u"com.example.unknown"_qs << false;
    QTest::newRow("empty identifier") << QString() << false;
    QTest::newRow("PDF") << u"com.adobe.pdf"_qs << false;
    QTest::newRow("text") << u"public.plain-text"_qs << false;
    QTest::newRow("audio") << u"public.mp3"_qs << false;
    QTest::newRow("data") << u"public.data"_qs << false;
}

// The file always holds a good JPEG: only the identifier decides.
void ThumbnailFactoryTest::onlyImagesAndMoviesHaveThumbnails() {
    QFETCH(QString, typeIdentifier);
    QFETCH(bool, expected);
    const QString path = scratch_.filePath(u"picture"_qs);
    TestSupport::writeFile(path, encode(halves(800, 600), "jpeg"));
    QCOMPARE(thumbnailOfFile(path, typeIdentifier).has_value(), expected);
}

void ThumbnailFactoryTest::undecodableInputGivesNothing() {
    const QString garbage = scratch_.filePath(u"garbage.jpg"_qs);
    TestSupport::writeFile(garbage, TestSupport::pattern(5000));
    QVERIFY(!thumbnailOfFile(garbage, u"public.jpeg"_qs));
    // The same bytes under a movie type, so that the video path has to reject them as well.
    QVERIFY(!thumbnailOfFile(garbage, u"public.mpeg-4"_qs));
    QVERIFY(!thumbnailOfFile(scratch_.filePath(u"missing.jpg"_qs), u"public.jpeg"_qs));
    QVERIFY(!thumbnailOfFile(scratch_.filePath(u"missing.mov"_qs), u"com.apple.quicktime-movie"_qs));
    QVERIFY(!ThumbnailFactory::thumbnail(QByteArray()));
    QVERIFY(!ThumbnailFactory::thumbnail(TestSupport::pattern(100)));
    // The encoding step on its own: a null image yields no bytes.
    QVERIFY(!ThumbnailFactory::jpegData(QImage()));
}

void ThumbnailFactoryTest::oversizedImageIsRefused() {
    // 100 x 100 decodes (what the file lacks is filled in); 12000 x 12000 would need 549 MiB.
    QCOMPARE(decodedJpeg(ThumbnailFactory::thumbnail(bmpClaiming(100, 100))).size(), QSize(100, 100));
    // Both files are 70 bytes long and differ only in the size they claim, so it is the claim that
    // is refused: 12000 x 12000 x 4 = 576,000,000 bytes.
    QVERIFY(!ThumbnailFactory::thumbnail(bmpClaiming(12000, 12000)));
}

void ThumbnailFactoryTest::heifPhotographs_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QString>("typeIdentifier");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("red");
    QTest::addColumn<QPoint>("blue");
    // The columns hold plain int, so the libheif enumerators are converted here and cast back in
    // the test.
    const int hevc = heif_compression_HEVC, av1 = heif_compression_AV1;
    QTest::newRow("HEIC") << hevc << int(heif_orientation_normal) << u"public.heic"_qs << QSize(512, 384)
                          << QPoint(100, 192) << QPoint(412, 192);
    // The size and points match those of Exif orientation 6: red moves from the left to the top.
    QTest::newRow("HEIC held turned") << hevc << int(heif_orientation_rotate_90_cw) << u"public.heic"_qs
                                      << QSize(384, 512) << QPoint(192, 100) << QPoint(192, 412);
    QTest::newRow("AVIF upside down") << av1 << int(heif_orientation_rotate_180) << u"public.avif"_qs
                                      << QSize(512, 384) << QPoint(412, 192) << QPoint(100, 192);
}

// Phones store their photographs as HEIC, for which Qt has no reader here: they decode through libheif,
// upright as the file's rotation says, from a file and from bytes alike.
void ThumbnailFactoryTest::heifPhotographs() {
    QFETCH(int, format);
    QFETCH(int, orientation);
    QFETCH(QString, typeIdentifier);
    QFETCH(QSize, size);
    QFETCH(QPoint, red);
    QFETCH(QPoint, blue);
    // 1024 x 768 is exactly twice the expected thumbnail, which the check of the full picture
    // relies on.
    const QByteArray heif =
        encodeHeif(halves(1024, 768), heif_compression_format(format), heif_orientation(orientation));
    QVERIFY(HeifImage::canRead(heif));
    const QString path = scratch_.filePath(u"photo"_qs);
    TestSupport::writeFile(path, heif);
    for (const auto& bytes : {thumbnailOfFile(path, typeIdentifier), ThumbnailFactory::thumbnail(heif),
                              imageThumbnailOfFile(path)}) {
        const QImage thumbnail = decodedJpeg(bytes);
        QCOMPARE(thumbnail.size(), size);
        QVERIFY(isReddish(thumbnail.pixel(red)));
        QVERIFY(isBluish(thumbnail.pixel(blue)));
    }
    // The full picture, for a viewer; beyond the memory it may take, nothing.
    QCOMPARE(HeifImage::read(heif, 512).size(), size * 2);
    // 1024 x 768 pixels take 2.25 MiB even at three bytes each, more than the 1 MiB allowed.
    QVERIFY(HeifImage::read(heif, 1).isNull());
    // A file cut in half gives nothing, not a partly filled picture.
    QVERIFY(HeifImage::read(heif.left(heif.size() / 2), 512).isNull());
    QVERIFY(!HeifImage::canRead(encode(halves(64, 48), "jpeg")));
}

// A small picture is stored as a grid that crops the coded tiles to its size. A grid that claims far more
// pixels than the picture declares is refused before anything of that size is decoded.
void ThumbnailFactoryTest::heifGridLargerThanItsPicture() {
    // Not const, because the grid is altered in place below.
    QByteArray heif = encodeHeif(halves(64, 48), heif_compression_HEVC, heif_orientation_normal);
    // The unaltered file must work first, so that the later refusal can only come from the altered
    // grid.
    QCOMPARE(decodedJpeg(ThumbnailFactory::thumbnail(heif)).size(), QSize(64, 48));
    // The grid's payload: version, flags, rows and columns less one, then its width and height (16 bits).
    const qsizetype grid = heif.indexOf("idat") + 4;
    // Without an "idat" box, indexOf gives -1 and `grid` would be 3.
    QVERIFY(grid > 4);
    // 0x0040 is 64 and 0x0030 is 48. This confirms that the size sits here in 16-bit fields; if
    // libheif laid the grid out differently, the replacement would damage other bytes and the test
    // would prove nothing.
    QCOMPARE(heif.mid(grid + 4, 4), QByteArray::fromHex("00400030"));
    // Four bytes replace four, so no offset or box length in the file changes. The picture's
    // declared size stays 64 x 48.
    heif.replace(grid + 4, 4, QByteArray::fromHex("40003000")); // 16384 x 12288
    // The file is still recognised as HEIF, so the refusal has to come from reading it.
    QVERIFY(HeifImage::canRead(heif));
    QVERIFY(HeifImage::read(heif, ThumbnailFactory::imageAllocationLimitMiB).isNull());
    QVERIFY(!ThumbnailFactory::thumbnail(heif));
}

void ThumbnailFactoryTest::videoTakesTheFrameAtHalfASecond() {
    const QString path = scratch_.filePath(u"clip.mov"_qs);
    // Each frame lasts 0.1 s, so half a second falls on frame 5, in the middle of the blue ones.
    writeMovie(path, colouredFrames(10, 3, 8), 10); // 1 s: red to 0.3 s, blue to 0.8 s, then green
    const QImage thumbnail = decodedJpeg(thumbnailOfFile(path, u"com.apple.quicktime-movie"_qs));
    QCOMPARE(thumbnail.size(), QSize(512, 384));
    QVERIFY(isBluish(thumbnail.pixel(256, 192)));

    // A box of 64 makes the frame 64 x 48, and (32, 24) is its centre. Time 0.95 lies in the last
    // frame, from 0.9 to 1.0 s; at 1.0 the movie is over and there is no frame.
    QVERIFY(isReddish(frameOfFile(path, 0.0, 64).pixel(32, 24)));
    QVERIFY(isGreenish(frameOfFile(path, 0.95, 64).pixel(32, 24)));
    QVERIFY(frameOfFile(path, 1.0, 64).isNull());
}

void ThumbnailFactoryTest::shortVideoTakesTheFirstFrame() {
    const QString path = scratch_.filePath(u"short.mp4"_qs);
    writeMovie(path, colouredFrames(4, 1, 2), 10); // 0.4 s: red, blue, then green
    // Establishes that the movie has no frame at the preferred time, so the thumbnail below must
    // come from the fall-back.
    QVERIFY(frameOfFile(path, ThumbnailFactory::firstFrameTime, 512).isNull());
    const QImage thumbnail = decodedJpeg(thumbnailOfFile(path, u"public.mpeg-4"_qs));
    QCOMPARE(thumbnail.size(), QSize(512, 384));
    // Only frame 0 is red, so falling back to the last frame, which is green, would fail here.
    QVERIFY(isReddish(thumbnail.pixel(256, 192)));
}

void ThumbnailFactoryTest::videoRotationAndBox() {
    const QString path = scratch_.filePath(u"portrait.mov"_qs);
    // Stored as landscape with red on the left and marked to be shown turned by 90 degrees, so red
    // belongs at the top. Eight frames last 0.8 s, long enough to have one at half a second.
    writeMovie(path, QList<QImage>(8, halves(640, 480)), 10, 90);
    const QImage thumbnail = decodedJpeg(videoThumbnailOfFile(path));
    QCOMPARE(thumbnail.size(), QSize(384, 512));
    QVERIFY(isReddish(thumbnail.pixel(192, 100)));
    QVERIFY(isBluish(thumbnail.pixel(192, 412)));

    const QString small = scratch_.filePath(u"small.mov"_qs);
    writeMovie(small, QList<QImage>(8, halves(320, 240)), 10);
    // A movie smaller than the box keeps its size, as a small picture does.
    QCOMPARE(decodedJpeg(videoThumbnailOfFile(small)).size(), QSize(320, 240));
}

// Playlists and concatenation lists name other files to read; a stored "movie" must not make the
// thumbnail worker open them.
void ThumbnailFactoryTest::containersThatOpenOtherFilesAreRefused_data() {
    QTest::addColumn<QByteArray>("text");
    // Both texts name target.mov without a folder, which leads to the real movie written beside
    // them.
    QTest::newRow("concatenation list") << QByteArray("ffconcat version 1.0\nfile 'target.mov'\n");
    QTest::newRow("playlist") << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\ntarget.mov\n"
                                            "#EXT-X-ENDLIST\n");
}

void ThumbnailFactoryTest::containersThatOpenOtherFilesAreRefused() {
    QFETCH(QByteArray, text);
    writeMovie(scratch_.filePath(u"target.mov"_qs), colouredFrames(10, 10, 10), 10);
    // The target gives a thumbnail by itself, so an empty result for the list cannot be due to a
    // missing or unreadable target.
    QVERIFY(videoThumbnailOfFile(scratch_.filePath(u"target.mov"_qs)));
    const QString path = scratch_.filePath(u"innocent.mov"_qs);
    TestSupport::writeFile(path, text);
    // The name and type both say movie; only the content shows that it is a list.
    QVERIFY(!thumbnailOfFile(path, u"com.apple.quicktime-movie"_qs));
}

// Painting on a QImage needs no window system, so the tests also run without a display.
QTEST_GUILESS_MAIN(ThumbnailFactoryTest)
#include "tst_thumbnailfactory.moc"
