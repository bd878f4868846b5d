/*
 * Checks key derivation, sealing, random bytes and file fingerprints against known vectors,
 * against Qt's own hash and by round trips. Qt Test runs a function once for every row that its
 * namesake ending in _data supplies. The tests make their own keys and scratch folders and share
 * no members, so they do not depend on their order. The one thing set outside a test's own objects
 * is the fault hook of FileOps, which must be removed again before that test ends. Expected
 * failures are compared as VaultError values, by kind and in places by text.
 */
#include "Crypto/ContentDigest.h"
#include "Crypto/KeyDerivation.h"
#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "Platform/FileOps.h"
#include "TestSupport.h"

using Case = VaultError::Case;
using TestSupport::fromHex;

class CryptoTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pbkdf2Vectors_data();
    void pbkdf2Vectors();
    void pbkdf2ShortOutputIsPrefix();
    void iterationBounds_data();
    void iterationBounds();
    void calibration_data();
    void calibration();
    void calibrationMeasuresThisMachine();
    void hkdfVector();
    void sealOpenRoundTrip();
    void sealingInPiecesHandsOnTheCombinedForm_data();
    void sealingInPiecesHandsOnTheCombinedForm();
    void openFailures_data();
    void openFailures();
    void sealRejectsBadKey();
    void wipe();
    void randomBytes();
    void fingerprints_data();
    void fingerprints();
    void fingerprintMissingFile();
    void fingerprintReadErrorIsReported();
};

// Vectors for PBKDF2 with HMAC-SHA-256. The 64 bytes asked for are two SHA-256 blocks, so the step
// from the first block to the second is covered as well.
void CryptoTest::pbkdf2Vectors_data() {
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<qint64>("iterations");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("1 iteration") << QByteArray("passwd") << QByteArray("salt") << qint64(1)
                                 << fromHex(
                                        "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                                        "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    QTest::newRow("80000 iterations")
        << QByteArray("Password") << QByteArray("NaCl") << qint64(80000)
        << fromHex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                   "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

void CryptoTest::pbkdf2Vectors() {
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(qint64, iterations);
    QFETCH(QByteArray, expected);
    QCOMPARE(KeyDerivation::pbkdf2(password, salt, iterations, 64).toByteArray(), expected);
}

// 32 bytes are exactly one SHA-256 block, and a shorter request must simply cut it: 20 bytes equal
// the first 20 of the 32. deriveKey() takes no length and must give the full 32 bytes.
void CryptoTest::pbkdf2ShortOutputIsPrefix() {
    const QByteArray full = KeyDerivation::pbkdf2(QByteArray("pw"), QByteArray("salt"), 3, 32).toByteArray();
    QCOMPARE(KeyDerivation::pbkdf2(QByteArray("pw"), QByteArray("salt"), 3, 20).toByteArray(), full.left(20));
    QCOMPARE(KeyDerivation::deriveKey(QByteArray("pw"), QByteArray("salt"), 3).bytes().toByteArray(), full);
}

// Both ends of the range are inclusive: 1 and 10,000,000 pass, and their neighbours outside it, 0
// and 10,000,001, do not.
void CryptoTest::iterationBounds_data() {
    QTest::addColumn<qint64>("iterations");
    QTest::addColumn<bool>("acceptable");
    QTest::newRow("0") << qint64(0) << false;
    QTest::newRow("1") << qint64(1) << true;
    QTest::newRow("10,000,000") << qint64(10'000'000) << true;
    QTest::newRow("10,000,001") << qint64(10'000'001) << false;
    QTest::newRow("negative") << qint64(-5) << false;
}

void CryptoTest::iterationBounds() {
    QFETCH(qint64, iterations);
    QFETCH(bool, acceptable);
    QCOMPARE(KeyDerivation::isAcceptable(iterations), acceptable);
}

// The scaled results follow 50,000 * 0.25 / elapsed, raised to the floor if that is higher. An
// elapsed time of 0.01 gives 1,250,000, while 0.1 gives 125,000 and so the floor of 210,000.
void CryptoTest::calibration_data() {
    QTest::addColumn<qint64>("floor");
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<qint64>("expected");
    // With no elapsed time there is nothing to divide by, so 310,000 stands in for the
    // measurement; a higher floor, as in the next row, still wins.
    QTest::newRow("zero time, low floor") << qint64(210'000) << 0.0 << qint64(310'000);
    QTest::newRow("zero time, high floor") << qint64(400'000) << 0.0 << qint64(400'000);
    QTest::newRow("scaled") << qint64(210'000) << 0.01 << qint64(1'250'000);
    QTest::newRow("floor wins") << qint64(210'000) << 0.1 << qint64(210'000);
    QTest::newRow("rounds half away from zero") << qint64(1) << 0.25 / 3.0 << qint64(150'000);
    // The result, 12,500,000,000, is far above what isAcceptable() allows, so a caller cannot take
    // it for an acceptable count without checking.
    QTest::newRow("not capped at the maximum") << qint64(1) << 1e-6 << qint64(12'500'000'000);
    // The quotient would be about 1e304, which no qint64 can hold, so the result is the same
    // 310,000 as for zero time.
    QTest::newRow("absurd clock") << qint64(1) << 1e-300 << qint64(310'000);
}

void CryptoTest::calibration() {
    QFETCH(qint64, floor);
    QFETCH(double, elapsed);
    QFETCH(qint64, expected);
    QCOMPARE(KeyDerivation::iterationsFor(floor, 0.25, elapsed), expected);
}

// The count depends on the speed of the machine, so the floor is the only thing that can be
// asserted without making the test unreliable.
void CryptoTest::calibrationMeasuresThisMachine() {
    const qint64 count = KeyDerivation::calibratedIterations(210'000, 0.25);
    QVERIFY(count >= 210'000);
}

void CryptoTest::hkdfVector() {
    // RFC 5869, test case 1.
    const SecureBytes ikm = SecureBytes::fromByteArray(QByteArray(22, '\x0b'));
    // The salt comes before the info, and swapping them would change the result. The 42 bytes need
    // a second SHA-256 block, of which only 10 bytes are used.
    const SymmetricKey okm = SymmetricCrypto::deriveKey(ikm, fromHex("000102030405060708090a0b0c"),
                                                        fromHex("f0f1f2f3f4f5f6f7f8f9"), 42);
    QCOMPARE(okm.bytes().toByteArray(),
             fromHex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
    // The key form gives the same bytes as the byte form.
    QCOMPARE(SymmetricCrypto::deriveKey(SymmetricKey(ikm), fromHex("000102030405060708090a0b0c"),
                                        fromHex("f0f1f2f3f4f5f6f7f8f9"), 42),
             okm);
}

// A box is 28 bytes longer than its content, for the nonce and the tag. Associated data is
// authenticated but not stored, so it adds no length and must be given again to open the box.
void CryptoTest::sealOpenRoundTrip() {
    const SymmetricKey key(RandomBytes::generateSecret(32));
    const QByteArray plain = TestSupport::pattern(1000);
    const QByteArray box = SymmetricCrypto::seal(plain, key);
    QCOMPARE(box.size(), plain.size() + 28);
    QCOMPARE(SymmetricCrypto::open(box, key), plain);
    QVERIFY(SymmetricCrypto::seal(plain, key) != box); // a fresh nonce every time
    const QByteArray withData = SymmetricCrypto::seal(plain, key, QByteArray("context"));
    QCOMPARE(SymmetricCrypto::open(withData, key, QByteArray("context")), plain);
    // Empty content is valid: it seals to the nonce and tag alone and opens to an empty array, not
    // to an error.
    QCOMPARE(SymmetricCrypto::open(SymmetricCrypto::seal(QByteArray(), key), key), QByteArray());
    QCOMPARE(SymmetricCrypto::openSecret(box, key).toByteArray(), plain);
}

// The lengths cover no content, a short last piece and a piece size beyond the content. 1000 bytes
// in pieces of 7 make 142 full pieces and a last one of 6 bytes.
void CryptoTest::sealingInPiecesHandsOnTheCombinedForm_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("piece");
    QTest::newRow("empty") << 0 << 4;
    QTest::newRow("one byte") << 1 << 4;
    QTest::newRow("pieces that do not divide it") << 1000 << 7;
    QTest::newRow("one piece") << 1000 << 1000;
    QTest::newRow("pieces larger than the whole") << 10 << 64;
}

void CryptoTest::sealingInPiecesHandsOnTheCombinedForm() {
    QFETCH(int, length);
    QFETCH(int, piece);
    const SymmetricKey key(RandomBytes::generateSecret(32));
    const QByteArray plain = TestSupport::pattern(length);
    // The buffer is laid out as the finished box: room for the nonce, the content, room for the
    // tag. Sealing overwrites it where it lies.
    QByteArray box(qsizetype(SymmetricCrypto::nonceLength), '\0');
    box += plain + QByteArray(qsizetype(SymmetricCrypto::tagLength), '\0');
    // Taken only once the buffer has its final size, since growing it could move the bytes and
    // leave this pointer dangling.
    auto* bytes = reinterpret_cast<std::uint8_t*>(box.data());
    QByteArray handedOn;
    QList<int> sizes;
    SymmetricCrypto::sealInPlaceInPieces(
        bytes, std::size_t(length), key, std::size_t(piece), [&](const std::uint8_t* at, std::size_t count) {
            // Each piece lies where the combined form has it.
            QCOMPARE(at, bytes + handedOn.size());
            // Appended only after the position was compared, because the size of what has arrived
            // so far is the offset expected for this piece.
            handedOn.append(reinterpret_cast<const char*>(at), qsizetype(count));
            sizes.append(int(count));
        });
    QCOMPARE(handedOn, box);
    // The ordinary open() accepts the result, so a box sealed in pieces can be read like one from
    // seal().
    QCOMPARE(SymmetricCrypto::open(handedOn, key), plain);
    QCOMPARE(sizes.first(), int(SymmetricCrypto::nonceLength));
    QCOMPARE(sizes.last(), int(SymmetricCrypto::tagLength));
    // The nonce and the tag arrive as calls of their own, plus the content divided by the piece
    // size, rounded up: 1000 by 7 gives 143 and so 145 calls, empty content just 2.
    QCOMPARE(sizes.size(), 2 + (length + piece - 1) / piece);
    // Leaves out the nonce at the front and the tag at the end, whose lengths are not bound by the
    // piece size.
    for (qsizetype i = 1; i + 1 < sizes.size(); ++i)
        QVERIFY(sizes[i] > 0 && sizes[i] <= piece);

    // What the receiver throws ends the sealing there.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             SymmetricCrypto::sealInPlaceInPieces(
                                 bytes, std::size_t(length), key, std::size_t(piece),
                                 [](const std::uint8_t*, std::size_t) { throw std::runtime_error("full"); }));
}

// The numbers select the cases of the switch in openFailures(), so the two must be changed
// together.
void CryptoTest::openFailures_data() {
    QTest::addColumn<int>("mutation");
    QTest::newRow("27 bytes") << 0;
    QTest::newRow("one changed byte") << 1;
    QTest::newRow("other associated data") << 2;
    QTest::newRow("associated data missing") << 3;
    QTest::newRow("associated data added") << 4;
    QTest::newRow("another key") << 5;
    QTest::newRow("changed tag") << 6;
}

// Each row spoils one thing and must end in the same integrityCheckFailed, from open() and
// openSecret() alike; the error does not tell which part was wrong.
void CryptoTest::openFailures() {
    QFETCH(int, mutation);
    const SymmetricKey key(RandomBytes::generateSecret(32));
    const SymmetricKey other(RandomBytes::generateSecret(32));
    // Only these two rows need a box with associated data; the row that adds some starts from a
    // box sealed without.
    const bool sealedWithData = mutation == 2 || mutation == 3;
    QByteArray box = SymmetricCrypto::seal(QByteArray("secret text"), key,
                                           sealedWithData ? std::optional(QByteArray("A")) : std::nullopt);
    // Begins equal to what the box was sealed with, so that the change made in the switch is the
    // only difference.
    std::optional<QByteArray> aad = sealedWithData ? std::optional(QByteArray("A")) : std::nullopt;
    const SymmetricKey* used = &key;
    switch (mutation) {
    case 0:
        // One byte less than nonce and tag need together, so this cannot even be a box of empty
        // content.
        box = box.left(27);
        break;
    case 1:
        // Flipping a bit is certain to change the byte, whereas writing a fixed value could match
        // what the random nonce and key happened to produce.
        box[14] = static_cast<char>(box[14] ^ 1);
        break;
    case 2:
        aad = QByteArray("B");
        break;
    case 3:
        aad.reset();
        break;
    case 4:
        aad = QByteArray("A");
        break;
    case 5:
        used = &other;
        break;
    case 6:
        // The tag ends the box, so its last byte belongs to the tag.
        box[box.size() - 1] = static_cast<char>(box[box.size() - 1] ^ 0x80);
        break;
    }
    QVERIFY_THROWS_VAULT(SymmetricCrypto::open(box, *used, aad), VaultError(Case::integrityCheckFailed));
    QVERIFY_THROWS_VAULT(SymmetricCrypto::openSecret(box, *used, aad),
                         VaultError(Case::integrityCheckFailed));
}

// A key of 7 bytes is an unusable length, not a failed check of the data, and so has a kind of
// error of its own.
void CryptoTest::sealRejectsBadKey() {
    const SymmetricKey shortKey(RandomBytes::generateSecret(7));
    const auto error = TestSupport::vaultErrorFrom([&] { SymmetricCrypto::seal(QByteArray("x"), shortKey); });
    QVERIFY(error);
    QCOMPARE(error->kind(), Case::cryptographicFailure);
}

// Wiping keeps the length and zeroes the bytes. A QByteArray may share its storage, so the wiped
// one must detach first: the other copy keeps its text, and its holder has to wipe it separately.
void CryptoTest::wipe() {
    QByteArray bytes("key material");
    const QByteArray shared = bytes; // shares storage until written
    SymmetricCrypto::wipe(bytes);
    QCOMPARE(bytes, QByteArray(12, '\0'));
    QCOMPARE(shared, QByteArray("key material"));
    QByteArray empty;
    SymmetricCrypto::wipe(empty);
    QVERIFY(empty.isEmpty());

    SecureBytes secret = SecureBytes::fromByteArray(QByteArray("abc"));
    QByteArray source("xyz");
    // Taking, unlike fromByteArray(), empties the source, so the caller is not left holding the
    // bytes in an ordinary array.
    const SecureBytes taken = SecureBytes::takeByteArray(source);
    QVERIFY(source.isEmpty());
    QCOMPARE(taken.toByteArray(), QByteArray("xyz"));
    secret.clear();
    QVERIFY(secret.isEmpty());
}

void CryptoTest::randomBytes() {
    for (const int count : {0, 16, 20, 32}) {
        QCOMPARE(RandomBytes::generate(count).size(), count);
        QCOMPARE(RandomBytes::generateSecret(count).size(), std::size_t(count));
    }
    // Two honest draws of 32 bytes agree with a chance of 1 in 2^256, so equality means the
    // generator repeats itself.
    QVERIFY(RandomBytes::generate(32) != RandomBytes::generate(32));
}

// Lengths on and next to a multiple of 1 MiB would show a byte lost or counted twice where one
// read of a file ends and the next begins.
void CryptoTest::fingerprints_data() {
    QTest::addColumn<qsizetype>("length");
    QTest::newRow("empty") << qsizetype(0);
    QTest::newRow("1 MiB - 1") << qsizetype((1 << 20) - 1);
    QTest::newRow("1 MiB") << qsizetype(1 << 20);
    QTest::newRow("1 MiB + 1") << qsizetype((1 << 20) + 1);
    QTest::newRow("2 MiB") << qsizetype(2 << 20);
}

void CryptoTest::fingerprints() {
    QFETCH(qsizetype, length);
    ScratchFolder folder;
    const QByteArray content = TestSupport::pattern(length);
    TestSupport::writeFile(folder.filePath(u"f"_qs), content);
    const QString expected =
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    QCOMPARE(ContentDigest::data(content), expected);
    QCOMPARE(ContentDigest::file(folder.filePath(u"f"_qs)), expected);
    // Pins the result to the known SHA-256 of no data, written out in lower-case hex, so this row
    // does not rest on Qt's hash alone.
    if (length == 0)
        QCOMPARE(expected, u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_qs);
}

// The text names the file but not its folder.
void CryptoTest::fingerprintMissingFile() {
    ScratchFolder folder;
    QVERIFY_THROWS_VAULT(ContentDigest::file(folder.filePath(u"nothing.jpg"_qs)),
                         VaultError::storageFailure(u"Could not open nothing.jpg to fingerprint it"_qs));
}

void CryptoTest::fingerprintReadErrorIsReported() {
    ScratchFolder folder;
    const QString path = folder.filePath(u"big.bin"_qs);
    TestSupport::writeFile(path, TestSupport::pattern(3 << 20));
    int reads = 0;
    // The hook returns an errno value to make a step fail, or 0 to let it go on. The counter comes
    // last in the condition, so only reads of this file count: the first succeeds and the second
    // fails with EIO.
    FileOps::setFaultHook([&](FileOps::Step step, const QString& p) {
        return step == FileOps::Step::Read && p == path && ++reads == 2 ? EIO : 0;
    });
    const auto error = TestSupport::vaultErrorFrom([&] { ContentDigest::file(path); });
    // Removed before the checks: a failing QVERIFY returns at once, which would leave the hook
    // installed with references to locals that are gone.
    FileOps::setFaultHook({});
    QVERIFY(error);
    QCOMPARE(error->kind(), Case::storageFailure);
    // Only the beginning is compared, because the system's own description of the error follows
    // it.
    QVERIFY(error->text().startsWith(u"Could not read big.bin to fingerprint it: "_qs));
}

QTEST_GUILESS_MAIN(CryptoTest)
#include "tst_crypto.moc"
