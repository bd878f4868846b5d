/*
 * Feeds bytes and a type identifier to the text extractor and compares the text that comes back,
 * where an empty optional means no text. Table-driven tests cover the choice of encoding, the
 * routing by type, and the HTML and RTF readers; PDFs are drawn on the spot by a helper. Further
 * tests pin the limits: the cap counts user-visible characters, deep RTF nesting must not use
 * memory in step with the input, and references inside a document must not be followed, which a
 * listening socket on the loopback interface and a file with a known word would show.
 */
#include "TestSupport.h"
#include "TextDecoding.h"
#include "TextExtractor.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QtTest>

#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using Text = std::optional<QString>;
// Lets QTest::addColumn and QFETCH carry the optional as a table cell.
Q_DECLARE_METATYPE(Text)

namespace {

// Writes the low byte of each unit first, so U+00E9 becomes E9 00. Characters beyond U+FFFF need
// no special case, since iterating a QString already yields their two surrogates.
QByteArray utf16le(const QString& text, bool bom) {
    QByteArray bytes = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// High byte first, so U+00E9 becomes 00 E9. There is no byte order mark, so a reader has to work
// out the order from the content.
QByteArray utf16be(const QString& text) {
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xFF));
    }
    return bytes;
}

// The finder starts at position 0 and each successful step ends one grapheme: "e" plus a combining
// accent steps to 2, then returns -1, which counts 1. Empty text counts 0.
qsizetype graphemes(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// A PDF with one text line per entry of `pages`; an empty entry makes a page without text.
QByteArray makePdf(const QStringList& pages, int linesPerPage = 1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dpi one painter unit is one point. With 100 lines the last baseline lies at 30 + 99 *
    // 6 = 624, well inside the 842 points of an A4 page, so no line is lost off the bottom.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(linesPerPage > 1 ? 5 : 14);
    painter.setFont(font);
    for (int page = 0; page < pages.size(); ++page) {
        // The painter already starts on a first page, so a new one is begun only from the second
        // entry on. This comes before the test for an empty entry, otherwise blank pages would
        // vanish from the PDF.
        if (page > 0)
            writer.newPage();
        if (pages[page].isEmpty())
            continue;
        for (int line = 0; line < linesPerPage; ++line)
            painter.drawText(20, 30 + line * 6, pages[page]);
    }
    // Ending the painter finishes the PDF and writes its closing tables to the buffer. It must
    // happen before the bytes are returned, or the document would be incomplete.
    painter.end();
    return bytes;
}

// A listening socket on the loopback interface that records whether anyone connected to it.
class LoopbackListener {
public:
    // Binding to port 0 lets the kernel pick a free port, which getsockname() then reports. If a
    // step fails, the port stays 0, and a test has to check for that before relying on the
    // listener.
    LoopbackListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    quint16 port() const { return port_; }
    // Connections are never accepted: one that has been made waits in the backlog and makes the
    // listening socket readable, which is what poll() sees. One that came earlier is reported at
    // once; otherwise the call waits up to the given time. A listener that failed to open its
    // socket also answers false.
    bool wasContacted(int waitMilliseconds) const {
        pollfd entry{fd_, POLLIN, 0};
        return ::poll(&entry, 1, waitMilliseconds) > 0;
    }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

} // namespace

class TextExtractorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void plainText_data();
    void plainText();
    void capKeepsCharactersNotCodeUnits();
    void capOnALongRunOfCombiningMarks();
    void decoders();
    void typeRouting_data();
    void typeRouting();
    void canExtract_data();
    void canExtract();
    void html_data();
    void html();
    void referencesAreNeverFetched();
    void rtf_data();
    void rtf();
    void deepRtfNestingTakesNoMemory();
    void pdfPages();
    void pdfStopsAtCap();
};

void TextExtractorTest::plainText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Text>("expected");

    const QString words = QStringLiteral("The quick brown fox jumps over the lazy dog");
    QTest::newRow("utf-8") << words.toUtf8() << Text(words);
    QTest::newRow("utf-8 with bom") << QByteArray("\xEF\xBB\xBFhello", 8) << Text(QStringLiteral("hello"));
    QTest::newRow("trimmed") << QByteArray(" \n\t hello world \r\n ") << Text(QStringLiteral("hello world"));
    QTest::newRow("only whitespace") << QByteArray("   \n\n  \n") << Text();
    QTest::newRow("tab and carriage return kept")
        << QByteArray("a\tb\r\nc") << Text(QStringLiteral("a\tb\r\nc"));
    // The explicit length is needed because a QByteArray built from the bare literal would end at
    // the NUL and hold just "abc".
    QTest::newRow("early NUL") << QByteArray("abc\0def", 7) << Text();
    QTest::newRow("early form feed") << QByteArray("abc\fdef") << Text();
    // The literal is split because a hex escape takes in all hex digits that follow: unsplit,
    // "\x7Fdef" would be read as one oversized character.
    QTest::newRow("early DEL") << QByteArray("abc\x7F"
                                             "def")
                               << Text();
    // UTF-8 text with an early control character is refused outright: no fall-back encoding rescues it.
    QTest::newRow("control at scalar 4000") << (QByteArray(3999, 'x') + "\x01tail") << Text();
    // One more "x" than in the row above makes the control character scalar 4001, just outside the
    // checked range, and it is then kept in the text.
    QTest::newRow("control after 4000 scalars")
        << (QByteArray(4000, 'x') + "\x01tail")
        << Text(QString(4000, u'x') + u'\x01' + QStringLiteral("tail"));
    // Scalars, not UTF-16 units, are counted: 3999 emoji take 7998 units.
    QString emoji;
    for (int i = 0; i < 3999; ++i)
        emoji += QStringLiteral("\U0001F600");
    QTest::newRow("control at scalar 4000 after emoji")
        << (emoji + u'\x01' + QStringLiteral("tail")).toUtf8() << Text();
    QTest::newRow("control after 4000 emoji")
        << (emoji + QStringLiteral("\U0001F600") + u'\x01' + QStringLiteral("tail")).toUtf8()
        << Text(emoji + QStringLiteral("\U0001F600") + u'\x01' + QStringLiteral("tail"));

    const QString accented = QStringLiteral("Caf\u00e9 cr\u00e8me and other desserts of the house");
    QTest::newRow("utf-16le with bom") << utf16le(accented, true) << Text(accented);
    QTest::newRow("utf-16le without bom") << utf16le(accented, false) << Text(accented);
    QTest::newRow("utf-16be without bom") << utf16be(accented) << Text(accented);
    // Even-length Latin-1 bytes also decode as UTF-16, but as CJK characters that fail the ASCII test.
    const QByteArray latin1 = accented.toLatin1();
    // The 42 characters give 42 bytes, which can also be read as 21 UTF-16 units. With an odd
    // length UTF-16 would be ruled out by size alone, and this row would test no more than the
    // next one.
    QVERIFY(latin1.size() % 2 == 0);
    QTest::newRow("latin-1 after utf-16 is refused") << latin1 << Text(accented);
    QTest::newRow("latin-1 odd length") << (latin1 + "!") << Text(accented + u'!');
    // 3 of 10 scalars ASCII: every fall-back reading is refused.
    QTest::newRow("mostly non-ascii") << QByteArray("\xE9\xE8\xEA\xEB\xE0\xE2\xF4"
                                                    "abc")
                                      << Text();
    // Exactly 80 % ASCII passes (8 of 10 scalars).
    QTest::newRow("80 percent ascii")
        << QByteArray("abcdefgh\xE9\xE8") << Text(QStringLiteral("abcdefgh\u00e9\u00e8"));
    // The check for early control characters holds for the fall-back encodings too, not just for
    // UTF-8.
    QTest::newRow("latin-1 with early control") << QByteArray("caf\xE9\x01 au lait") << Text();
}

// Both entry points must agree: reading the bytes directly, and reaching the same reader through
// the type identifier.
void TextExtractorTest::plainText() {
    QFETCH(QByteArray, bytes);
    QFETCH(Text, expected);
    QCOMPARE(TextExtractor::plainText(bytes), expected);
    QCOMPARE(TextExtractor::extract(bytes, QStringLiteral("public.plain-text")), expected);
}

void TextExtractorTest::capKeepsCharactersNotCodeUnits() {
    QCOMPARE(*TextExtractor::extract(QByteArray(600'000, 'a'), QStringLiteral("public.plain-text")),
             QString(500'000, u'a'));

    // Each "e" with a combining acute accent is one character of two UTF-16 units.
    QString combined;
    // This makes 1,200,000 UTF-16 units but 600,000 characters. The cap keeps 500,000 characters,
    // hence 1,000,000 units; a cap on units would keep half as much text.
    for (int i = 0; i < 600'000; ++i)
        combined += QStringLiteral("e\u0301");
    const Text text = TextExtractor::extract(combined.toUtf8(), QStringLiteral("public.plain-text"));
    QVERIFY(text);
    QCOMPARE(text->size(), 1'000'000);
    QCOMPARE(graphemes(*text), 500'000);

    // Past the kept part the bytes are still checked: an invalid byte far beyond the cap sends the file to
    // the fall-back encodings, and a character split across the decoder's chunks is read whole.
    QByteArray longText(3'000'000, 'a');
    // The byte FF cannot occur in UTF-8, so the whole file must be read again in another encoding.
    // The result is still 500,000 long, so the cap applies to that reading as well.
    longText[2'900'000] = '\xFF';
    QCOMPARE(*TextExtractor::plainText(longText), QString(500'000, u'a'));
    QString accents;
    for (int i = 0; i < 2'000'000; ++i)
        accents += u'\u00e9';
    // The limit passed to the decoder is a point after which it may stop keeping text, not an
    // exact length. The first 600,000 units must be right and the result must be shorter than the
    // full 2,000,000, but it may run past the limit.
    QCOMPARE(TextDecoding::utf8(accents.toUtf8(), 600'000)->left(600'000), accents.left(600'000));
    QVERIFY(TextDecoding::utf8(accents.toUtf8(), 600'000)->size() < 2'000'000);

    // The cut comes before trimming: the 500,000 kept characters end in spaces that are then trimmed.
    const QByteArray padded = QByteArray(499'990, 'a') + QByteArray(20, ' ') + "tail";
    QCOMPARE(*TextExtractor::plainText(padded), QString(499'990, u'a'));
}

// The last character of the text may keep growing (combining marks join it); it is counted as one character
// however long it grows, and the cap still falls after the right number of characters.
void TextExtractorTest::capOnALongRunOfCombiningMarks() {
    // The "a" and its 3,000,000 marks are one character of 3,000,001 units, longer than the cap
    // itself if units were counted.
    const QString run = u"a"_qs + QString(3'000'000, QChar(0x0301));
    const Text text =
        TextExtractor::extract((run + QString(600'000, u'b')).toUtf8(), u"public.plain-text"_qs);
    QVERIFY(text);
    QCOMPARE(graphemes(*text), 500'000);
    QVERIFY(text->startsWith(run + u'b'));
    // One long character leaves room for 499,999 of the 600,000 "b", so the text has 3,000,001 +
    // 499,999 = 3,500,000 units.
    QCOMPARE(text->size(), run.size() + 499'999);
}

void TextExtractorTest::decoders() {
    QCOMPARE(TextDecoding::windows1252("\x80\x93x\x94"), QStringLiteral("\u20ac\u201cx\u201d"));
    // Windows-1252 assigns no character to 81. The decoder must refuse the input rather than put
    // in a replacement, so that the caller can tell a wrong encoding from a right one.
    QCOMPARE(TextDecoding::windows1252("ab\x81"), std::nullopt);
    QCOMPARE(TextDecoding::macRoman("\x8E\xDB\xF0\xA5"), QStringLiteral("\u00e9\u20ac\uf8ff\u2022"));
    // C3 opens a two-byte sequence, but 28 is not a continuation byte.
    QCOMPARE(TextDecoding::utf8("\xC3\x28"), std::nullopt);
    QCOMPARE(TextDecoding::utf8("abc\xC3"), std::nullopt); // cut short at the end
    // Giving a limit must not relax the check at the end of the input.
    QCOMPARE(TextDecoding::utf8("abc\xC3", 10), std::nullopt);
    QCOMPARE(TextDecoding::utf8("\xED\xA0\x80"), std::nullopt);                     // an encoded surrogate
    // Read low byte first this is D800 followed by "A", a high surrogate without its partner. High
    // byte first it would be the valid pair of units 00D8 and 4100, so the refusal also depends on
    // the byte order. The length is explicit because the data starts with a NUL.
    QCOMPARE(TextDecoding::utf16(QByteArray("\x00\xD8\x41\x00", 4)), std::nullopt); // unpaired surrogate
    // Three bytes cannot be split into two-byte units.
    QCOMPARE(TextDecoding::utf16(QByteArray("abc")), std::nullopt);
}

void TextExtractorTest::typeRouting_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Text>("expected");

    QTest::newRow("empty text") << "public.plain-text" << QByteArray() << Text();
    QTest::newRow("empty unknown") << "com.example.unknown" << QByteArray() << Text();
    QTest::newRow("empty pdf") << "com.adobe.pdf" << QByteArray() << Text();
    // A type the extractor does not know is tried as text, and the content decides.
    QTest::newRow("unknown type read as text")
        << "com.example.notes" << QByteArray("some notes") << Text(QStringLiteral("some notes"));
    QTest::newRow("source code conforms to text")
        << "public.c-source" << QByteArray("int main();") << Text(QStringLiteral("int main();"));
    // The media rows carry perfectly readable bytes on purpose, so that the type alone can be the
    // reason for the empty result.
    QTest::newRow("image type") << "public.jpeg" << QByteArray("looks like text") << Text();
    QTest::newRow("movie type") << "public.mpeg-4" << QByteArray("looks like text") << Text();
    QTest::newRow("audio type") << "public.mp3" << QByteArray("looks like text") << Text();
    QTest::newRow("plain data") << "public.data" << QByteArray("looks like text") << Text();
    // A PDF that cannot be opened gives no text. Its bytes would pass as plain text, but they must
    // not be returned as such.
    QTest::newRow("unreadable pdf") << "com.adobe.pdf" << QByteArray("%PDF-1.4\nnot really") << Text();
}

void TextExtractorTest::typeRouting() {
    QFETCH(QString, type);
    QFETCH(QByteArray, bytes);
    QFETCH(Text, expected);
    QCOMPARE(TextExtractor::extract(bytes, type), expected);
}

void TextExtractorTest::canExtract_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("expected");
    QTest::newRow("unknown") << "com.example.whatever" << true;
    QTest::newRow("jpeg") << "public.jpeg" << false;
    QTest::newRow("svg is an image before it is xml") << "public.svg-image" << false;
    QTest::newRow("quicktime") << "com.apple.quicktime-movie" << false;
    QTest::newRow("mp3") << "public.mp3" << false;
    QTest::newRow("zip") << "public.zip-archive" << false;
    QTest::newRow("disk image") << "com.apple.disk-image-udif" << false;
    QTest::newRow("executable") << "public.unix-executable" << false;
    QTest::newRow("pdf") << "com.adobe.pdf" << true;
    QTest::newRow("rtf") << "public.rtf" << true;
    QTest::newRow("html") << "public.html" << true;
    QTest::newRow("xml") << "public.xml" << true;
    QTest::newRow("markdown") << "net.daringfireball.markdown" << true;
    // A true answer is no promise of text: extract() is expected to return nothing for readable
    // bytes of this same type in the routing table above.
    QTest::newRow("data") << "public.data" << true;
    QTest::newRow("item is not data") << "public.item" << false;
}

void TextExtractorTest::canExtract() {
    QFETCH(QString, type);
    QFETCH(bool, expected);
    QCOMPARE(TextExtractor::canExtract(type), expected);
}

void TextExtractorTest::html_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Text>("expected");

    // Title, style, script and comment leave no text. Runs of spaces shrink to one, but the
    // no-break space is kept as it is. List items and line breaks start new lines, named and
    // numeric references are decoded, and the unknown "&bogus;" stays as written.
    QTest::newRow("document") << "public.html"
                              << QByteArray(
                                     "<!DOCTYPE html><html><head><title>Hidden title</title>"
                                     "<style>p { color: red }</style><script>if (a < b) x();</script>"
                                     "</head><body><h1>Quarterly &amp; yearly</h1>\n"
                                     "<p>Hello,&nbsp;<b>bold</b>   <i>world</i></p><!-- a comment -->"
                                     "<ul><li>caf&eacute;</li><li>&#x263A;&#65;&#8364;&bogus;</li></ul>"
                                     "one<br>two<br/>three</body></html>")
                              << Text(QStringLiteral("Quarterly & yearly\nHello,\u00a0bold world\ncaf\u00e9\n"
                                                     "\u263aA\u20ac&bogus;\none\ntwo\nthree"));
    // Inside "pre" the double space and the line break survive, while the same double space in a
    // paragraph shrinks to one.
    QTest::newRow("preformatted") << "public.html" << QByteArray("<p>a  b</p><pre>x  y\n  z</pre><p>c</p>")
                                  << Text(QStringLiteral("a b\nx  y\n  z\nc"));
    // XML elements have no layout meaning, so their texts are joined with nothing between them,
    // and a CDATA section is taken literally, angle brackets included.
    QTest::newRow("xml") << "public.xml"
                         << QByteArray("<?xml version=\"1.0\"?><catalog><book id=\"1\"><title>Dune</title>"
                                       "<author>Herbert</author></book><![CDATA[raw <text>]]></catalog>")
                         << Text(QStringLiteral("DuneHerbertraw <text>"));
    // Bytes that are not UTF-8 are not read by the HTML reader; the plain-text route keeps the tags.
    QTest::newRow("latin-1 html") << "public.html" << QByteArray("<p>caf\xE9</p>")
                                  << Text(QStringLiteral("<p>caf\u00e9</p>"));
    // When the HTML reader finds no text, the plain-text route is used, and that returns the
    // markup itself.
    QTest::newRow("html without text") << "public.html" << QByteArray("<html><body></body></html>")
                                       << Text(QStringLiteral("<html><body></body></html>"));
    QTest::newRow("control character in html") << "public.html" << QByteArray("<p>a\x01</p>") << Text();
}

void TextExtractorTest::html() {
    QFETCH(QString, type);
    QFETCH(QByteArray, bytes);
    QFETCH(Text, expected);
    QCOMPARE(TextExtractor::extract(bytes, type), expected);
}

void TextExtractorTest::referencesAreNeverFetched() {
    ScratchFolder scratch;
    // The file really exists and holds a word that appears nowhere else in the input, so a
    // followed reference would show up in the extracted text.
    const QString secretPath = scratch.filePath(QStringLiteral("secret.txt"));
    TestSupport::writeFile(secretPath, "TOPSECRETWORD");
    LoopbackListener server;
    // Without a real port a quiet listener would prove nothing.
    QVERIFY(server.port() != 0);
    const QByteArray fileUrl = QUrl::fromLocalFile(secretPath).toEncoded();
    const QByteArray httpUrl = "http://127.0.0.1:" + QByteArray::number(server.port());

    // Two general entities are used in the body, one pointing to the file and one to the listener.
    // The parameter entity is expanded inside the DTD, so a parser that resolves it would connect
    // before it even reaches the body.
    const QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE note [\n"
                           "  <!ENTITY local SYSTEM \"" +
                           fileUrl +
                           "\">\n"
                           "  <!ENTITY remote SYSTEM \"" +
                           httpUrl +
                           "/entity\">\n"
                           "  <!ENTITY % param SYSTEM \"" +
                           httpUrl +
                           "/dtd\"> %param;\n"
                           "]>\n<note>before &local; middle &remote; after</note>";
    // The usual ways for a page to load something are covered: style sheet, script, image, frame
    // and object, with both kinds of URL.
    const QByteArray html = "<html><head><link rel=\"stylesheet\" href=\"" + httpUrl +
                            "/style.css\">"
                            "<script src=\"" +
                            httpUrl +
                            "/script.js\"></script></head><body>"
                            "<p>visible</p><img src=\"" +
                            httpUrl +
                            "/image.png\">"
                            "<iframe src=\"" +
                            fileUrl + "\"></iframe><object data=\"" + fileUrl +
                            "\"></object>"
                            "<img src=\"" +
                            fileUrl + "\"></body></html>";

    const Text fromXml = TextExtractor::extract(xml, QStringLiteral("public.xml"));
    const Text fromHtml = TextExtractor::extract(html, QStringLiteral("public.html"));

    QVERIFY(fromXml);
    // Just the words around the references are required, which leaves open what stands in their
    // place.
    QVERIFY(fromXml->contains(u"before"));
    QVERIFY(fromXml->contains(u"after"));
    QVERIFY(!fromXml->contains(u"TOPSECRETWORD"));
    QCOMPARE(*fromHtml, QStringLiteral("visible"));
    // The wait gives a request started in the background time to arrive before the listener is
    // judged.
    QVERIFY(!server.wasContacted(200));
}

void TextExtractorTest::rtf_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Text>("expected");

    QTest::newRow("document")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}}"
                      "{\\colortbl;\\red0\\green0\\blue0;}{\\*\\generator Writer 1.0;}"
                      "{\\info{\\title Secret title}{\\author Someone}}\n"
                      "\\f0\\fs24 Hello \\b bold\\b0  world\\par\n"
                      "caf\\'e9 \\u8364? and \\uc0\\u9731 snow\\tab tabbed\\line\n"
                      "{\\pict\\pngblip 89504e470d0a}"
                      "{\\field{\\*\\fldinst HYPERLINK \"http://example.com\"}{\\fldrslt link text}}"
                      "\\par braces \\{ \\} and \\\\ backslash\\emdash end}trailing outside")
        << Text(QStringLiteral("Hello bold world\ncaf\u00e9 \u20ac and \u2603snow\ttabbed\nlink text\n"
                               "braces { } and \\ backslash\u2014end"));
    // RTF writes units above 32767 as negative numbers: -10179 + 65536 is D83D and -8704 + 65536
    // is DE00, which together form U+1F600.
    QTest::newRow("surrogate pair") << QByteArray("{\\rtf1 \\u-10179?\\u-8704?}")
                                    << Text(QStringLiteral("\U0001F600"));
    // The same letter is E9 in the Windows code page but 8E in Mac Roman, so "\mac" has to switch
    // the table used for hex escapes.
    QTest::newRow("mac code page") << QByteArray("{\\rtf1\\mac caf\\'8e}")
                                   << Text(QStringLiteral("caf\u00e9"));
    // Binary data may hold braces and backslashes; it is skipped by its length.
    QTest::newRow("binary data") << QByteArray("{\\rtf1 a{\\pict\\bin6 }{\\x\\}}b}")
                                 << Text(QStringLiteral("ab"));
    // Unlike HTML, bytes that are not RTF do not fall back to plain text, although these would be
    // readable.
    QTest::newRow("not rtf") << QByteArray("plain words, not rich text") << Text();
    QTest::newRow("no text") << QByteArray("{\\rtf1{\\fonttbl{\\f0 Times;}}}") << Text();
    // Groups still open at the end of the data count as closed, and the text read so far is kept.
    QTest::newRow("unterminated") << QByteArray("{\\rtf1 unterminated {\\b text")
                                  << Text(QStringLiteral("unterminated text"));
}

void TextExtractorTest::rtf() {
    QFETCH(QByteArray, bytes);
    QFETCH(Text, expected);
    QCOMPARE(TextExtractor::extract(bytes, QStringLiteral("public.rtf")), expected);
}

// A file of nothing but "{" must not cost memory for every byte: groups deeper than any word processor writes
// are only counted, and their text is not read.
void TextExtractorTest::deepRtfNestingTakesNoMemory() {
    // 64 << 20 is 67,108,864 braces. Even one byte kept for each would come to 64 MiB, twice the
    // growth of 32 MiB allowed below.
    const QByteArray braces = QByteArray("{\\rtf1 ") + QByteArray(64 << 20, '{');
    // Reads the process's peak resident memory from the kernel's status file, where the line holds
    // a label, a number and a unit. It returns -1 if there is no such line, which the check on the
    // first reading catches.
    const auto peakKiB = [] {
        for (const QByteArray& line : TestSupport::readFile(u"/proc/self/status"_qs).split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        return qint64(-1);
    };
    // Writing 5 to clear_refs starts the peak of resident memory again from what is resident now.
    TestSupport::writeFile(u"/proc/self/clear_refs"_qs, "5");
    // Read after the input has been built and the peak reset, so the 64 MiB of braces themselves
    // do not count as growth.
    const qint64 before = peakKiB();
    QVERIFY(before > 0);
    QCOMPARE(TextExtractor::extract(braces, QStringLiteral("public.rtf")), Text());
    QVERIFY2(peakKiB() - before < 32 * 1024, qPrintable(QString::number(peakKiB() - before) + u" KiB"_qs));

    // The 400 closing braces must bring the depth back to the outer group. If the uncounted levels
    // were lost, " after" would be missing along with "hidden".
    const QByteArray deep =
        QByteArray("{\\rtf1 before") + QByteArray(400, '{') + "hidden" + QByteArray(400, '}') + " after}";
    QCOMPARE(TextExtractor::extract(deep, QStringLiteral("public.rtf")), Text(u"before after"_qs));
}

void TextExtractorTest::pdfPages() {
    // The blank page in the middle must not add a line of its own: a single line break separates
    // the first and third pages.
    const QByteArray pdf =
        makePdf({QStringLiteral("First page words"), QString(), QStringLiteral("Third page")});
    QCOMPARE(*TextExtractor::extract(pdf, QStringLiteral("com.adobe.pdf")),
             QStringLiteral("First page words\nThird page"));
}

void TextExtractorTest::pdfStopsAtCap() {
    // Pages of 100 lines of 100 characters: with the line breaks each adds 10,100 characters, so the cap is
    // passed on the 50th page and the pages after it are never read.
    QStringList pages;
    // Each line is 99 letters and a "z", 100 in all. 49 pages come to 494,900 characters and the
    // 50th brings 505,000. Pages from index 50 on use "q", a letter that would reveal text taken
    // from beyond the cap.
    for (int page = 0; page < 55; ++page)
        pages.append(QString(99, page < 50 ? u'a' : u'q') + u'z');
    const QByteArray pdf = makePdf(pages, 100);
    const Text text = TextExtractor::pdfText(pdf);
    QVERIFY(text);
    QCOMPARE(graphemes(*text), TextExtractor::maximumCharacters);
    QVERIFY(!text->contains(u'q'));
}

// The PDF helper draws text with fonts, which needs a QGuiApplication, so the variant of this
// macro without a GUI would not do.
QTEST_MAIN(TextExtractorTest)
#include "tst_textextractor.moc"
