/*
 * Checks the text form of a 20-byte recovery key in both directions. Formatting cuts the 160 bits
 * into 32 groups of five and writes each as one character, with a hyphen after every fourth except
 * the last. Parsing drops separators, upper-cases, checks the length and then maps characters
 * back, accepting a few look-alikes. A fixed key that spells the whole alphabet anchors the
 * tables, and random keys cover the round trip.
 */
#include "Keys/RecoveryKey.h"
#include "TestSupport.h"

#include <QJsonDocument>

namespace {

// 20 bytes whose text form is easy to reason about: 0x00 0x44 0x32 ... (see knownText).
RecoveryKey knownKey() {
    // The first three bytes in binary are 00000000 01000100 00110010. Regrouped by five they read
    // 00000 00001 00010 00011 and a remainder 0010, which gives the characters 0, 1, 2, 3.
    const QByteArray bytes = TestSupport::fromHex("00443214c74254b635cf84653a56d7c675be77df");
    return RecoveryKey(SecureBytes::fromByteArray(bytes));
}
// The bits of knownKey() taken five at a time are the values 0, 1, 2, ... 31: the alphabet in order.
const QString knownText = QStringLiteral("0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ");

// Decoded as UTF-8 because some expected reasons quote characters outside ASCII.
VaultError cryptographic(const char* reason) {
    return VaultError::cryptographicFailure(QString::fromUtf8(reason));
}

} // namespace

class RecoveryKeyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formatsMostSignificantBitsFirst();
    void randomKeysRoundTrip();
    void lenientParsing_data();
    void lenientParsing();
    void parsingFailures_data();
    void parsingFailures();
    void byteLength_data();
    void byteLength();
    void recoveryModeRawValues();
};

void RecoveryKeyTest::formatsMostSignificantBitsFirst() {
    QCOMPARE(knownKey().formatted(), knownText);
    QCOMPARE(RecoveryKey::parse(knownText), knownKey());
    const RecoveryKey ones(SecureBytes::fromByteArray(QByteArray(20, '\xff')));
    QCOMPARE(ones.formatted(), u"ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ"_qs);
    // The first character carries the top five bits of the first byte.
    const RecoveryKey top(SecureBytes::fromByteArray(TestSupport::fromHex("f8") + QByteArray(19, '\0')));
    // 0xf8 is 11111000: its upper five bits are 31, the last character Z, and the remaining 155
    // bits are zero. Taken from the low end, the first group would be 11000, which is 24 or R.
    QCOMPARE(top.formatted(), u"Z000-0000-0000-0000-0000-0000-0000-0000"_qs);
}

void RecoveryKeyTest::randomKeysRoundTrip() {
    const RecoveryKey first = RecoveryKey::generate();
    QCOMPARE(first.bytes().size(), RecoveryKey::byteCount);
    QVERIFY(!(first == RecoveryKey::generate()));
    QCOMPARE(RecoveryKey(SecureBytes(first.bytes())), first);
    // About one key in 32 starts with five zero bits, so 200 keys should include several whose
    // leading 0 must survive both directions.
    for (int i = 0; i < 200; ++i) {
        const RecoveryKey key = RecoveryKey::generate();
        const QString text = key.formatted();
        // 32 characters plus the seven hyphens between eight groups of four.
        QCOMPARE(text.size(), 39);
        for (int dash : {4, 9, 14, 19, 24, 29, 34})
            QCOMPARE(text.at(dash), QLatin1Char('-'));
        QCOMPARE(RecoveryKey::parse(text), key);
    }
}

void RecoveryKeyTest::lenientParsing_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("lower case") << knownText.toLower();
    QTest::newRow("no hyphens") << u"0123456789ABCDEFGHJKMNPQRSTVWXYZ"_qs;
    QTest::newRow("spaces and tabs") << u" 0123 4567\t89AB  CDEF GHJK MNPQ RSTV WXYZ "_qs;
    QTest::newRow("hyphens elsewhere") << u"-01-234567-89ABCDEFGHJKMNPQRSTVWXY-Z--"_qs;
    QTest::newRow("two lines, CRLF") << u"0123-4567-89AB-CDEF-\r\nGHJK-MNPQ-RSTV-WXYZ\n"_qs;
    QTest::newRow("CR alone") << u"0123-4567-89AB-CDEF\rGHJK-MNPQ-RSTV-WXYZ"_qs;
    // The key shows 1, 0 and V; I, L (either case), O and U read as those.
    QTest::newRow("I for 1, O for 0, U for V")
        << u"O!23-4567-89AB-CDEF-GHJK-MNPQ-RSTU-WXYZ"_qs.replace(u'!', u'I');
    QTest::newRow("lower l and o, lower u")
        << u"o123-4567-89ab-cdef-ghjk-mnpq-rstu-wxyz"_qs.replace(u'1', u'l');
    QTest::newRow("capital L") << u"0L23-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ"_qs;
    // The escape takes exactly four hex digits, so the text is 0, U+0131, then 23. Upper-casing
    // turns U+0131 into I, which is read as 1.
    QTest::newRow("dotless i upper-cases to I") << u"0\u013123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ"_qs;
}

void RecoveryKeyTest::lenientParsing() {
    QFETCH(QString, typed);
    QCOMPARE(RecoveryKey::parse(typed), knownKey());
}

void RecoveryKeyTest::parsingFailures_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<VaultError>("expected");
    const VaultError wrongLength = cryptographic("A recovery key is 32 characters");
    QTest::newRow("empty") << QString() << wrongLength;
    // Separators are dropped before counting, so this has length zero, the same as an empty
    // string.
    QTest::newRow("separators only") << u" - \n"_qs << wrongLength;
    QTest::newRow("31 characters") << u"0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXY"_qs << wrongLength;
    QTest::newRow("33 characters") << u"0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ0"_qs << wrongLength;
    // An asterisk is not in the alphabet either, yet the length is what gets reported, because it
    // is checked first.
    QTest::newRow("length before characters") << u"****"_qs << wrongLength;
    // "ß" upper-cases to "SS", so the text grows by one character.
    QTest::newRow("full case mapping") << u"\u00df123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYZ"_qs << wrongLength;
    // A letter with a combining accent is one character, and not one of the alphabet.
    QTest::newRow("accented letter named whole") << u"0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXYe\u0301"_qs
                                                 << cryptographic("Not a recovery key character: E\u0301");
    QTest::newRow("asterisk") << u"0123-4567-89AB-CDEF-GHJK-MNPQ-RS*V-WXYZ"_qs
                              << cryptographic("Not a recovery key character: *");
    QTest::newRow("first foreign character named")
        << u"0123-4567-89AB-CDEF-GHJK-MNPQ-R#T?-WXYZ"_qs << cryptographic("Not a recovery key character: #");
    // The text is upper-cased before its characters are checked, so the message shows the capital
    // and not what was typed.
    QTest::newRow("named upper-cased") << u"0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXY\u00e9"_qs
                                       << cryptographic("Not a recovery key character: \u00c9");
    // Three emoji joined by two zero-width joiners take eight UTF-16 units but count as one
    // character. The total is therefore 31 + 1 = 32, the length check passes, and the message must
    // quote the whole sequence.
    QTest::newRow("emoji is one character")
        << u"0123-4567-89AB-CDEF-GHJK-MNPQ-RSTV-WXY\U0001F468\u200D\U0001F469\u200D\U0001F467"_qs
        << cryptographic("Not a recovery key character: \U0001F468\u200D\U0001F469\u200D\U0001F467");
}

void RecoveryKeyTest::parsingFailures() {
    QFETCH(QString, typed);
    QFETCH(VaultError, expected);
    QVERIFY_THROWS_VAULT(RecoveryKey::parse(typed), expected);
}

// Zero and the two neighbours of 20, so neither a short nor a long buffer is accepted.
void RecoveryKeyTest::byteLength_data() {
    QTest::addColumn<int>("length");
    QTest::newRow("0") << 0;
    QTest::newRow("19") << 19;
    QTest::newRow("21") << 21;
}

void RecoveryKeyTest::byteLength() {
    QFETCH(int, length);
    QVERIFY_THROWS_VAULT(RecoveryKey(SecureBytes(static_cast<std::size_t>(length))),
                         cryptographic("A recovery key is 20 bytes"));
}

void RecoveryKeyTest::recoveryModeRawValues() {
    QCOMPARE(rawValue(RecoveryMode::recoveryKey), u"recoveryKey"_qs);
    QCOMPARE(rawValue(RecoveryMode::passphrase), u"passphrase"_qs);
    QCOMPARE(recoveryModeFromRawValue(u"passphrase"), RecoveryMode::passphrase);
    // Matching is case-sensitive; an unknown spelling gives an empty result and not a default
    // mode.
    QVERIFY(!recoveryModeFromRawValue(u"Passphrase"));
    QVERIFY(!recoveryModeFromRawValue(u"recoverykey"));
    // The order of the list is compared too. The extra parentheses keep the macro from splitting
    // its arguments at the comma inside the braces.
    QCOMPARE(allRecoveryModes, (std::array{RecoveryMode::recoveryKey, RecoveryMode::passphrase}));
}

QTEST_GUILESS_MAIN(RecoveryKeyTest)
#include "tst_recoverykey.moc"
