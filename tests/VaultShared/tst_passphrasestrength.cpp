/*
 * Pins down the passphrase score from 0 to 4, the minimum length demanded for each kind of vault
 * protection, and the titles of the five levels. A score adds points for length, mixed case,
 * digits and symbols, takes points off for little variety or long sequences, and is then clamped;
 * denied words and keyboard runs give 0. Many table rows sit on either side of a boundary, so a
 * changed limit shows up in one named row.
 */
#include "PassphraseStrength.h"

#include <QtTest>

class PassphraseStrengthTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void score_data();
    void score();
    void requiredLength_data();
    void requiredLength();
    void levels();
};

void PassphraseStrengthTest::score_data() {
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<int>("expected");

    QTest::newRow("empty") << QString() << 0;

    // Deny list: any case, any padding of the trimmed characters, but not with a letter added.
    QTest::newRow("deny plain") << u"password"_qs << 0;
    QTest::newRow("deny mixed case") << u"PassWord"_qs << 0;
    // Trimming digits and punctuation from both ends leaves "Password", which matches the deny
    // list once case is ignored.
    QTest::newRow("deny padded both ends") << u"!!Password123."_qs << 0;
    QTest::newRow("deny padded front") << u"123$%^LetMeIn"_qs << 0;
    QTest::newRow("deny plus a letter") << u"passwordx"_qs << 1;
    // The deny list is matched against the whole trimmed text, so an entry inside a longer word
    // does not count; this row keeps its one point for length.
    QTest::newRow("deny entry inside a word") << u"mypassword"_qs << 1;

    // Keyboard runs of four or more, either direction, padding stripped.
    QTest::newRow("row forwards") << u"asdf"_qs << 0;
    QTest::newRow("row backwards upper case") << u"POIUY"_qs << 0;
    QTest::newRow("row padded") << u"99zxcv!!"_qs << 0;
    QTest::newRow("whole long row padded") << u"Qwertyuiop1234!"_qs << 0;
    // Trimming leaves "asd", one key short of a run. The length earns nothing and the digits earn
    // the single point.
    QTest::newRow("three keys do not count") << u"1asd1"_qs << 1;
    QTest::newRow("row run inside other text") << u"Xasdfm"_qs << 1;

    // Length bands, each with only the mixed-case point.
    QTest::newRow("7 characters") << u"aCeGiKm"_qs << 1;
    QTest::newRow("8 characters") << u"aCeGiKmO"_qs << 2;
    QTest::newRow("11 characters") << u"aCeGiKmOqSu"_qs << 2;
    QTest::newRow("12 characters") << u"aCeGiKmOqSuW"_qs << 3;
    QTest::newRow("19 characters") << u"aCeGiKmOqSuWyAcEgIk"_qs << 3;
    QTest::newRow("20 characters") << u"aCeGiKmOqSuWyAcEgIkM"_qs << 4;
    // Length counts user-perceived characters: an e with a combining accent is one.
    QTest::newRow("7 characters, 8 scalars") << u"aCeGiKe\u0301"_qs << 1;

    // Variety.
    QTest::newRow("sixteen of one letter") << QString(16, u'a') << 0;
    // Two points for length and one for mixed case, less two for low variety: 2 + 1 - 2 = 1.
    QTest::newRow("16 characters, 2 distinct") << u"AaAaAaAaAaAaAaAa"_qs << 1;
    QTest::newRow("17 characters, 2 distinct") << u"AaAaAaAaAaAaAaAaA"_qs << 1;
    // Penalties come off before the clamp: 3 + 1 + 1 - 2.
    QTest::newRow("24 characters, 3 distinct") << u"AbAbAbAbAbAbAbAbAbAbAbA!"_qs << 3;
    QTest::newRow("15 characters, 2 distinct") << u"AaAaAaAaAaAaAaA"_qs << 1;
    // Three distinct characters are enough at this length, so 2 + 1 = 3 stands, while the
    // 24-character row above is penalised with the same number. The next row also has 15
    // characters; it would score 3 if the two spellings of e-acute counted as different.
    QTest::newRow("15 characters, 3 distinct") << u"AabAabAabAabAab"_qs << 3;
    // Composed and decomposed e-acute are the same character.
    QTest::newRow("canonically equal characters")
        << (u"A"_qs + QString(u"\u00E9e\u0301"_qs).repeated(7)) << 1;

    // Sequences of code points.
    QTest::newRow("10 with an ascending run of 5") << u"abcdeXqzmw"_qs << 0;
    // A run of five costs two points in either direction: 1 for length + 1 for mixed case - 2 = 0.
    // The run of four below costs nothing.
    QTest::newRow("10 with a descending run of 5") << u"edcbaXqzmw"_qs << 0;
    QTest::newRow("10 with a run of 4") << u"abcdXqzmwk"_qs << 2;
    // The direction change splits the text into "abc" and "cba", each too short to be penalised.
    QTest::newRow("up then down is two runs") << u"abcbaXqZ"_qs << 2;
    QTest::newRow("digits only") << u"12345678"_qs << 0;

    // Character classes and the clamp.
    QTest::newRow("all classes, long, clamped") << u"Correct-Horse-Battery-9x"_qs << 4;
    // One point each for length, mixed case, digits and symbols gives exactly 4, without the
    // clamp.
    QTest::newRow("all classes, 11") << u"Tr0ub4dor&3"_qs << 4;
    QTest::newRow("space is a symbol") << u"lazy dog cat"_qs << 3;
    QTest::newRow("greek mixed case") << u"\u0391\u03BB\u03C6\u03B1\u0392\u03AE\u03C4\u03B1"_qs << 2;
    // Letters without case cannot earn the mixed-case point, so only the length of 11 counts.
    QTest::newRow("caseless script")
        << u"\u05E9\u05DC\u05D5\u05DD\u05E2\u05D5\u05DC\u05DD\u05D8\u05D5\u05D1"_qs << 1;
    QTest::newRow("arabic-indic digits are numbers")
        << u"\u0663\u0667\u0669\u0662\u0665\u0668\u0661\u0664!"_qs << 3;
    QTest::newRow("ideographic numerals are numbers") << u"\u4E09\u4E94\u4E03\u4E5D!"_qs << 2;
    // Eight characters with mixed case give 1 + 1 = 2; circled letters taken for symbols would
    // make it 3.
    QTest::newRow("circled letter is a letter") << u"Hjwp\u24C6k\u24DAq"_qs << 2;
}

void PassphraseStrengthTest::score() {
    QFETCH(QString, passphrase);
    QFETCH(int, expected);
    QCOMPARE(PassphraseStrength::score(passphrase), expected);
}

void PassphraseStrengthTest::requiredLength_data() {
    QTest::addColumn<bool>("hardwareBacked");
    QTest::addColumn<bool>("passphraseRecovery");
    QTest::addColumn<int>("expected");
    // The shorter minimum of 6 needs both hardware backing and a recovery key. Changing either one
    // raises it to 8.
    QTest::newRow("hardware, recovery key") << true << false << 6;
    QTest::newRow("hardware, passphrase recovery") << true << true << 8;
    QTest::newRow("keyring, recovery key") << false << false << 8;
    QTest::newRow("keyring, passphrase recovery") << false << true << 8;
}

void PassphraseStrengthTest::requiredLength() {
    QFETCH(bool, hardwareBacked);
    QFETCH(bool, passphraseRecovery);
    QFETCH(int, expected);
    QCOMPARE(PassphraseStrength::requiredLength(hardwareBacked, passphraseRecovery), expected);
}

void PassphraseStrengthTest::levels() {
    // The position in this list is the raw value of the level, so the order matters.
    const QStringList titles = {u"Very weak"_qs, u"Weak"_qs, u"Fair"_qs, u"Strong"_qs, u"Very strong"_qs};
    for (int raw = 0; raw < titles.size(); ++raw) {
        const auto level = PassphraseStrength::Level::fromRawValue(raw);
        QVERIFY(level.has_value());
        QCOMPARE(level->rawValue(), raw);
        QCOMPARE(level->title(), titles[raw]);
    }
    // The values just outside 0 to 4 give no level; they are not clamped to the nearest one.
    QVERIFY(!PassphraseStrength::Level::fromRawValue(-1).has_value());
    QVERIFY(!PassphraseStrength::Level::fromRawValue(5).has_value());
}

QTEST_GUILESS_MAIN(PassphraseStrengthTest)
#include "tst_passphrasestrength.moc"
