/*
 * Checks how text is split into search words, with tables of inputs and expected results run
 * through Qt Test. Slots ending in `_data` fill the rows, and the slot of the same base name then
 * runs once per row, so the tests share no state. The word lists are compared whole, so order,
 * duplicates and dropped words all count. Two smaller tables pin the character classes underneath:
 * which scalars belong to a word and which count as whitespace at the ends of a text. Long inputs
 * are generated so that the length limit and the cap on distinct words are hit exactly.
 */
#include "Records/SearchIndex.h"
#include "Records/SearchTokenizer.h"
#include "TestSupport.h"

namespace {

// `count` is in units, not characters: the unit "Ab" taken 20 times gives 40 letters.
QString repeated(const QString& unit, int count) {
    QString out;
    for (int i = 0; i < count; ++i)
        out += unit;
    return out;
}

// The words w0, w1, ... joined by spaces, with an already-taken word every 100 words.
QString numberedWords(int count) {
    QStringList words;
    for (int i = 0; i < count; ++i) {
        words.append(u"w"_qs + QString::number(i));
        // "W0" folds to w0, which is already in the list, so it must use up none of the cap. If
        // repeats did count, each 100 words would cost 101, and 20,000 would be reached at w19801
        // instead of w19999.
        if (i % 100 == 99)
            words.append(u"W0"_qs);
    }
    return words.join(u' ');
}

} // namespace

class SearchTokenizerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tokens_data();
    void tokens();
    void stopsAtTheTokenCap_data();
    void stopsAtTheTokenCap();
    void wordScalars_data();
    void wordScalars();
    void trimmingWhitespace_data();
    void trimmingWhitespace();
};

void SearchTokenizerTest::tokens_data() {
    // Each row streams its values in the order of these columns, and QFETCH must later name the
    // same column with the same type, or the run aborts.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("case folded, first occurrence kept")
        << u"Hello, hello WORLD"_qs << QStringList{u"hello"_qs, u"world"_qs};
    // Words of a single scalar are dropped, which is also why "e-mail" yields only "mail" in the
    // next row.
    QTest::newRow("one-letter words") << u"a b c"_qs << QStringList{};
    QTest::newRow("hyphen and underscore separate")
        << u"e-mail foo_bar"_qs << QStringList{u"mail"_qs, u"foo"_qs, u"bar"_qs};
    QTest::newRow("digits") << u"x1 2024"_qs << QStringList{u"x1"_qs, u"2024"_qs};
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("punctuation only") << u"?! -- ... ,"_qs << QStringList{};
    QTest::newRow("40 letters is a word") << repeated(u"Ab"_qs, 20) << QStringList{repeated(u"ab"_qs, 20)};
    // Twenty times "ab" plus "c" is 41 letters, one over the limit. The word is neither cut to 40
    // nor split, and the scan goes on to find "ok".
    QTest::newRow("41 letters is dropped whole")
        << repeated(u"ab"_qs, 20) + u"c ok"_qs << QStringList{u"ok"_qs};
    // U+0130 lowercases to two scalars, i and U+0307, so 40 letters come out as 80. Measuring
    // after lowercasing would drop this word.
    QTest::newRow("length counted in scalars before lowercasing")
        << repeated(u"\u0130"_qs, 40) << QStringList{repeated(u"i\u0307"_qs, 40)};
    // Each of these letters takes two UTF-16 units. The pair is a word of two scalars, while the
    // single one at the end has length 1 and is dropped, which a count of UTF-16 units would miss.
    QTest::newRow("supplementary letters count once each")
        << u"\U0001D400\U0001D401 \U0001D400"_qs << QStringList{u"\U0001D400\U0001D401"_qs};
    // Nothing splits the run by meaning: it stays one word up to the ideographic full stop U+3002,
    // which separates.
    QTest::newRow("Japanese run without spaces")
        << u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\u3002\u6771\u4EAC"_qs
        << QStringList{u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8"_qs, u"\u6771\u4EAC"_qs};
    QTest::newRow("accented letters stay inside")
        << u"Caf\u00E9 \u00C6R\u00D8 na\u00EFve"_qs
        << QStringList{u"caf\u00E9"_qs, u"\u00E6r\u00F8"_qs, u"na\u00EFve"_qs};
    // E followed by U+0301 and the precomposed letter end up as the same composed word, so the
    // second spelling is a duplicate. The accent itself is kept, so plain "cafe" remains a word of
    // its own.
    QTest::newRow("combining mark stays inside, canonical spellings are one word")
        << u"CAFE\u0301 caf\u00E9 cafe"_qs << QStringList{u"caf\u00E9"_qs, u"cafe"_qs};
    QTest::newRow("mark without a precomposed form")
        << u"x\u0323\u0301yz"_qs << QStringList{u"x\u0323\u0301yz"_qs};
    QTest::newRow("digits of other scripts, letter numbers")
        << u"\u0663\u0664 \u216B\u2160"_qs << QStringList{u"\u0663\u0664"_qs, u"\u217B\u2170"_qs};
    // The capital sigma at the end becomes U+03C3, not the word-final form U+03C2, so the result
    // doesn't depend on where in a word the letter stands.
    QTest::newRow("sigma lowercased the same everywhere")
        << u"\u039F\u0394\u039F\u03A3"_qs << QStringList{u"\u03BF\u03B4\u03BF\u03C3"_qs};
    QTest::newRow("symbols and emoji separate")
        << u"tea\u2615time a\U0001F600bc"_qs << QStringList{u"tea"_qs, u"time"_qs, u"bc"_qs};
    // The literal carries its own length, so the embedded U+0000 doesn't end the text and "cd"
    // after it must still be found.
    QTest::newRow("control characters and no-break space separate")
        << u"ab\u0000cd\u00A0ef\tgh\nij"_qs << QStringList{u"ab"_qs, u"cd"_qs, u"ef"_qs, u"gh"_qs, u"ij"_qs};
    // A universal character name can't denote a surrogate, so the two halves are added as QChar
    // values. Letters stand between them, so they never form a pair.
    QTest::newRow("unpaired surrogate separates")
        << (u"ab"_qs + QChar(0xD800) + u"cd"_qs + QChar(0xDC00)) << QStringList{u"ab"_qs, u"cd"_qs};
}

void SearchTokenizerTest::tokens() {
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    // Both entry points must give the same list, so a change to one splitter alone fails here.
    QCOMPARE(SearchTokenizer::tokens(text), expected);
    QCOMPARE(SearchIndex::tokens(text), expected);
}

void SearchTokenizerTest::stopsAtTheTokenCap_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<QString>("last");

    // One word over the cap: w20000 is the 20,001st distinct word and must be left out.
    QTest::newRow("20,001 distinct words") << numberedWords(20001) << qsizetype(20000) << u"w19999"_qs;
    QTest::newRow("50,000 distinct words") << numberedWords(50000) << qsizetype(20000) << u"w19999"_qs;
    // The cap is met exactly by w19999, with one more duplicate "W0" after it, as 19999 % 100 is
    // 99.
    QTest::newRow("exactly 20,000, the last one at the end")
        << numberedWords(20000) << qsizetype(20000) << u"w19999"_qs;
    // One below the cap, so the scan reaches the end of the text, where " !" must add no word.
    QTest::newRow("19,999 words and trailing text")
        << numberedWords(19999) + u" !"_qs << qsizetype(19999) << u"w19998"_qs;
}

void SearchTokenizerTest::stopsAtTheTokenCap() {
    QFETCH(QString, text);
    QFETCH(qsizetype, count);
    QFETCH(QString, last);
    const QStringList words = SearchTokenizer::tokens(text);
    // A failed QCOMPARE leaves the slot, so `first()` and `last()` below are never called on an
    // empty list.
    QCOMPARE(words.size(), count);
    QCOMPARE(words.first(), u"w0"_qs);
    QCOMPARE(words.last(), last);
}

void SearchTokenizerTest::wordScalars_data() {
    QTest::addColumn<uint>("scalar");
    QTest::addColumn<bool>("word");
    QTest::addColumn<bool>("whitespace");

    // Row names start with the Unicode general category. Letters, marks and numbers are word
    // scalars, including kinds such as superscript two (No) and enclosing marks (Me).
    QTest::newRow("Lu") << uint('A') << true << false;
    QTest::newRow("Lt") << 0x01C5u << true << false;
    QTest::newRow("Lm") << 0x02B0u << true << false;
    QTest::newRow("Lo") << 0x4E00u << true << false;
    QTest::newRow("Mn") << 0x0301u << true << false;
    QTest::newRow("Mc") << 0x093Eu << true << false;
    QTest::newRow("Me") << 0x20DDu << true << false;
    QTest::newRow("Nd") << uint('7') << true << false;
    QTest::newRow("Nl") << 0x2160u << true << false;
    QTest::newRow("No") << 0x00B2u << true << false;
    QTest::newRow("supplementary Lu") << 0x1D400u << true << false;
    QTest::newRow("Pc underscore") << uint('_') << false << false;
    QTest::newRow("So emoji") << 0x1F600u << false << false;
    // Despite its name, U+200B is a format character: it separates words, yet isn't whitespace for
    // trimming.
    QTest::newRow("Cf zero-width space") << 0x200Bu << false << false;
    QTest::newRow("Cs surrogate") << 0xD800u << false << false;
    QTest::newRow("unassigned") << 0x0378u << false << false;
    QTest::newRow("space") << uint(' ') << false << true;
    QTest::newRow("tab") << uint('\t') << false << true;
    QTest::newRow("no-break space") << 0x00A0u << false << true;
    QTest::newRow("ideographic space") << 0x3000u << false << true;
    // Line breaks fall in neither class. They still separate words, since anything that isn't a
    // word scalar does, but trimming must leave them alone.
    QTest::newRow("line feed") << uint('\n') << false << false;
    QTest::newRow("carriage return") << uint('\r') << false << false;
    QTest::newRow("line separator") << 0x2028u << false << false;
}

void SearchTokenizerTest::wordScalars() {
    QFETCH(uint, scalar);
    QFETCH(bool, word);
    QFETCH(bool, whitespace);
    QCOMPARE(SearchTokenizer::isWordScalar(char32_t(scalar)), word);
    QCOMPARE(SearchTokenizer::isWhitespace(char32_t(scalar)), whitespace);
}

void SearchTokenizerTest::trimmingWhitespace_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("spaces and tabs") << u" \t annual report\t "_qs << u"annual report"_qs;
    QTest::newRow("only spaces") << u"   \t"_qs << QString();
    // Trimming stops at the first character that isn't whitespace, so the line feeds also shield
    // the spaces just inside them.
    QTest::newRow("line breaks stay") << u"\n annual \n"_qs << u"\n annual \n"_qs;
    QTest::newRow("Unicode spaces") << u"\u3000\u00A0x\u2003"_qs << u"x"_qs;
    QTest::newRow("zero-width space stays") << u"\u200Bx"_qs << u"\u200Bx"_qs;
    QTest::newRow("empty") << QString() << QString();
}

void SearchTokenizerTest::trimmingWhitespace() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(SearchTokenizer::trimmingWhitespace(text), expected);
}

// The Q_OBJECT class is defined in this source file, so its generated moc code has to be included
// after it for the program to link.
QTEST_GUILESS_MAIN(SearchTokenizerTest)
#include "tst_searchtokenizer.moc"
