/*
 * Checks how SafeFileName::make turns an arbitrary item name into a file name: replacing
 * characters, stripping dots and blanks, falling back when nothing usable is left, and cutting to
 * a byte limit without losing the extension. Three tables feed three slots, one for each of these
 * concerns. The truncation slot also compares two ways of measuring UTF-8 length.
 */
#include "Platform/UnicodeText.h"
#include "Records/SafeFileName.h"
#include "TestSupport.h"

namespace {

QString repeated(const QString& piece, int count) {
    QString out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

qsizetype utf8Size(const QString& text) {
    return text.toUtf8().size();
}

} // namespace

class SafeFileNameTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleaning_data();
    void cleaning();
    void fallbacks_data();
    void fallbacks();
    void truncation_data();
    void truncation();
};

void SafeFileNameTest::cleaning_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << u"Report 2024.pdf"_qs << u"Report 2024.pdf"_qs;
    QTest::newRow("separators") << u"a/b:c\\d"_qs << u"a_b_c_d"_qs;
    QTest::newRow("line feed and slash") << u"line\nbreak/x.txt"_qs << u"line_break_x.txt"_qs;
    // The literal is split because "b" is a hex digit: written in one piece, the last escape would
    // be read as \x7fb.
    QTest::newRow("controls and delete") << QStringLiteral("a\x01\x1f\x7f"
                                                           "b")
                                         << u"a___b"_qs;
    QTest::newRow("tab is a control character") << u"\tname"_qs << u"_name"_qs;
    // The no-break space at the end is trimmed like an ordinary blank.
    QTest::newRow("trimmed") << u"  name.txt \u00a0"_qs << u"name.txt"_qs;
    QTest::newRow("leading dots") << u"..hidden"_qs << u"hidden"_qs;
    // Dots go before the blanks are trimmed: a dot behind a blank stays.
    QTest::newRow("space then dot") << u" .hidden"_qs << u".hidden"_qs;
    // Only the first dot is stripped, which leaves " . .x"; trimming then gives ". .x". The steps
    // run once and are not repeated until nothing changes.
    QTest::newRow("alternating") << u". . .x"_qs << u". .x"_qs;
    QTest::newRow("spaces dots spaces") << u" . . "_qs << u". ."_qs;
    QTest::newRow("inner and trailing dots kept") << u"a..b."_qs << u"a..b."_qs;
    QTest::newRow("non-ASCII kept") << QStringLiteral("\u00c5r \U0001F600.jpg")
                                    << QStringLiteral("\u00c5r \U0001F600.jpg");
}

void SafeFileNameTest::cleaning() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(SafeFileName::make(name, u"fallback"_qs), expected);
}

void SafeFileNameTest::fallbacks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << u"file"_qs << u"file"_qs;
    QTest::newRow("dots only") << u"...."_qs << u"ID-1"_qs << u"ID-1"_qs;
    QTest::newRow("dots then spaces") << u"..  "_qs << u"ID-1"_qs << u"ID-1"_qs;
    // Would otherwise be "..", the parent of the target folder.
    QTest::newRow("space dot dot") << u" .."_qs << u"ID-1"_qs << u"ID-1"_qs;
    QTest::newRow("space dot") << u" ."_qs << u"ID-1"_qs << u"ID-1"_qs;
    // A usable fallback is returned untouched, blanks included; it does not go through the
    // cleaning that the name gets.
    QTest::newRow("fallback kept as given") << u"."_qs << u" odd name "_qs << u" odd name "_qs;
    // If the fallback is itself "..", empty or contains a path, the fixed word "file" takes over,
    // so a result always exists.
    QTest::newRow("unusable fallback") << u".."_qs << u".."_qs << u"file"_qs;
    QTest::newRow("empty fallback") << u""_qs << QString() << u"file"_qs;
    QTest::newRow("fallback with a path") << u"."_qs << u"../x"_qs << u"file"_qs;
}

void SafeFileNameTest::fallbacks() {
    QFETCH(QString, name);
    QFETCH(QString, fallback);
    QFETCH(QString, expected);
    QCOMPARE(SafeFileName::make(name, fallback), expected);
}

void SafeFileNameTest::truncation_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // 196 letters and the four bytes of ".pdf" make exactly 200, so the limit is inclusive.
    QTest::newRow("exactly 200 bytes kept")
        << repeated(u"a"_qs, 196) + u".pdf"_qs << repeated(u"a"_qs, 196) + u".pdf"_qs;
    QTest::newRow("300 bytes, 3-letter extension")
        << repeated(u"a"_qs, 296) + u".pdf"_qs << repeated(u"a"_qs, 196) + u".pdf"_qs;
    QTest::newRow("no extension") << repeated(u"b"_qs, 250) << repeated(u"b"_qs, 200);
    // The limit counts bytes, not characters: 98 x 2 + 4 = 200.
    QTest::newRow("2-byte characters") << repeated(QStringLiteral("\u00e9"), 150) + u".txt"_qs
                                       << repeated(QStringLiteral("\u00e9"), 98) + u".txt"_qs;
    // 65 x 3 = 195 bytes fit the budget of 196; a 66th would cross it and is left out whole.
    QTest::newRow("3-byte characters") << repeated(QStringLiteral("\u20ac"), 100) + u".txt"_qs
                                       << repeated(QStringLiteral("\u20ac"), 65) + u".txt"_qs;
    // Letter and accent take 1 + 2 = 3 bytes, so 65 pairs fill 195 of 196. A bare "e" would still
    // fit, but it would have lost its accent.
    QTest::newRow("decomposed accents never split") << repeated(QStringLiteral("e\u0301"), 100) + u".txt"_qs
                                                    << repeated(QStringLiteral("e\u0301"), 65) + u".txt"_qs;
    const QString family =
        QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // 18 bytes, one character
    // Ten families take 180 bytes; an eleventh would reach 198 and pass the 196 left beside
    // ".jpg".
    QTest::newRow("emoji sequences") << repeated(family, 20) + u".jpg"_qs
                                     << repeated(family, 10) + u".jpg"_qs;
    // The dot and extension already use up the 200 bytes, so nothing of "abc" remains.
    QTest::newRow("199-byte extension")
        << u"abc."_qs + repeated(u"e"_qs, 199) << u"."_qs + repeated(u"e"_qs, 199);
    // The extension is never shortened, so this result is 251 bytes long, over the limit.
    QTest::newRow("extension over the limit")
        << u"abc."_qs + repeated(u"e"_qs, 250) << u"."_qs + repeated(u"e"_qs, 250);
    // The cut at 200 bytes leaves 100 blanks at the end, so trimming has to happen again after it.
    QTest::newRow("trimmed after the cut")
        << repeated(u"a"_qs, 100) + repeated(u" "_qs, 150) << repeated(u"a"_qs, 100);
}

void SafeFileNameTest::truncation() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const QString made = SafeFileName::make(name, u"fallback"_qs);
    QCOMPARE(made, expected);
    // Names that begin with a dot are exempt, since an extension kept whole may exceed the limit
    // by itself.
    if (!made.startsWith(QLatin1Char('.')))
        QVERIFY(utf8Size(made) <= SafeFileName::maxBytes);
    // Holds UnicodeText::utf8Length to the size of the text as Qt really encodes it, for the
    // mixed-width rows too.
    QCOMPARE(UnicodeText::utf8Length(made), utf8Size(made));
}

QTEST_GUILESS_MAIN(SafeFileNameTest)
#include "tst_safefilename.moc"
