/*
 * Checks the low-level helpers against fixed values and real files: byte copies, text encodings,
 * time stamps, ids, JSON, path bytes, file writing and child processes. Qt Test runs the slots in
 * declaration order, and a slot with a table runs once for each row of it. The streaming JSON
 * writer is compared with the tree writer, whose own output is pinned to literal text by other
 * slots. The file tests work in scratch folders and share one fault hook, set through a static
 * call, so it has to be cleared before later writes can succeed.
 */
#include "Platform/AtomicFile.h"
#include "Platform/ByteEncoding.h"
#include "Platform/ChildProcess.h"
#include "Platform/FileOps.h"
#include "Platform/JsonWriter.h"
#include "Platform/NativePath.h"
#include "Platform/OrderedJson.h"
#include "Platform/SecureBytes.h"
#include "Platform/Timestamp.h"
#include "Platform/Uuid.h"
#include "TestSupport.h"

#include <QDir>
#include <QScopeGuard>
#include <QTimeZone>
#include <QUrl>

#include <unistd.h>

// Qt Test pairs a slot with its table by name: X_data fills the rows, then X runs for each.
// Renaming one without the other detaches the table, and the QFETCH calls in the slot then find no
// data.
class PlatformTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secureBytesCopiesAreIndependent();
    void nativePaths_data();
    void nativePaths();
    void nativePathOfAUrl();
    void base64_data();
    void base64();
    void hex();
    void iso8601Writing_data();
    void iso8601Writing();
    void iso8601Reading_data();
    void iso8601Reading();
    void referenceSeconds();
    void uuids();
    void jsonKeepsOrderAndKinds();
    void jsonSortedAndPretty();
    void jsonEscaping();
    void streamingJsonMatchesTheTree_data();
    void streamingJsonMatchesTheTree();
    void streamingJsonGrowsItsBuffer();
    void atomicWriteReplaces();
    void atomicWriteFailureKeepsOldFile_data();
    void atomicWriteFailureKeepsOldFile();
    void temporaryWriterTakesPiecesAndLeavesNothingOnFailure();
    void childInheritsOnlyStandardDescriptors();
};

void PlatformTest::secureBytesCopiesAreIndependent() {
    SecureBytes a = SecureBytes::fromByteArray(QByteArray("secret"));
    SecureBytes b = a;
    // Writing through the copy must not reach the original, so the two may not share storage: a
    // stays "secret" while b becomes "Secret".
    b[0] = 'S';
    QCOMPARE(a.toByteArray(), QByteArray("secret"));
    QCOMPARE(b.toByteArray(), QByteArray("Secret"));
    QVERIFY(!(a == b));
    a.append(SecureBytes::fromByteArray(QByteArray("!")));
    QCOMPARE(a.toByteArray(), QByteArray("secret!"));
    SecureBytes moved = std::move(a);
    // Six bytes of "secret" plus the appended "!" make 7, so the move carries the grown contents
    // over.
    QCOMPARE(moved.size(), std::size_t(7));
    // Construction from a count gives that many zero bytes, not uninitialised memory.
    QCOMPARE(SecureBytes(4).toByteArray(), QByteArray(4, '\0'));
}

// Decoding is strict: padding is required and may stand only at the end, and whitespace is refused
// instead of skipped. The bytes column is not compared in rows marked invalid.
void PlatformTest::base64_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("padded") << u"AAECAw=="_qs << true << QByteArray("\x00\x01\x02\x03", 4);
    QTest::newRow("no padding needed") << u"YWJj"_qs << true << QByteArray("abc");
    QTest::newRow("slash and plus") << u"+/8="_qs << true << QByteArray("\xfb\xff", 2);
    QTest::newRow("empty") << QString() << true << QByteArray();
    QTest::newRow("missing padding") << u"AAECAw"_qs << false << QByteArray();
    // In the URL alphabet this spells the same bytes, FB FF, as "+/8=" in the row above, yet only
    // the standard alphabet is accepted.
    QTest::newRow("url alphabet") << u"-_8="_qs << false << QByteArray();
    QTest::newRow("whitespace") << u"YW Jj"_qs << false << QByteArray();
    QTest::newRow("padding inside") << u"YQ==YWJj"_qs << false << QByteArray();
    QTest::newRow("three pads") << u"Y==="_qs << false << QByteArray();
}

void PlatformTest::base64() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, bytes);
    const auto decoded = ByteEncoding::fromBase64(text);
    QCOMPARE(decoded.has_value(), valid);
    if (valid) {
        QCOMPARE(*decoded, bytes);
        // Encoding the bytes again must give the very same text, so each accepted row also pins
        // the padding that is written.
        QCOMPARE(ByteEncoding::base64(bytes), text);
    }
}

void PlatformTest::hex() {
    QCOMPARE(ByteEncoding::hex(QByteArray("\x00\xab\xff", 3)), u"00abff"_qs);
    // Reading takes either letter case, while writing gives lower case only. An odd number of
    // digits, as in "abc", yields no value, and neither do characters outside the hex digits.
    QCOMPARE(*ByteEncoding::fromHex(u"00ABff"_qs), QByteArray("\x00\xab\xff", 3));
    QVERIFY(!ByteEncoding::fromHex(u"abc"_qs));
    QVERIFY(!ByteEncoding::fromHex(u"zz"_qs));
}

void PlatformTest::iso8601Writing_data() {
    QTest::addColumn<double>("reference");
    QTest::addColumn<QString>("text");
    QTest::newRow("reference date") << 0.0 << u"2001-01-01T00:00:00Z"_qs;
    // Fractions are dropped, not rounded: 762514200.75 still prints second 00.
    QTest::newRow("fraction cut") << 762514200.75 << u"2025-03-01T09:30:00Z"_qs;
    // Cutting goes towards the earlier second, also below zero: -1.5 becomes -2, which is
    // 23:59:58. Cutting towards zero would give 23:59:59.
    QTest::newRow("before 2001") << -1.5 << u"2000-12-31T23:59:58Z"_qs;
}

void PlatformTest::iso8601Writing() {
    QFETCH(double, reference);
    QFETCH(QString, text);
    QCOMPARE(Timestamp::fromReferenceSeconds(reference).iso8601(), text);
}

void PlatformTest::iso8601Reading_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("reference");
    QTest::newRow("Z") << u"2025-03-01T09:30:00Z"_qs << true << 762514200.0;
    // The offset is subtracted to reach UTC: 10:30 at +01:00 is 09:30Z, the same instant as the
    // first row. The next row adds an hour to 08:30 and shows that the colon in the offset is
    // optional.
    QTest::newRow("offset") << u"2025-03-01T10:30:00+01:00"_qs << true << 762514200.0;
    QTest::newRow("negative offset") << u"2025-03-01T08:30:00-0100"_qs << true << 762514200.0;
    // Fractional seconds are refused on reading, matching the writer, which gives whole seconds
    // only.
    QTest::newRow("fraction") << u"2025-03-01T09:30:00.5Z"_qs << false << 0.0;
    QTest::newRow("no zone") << u"2025-03-01T09:30:00"_qs << false << 0.0;
    QTest::newRow("bad month") << u"2025-13-01T09:30:00Z"_qs << false << 0.0;
    QTest::newRow("date only") << u"2025-03-01"_qs << false << 0.0;
}

void PlatformTest::iso8601Reading() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, reference);
    const auto parsed = Timestamp::parseIso8601(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(parsed->referenceSeconds(), reference);
}

void PlatformTest::referenceSeconds() {
    // 978307200 is the Unix time of 2001-01-01T00:00:00Z, the zero point of the reference scale. A
    // quarter second is exact in binary, so 12.25 can be compared without a tolerance.
    const Timestamp t = Timestamp::fromUnixSeconds(978307200.0 + 12.25);
    QCOMPARE(t.referenceSeconds(), 12.25);
    QCOMPARE(t.toDateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 0, 12, 250), QTimeZone::utc()));
    const Timestamp now = Timestamp::now();
    QVERIFY(qAbs(now.unixSeconds() - QDateTime::currentSecsSinceEpoch()) < 5);
}

void PlatformTest::uuids() {
    const QString id = Uuid::make();
    QVERIFY(Uuid::isCanonical(id));
    QCOMPARE(id, id.toUpper());
    QVERIFY(id != Uuid::make());
    // Canonical means upper case here, so the same id in lower case is refused.
    QVERIFY(!Uuid::isCanonical(id.toLower()));
    QVERIFY(!Uuid::isCanonical(u"../x"_qs));
    // The length stays at 36 and only the last character is wrong, so a check of length alone
    // would let this through.
    QVERIFY(!Uuid::isCanonical(id.left(35) + u'/'));
}

void PlatformTest::jsonKeepsOrderAndKinds() {
    OrderedJson json = OrderedJson::object();
    json.add(u"z"_qs, 1).add(u"a"_qs, 2.5).add(u"m"_qs, true).add(u"n"_qs, nullptr);
    // A double with a whole value prints without a fraction or exponent. The second number is 2^53
    // + 1, which a double can't hold, so it comes out right only if integers are kept as integers.
    json.add(u"whole"_qs, 710000000.0).add(u"big"_qs, qint64(9007199254740993));
    json.add(u"frac"_qs, 787654321.123456).add(u"tiny"_qs, 1e-9);
    OrderedJson list = OrderedJson::array();
    list.append(u"x"_qs).append(OrderedJson::object());
    json.add(u"list"_qs, list);
    // An empty optional leaves out the key altogether, unlike nullptr above, which is written as
    // null.
    json.addIfPresent(u"absent"_qs, std::optional<QString>());
    json.addIfPresent(u"present"_qs, std::optional<QString>(u"p"_qs));
    QCOMPARE(
        json.serialize(),
        QByteArray(
            R"({"z":1,"a":2.5,"m":true,"n":null,"whole":710000000,)"
            R"("big":9007199254740993,"frac":787654321.123456,"tiny":1e-09,"list":["x",{}],"present":"p"})"));
}

void PlatformTest::jsonSortedAndPretty() {
    OrderedJson inner = OrderedJson::object();
    inner.add(u"b"_qs, 1).add(u"a"_qs, 2);
    OrderedJson json = OrderedJson::object();
    json.add(u"y"_qs, inner).add(u"x"_qs, OrderedJson::array());
    // Sorting applies at each level: x moves before y, and a before b inside the nested object.
    // Without the flag, members keep the order in which they were added.
    QCOMPARE(json.serialize(OrderedJson::Style::Compact, true), QByteArray(R"({"x":[],"y":{"a":2,"b":1}})"));
    QCOMPARE(json.serialize(OrderedJson::Style::Pretty, true),
             QByteArray("{\n  \"x\" : [],\n  \"y\" : {\n    \"a\" : 2,\n    \"b\" : 1\n  }\n}"));
}

void PlatformTest::jsonEscaping() {
    OrderedJson json = OrderedJson::object();
    json.add(u"s"_qs, u"a\"b\\c/d\n\t\u0001é€"_qs);
    const QByteArray text = json.serialize();
    QCOMPARE(text, QByteArray("{\"s\":\"a\\\"b\\\\c/d\\n\\t\\u0001") + u"é€"_qs.toUtf8() + "\"}");
    QCOMPARE(QJsonDocument::fromJson(text).object().value(u"s"_qs).toString(), u"a\"b\\c/d\n\t\u0001é€"_qs);
}

void PlatformTest::streamingJsonMatchesTheTree_data() {
    QTest::addColumn<QString>("text");
    // Plain ASCII is copied eight units at a time: escapes and wider characters before, inside and after
    // such a run, and runs that end exactly at the end, must come out as the tree writer writes them.
    QTest::newRow("empty") << QString();
    QTest::newRow("eight plain") << u"ABCDEFGH"_qs;
    QTest::newRow("id") << u"5B1E0E4A-1C3F-4A55-9D0E-2B8F6B3C9A11"_qs;
    // The quote is the eighth unit, the last place in the first run of eight, so seven plain
    // letters before it must survive when the run is broken off.
    QTest::newRow("quote in a run") << u"abcdefg\"hijklmnopq"_qs;
    // Fifteen letters and the escape make sixteen units, which puts the escape in the last place
    // of the second run with nothing after it.
    QTest::newRow("reverse solidus last") << u"abcdefghijklmno\\"_qs;
    QTest::newRow("controls") << u"line one\nline two\ttab\u0001\u001f end"_qs;
    QTest::newRow("delete and solidus") << u"a/b\u007fcdefghij/"_qs;
    QTest::newRow("accents") << u"Photo \u00e9t\u00e9 2024 r\u00e9sum\u00e9.jpg"_qs;
    QTest::newRow("wide") << u"\u65e5\u672c\u8a9e\u306e\u30d5\u30a1\u30a4\u30eb\u540d.txt"_qs;
    // "holiday " fills eight units exactly, so the wide characters start right after a full run.
    // Each emoji is two UTF-16 units that must be joined into one four-byte UTF-8 sequence.
    QTest::newRow("emoji") << u"holiday \U0001F600\U0001F334 pictures"_qs;
    // These values lie around the limits of ASCII and of one byte. 0x100 has a zero low byte, so
    // looking at the low byte alone would mistake it for a control character.
    QTest::newRow("byte range edge") << (u"abcdefg"_qs + QChar(0x80) + QChar(0xff) + QChar(0x100) + u"zz"_qs);
}

void PlatformTest::streamingJsonMatchesTheTree() {
    QFETCH(QString, text);
    OrderedJson tree = OrderedJson::array();
    tree.append(OrderedJson(text));
    const QByteArray streamed = JsonWriter::compact([&](JsonWriter& w) {
        w.beginArray();
        w.value(text);
        w.endArray();
    });
    QCOMPARE(streamed, tree.serialize());
}

void PlatformTest::streamingJsonGrowsItsBuffer() {
    // Written far past its first reservation, from an offset, into a buffer that grows while it writes.
    ByteBuffer buffer;
    // The writer starts at offset 12 of an empty buffer, and its output must begin there. The
    // comparison below therefore skips the first 12 bytes.
    JsonWriter w(buffer, 12);
    OrderedJson tree = OrderedJson::array();
    w.beginArray();
    for (int i = 0; i < 20'000; ++i) {
        const QString text = u"entry %1 \u00e9"_qs.arg(i);
        w.value(text);
        tree.append(OrderedJson(text));
        w.value(std::int64_t(i) * 7919);
        tree.append(OrderedJson(std::int64_t(i) * 7919));
    }
    w.endArray();
    const QByteArray expected = tree.serialize();
    // end() is a position in the buffer, not a length, so it includes the starting offset. The
    // compared size comes from the expected text, since the buffer itself may be larger than what
    // was written.
    QCOMPARE(w.end(), 12 + static_cast<std::size_t>(expected.size()));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer.data()) + 12, expected.size()), expected);
}

void PlatformTest::atomicWriteReplaces() {
    ScratchFolder folder;
    const QString path = folder.filePath(u"record.json"_qs);
    QVERIFY(AtomicFile::write(path, "first").ok());
    QVERIFY(AtomicFile::write(path, "second").ok());
    QCOMPARE(TestSupport::readFile(path), QByteArray("second"));
    // Hidden files are listed too, so a leftover temporary with a leading dot would also fail
    // this.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"record.json"_qs});
    QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
}

void PlatformTest::atomicWriteFailureKeepsOldFile_data() {
    TestSupport::addWriteStepRows();
}

void PlatformTest::atomicWriteFailureKeepsOldFile() {
    QFETCH(int, step);
    ScratchFolder folder;
    const QString path = folder.filePath(u"record.json"_qs);
    QVERIFY(AtomicFile::write(path, "old contents").ok());
    // The hook is asked at each step of a write: an error number makes that step fail, and 0 lets
    // it go ahead. It is installed after the first write, which has to succeed to leave the old
    // contents in place.
    FileOps::setFaultHook([&](FileOps::Step s, const QString&) { return int(s) == step ? ENOSPC : 0; });
    const FileOps::Status status = AtomicFile::write(path, "new contents");
    // Cleared before the checks, because a failing QCOMPARE returns at once and would leave behind
    // a hook that refers to this function's locals.
    FileOps::setFaultHook({});
    QCOMPARE(status.error, ENOSPC);
    QCOMPARE(status.description(),
             u"No space left on device (during "_qs + FileOps::stepName(FileOps::Step(step)) + u')');
    QCOMPARE(TestSupport::readFile(path), QByteArray("old contents"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"record.json"_qs});
}

void PlatformTest::temporaryWriterTakesPiecesAndLeavesNothingOnFailure() {
    ScratchFolder folder;
    const QString path = folder.filePath(u".record.tmp"_qs);
    {
        AtomicFile::TemporaryWriter writer(path);
        writer.append("first ", 6);
        // An empty piece is allowed and adds nothing.
        writer.append("", 0);
        writer.append("second", 6);
        QVERIFY(writer.finish().ok());
    }
    // Read after the writer is destroyed, which shows that a finished writer leaves its file in
    // place.
    QCOMPARE(TestSupport::readFile(path), QByteArray("first second"));
    QVERIFY(QFile::remove(path));

    // A failed piece: the pieces after it are ignored, the failure is reported, and no file is left.
    int writes = 0;
    FileOps::setFaultHook([&](FileOps::Step step, const QString&) {
        // Only Write steps are counted, since the && stops before the increment for other steps.
        // "one" goes through and "two" gets ENOSPC.
        return step == FileOps::Step::Write && ++writes == 2 ? ENOSPC : 0;
    });
    {
        AtomicFile::TemporaryWriter writer(path);
        writer.append("one", 3);
        writer.append("two", 3);
        writer.append("three", 5);
        QCOMPARE(writer.finish().error, ENOSPC);
    }
    FileOps::setFaultHook({});
    // Still 2 after three pieces and finish(), so "three" never reached a Write step.
    QCOMPARE(writes, 2);
    QVERIFY(!QFile::exists(path));

    // A writer let go of before it finished (the bytes' maker failed) removes its file.
    {
        AtomicFile::TemporaryWriter writer(path);
        writer.append("partial", 7);
        // The file is there before finish() is called, so the destructor at the end of this block
        // has something to remove.
        QVERIFY(QFile::exists(path));
    }
    QVERIFY(!QFile::exists(path));
    QVERIFY(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Any bytes make a path that gives the same bytes back; what is not UTF-8 reads as Latin-1 where that is a
// letter, else as U+FFFD.
void PlatformTest::nativePaths_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("readable");
    QTest::newRow("ascii") << QByteArray("/home/a b.txt") << u"/home/a b.txt"_qs;
    QTest::newRow("utf-8") << QByteArray("caf\xc3\xa9 \xf0\x9f\x98\x80") << u"café 😀"_qs;
    QTest::newRow("latin-1") << QByteArray("caf\xe9.txt") << u"café.txt"_qs;
    // The literal is split because a hex escape takes in all hex digits that follow it, and
    // "\x81b" would be read as one escape.
    QTest::newRow("stray continuation") << QByteArray("a\x81"
                                                      "b")
                                        << u"a\uFFFDb"_qs;
    // C0 AF is an overlong form of the solidus. Decoding it as one would add a path separator that
    // the file name doesn't have, so the two bytes are shown one by one.
    QTest::newRow("overlong slash") << QByteArray("x\xc0\xafy") << u"x\u00C0\u00AFy"_qs;
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << u"\u00ED\u00A0\uFFFD"_qs;
    // E2 82 is the start of a three-byte sequence. In these tables the stray bytes from 0xA0 up
    // read as the Latin-1 character of that number, while 0x80 to 0x82, control codes there,
    // become U+FFFD.
    QTest::newRow("cut short") << QByteArray("\xe2\x82") << u"\u00E2\uFFFD"_qs;
}

void PlatformTest::nativePaths() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, readable);
    const QString path = NativePath::decode(bytes);
    // The round trip is checked on the decoded path, not on the readable text, where U+FFFD has
    // already lost the byte.
    QCOMPARE(NativePath::encode(path), bytes);
    QCOMPARE(NativePath::readable(path), readable);
}

void PlatformTest::nativePathOfAUrl() {
    // %E9 alone is not valid UTF-8, so the path must carry the raw byte E9 through. A URL that is
    // not a local file gives an empty path.
    QCOMPARE(NativePath::encode(NativePath::fromUrl(QUrl::fromEncoded("file:///tmp/caf%E9%20x.txt"))),
             QByteArray("/tmp/caf\xe9 x.txt"));
    QCOMPARE(NativePath::fromUrl(QUrl::fromLocalFile(u"/tmp/café.txt"_qs)), u"/tmp/café.txt"_qs);
    QVERIFY(NativePath::fromUrl(QUrl(u"https://example.org/a.txt"_qs)).isEmpty());
}

// The guiless main needs no display. The slot defined below it still runs, since the slots are
// found through the class declaration and the moc file included at the end.
QTEST_GUILESS_MAIN(PlatformTest)
// A descriptor opened without close-on-exec, as libraries do, does not reach a helper program.
void PlatformTest::childInheritsOnlyStandardDescriptors() {
    int leaked[2] = {-1, -1};
    QCOMPARE(::pipe(leaked), 0);
    // Set up only once the pipe exists, this closes both ends on every way out, including the
    // early return of a failed check.
    const auto closed = qScopeGuard([&leaked] {
        ::close(leaked[0]);
        ::close(leaked[1]);
    });
    // The shell lists its own descriptors: ls is its child, and /proc/<shell>/fd is the shell's.
    const ChildProcess::Result result =
        ChildProcess::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("ls /proc/$$/fd")},
                          nullptr, ChildProcess::Output::keep);
    QVERIFY(result.started);
    QCOMPARE(result.exitCode, 0);
    // ls writes one name per line when its output is not a terminal. Whole entries are compared
    // later, so descriptor 3 is not mistaken for 13.
    const QStringList open = QString::fromLatin1(result.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The standard three must be present, which also shows that the listing worked: an empty one
    // would pass the two checks after it.
    for (const char* standard : {"0", "1", "2"})
        QVERIFY2(open.contains(QLatin1String(standard)), qPrintable(open.join(QLatin1Char(' '))));
    QVERIFY2(!open.contains(QString::number(leaked[0])), qPrintable(open.join(QLatin1Char(' '))));
    QVERIFY2(!open.contains(QString::number(leaked[1])), qPrintable(open.join(QLatin1Char(' '))));
}

#include "tst_platform.moc"
