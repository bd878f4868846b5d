/*
 * Drives a separate helper process through ContentHelper::perform and checks what comes back for
 * good, oversized, hostile and interrupted work. Most tests build a Request with request(), wrap
 * the item in a source that hands out its bytes, and look at the Outcome. The outcome has two
 * layers: a failure tells how the exchange with the process ended, while Failure::none without a
 * result means that the helper answered but had nothing to give. One helper serves many tests in
 * turn, and tests that need a known process state start their own. The last two tests feed bytes
 * straight to ContentProtocol and need no process.
 */
#include "ContentHelper.h"
#include "ContentSource.h"
#include "MovieWriter.h"
#include "Platform/CancellationFlag.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using ContentProtocol::Answer;
using ContentProtocol::Request;
using ContentProtocol::Work;
using Failure = ContentHelper::Failure;
using namespace std::chrono_literals;

// Both types are columns in the data tables below, and QTest passes column values through Qt's
// meta-type system.
Q_DECLARE_METATYPE(Work)
Q_DECLARE_METATYPE(Failure)

namespace {

// The macro has to be a string literal, as it is joined with "/" before QStringLiteral takes the
// whole.
QString fixture(const QString& name) {
    return QStringLiteral(DOVEVAR_CONTENT_FIXTURES "/") + name;
}

// The format is named explicitly because a QBuffer has no file name from which QImageWriter could
// take it.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// Red grows with x and green with y while blue stays at 90. The integer division keeps both below
// 255: at x = 899 of 900, red is 899 * 255 / 900 = 254.
QImage gradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 90));
    return image;
}

QImage lines(const QStringList& text) {
    // Baselines lie at 130, 260 and so on, and the height leaves 140 pixels below the last one:
    // one line gives a height of 270 with its baseline at 130.
    QImage image(1400, 140 + 130 * int(text.size()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    // A pixel size keeps the letters equally large whatever the screen's resolution, so they
    // always fit the 130 pixels between two baselines.
    font.setPixelSize(64);
    painter.setFont(font);
    for (int i = 0; i < text.size(); ++i)
        painter.drawText(60, 130 + 130 * i, text[i]);
    return image;
}

QByteArray pdf(const QStringList& pages) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A5));
    QPainter painter(&writer);
    for (int i = 0; i < pages.size(); ++i) {
        // The painter already stands on a first page when it begins, so a new one is needed only
        // between entries: three strings make three pages.
        if (i > 0)
            writer.newPage();
        painter.drawText(QPointF(200, 400), pages[i]);
    }
    return bytes;
}

// Fills in what most tests need. Tests that depend on documentKey, page or sourceSize set them on
// the returned copy, and the rest leave those at the defaults of Request.
Request request(Work work, const QString& type = {}, QSize size = {}) {
    Request asked;
    asked.work = work;
    asked.typeIdentifier = type;
    asked.size = size;
    asked.characterLimit = 1000;
    return asked;
}

} // namespace

// QTest runs all slots on one object, so the member helper outlives each test and each data row. A
// test must therefore leave it usable for the next one, whether its process is still alive or was
// killed.
class ContentHelperTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachKindOfWork_data();
    void eachKindOfWork();
    void pagesOfAKeptDocument();
    void largeItemsAreReadRangeByRange();
    void aVideoIsReadOnlyWhereItsReaderLooks();
    void largeDocumentsGetMoreTime();
    void sandboxRefusesFilesAndSocketsAndKeepsNothingOfOurs();
    void hostileFilesEndWithinTheirLimits_data();
    void hostileFilesEndWithinTheirLimits();
    void abortEndsARunningRequestAtOnce();
    void cancelledRequestNeverStarts();
    void deadHelperIsReplaced();
    void brokenAnswersAreRefused_data();
    void brokenAnswersAreRefused();
    void framingTakesWholeMessages_data();
    void framingTakesWholeMessages();

private:
    // Its process and start count carry over from earlier tests, so tests using it compare with a
    // value read beforehand and never with a fixed count. Tests that expect a first start, or that
    // call abort, make a local helper instead.
    ContentHelper helper_{QStringLiteral(DOVEVAR_CONTENT_HELPER)};
};

// A row fills either text or picture, which tells the test what to compare. A row with both empty
// expects an answer without a result.
void ContentHelperTest::eachKindOfWork_data() {
    QTest::addColumn<Work>("work");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("picture");

    // The spaces and the line end around the words are missing from the expected text, so
    // extraction has to trim.
    QTest::newRow("plain text") << Work::extractText << u"public.plain-text"_qs << QSize()
                                << QByteArray("  Minutes of the meeting \n") << u"Minutes of the meeting"_qs
                                << QSize();
    QTest::newRow("pdf text") << Work::extractText << u"com.adobe.pdf"_qs << QSize()
                              << pdf({u"First page"_qs, u"Second page"_qs}) << u"First page\nSecond page"_qs
                              << QSize();
    QTest::newRow("rtf preview") << Work::richText << u"public.rtf"_qs << QSize()
                                 << QByteArray("{\\rtf1\\ansi {\\b Bold} words}") << u"Bold words"_qs
                                 << QSize();
    // The script's content must vanish along with the tags, or "x()" would show up in the text.
    QTest::newRow("html preview") << Work::richText << u"public.html"_qs << QSize()
                                  << QByteArray("<p>Hello <b>there</b></p><script>x()</script>")
                                  << u"Hello there"_qs << QSize();
    QTest::newRow("recognised text") << Work::recognizeText << u"public.png"_qs << QSize()
                                     << encoded(lines({u"INVOICE 2024"_qs}), "png") << u"INVOICE 2024"_qs
                                     << QSize();
    // The longer side comes down to 512 and the shorter one follows: 1500 * 512 / 2000 = 384. The
    // row asks for no size, so the bound is the thumbnail's own.
    QTest::newRow("photo thumbnail") << Work::thumbnail << u"public.jpeg"_qs << QSize()
                                     << encoded(gradient(2000, 1500), "jpeg") << QString() << QSize(512, 384);
    // Width is the tighter side here: 900 to 300 is a third, and a third of 600 is 200, which
    // leaves the box partly unused.
    QTest::newRow("preview fits its box")
        << Work::previewImage << u"public.png"_qs << QSize(300, 300) << encoded(gradient(900, 600), "png")
        << QString() << QSize(300, 200);
    QTest::newRow("preview is never enlarged")
        << Work::previewImage << u"public.png"_qs << QSize(3000, 3000) << encoded(gradient(90, 60), "png")
        << QString() << QSize(90, 60);
    // Bytes that do not match their type are an ordinary answer, not a failure: the helper reports
    // that there is no picture and stays in service.
    QTest::newRow("not an image") << Work::thumbnail << u"public.jpeg"_qs << QSize()
                                  << QByteArray("no picture here") << QString() << QSize();
}

void ContentHelperTest::eachKindOfWork() {
    QFETCH(Work, work);
    QFETCH(QString, type);
    QFETCH(QSize, size);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QSize, picture);
    ByteSource source(bytes);
    const ContentHelper::Outcome outcome = helper_.perform(request(work, type, size), &source);
    // Holds for the "not an image" row too, since a missing result is told apart from a failed
    // exchange.
    QCOMPARE(outcome.failure, Failure::none);
    // An empty text or a QSize() in the row means "not expected", so this must come before the
    // result is read.
    if (text.isEmpty() && picture.isEmpty()) {
        QVERIFY(!outcome.result());
        return;
    }
    QVERIFY(outcome.result());
    if (!text.isEmpty())
        QCOMPARE(outcome.result()->text, text);
    else
        QCOMPARE(outcome.result()->picture.size(), picture);
}

// The documentKey ties requests together: the first one brings the bytes under key 7, and a later
// one with the same key can do without them. This works only while the same helper process lives.
void ContentHelperTest::pagesOfAKeptDocument() {
    ByteSource source(pdf({u"One"_qs, u"Two"_qs, u"Three"_qs}));
    Request layout = request(Work::pdfLayout);
    layout.documentKey = 7;
    const ContentHelper::Outcome laid = helper_.perform(layout, &source);
    QVERIFY(laid.result());
    QCOMPARE(laid.result()->pageSizes.size(), 3);
    QCOMPARE(laid.result()->pageSizes.first().toSize(), QSize(420, 595)); // A5 in points

    // Later pages come without the bytes while the helper keeps the document.
    Request page = request(Work::pdfPage, {}, QSize(210, 298));
    page.documentKey = 7;
    page.page = 2;
    const ContentHelper::Outcome rendered = helper_.perform(page, nullptr);
    QVERIFY(rendered.result());
    QCOMPARE(rendered.result()->picture.size(), QSize(210, 298));

    // No document was sent under key 8 and no source comes with the request, so the helper has to
    // ask for one. That is an answer with its own outcome, not a failure, and the caller can
    // repeat the request with the bytes.
    page.documentKey = 8;
    const ContentHelper::Outcome other = helper_.perform(page, nullptr);
    QVERIFY(other.answer);
    QCOMPARE(other.answer->outcome, Answer::Outcome::needsSource);
}

void ContentHelperTest::largeItemsAreReadRangeByRange() {
    // Larger than the shared region: the helper asks for the rest as its reader goes.
    QByteArray text;
    // Stops at the first size above the region. Each round adds 27 bytes, so at most 27 lie beyond
    // it, and with the 8 of the tail word the second range is 35 bytes at most if the first fills
    // the region.
    while (text.size() <= ContentProtocol::regionSize)
        text += "lorem ipsum dolor sit amet ";
    text += "TAILWORD";
    qint64 served = 0;
    int reads = 0;
    // The callback copies one range into the buffer it is given and returns whether it could. It
    // reads text by reference, so text must outlive the source.
    ReadingSource source(text.size(), [&](qint64 offset, qint64 length, char* into) {
        ++reads;
        served += length;
        std::memcpy(into, text.constData() + offset, std::size_t(length));
        return true;
    });
    Request extract = request(Work::extractText, u"public.plain-text"_qs);
    const ContentHelper::Outcome outcome = helper_.perform(extract, &source);
    // The failure is printed as a number, since a missing result alone would not tell a timeout
    // from a crash.
    QVERIFY2(outcome.result(), qPrintable(QString::number(int(outcome.failure))));
    QVERIFY(outcome.result()->text.startsWith(u"lorem ipsum"));
    // The total equals the item's size, so the ranges neither repeat bytes nor leave some out.
    QCOMPARE(served, text.size());
    QVERIFY(reads >= 2);

    // A range that cannot be had ends the request as a file without text, and the helper goes on.
    ReadingSource failing(text.size(), [&](qint64 offset, qint64 length, char* into) {
        // The first range succeeds and every later one fails, so the helper already holds part of
        // the text when the error comes. That part must not be passed off as the whole. Offset is
        // 0 below this point, which is why the copy needs none.
        if (offset > 0)
            return false;
        std::memcpy(into, text.constData(), std::size_t(length));
        return true;
    });
    const ContentHelper::Outcome unread = helper_.perform(extract, &failing);
    QCOMPARE(unread.failure, Failure::none);
    QVERIFY(!unread.result());
}

void ContentHelperTest::aVideoIsReadOnlyWhereItsReaderLooks() {
    // A short movie and 24 MiB after it that no reader of it needs (a "free" box): an item that, from a
    // vault, would be decrypted whole if it were sent whole.
    ScratchFolder scratch;
    const QString path = scratch.filePath(u"clip.mov"_qs);
    QList<QImage> pictures;
    for (int i = 0; i < 6; ++i)
        pictures << gradient(160, 120);
    writeMovie(path, pictures, 6);
    constexpr quint32 padding = quint32(24) << 20;
    QByteArray movie = TestSupport::readFile(path);
    const qsizetype movieSize = movie.size();
    QByteArray freeBox(8, '\0');
    // A box starts with its size as a 32-bit big-endian number, then four letters for its type.
    // The size counts these 8 bytes as well: 24 << 20 is 0x01800000, stored as 01 80 00 00, and 8
    // bytes less than that follow as content.
    qToBigEndian(padding, freeBox.data());
    freeBox.replace(4, 4, "free");
    movie += freeBox + QByteArray(qsizetype(padding) - 8, '\0');

    qint64 served = 0;
    ReadingSource source(movie.size(), [&](qint64 offset, qint64 length, char* into) {
        served += length;
        std::memcpy(into, movie.constData() + offset, std::size_t(length));
        return true;
    });
    const ContentHelper::Outcome outcome =
        helper_.perform(request(Work::thumbnail, u"com.apple.quicktime-movie"_qs), &source);
    QVERIFY2(outcome.result(), qPrintable(QString::number(int(outcome.failure))));
    // The frame is smaller than the thumbnail bound and keeps its size.
    QCOMPARE(outcome.result()->picture.size(), QSize(160, 120));
    // Reading the item whole would serve movieSize plus 24 MiB. The 8 MiB of slack allow for
    // reading ahead and for ranges read twice, yet still fail if most of the padding is fetched.
    QVERIFY2(served < movieSize + (qint64(8) << 20), qPrintable(QString::number(served)));
}

// A document's time limit grows with its size, as the source gives it (the request says nothing of it).
void ContentHelperTest::largeDocumentsGetMoreTime() {
    // A base of 300 ms is too short for even one read of 600 ms, while 8 MiB at 2 s each earn
    // about 16 s. The test passes only if the size is counted in.
    ContentTimeLimits limits;
    limits.text = 300ms;
    limits.textPerMiB = 2s;
    ContentHelper slow(QStringLiteral(DOVEVAR_CONTENT_HELPER), limits);
    const QByteArray text = QByteArray(8 << 20, 'a') + " TAILWORD";
    // Reading the item takes longer than the base limit, far less than that of 8 MiB.
    ReadingSource source(text.size(), [&](qint64 offset, qint64 length, char* into) {
        std::this_thread::sleep_for(600ms);
        std::memcpy(into, text.constData() + offset, std::size_t(length));
        return true;
    });
    const ContentHelper::Outcome outcome =
        slow.perform(request(Work::extractText, u"public.plain-text"_qs), &source);
    QCOMPARE(outcome.failure, Failure::none);
    QVERIFY(outcome.result());
}

void ContentHelperTest::sandboxRefusesFilesAndSocketsAndKeepsNothingOfOurs() {
    // A descriptor of ours that a careless start would hand down, and a variable that must not reach it.
    const int leaked = ::open("/dev/null", O_RDONLY);
    QVERIFY(leaked >= 0);
    qputenv("DOVEVAR_TEST_SECRET", "hunter2");
    // A new helper is needed, as the shared one may have been started before the descriptor and
    // the variable existed. Both must stay in place until perform returns, because the process is
    // started there.
    ContentHelper fresh{QStringLiteral(DOVEVAR_CONTENT_HELPER)};
    const ContentHelper::Outcome outcome = fresh.perform(request(Work::sandboxReport), nullptr);
    ::close(leaked);
    // Undone before the first check on the outcome, because a failing QVERIFY leaves the function
    // at once and would let the variable leak into later tests.
    qunsetenv("DOVEVAR_TEST_SECRET");
    QVERIFY(outcome.result());
    const ContentProtocol::SandboxReport& report = outcome.result()->report;
    // EPERM shows that the call itself was refused. Another error, such as ENOENT, would mean that
    // it got as far as looking for the file.
    QCOMPARE(report.openError, EPERM);
    QCOMPARE(report.socketError, EPERM);
    QVERIFY(!report.dumpable);
    // Standard input, output and error, the shared region and its two pipes: nothing else.
    QCOMPARE(report.descriptors, QList<int>({0, 1, 2, 3, 4, 5}));
    QVERIFY(report.environment.contains(u"LC_ALL"_qs));
    // The sanitizer variables may pass so that instrumented builds of the helper keep their
    // settings. Any other name fails the test and is printed.
    const QStringList allowed{u"LC_ALL"_qs, u"ASAN_OPTIONS"_qs, u"UBSAN_OPTIONS"_qs, u"LSAN_OPTIONS"_qs};
    for (const QString& name : report.environment)
        QVERIFY2(allowed.contains(name), qPrintable(name));
}

// Two kinds of bad file: those that keep the reader busy until its time is up, expected as
// timedOut, and those that the helper gives up on by itself, expected as none.
void ContentHelperTest::hostileFilesEndWithinTheirLimits_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<Work>("work");
    QTest::addColumn<QString>("type");
    QTest::addColumn<Failure>("failure");

    QTest::newRow("self-referencing pdf, text")
        << u"self-reference.pdf"_qs << Work::extractText << u"com.adobe.pdf"_qs << Failure::timedOut;
    QTest::newRow("self-referencing pdf, pages")
        << u"self-reference.pdf"_qs << Work::pdfLayout << u"com.adobe.pdf"_qs << Failure::timedOut;
    QTest::newRow("truncated heic") << u"truncated.heic"_qs << Work::thumbnail << u"public.heic"_qs
                                    << Failure::none;
    // The dimensions alone are the danger: 60000 * 60000 is 3.6 billion pixels, or 14.4 GB at 4
    // bytes each. The three rows send the same file through thumbnail, preview and recognition.
    QTest::newRow("png of 60000 x 60000")
        << u"huge.png"_qs << Work::thumbnail << u"public.png"_qs << Failure::none;
    QTest::newRow("png of 60000 x 60000, preview")
        << u"huge.png"_qs << Work::previewImage << u"public.png"_qs << Failure::none;
    QTest::newRow("png of 60000 x 60000, text")
        << u"huge.png"_qs << Work::recognizeText << u"public.png"_qs << Failure::none;
    QTest::newRow("endless video") << u"endless.mkv"_qs << Work::thumbnail << u"org.matroska.mkv"_qs
                                   << Failure::none;
    QTest::newRow("nested rtf") << u"nested.rtf"_qs << Work::extractText << u"public.rtf"_qs << Failure::none;
}

void ContentHelperTest::hostileFilesEndWithinTheirLimits() {
    QFETCH(QString, file);
    QFETCH(Work, work);
    QFETCH(QString, type);
    QFETCH(Failure, failure);
    FileSource source(fixture(file));
    QVERIFY(source.isOpen());
    const Request asked = request(work, type, QSize(800, 800));
    // A steady clock, because a change of the system time during the run would distort the
    // measured span.
    const auto started = std::chrono::steady_clock::now();
    const ContentHelper::Outcome outcome = helper_.perform(asked, &source);
    const auto took = std::chrono::steady_clock::now() - started;
    QCOMPARE(outcome.failure, failure);
    // Whatever happened, the item has no result, and no more time than its limit (and the kill) went by.
    QVERIFY(!outcome.result() || (work == Work::extractText && outcome.result()->text == u"deep"));
    QVERIFY(took < helper_.timeLimit(asked) + 2s);

    // The next item is served as usual, by a fresh helper where the last one was killed.
    ByteSource text(QByteArray("after the storm"));
    const ContentHelper::Outcome next =
        helper_.perform(request(Work::extractText, u"public.plain-text"_qs), &text);
    QVERIFY(next.result());
    QCOMPARE(next.result()->text, u"after the storm"_qs);
}

// perform blocks its caller, so it runs on a second thread while this one waits for the start and
// then aborts.
void ContentHelperTest::abortEndsARunningRequestAtOnce() {
    FileSource source(fixture(u"self-reference.pdf"_qs));
    ContentHelper fresh{QStringLiteral(DOVEVAR_CONTENT_HELPER)};
    // Declared after the source and the helper, so it is destroyed before them. The destructor of
    // a future from std::async waits for its task, which keeps both alive for the running request
    // even when a check below leaves early.
    auto running = std::async(std::launch::async, [&] {
        return fresh.perform(request(Work::extractText, u"com.adobe.pdf"_qs), &source).failure;
    });
    // Started by that request, whose document loops for as long as the helper lives: the abort certainly
    // finds it running.
    QTRY_COMPARE(fresh.startCount(), 1);
    const auto aborted = std::chrono::steady_clock::now();
    fresh.abort();
    // Waits with a bound first, since get() alone would block for as long as the request runs.
    QCOMPARE(running.wait_for(2s), std::future_status::ready);
    QCOMPARE(running.get(), Failure::stopped);
    QVERIFY(std::chrono::steady_clock::now() - aborted < 1s);
    // A process id of 0 means that no helper is running; the abort leaves none behind and starts
    // none.
    QCOMPARE(fresh.processId(), 0);
}

// The flag is set before the call, so perform has to look at it before it starts a process. The
// failure is the same as after an abort: stopped.
void ContentHelperTest::cancelledRequestNeverStarts() {
    CancellationFlag flag;
    flag.cancel();
    ByteSource source(QByteArray("words"));
    const int starts = helper_.startCount();
    QCOMPARE(helper_.perform(request(Work::extractText, u"public.plain-text"_qs), &source, &flag).failure,
             Failure::stopped);
    QCOMPARE(helper_.startCount(), starts);
}

void ContentHelperTest::deadHelperIsReplaced() {
    ByteSource words(QByteArray("words"));
    const Request extract = request(Work::extractText, u"public.plain-text"_qs);
    // Makes sure that a process is running, so that there is an id to kill.
    QVERIFY(helper_.perform(extract, &words).result());
    const pid_t first = helper_.processId();
    // Died between two requests: the next request simply gets a new helper.
    QCOMPARE(::kill(first, SIGKILL), 0);
    siginfo_t ended;
    // A signal takes effect in its own time. Without this wait the next request could still reach
    // the dying process and fail as a crash. WNOWAIT leaves the exit status in place, so the
    // ContentHelper can still collect its own child.
    QCOMPARE(::waitid(P_PID, id_t(first), &ended, WEXITED | WNOWAIT), 0); // dead, not yet reaped
    QVERIFY(helper_.perform(extract, &words).result());
    QVERIFY(helper_.processId() != first);

    // Died in the middle of one: that request fails as a crash.
    FileSource looping(fixture(u"self-reference.pdf"_qs));
    ContentHelper fresh{QStringLiteral(DOVEVAR_CONTENT_HELPER)};
    auto running = std::async(std::launch::async,
                              [&] { return fresh.perform(request(Work::pdfLayout), &looping).failure; });
    // The kill must hit a running request, and this fresh helper reaches a count of 1 only through
    // it.
    QTRY_COMPARE(fresh.startCount(), 1);
    ::kill(fresh.processId(), SIGKILL);
    // Told apart from Failure::stopped, although the process dies in both cases: here nobody
    // called abort or set a flag.
    QCOMPARE(running.get(), Failure::crashed);
    QVERIFY(fresh.perform(extract, &words).result());
    // One start for the request that crashed and one for the next; the crash by itself starts
    // nothing.
    QCOMPARE(fresh.startCount(), 2);
}

// Each row forges one message as a helper could send it, with the bytes it left in the shared
// region. The numbers are little-endian, as le32 and le64 write them.
void ContentHelperTest::brokenAnswersAreRefused_data() {
    QTest::addColumn<Work>("work");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("region");

    const auto answer = [](std::uint8_t payload, const QByteArray& fields) {
        return QByteArray("A\x01", 2) + char(payload) + fields;
    };
    const auto le32 = [](qint32 value) {
        QByteArray raw(4, '\0');
        qToLittleEndian(value, raw.data());
        return raw;
    };
    const auto le64 = [](qint64 value) {
        QByteArray raw(8, '\0');
        qToLittleEndian(value, raw.data());
        return raw;
    };
    // One pixel over the bound of 512 in one direction is enough for a refusal.
    QTest::newRow("thumbnail larger than 512")
        << Work::thumbnail << answer(2, le32(513) + le32(10) + '\0') << QByteArray();
    // The measures are harmless; the row fails because the kind of answer does not fit the work
    // that was asked for.
    QTest::newRow("picture for a text request")
        << Work::extractText << answer(2, le32(10) + le32(10) + '\0') << QByteArray();
    QTest::newRow("text that is no UTF-8")
        << Work::extractText << answer(1, le64(2) + '\0') << QByteArray("\xff\xfe");
    // A length is a claim by the helper. One byte more than the region holds would have the reader
    // run past its end.
    QTest::newRow("text longer than the region")
        << Work::extractText << answer(1, le64(ContentProtocol::regionSize + 1) + '\0') << QByteArray();
    // Two doubles: a NaN and a zero. Every ordered comparison with NaN is false, so a test for
    // "width <= 0" would let it through; only a check that demands a valid size refuses it.
    QByteArray nan(16, '\0');
    qToLittleEndian(quint64(0x7ff8000000000000), nan.data());
    QTest::newRow("page of no size") << Work::pdfLayout << answer(3, le32(1)) << nan;
    // Offset 90 plus length 20 ends at 110, past the source size of 100 that the test sets. The
    // offset alone would be in range.
    QTest::newRow("read past the end")
        << Work::extractText << QByteArray("R") + le64(90) + le64(20) << QByteArray();
    // An empty text is well formed up to here, so only the extra byte can cause the refusal.
    QTest::newRow("trailing bytes") << Work::extractText << answer(1, le64(0) + '\0' + 'x') << QByteArray();
    QTest::newRow("unknown message") << Work::extractText << QByteArray("Z") << QByteArray();
}

void ContentHelperTest::brokenAnswersAreRefused() {
    QFETCH(Work, work);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, region);
    Request asked = request(work);
    asked.sourceSize = 100;
    // Adds zeros behind the row's own bytes, which stay at the front, so each message is read
    // against a region of 4096 bytes.
    region.resize(4096, '\0');
    QVERIFY(!ContentProtocol::readHelperMessage(message, region, asked));
}

// A message travels behind a 4-byte length, so framed("abc") is 7 bytes long. Each row gives the
// bytes received so far and what must remain of them afterwards.
void ContentHelperTest::framingTakesWholeMessages_data() {
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("taken"); // ContentProtocol::Taken
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("left");
    using ContentProtocol::framed;
    using ContentProtocol::Taken;
    QByteArray tooLong(4, '\0');
    qToLittleEndian(quint32(ContentProtocol::maximumMessageLength + 1), tooLong.data());

    QTest::newRow("nothing yet") << QByteArray() << int(Taken::incomplete) << QByteArray() << QByteArray();
    QTest::newRow("part of a length")
        << framed("abc").left(3) << int(Taken::incomplete) << QByteArray() << framed("abc").left(3);
    // Of 10 bytes 8 have arrived: the length says 6, but only 4 bytes of the body are there.
    // Nothing may be consumed until the rest comes.
    QTest::newRow("part of a message") << framed("abcdef").chopped(2) << int(Taken::incomplete)
                                       << QByteArray() << framed("abcdef").chopped(2);
    QTest::newRow("one message") << framed("abc") << int(Taken::message) << QByteArray("abc") << QByteArray();
    // The 5 bytes left are the next length and one of its two body bytes; they must stay for the
    // following call.
    QTest::newRow("one and part of the next") << framed("abc") + framed("de").left(5) << int(Taken::message)
                                              << QByteArray("abc") << framed("de").left(5);
    QTest::newRow("a length of 0") << QByteArray(4, '\0') + "x" << int(Taken::broken) << QByteArray()
                                   << QByteArray(4, '\0') + "x";
    // Refused on the length alone, although no body has arrived. Treating it as incomplete would
    // mean waiting for, and storing, more than the limit.
    QTest::newRow("a length over the limit") << tooLong << int(Taken::broken) << QByteArray() << tooLong;
}

void ContentHelperTest::framingTakesWholeMessages() {
    QFETCH(QByteArray, received);
    QFETCH(int, taken);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, left);
    QByteArray body;
    // takeMessage works on received in place and fills body only when a whole message was there,
    // so all three values are checked for each row.
    QCOMPARE(int(ContentProtocol::takeMessage(received, body)), taken);
    QCOMPARE(body, message);
    QCOMPARE(received, left);
}

// Drawing text in lines() and pdf() needs fonts, and with them a GUI application object, so the
// variant without one would not do.
QTEST_MAIN(ContentHelperTest)
#include "tst_contenthelper.moc"
