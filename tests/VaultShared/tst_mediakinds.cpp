/*
 * Checks how type identifiers become media categories, preview kinds and symbol names, and how the
 * leading bytes of a picture become a file format and extension. Most slots are driven by tables
 * of input and expected answer. Category lookups share one static, bounded cache, so what one slot
 * looks up stays there for the next; the cache tests therefore rely on its capacity and not on an
 * empty start. The preview tests add a size limit to the type, while format detection looks at
 * bytes alone.
 */
#include "ImageFileFormat.h"
#include "MediaCategory.h"
#include "PreviewKind.h"
#include "TestSupport.h"

#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// The fields of a library item that these classifications read.
struct Item {
    // The classifiers accept this local struct directly, so these member names are what they read
    // and must stay as they are.
    QString typeIdentifier;
    std::int64_t byteSize = 0;
};

} // namespace

class MediaKindsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void categories_data();
    void categories();
    void rawValues();
    void categoriesFromManyThreads();
    // Qt Test runs slots in declaration order, so the thread test above runs before this one fills
    // the shared cache for the rest of the process.
    void cacheStopsGrowingAtItsCapacity();
    void previewKinds_data();
    void previewKinds();
    void symbolNames_data();
    void symbolNames();
    void imageFormats_data();
    void imageFormats();
};

// Expected categories are stored as int, which needs no metatype registration and prints readably
// when a comparison fails.
void MediaKindsTest::categories_data() {
    QTest::addColumn<QString>("typeIdentifier");
    QTest::addColumn<int>("expected");

    QTest::newRow("JPEG") << u"public.jpeg"_qs << int(MediaCategory::photo);
    QTest::newRow("HEIC") << u"public.heic"_qs << int(MediaCategory::photo);
    QTest::newRow("camera raw") << u"com.adobe.raw-image"_qs << int(MediaCategory::photo);
    QTest::newRow("QuickTime movie") << u"com.apple.quicktime-movie"_qs << int(MediaCategory::video);
    QTest::newRow("MPEG-4 movie") << u"public.mpeg-4"_qs << int(MediaCategory::video);
    QTest::newRow("video only") << u"public.dv-movie"_qs << int(MediaCategory::video);
    QTest::newRow("PDF") << u"com.adobe.pdf"_qs << int(MediaCategory::document);
    // There is no separate category for audio: whatever is neither photo nor video, including
    // unknown and empty identifiers, counts as a document.
    QTest::newRow("audio") << u"public.mp3"_qs << int(MediaCategory::document);
    QTest::newRow("text") << u"public.plain-text"_qs << int(MediaCategory::document);
    QTest::newRow("unknown") << u"com.example.unknown"_qs << int(MediaCategory::document);
    QTest::newRow("empty") << QString() << int(MediaCategory::document);
}

void MediaKindsTest::categories() {
    QFETCH(QString, typeIdentifier);
    QFETCH(int, expected);
    // The second answer comes from the cache.
    QCOMPARE(int(MediaCategory::category(typeIdentifier)), expected);
    QCOMPARE(int(MediaCategory::category(typeIdentifier)), expected);
    QCOMPARE(int(MediaCategory::forItem(Item{typeIdentifier, 10})), expected);
}

// Each category must survive the trip to its raw string and back. The match is exact, so "Photo"
// with a capital and the empty string are both refused.
void MediaKindsTest::rawValues() {
    for (const MediaCategory category :
         {MediaCategory::photo, MediaCategory::video, MediaCategory::document}) {
        const auto back = MediaCategory::fromRawValue(category.rawValue());
        QVERIFY(back.has_value());
        QCOMPARE(int(*back), int(category));
    }
    QCOMPARE(MediaCategory(MediaCategory::photo).rawValue(), u"photo"_qs);
    QVERIFY(!MediaCategory::fromRawValue(u"Photo"));
    QVERIFY(!MediaCategory::fromRawValue(u""));
}

// Looks up 100 more distinct identifiers than the cache can hold. Entries left by earlier slots
// only make it fill sooner, so the exact counts below hold whatever ran before.
void MediaKindsTest::cacheStopsGrowingAtItsCapacity() {
    for (int i = 0; i < MediaCategory::cacheCapacity + 100; ++i)
        QCOMPARE(int(MediaCategory::category(u"com.example.filler-"_qs + QString::number(i))),
                 int(MediaCategory::document));
    // The categories and the types are counted separately, and both counts must stop exactly at
    // the capacity.
    QCOMPARE(MediaCategory::cachedCategoryCount(), MediaCategory::cacheCapacity);
    QCOMPARE(MediaCategory::cachedTypeCount(), MediaCategory::cacheCapacity);

    // Identifiers never seen before are still classified right, every time, and nothing more is kept.
    for (int round = 0; round < 2; ++round) {
        // The unusual casing also shows that identifiers are classified without regard to case,
        // for instance "PUBLIC.MPEG-4" as a video.
        QCOMPARE(int(MediaCategory::category(u"PUBLIC.MPEG-4"_qs)), int(MediaCategory::video));
        QCOMPARE(int(MediaCategory::category(u"Public.PNG"_qs)), int(MediaCategory::photo));
        QCOMPARE(int(MediaCategory::category(u"Com.Adobe.PDF"_qs)), int(MediaCategory::document));
    }
    QCOMPARE(MediaCategory::cachedCategoryCount(), MediaCategory::cacheCapacity);
    QCOMPARE(MediaCategory::cachedTypeCount(), MediaCategory::cacheCapacity);
}

// Eight threads look up a mix of known and made-up identifiers, so reads of cached entries and
// attempts to add new ones overlap.
void MediaKindsTest::categoriesFromManyThreads() {
    const QList<QPair<QString, MediaCategory::Value>> cases = {
        {u"public.jpeg"_qs, MediaCategory::photo},
        {u"public.tiff"_qs, MediaCategory::photo},
        {u"public.avi"_qs, MediaCategory::video},
        {u"org.matroska.mkv"_qs, MediaCategory::video},
        {u"public.zip-archive"_qs, MediaCategory::document},
        {u"com.example.other"_qs, MediaCategory::document},
    };
    // The workers only count wrong answers; the Qt Test checks run on the test's own thread once
    // the workers have finished.
    std::atomic<int> wrong = 0;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is copied because the loop changes it while the worker runs. The cases
        // and the counter are shared by reference and stay in scope until the waits below have
        // returned.
        threads.emplace_back(QThread::create([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // The thread number shifts the starting point: at i = 0, thread 0 takes
                // "public.jpeg" and thread 1 "public.tiff". With six cases, threads 0 and 6 walk
                // through the same keys, as do 1 and 7, so some new keys are requested by two
                // threads.
                const auto& [identifier, expected] = cases.at((i + t) % cases.size());
                // Odd rounds use the identifier as it is; even rounds append a suffix that makes
                // it unknown. In thread 0, i = 0 gives "public.jpeg.thread0", expected as a
                // document, and i = 1 gives "public.tiff", expected as a photo.
                const QString key = i % 2 ? identifier : identifier + u".thread"_qs + QString::number(i);
                const MediaCategory::Value want = i % 2 ? expected : MediaCategory::document;
                if (MediaCategory::category(key) != want)
                    ++wrong;
            }
        }));
        threads.back()->start();
    }
    // Each wait allows up to 60 seconds, so a deadlock fails the test instead of hanging it.
    for (auto& thread : threads)
        QVERIFY(thread->wait(60000));
    QCOMPARE(wrong.load(), 0);
    // Only the upper bound is checked, since the number of entries depends on how the keys
    // requested compare with the capacity.
    QVERIFY(MediaCategory::cachedCategoryCount() <= MediaCategory::cacheCapacity);
}

void MediaKindsTest::previewKinds_data() {
    QTest::addColumn<QString>("typeIdentifier");
    QTest::addColumn<qint64>("byteSize");
    QTest::addColumn<int>("expected");

    // The limit is inclusive. At exactly this size an image or text keeps its own preview kind;
    // one byte more turns it into quickLook, whatever its type would otherwise give.
    const qint64 limit = PreviewKind::maximumInlineBytes;
    QTest::newRow("image of exactly 64 MiB") << u"public.jpeg"_qs << limit << int(PreviewKind::image);
    QTest::newRow("image one byte over") << u"public.jpeg"_qs << limit + 1 << int(PreviewKind::quickLook);
    QTest::newRow("PDF one byte over") << u"com.adobe.pdf"_qs << limit + 1 << int(PreviewKind::quickLook);
    QTest::newRow("text of exactly 64 MiB") << u"public.plain-text"_qs << limit << int(PreviewKind::text);
    // The value is written as qint64(0) because Qt Test requires the streamed type to match the
    // column, and a bare 0 would be an int.
    QTest::newRow("empty image") << u"public.png"_qs << qint64(0) << int(PreviewKind::image);
    QTest::newRow("PDF") << u"com.adobe.pdf"_qs << qint64(1000) << int(PreviewKind::pdf);
    QTest::newRow("HTML is text") << u"public.html"_qs << qint64(1000) << int(PreviewKind::text);
    QTest::newRow("source code") << u"public.swift-source"_qs << qint64(1000) << int(PreviewKind::text);
    QTest::newRow("script") << u"public.python-script"_qs << qint64(1000) << int(PreviewKind::text);
    QTest::newRow("movie") << u"com.apple.quicktime-movie"_qs << qint64(1000) << int(PreviewKind::quickLook);
    QTest::newRow("archive") << u"public.zip-archive"_qs << qint64(1000) << int(PreviewKind::quickLook);
    QTest::newRow("plain data") << u"public.data"_qs << qint64(1000) << int(PreviewKind::quickLook);
    QTest::newRow("unknown") << u"com.example.unknown"_qs << qint64(1000) << int(PreviewKind::quickLook);
}

// Both entry points must agree: one takes the identifier and size separately, the other reads them
// from an item.
void MediaKindsTest::previewKinds() {
    QFETCH(QString, typeIdentifier);
    QFETCH(qint64, byteSize);
    QFETCH(int, expected);
    QCOMPARE(int(PreviewKind::forItem(typeIdentifier, byteSize)), expected);
    QCOMPARE(int(PreviewKind::of(Item{typeIdentifier, byteSize})), expected);
}

void MediaKindsTest::symbolNames_data() {
    QTest::addColumn<QString>("typeIdentifier");
    QTest::addColumn<QString>("expected");

    // "doc" is the fallback symbol. The word processing row below gets it too, since that type has
    // no symbol of its own.
    QTest::newRow("unknown") << u"com.example.unknown"_qs << u"doc"_qs;
    QTest::newRow("image") << u"public.png"_qs << u"photo"_qs;
    QTest::newRow("PDF") << u"com.adobe.pdf"_qs << u"doc.richtext"_qs;
    QTest::newRow("movie") << u"public.mpeg-4"_qs << u"film"_qs;
    QTest::newRow("video") << u"public.dv-movie"_qs << u"film"_qs;
    QTest::newRow("MP3") << u"public.mp3"_qs << u"waveform"_qs;
    QTest::newRow("text") << u"public.plain-text"_qs << u"doc.text"_qs;
    QTest::newRow("source code is text") << u"public.c-source"_qs << u"doc.text"_qs;
    QTest::newRow("ZIP") << u"public.zip-archive"_qs << u"doc.zipper"_qs;
    // The identifier contains "image", but a disk image must get the archive symbol, not the photo
    // one.
    QTest::newRow("disk image is an archive") << u"public.iso-image"_qs << u"doc.zipper"_qs;
    QTest::newRow("word processing") << u"org.openxmlformats.wordprocessingml.document"_qs << u"doc"_qs;
}

void MediaKindsTest::symbolNames() {
    QFETCH(QString, typeIdentifier);
    QFETCH(QString, expected);
    QCOMPARE(PreviewKind::symbolName(typeIdentifier), expected);
}

void MediaKindsTest::imageFormats_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("extension");

    const auto hex = [](const char* text) { return QByteArray::fromHex(text); };
    // The first half of each ftyp sample: a four-byte size and the box name, eight bytes in all.
    // Each row appends the brand that decides the format. The size says 0x18, or 24, although a
    // full sample has only 12 bytes, so detection must not insist on the whole box being present.
    const QByteArray box = hex("00000018") + "ftyp";
    // Two bytes are not enough to detect a JPEG; the third is needed. The extension is still
    // "jpg", because that is also the fallback for unknown data.
    QTest::newRow("two JPEG bytes") << hex("ffd8") << int(ImageFileFormat::unknown) << u"jpg"_qs;
    QTest::newRow("three JPEG bytes") << hex("ffd8ff") << int(ImageFileFormat::jpeg) << u"jpg"_qs;
    QTest::newRow("JPEG file start") << hex("ffd8ffe000104a464946") << int(ImageFileFormat::jpeg)
                                     << u"jpg"_qs;
    QTest::newRow("PNG signature") << hex("89504e470d0a1a0a") << int(ImageFileFormat::png) << u"png"_qs;
    QTest::newRow("PNG signature cut short")
        << hex("89504e470d0a1a") << int(ImageFileFormat::unknown) << u"jpg"_qs;
    QTest::newRow("heic brand") << box + "heic" << int(ImageFileFormat::heif) << u"heic"_qs;
    // Brands are compared without regard to case.
    QTest::newRow("upper-case HEIC brand") << box + "HEIC" << int(ImageFileFormat::heif) << u"heic"_qs;
    QTest::newRow("hevc brand") << box + "hevc" << int(ImageFileFormat::heif) << u"heic"_qs;
    QTest::newRow("mif1 brand") << box + "mif1" << int(ImageFileFormat::heif) << u"heic"_qs;
    QTest::newRow("msf1 brand") << box + "msf1" << int(ImageFileFormat::heif) << u"heic"_qs;
    // AVIF uses the same box layout as HEIF, but its brand is not accepted here and falls back to
    // unknown.
    QTest::newRow("AVIF brand") << box + "avif" << int(ImageFileFormat::unknown) << u"jpg"_qs;
    QTest::newRow("MPEG-4 movie brand") << box + "isom" << int(ImageFileFormat::unknown) << u"jpg"_qs;
    QTest::newRow("brand with a byte above 0x7F")
        << box + "hei" + hex("ff") << int(ImageFileFormat::unknown) << u"jpg"_qs;
    // Only 11 bytes: the brand takes up bytes 8 to 11, so the last one is missing and reading it
    // would run past the end.
    QTest::newRow("ftyp with the brand cut off") << box + "hei" << int(ImageFileFormat::unknown) << u"jpg"_qs;
    QTest::newRow("empty") << QByteArray() << int(ImageFileFormat::unknown) << u"jpg"_qs;
}

void MediaKindsTest::imageFormats() {
    QFETCH(QByteArray, data);
    QFETCH(int, expected);
    QFETCH(QString, extension);
    const ImageFileFormat format = ImageFileFormat::detect(data);
    QCOMPARE(int(format), expected);
    QCOMPARE(format.fileExtension(), extension);
}

QTEST_GUILESS_MAIN(MediaKindsTest)
#include "tst_mediakinds.moc"
