/*
 * Checks the texts a VaultError yields and when two errors count as equal. Qt Test pairs each test
 * slot with the slot of the same name ending in _data: that one fills a table, then the plain slot
 * runs once per row and fetches its columns by name. A column's name or type therefore has to
 * change in both slots together. Rows build an error through a named factory function when it
 * carries a payload, and straight from a Case when it does not.
 */
#include "TestSupport.h"
#include "VaultError.h"

#include <cmath>
#include <limits>

using Case = VaultError::Case;

class VaultErrorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sentences_data();
    void sentences();
    void lockedOutRounding_data();
    void lockedOutRounding();
    void equality_data();
    void equality();
    void plainForm_data();
    void plainForm();
};

// Row names matter here: sentences() compares the text before the first comma with the name of the
// error's case. A new row must start with the exact case name, and anything that sets it apart
// goes after a comma.
void VaultErrorTest::sentences_data() {
    QTest::addColumn<VaultError>("error");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("lockedOut") << VaultError::lockedOut(30)
                               << u"Too many failed attempts. Try again in 30 seconds."_qs;
    // The version found in the vault comes first and the supported one second. Swapping them would
    // still compile but would call v1 newer than v2.
    QTest::newRow("unsupportedVaultVersion")
        << VaultError::unsupportedVaultVersion(2, 1)
        << u"This vault (format v2) is newer than this app supports (v1)."_qs;
    QTest::newRow("passphraseTooShortForUnaidedRecovery")
        << VaultError::passphraseTooShortForUnaidedRecovery(8)
        << u"Passphrase-only recovery would make your passphrase the only thing protecting a copy of this "
           u"vault, so "
           "it must be at least 8 characters. Change the passphrase first, or keep your recovery key."_qs;
    QTest::newRow("itemNotFound") << VaultError::itemNotFound(u"thumb-AB"_qs)
                                  << u"Item thumb-AB was not found."_qs;
    // The name holds straight quotes of its own, which must reach the sentence unescaped inside
    // the curly pair.
    QTest::newRow("duplicateItem") << VaultError::duplicateItem(u"say \"hi\".txt"_qs)
                                   << u"This file is already in your vault as \u201Csay \"hi\".txt\u201D."_qs;
    QTest::newRow("duplicateFolderName") << VaultError::duplicateFolderName(u"Taxes"_qs)
                                         << u"A folder named \u201CTaxes\u201D already exists here."_qs;
    QTest::newRow("folderNotFound") << VaultError::folderNotFound(u"F1"_qs) << u"Folder F1 was not found."_qs;
    QTest::newRow("cryptographicFailure")
        << VaultError::cryptographicFailure(u"bad key"_qs) << u"A cryptographic operation failed: bad key"_qs;
    // An empty reason still leaves the colon and its trailing space, so the expected text ends in
    // a blank that must not be trimmed.
    QTest::newRow("storageFailure, empty reason")
        << VaultError::storageFailure(QString()) << u"A storage operation failed: "_qs;
    // The reason goes in untrimmed: one space after the colon plus the two leading ones gives
    // three before the x, and two stay behind it.
    QTest::newRow("diskImageFailure")
        << VaultError::diskImageFailure(u"  x  "_qs) << u"A disk-image operation failed:   x  "_qs;
    QTest::newRow("authenticationFailed")
        << VaultError(Case::authenticationFailed)
        << u"Could not unlock the vault. Check your passphrase or biometrics."_qs;
    QTest::newRow("vaultLocked") << VaultError(Case::vaultLocked) << u"The vault is locked."_qs;
    QTest::newRow("vaultAlreadyExists")
        << VaultError(Case::vaultAlreadyExists) << u"A vault already exists at this location."_qs;
    QTest::newRow("vaultNotFound") << VaultError(Case::vaultNotFound)
                                   << u"No vault was found at this location."_qs;
    QTest::newRow("integrityCheckFailed")
        << VaultError(Case::integrityCheckFailed)
        << u"The data failed its integrity check and may have been tampered with."_qs;
    QTest::newRow("secureEnclaveUnavailable") << VaultError(Case::secureEnclaveUnavailable)
                                              << u"The secure hardware is not available on this device."_qs;
    // The compiler joins adjacent literals into one, and a piece without a prefix takes the u of
    // its neighbours. The uneven line breaks therefore add nothing to the text, and each needed
    // space has to sit inside a piece.
    QTest::newRow("deviceFactorUnavailable")
        << VaultError(Case::deviceFactorUnavailable)
        << u"This computer can no longer prove the vault belongs to it. That happens when the fingerprints "
           u"or face "
           "enrolled on the device change after a vault is created: the key the vault was tied to is "
           "destroyed by the "
           "system, and the passphrase alone cannot open it. Restore from an encrypted backup."_qs;
    QTest::newRow("deviceFactorCancelled")
        << VaultError(Case::deviceFactorCancelled)
        << u"The unlock prompt was dismissed, so this device did not confirm it is yours. Try again."_qs;
    QTest::newRow("recoveryKeyRequired") << VaultError(Case::recoveryKeyRequired)
                                         << u"This device can no longer prove the vault belongs to it \u2014 "
                                            u"changing the fingerprints or face "
                                            "enrolled on it destroys the key the vault was tied to. Enter "
                                            "your recovery key to open the vault and "
                                            "re-enrol this device."_qs;
    QTest::newRow("invalidFolderMove")
        << VaultError(Case::invalidFolderMove) << u"A folder can't be moved inside itself."_qs;
    QTest::newRow("invalidFolderName")
        << VaultError(Case::invalidFolderName) << u"That folder name isn't allowed."_qs;
}

void VaultErrorTest::sentences() {
    QFETCH(VaultError, error);
    QFETCH(QString, sentence);
    QCOMPARE(error.errorDescription(), sentence);
    // what() returns bytes, which must be UTF-8: several sentences hold curly quotes or a dash
    // that another decoding would garble.
    QCOMPARE(QString::fromUtf8(error.what()), sentence);
    // Cuts the row name at its first comma, so "storageFailure, empty reason" is compared as
    // "storageFailure".
    QCOMPARE(VaultError::caseName(error.kind()),
             QString::fromUtf8(QTest::currentDataTag()).section(u',', 0, 0));
}

void VaultErrorTest::lockedOutRounding_data() {
    QTest::addColumn<double>("retryAfter");
    QTest::addColumn<QString>("sentence");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("0.2") << 0.2 << u"Too many failed attempts. Try again in 1 second."_qs;
    QTest::newRow("1.0") << 1.0 << u"Too many failed attempts. Try again in 1 second."_qs;
    QTest::newRow("1.01") << 1.01 << u"Too many failed attempts. Try again in 2 seconds."_qs;
    QTest::newRow("30") << 30.0 << u"Too many failed attempts. Try again in 30 seconds."_qs;
    QTest::newRow("3600") << 3600.0 << u"Too many failed attempts. Try again in 3600 seconds."_qs;
    QTest::newRow("0") << 0.0 << u"Too many failed attempts. Try again in 0 seconds."_qs;
    // C++ leaves the conversion of an infinite or NaN double to an integer undefined, so these
    // results have to be chosen explicitly. Infinity becomes the largest signed 64-bit value, and
    // NaN becomes 0.
    QTest::newRow("infinite") << inf
                              << u"Too many failed attempts. Try again in 9223372036854775807 seconds."_qs;
    QTest::newRow("nan") << std::nan("") << u"Too many failed attempts. Try again in 0 seconds."_qs;
}

void VaultErrorTest::lockedOutRounding() {
    QFETCH(double, retryAfter);
    QFETCH(QString, sentence);
    QCOMPARE(VaultError::lockedOut(retryAfter).errorDescription(), sentence);
}

void VaultErrorTest::equality_data() {
    QTest::addColumn<VaultError>("a");
    QTest::addColumn<VaultError>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("storage reasons differ")
        << VaultError::storageFailure(u"a"_qs) << VaultError::storageFailure(u"b"_qs) << false;
    // An equal payload is not enough: the case has to match too.
    QTest::newRow("storage vs crypto, same reason")
        << VaultError::storageFailure(u"a"_qs) << VaultError::cryptographicFailure(u"a"_qs) << false;
    QTest::newRow("lockedOut 5 and 5.0") << VaultError::lockedOut(5) << VaultError::lockedOut(5.0) << true;
    // The two zeros differ in their sign bit but compare equal as doubles, so comparing raw bytes
    // would break this row.
    QTest::newRow("lockedOut 0 and -0") << VaultError::lockedOut(0.0) << VaultError::lockedOut(-0.0) << true;
    // NaN is unequal to itself, and the error inherits that. Such an error cannot be found again
    // by an equality search.
    QTest::newRow("lockedOut nan") << VaultError::lockedOut(std::nan(""))
                                   << VaultError::lockedOut(std::nan("")) << false;
    QTest::newRow("versions differ") << VaultError::unsupportedVaultVersion(2, 1)
                                     << VaultError::unsupportedVaultVersion(3, 1) << false;
    QTest::newRow("same payload-free case")
        << VaultError(Case::vaultLocked) << VaultError(Case::vaultLocked) << true;
    QTest::newRow("different payload-free cases")
        << VaultError(Case::vaultLocked) << VaultError(Case::vaultNotFound) << false;
}

void VaultErrorTest::equality() {
    QFETCH(VaultError, a);
    QFETCH(VaultError, b);
    QFETCH(bool, equal);
    // Comparing the result of == with a flag lets one function cover both the equal and the
    // unequal rows.
    QCOMPARE(a == b, equal);
}

// The plain form is the case name followed by its payload in parentheses. Text is quoted and
// numbers are not; some payloads carry labels, while the reason of a storage failure stands alone.
void VaultErrorTest::plainForm_data() {
    QTest::addColumn<VaultError>("error");
    QTest::addColumn<QString>("plain");
    QTest::newRow("text") << VaultError::storageFailure(u"Could not open blob X"_qs)
                          << u"storageFailure(\"Could not open blob X\")"_qs;
    QTest::newRow("labelled text") << VaultError::itemNotFound(u"X"_qs) << u"itemNotFound(id: \"X\")"_qs;
    QTest::newRow("numbers") << VaultError::unsupportedVaultVersion(2, 1)
                             << u"unsupportedVaultVersion(found: 2, supported: 1)"_qs;
    // The delay keeps its fraction here, unlike in the sentence, which rounds it up to whole
    // seconds.
    QTest::newRow("seconds") << VaultError::lockedOut(2.5) << u"lockedOut(retryAfter: 2.5)"_qs;
    // Without a payload the parentheses go as well.
    QTest::newRow("no payload") << VaultError(Case::integrityCheckFailed) << u"integrityCheckFailed"_qs;
}

void VaultErrorTest::plainForm() {
    QFETCH(VaultError, error);
    QFETCH(QString, plain);
    QCOMPARE(error.plainForm(), plain);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(VaultErrorTest)
#include "tst_vaulterror.moc"
