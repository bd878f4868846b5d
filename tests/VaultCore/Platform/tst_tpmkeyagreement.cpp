// The TPM layer against real software TPMs (swtpm), each started by the test in a private folder.

#include "Crypto/P256.h"
#include "Platform/TpmConnection.h"
#include "Platform/TpmKeyAgreement.h"
#include "Platform/TpmKeyRecord.h"
#include "SoftwareTpm.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <functional>

namespace {

// Shared by the tests, so that fingerprintGate can compare the context the check received with the
// one passed in.
const AuthenticationContext unlockContext = AuthenticationContext::forReason(u"Unlock your vault"_qs);

// A fingerprint check whose answers the test sets.
class ScriptedCheck : public BiometricCheck {
public:
    bool isAvailable() override { return available; }
    std::optional<int> verify(const AuthenticationContext& context) override {
        ++asked;
        lastContext = context;
        return answer;
    }

    bool available = true;
    // Empty means the finger was accepted; a value is the error code of a refusal. Left unset, the
    // check lets a gated key through.
    std::optional<int> answer;
    // Counts calls to verify only, not to isAvailable, so a test can show that a step prompted
    // nobody.
    int asked = 0;
    std::optional<AuthenticationContext> lastContext;
};

// By default the key carries no fingerprint flag, so most tests here never involve a check.
HardwareAccessControl accessControl(std::uint64_t flags = HardwareAccessFlag::privateKeyUsage) {
    return {KeychainAccessibility::whenUnlockedThisDeviceOnly, flags};
}

// The key's own public point, as the record carries it.
P256::Key publicKeyOf(const QByteArray& wrapped) {
    const std::optional<TpmKeyRecord> record = TpmKeyRecord::decode(wrapped);
    if (!record)
        return nullptr;
    // The raw form is x followed by y, 32 bytes each for this curve, 64 in all. A record that does
    // not decode gives a null key, which callers test before use.
    const TPMS_ECC_POINT& point = record->publicArea.publicArea.unique.ecc;
    return P256::publicKeyFromRaw(QByteArray(reinterpret_cast<const char*>(point.x.buffer), point.x.size) +
                                  QByteArray(reinterpret_cast<const char*>(point.y.buffer), point.y.size));
}

// The objects and sessions a TPM still holds: a TPM without a resource manager keeps whatever a client
// forgot to flush.
int heldHandles(const QByteArray& tcti) {
    // Opens a connection of its own, so it sees what the TPM itself holds, independent of the
    // connection a test used.
    const TpmConnection tpm(tcti);
    int held = 0;
    for (const TPM2_HANDLE first :
         {TPM2_TRANSIENT_FIRST, TPM2_LOADED_SESSION_FIRST, TPM2_POLICY_SESSION_FIRST}) {
        TPMI_YES_NO more = TPM2_NO;
        TPMS_CAPABILITY_DATA* data = nullptr;
        // Each query starts at the first handle of one range and returns a list that Esys
        // allocates, so it is freed in every round.
        TpmConnection::check(Esys_GetCapability(tpm.context(), ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE,
                                                TPM2_CAP_HANDLES, first, TPM2_MAX_CAP_HANDLES, &more, &data),
                             "Listing handles");
        // Only handles whose top byte matches the range are counted: 0x80000001 counts for the
        // transient range starting at 0x80000000, while 0x03000000 does not. The comparison adds 1
        // or 0.
        for (UINT32 i = 0; i < data->data.handles.count; ++i)
            held += (data->data.handles.handle[i] & TPM2_HR_RANGE_MASK) == (first & TPM2_HR_RANGE_MASK);
        Esys_Free(data);
    }
    return held;
}

// Turns a thrown hardware error into a value whose kind, code and text can be examined. Empty
// means the body finished without throwing. Exceptions of other types pass through and fail the
// test.
std::optional<HardwareKeyError> hardwareErrorFrom(const std::function<void()>& body) {
    try {
        body();
    } catch (const HardwareKeyError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

class TpmKeyAgreementTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void availability_data();
    void availability();
    void answerIsRemembered();
    void noNameIsNoSearch();
    void agreesLikeSoftwareEcdh();
    void refusesMalformedRecords_data();
    void refusesMalformedRecords();
    void refusesPointsOffTheCurve_data();
    void refusesPointsOffTheCurve();
    void keyOfAnotherTpmIsInvalidated();
    void keyOutlivesRestart();
    void vanishedTpmIsNoInvalidation();
    void fingerprintGate_data();
    void fingerprintGate();
    void refusedFingerprintLeavesTheTpmAlone_data();
    void refusedFingerprintLeavesTheTpmAlone();
    void keysWorkDuringLockout();

private:
    // One TPM serves most tests, and cleanup looks for leftovers in this one only. Tests that stop
    // a TPM, lock it out or need a second one start their own.
    SoftwareTpm tpm_;
};

void TpmKeyAgreementTest::initTestCase() {
    QVERIFY(tpm_.start());
}

void TpmKeyAgreementTest::cleanup() {
    // Every path of every test, failures included, leaves nothing behind in the TPM.
    QCOMPARE(heldHandles(tpm_.tcti()), 0);
}

void TpmKeyAgreementTest::availability_data() {
    QTest::addColumn<QByteArray>("tcti");
    QTest::addColumn<bool>("available");
    // Static, so the folder still exists when the rows run, after this function has returned. It
    // stays empty: the socket named below is never created.
    static QTemporaryDir empty;
    QTest::newRow("software TPM") << tpm_.tcti() << true;
    QTest::newRow("nothing listening")
        << "swtpm:path=" + QFile::encodeName(empty.filePath(u"tpm.sock"_qs)) << false;
    QTest::newRow("no such device") << QByteArray("device:/nonexistent/tpmrm0") << false;
}

void TpmKeyAgreementTest::availability() {
    QFETCH(QByteArray, tcti);
    QFETCH(bool, available);
    // An unreachable TPM must give a plain false here, not an exception.
    QCOMPARE(TpmKeyAgreement(tcti).isAvailable(), available);
}

void TpmKeyAgreementTest::answerIsRemembered() {
    SoftwareTpm other;
    QVERIFY(other.start());
    TpmKeyAgreement agreement(other.tcti());
    QVERIFY(agreement.isAvailable());
    other.stop();
    // With the TPM stopped, a new probe would fail, so this answer can only be the remembered one.
    // It says nothing about whether a key can still be used; vanishedTpmIsNoInvalidation covers
    // that.
    QVERIFY(agreement.isAvailable());
}

void TpmKeyAgreementTest::noNameIsNoSearch() {
    // The loader's own search would end at a simulator's TCP port that any local user could answer on.
    TpmKeyAgreement unnamed{QByteArray()};
    QVERIFY(!unnamed.isAvailable());
    // Creating a key must fail as well, in case a caller skips isAvailable.
    const auto error = hardwareErrorFrom([&] { unnamed.createKey(accessControl()); });
    QVERIFY(error);
    QVERIFY2(error->description().contains(u"no TPM was named"_qs), qPrintable(error->description()));
}

void TpmKeyAgreementTest::agreesLikeSoftwareEcdh() {
    TpmKeyAgreement agreement(tpm_.tcti());
    const QByteArray wrapped = agreement.createKey(accessControl());
    const P256::Key tpmKey = publicKeyOf(wrapped);
    QVERIFY(tpmKey);
    const P256::Key counterpart = P256::generate();
    // Both sides of the agreement are computed apart: here from the counterpart's private key and
    // the TPM key's public point, below by the TPM from its private key and the counterpart's
    // public point. They match only if the TPM does plain P-256 ECDH and returns the secret in the
    // same 32-byte form.
    const SecureBytes expected = P256::sharedSecret(counterpart, tpmKey);
    QCOMPARE(expected.size(), std::size_t(32));

    const SecureBytes secret =
        agreement.sharedSecret(wrapped, P256::rawPublicKey(counterpart), unlockContext);
    QVERIFY(secret == expected);
    // The record is not used up: loading it again for the same peer gives the same secret.
    QVERIFY(agreement.sharedSecret(wrapped, P256::rawPublicKey(counterpart), unlockContext) == expected);
    // Each key is new; the same peer agrees something else with it.
    const QByteArray second = agreement.createKey(accessControl());
    QVERIFY(second != wrapped);
    QVERIFY(!(agreement.sharedSecret(second, P256::rawPublicKey(counterpart), unlockContext) == expected));
}

void TpmKeyAgreementTest::refusesMalformedRecords_data() {
    // Each row is a function rather than a finished record, because the test creates a new key for
    // every row and damages that one.
    QTest::addColumn<std::function<QByteArray(QByteArray)>>("damage");
    // Decodes the record, changes its public area and encodes it again. The framing stays
    // consistent, so the refusal has to come from a check of the key's properties, not from a
    // length that no longer fits.
    const auto withPublic = [](const std::function<void(TPMT_PUBLIC&)>& change) {
        return [change](QByteArray wrapped) {
            TpmKeyRecord record = *TpmKeyRecord::decode(wrapped);
            change(record.publicArea.publicArea);
            return record.encode();
        };
    };
    QTest::newRow("empty") << std::function([](QByteArray) { return QByteArray(); });
    QTest::newRow("trailing byte") << std::function([](QByteArray w) { return w + '\0'; });
    QTest::newRow("truncated") << std::function([](QByteArray w) { return w.chopped(1); });
    // Here the first byte is overwritten, in the next row the second. The rest of the record stays
    // as created.
    QTest::newRow("other version") << std::function([](QByteArray w) { return w.replace(0, 1, "\x02"); });
    QTest::newRow("unknown flag") << std::function([](QByteArray w) { return w.replace(1, 1, "\x02"); });
    QTest::newRow("public size too large") << std::function([](QByteArray w) {
        // Raises the stated size of the public area by one without adding a byte, so the size and
        // the content disagree.
        w[3] = static_cast<char>(w[3] + 1);
        return w;
    });
    QTest::newRow("private area empty") << std::function([](QByteArray w) {
        TpmKeyRecord record = *TpmKeyRecord::decode(w);
        record.privateArea.size = 0;
        return record.encode();
    });
    // Appending the maximum itself puts any record over the limit, however short it was.
    QTest::newRow("oversized") << std::function(
        [](QByteArray w) { return w + QByteArray(TpmKeyRecord::maximumSize, '\0'); });
    QTest::newRow("signing key") << std::function<QByteArray(QByteArray)>(
        withPublic([](TPMT_PUBLIC& area) { area.objectAttributes |= TPMA_OBJECT_SIGN_ENCRYPT; }));
    QTest::newRow("duplicable key") << std::function<QByteArray(QByteArray)>(
        withPublic([](TPMT_PUBLIC& area) {
            // With both attributes cleared, the TPM would allow the key to be duplicated under
            // another parent, so it would no longer be bound to this chip.
            area.objectAttributes &= ~(TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT);
        }));
    // Only the curve's name changes; the coordinates still belong to the P-256 key.
    QTest::newRow("other curve") << std::function<QByteArray(QByteArray)>(
        withPublic([](TPMT_PUBLIC& area) { area.parameters.eccDetail.curveID = TPM2_ECC_NIST_P384; }));
    // Drops the last byte of x, leaving 31 bytes where the curve has 32.
    QTest::newRow("short coordinate") << std::function<QByteArray(QByteArray)>(
        withPublic([](TPMT_PUBLIC& area) { area.unique.ecc.x.size = 31; }));
    QTest::newRow("foreign private area") << std::function([](QByteArray w) {
        // Well formed, but the TPM's integrity check of the private area fails.
        TpmKeyRecord record = *TpmKeyRecord::decode(w);
        // Flips one bit in the last byte and keeps the size, so the record still decodes and the
        // refusal comes from the TPM when it loads the key.
        record.privateArea.buffer[record.privateArea.size - 1] ^= 0x01;
        return record.encode();
    });
}

void TpmKeyAgreementTest::refusesMalformedRecords() {
    QFETCH(std::function<QByteArray(QByteArray)>, damage);
    TpmKeyAgreement agreement(tpm_.tcti());
    const QByteArray wrapped = agreement.createKey(accessControl());
    const QByteArray damaged = damage(wrapped);
    // A row whose change had no effect fails here, where the cause is plain.
    QVERIFY(damaged != wrapped);
    const auto error = hardwareErrorFrom(
        [&] { agreement.sharedSecret(damaged, P256::rawPublicKey(P256::generate()), unlockContext); });
    QVERIFY(error);
    // Every kind of damage must end in the same answer: this key cannot be used again. An
    // unreachable TPM or a bad peer gives a different kind, since the key may still be good.
    QCOMPARE(error->kind(), HardwareKeyError::Kind::keyInvalidated);
}

void TpmKeyAgreementTest::refusesPointsOffTheCurve_data() {
    QTest::addColumn<QByteArray>("peer");
    // Has the right length of 64 bytes, so only a test of the point itself can refuse it. The
    // other two rows start from valid points and are wrong in length alone.
    QTest::newRow("not on the curve") << QByteArray(64, '\x01');
    QTest::newRow("63 bytes") << P256::rawPublicKey(P256::generate()).chopped(1);
    QTest::newRow("65 bytes") << P256::rawPublicKey(P256::generate()) + '\x01';
}

void TpmKeyAgreementTest::refusesPointsOffTheCurve() {
    QFETCH(QByteArray, peer);
    TpmKeyAgreement agreement(tpm_.tcti());
    const QByteArray wrapped = agreement.createKey(accessControl());
    const auto error = hardwareErrorFrom([&] { agreement.sharedSecret(wrapped, peer, unlockContext); });
    QVERIFY(error);
    // The fault lies with the peer's point, not the key, so the key must not be reported as
    // invalidated.
    QCOMPARE(error->kind(), HardwareKeyError::Kind::other);
}

void TpmKeyAgreementTest::keyOfAnotherTpmIsInvalidated() {
    const QByteArray wrapped = TpmKeyAgreement(tpm_.tcti()).createKey(accessControl());
    SoftwareTpm other;
    QVERIFY(other.start());
    TpmKeyAgreement elsewhere(other.tcti());
    // Shows that the second TPM answers, so the refusal that follows is about the key and not the
    // connection.
    QVERIFY(elsewhere.isAvailable());
    const auto error = hardwareErrorFrom(
        [&] { elsewhere.sharedSecret(wrapped, P256::rawPublicKey(P256::generate()), unlockContext); });
    QVERIFY(error);
    // The private area was wrapped under the first TPM's storage root, which the second does not
    // have, so it can never load there.
    QCOMPARE(error->kind(), HardwareKeyError::Kind::keyInvalidated);
    // The check in cleanup does not reach this TPM, so leftovers of the failed load are counted
    // here.
    QCOMPARE(heldHandles(other.tcti()), 0);
}

void TpmKeyAgreementTest::keyOutlivesRestart() {
    SoftwareTpm restarted;
    QVERIFY(restarted.start());
    TpmKeyAgreement agreement(restarted.tcti());
    const QByteArray wrapped = agreement.createKey(accessControl());
    const QByteArray peer = P256::rawPublicKey(P256::generate());
    const SecureBytes before = agreement.sharedSecret(wrapped, peer, unlockContext);
    restarted.stop();
    QVERIFY(restarted.start());
    // The same agreement object is used across the restart, so it must not depend on a connection
    // or a loaded key from before. The secret matches only if the restarted TPM derives the same
    // storage root to unwrap the record.
    QVERIFY(agreement.sharedSecret(wrapped, peer, unlockContext) == before);
}

void TpmKeyAgreementTest::vanishedTpmIsNoInvalidation() {
    SoftwareTpm vanishing;
    QVERIFY(vanishing.start());
    TpmKeyAgreement agreement(vanishing.tcti());
    const QByteArray wrapped = agreement.createKey(accessControl());
    vanishing.stop();
    // The key may still be good: only a TPM that answers can say it is not.
    const auto error = hardwareErrorFrom(
        [&] { agreement.sharedSecret(wrapped, P256::rawPublicKey(P256::generate()), unlockContext); });
    QVERIFY(error);
    QCOMPARE(error->kind(), HardwareKeyError::Kind::other);
    QVERIFY2(error->description().contains(u"did not answer"_qs), qPrintable(error->description()));
    // Creating a key must fail too, though the record that was made before is of no concern to it.
    QVERIFY(hardwareErrorFrom([&] { agreement.createKey(accessControl()); }));
}

void TpmKeyAgreementTest::fingerprintGate_data() {
    QTest::addColumn<bool>("biometryFlag");
    QTest::addColumn<bool>("fingerprintEnrolled");
    // The number of prompts expected for one agreement. Above zero, it also means that the record
    // must carry the gate.
    QTest::addColumn<int>("checks");
    QTest::newRow("flag, finger enrolled: checked") << true << true << 1;
    QTest::newRow("flag, nothing enrolled: nothing to check") << true << false << 0;
    QTest::newRow("no flag") << false << true << 0;
}

void TpmKeyAgreementTest::fingerprintGate() {
    QFETCH(bool, biometryFlag);
    QFETCH(bool, fingerprintEnrolled);
    QFETCH(int, checks);
    auto check = std::make_shared<ScriptedCheck>();
    check->available = fingerprintEnrolled;
    TpmKeyAgreement agreement(tpm_.tcti(), check);
    const std::uint64_t flags =
        HardwareAccessFlag::privateKeyUsage | (biometryFlag ? HardwareAccessFlag::biometryCurrentSet : 0);
    // The access control comes from the agreement itself here, not from the helper above. With the
    // flag set and no finger enrolled, the key is made without a gate, which is the second row.
    const QByteArray wrapped = agreement.createKey(
        *agreement.makeAccessControl(KeychainAccessibility::whenUnlockedThisDeviceOnly, flags));
    // Creating a key asks for no finger; only using it does.
    QCOMPARE(check->asked, 0);
    // The gate is decided at creation and stored in the record. Row one gives true; rows two and
    // three give false.
    QCOMPARE(TpmKeyRecord::decode(wrapped)->fingerprintGate, checks > 0);
    // Enrolling a finger later does not gate a key made without one.
    check->available = true;
    const QByteArray peer = P256::rawPublicKey(P256::generate());
    const SecureBytes secret = agreement.sharedSecret(wrapped, peer, unlockContext);
    QCOMPARE(secret.size(), std::size_t(32));
    // In the second row a finger is available by now, yet the count stays at 0, because the record
    // decides and not the current state.
    QCOMPARE(check->asked, checks);
    if (checks)
        QCOMPARE(check->lastContext, std::optional(unlockContext));
}

void TpmKeyAgreementTest::refusedFingerprintLeavesTheTpmAlone_data() {
    QTest::addColumn<std::optional<int>>("answer");
    QTest::addColumn<bool>("withCheck");
    QTest::newRow("cancelled") << std::optional(AuthenticationErrorCode::userCancel) << true;
    QTest::newRow("no match") << std::optional(AuthenticationErrorCode::authenticationFailed) << true;
    // Without a check object, a gated key must be refused, not used ungated. The code expected is
    // that of missing biometry.
    QTest::newRow("no check in this process")
        << std::optional(AuthenticationErrorCode::biometryNotAvailable) << false;
}

void TpmKeyAgreementTest::refusedFingerprintLeavesTheTpmAlone() {
    QFETCH(std::optional<int>, answer);
    QFETCH(bool, withCheck);
    auto check = std::make_shared<ScriptedCheck>();
    // The check reports a finger as available by default, so this key is made with the gate. It
    // comes from the running TPM, since the one below cannot create any.
    const QByteArray wrapped = TpmKeyAgreement(tpm_.tcti(), check)
                                   .createKey(accessControl(HardwareAccessFlag::privateKeyUsage |
                                                            HardwareAccessFlag::biometryCurrentSet));
    check->answer = answer;
    // The TPM is not asked at all: stopped, it would fail differently.
    SoftwareTpm stopped;
    // This TPM was never started. Had the agreement turned to it first, the error would be of kind
    // other, as with a vanished TPM, and not authentication.
    TpmKeyAgreement agreement(stopped.tcti(), withCheck ? check : nullptr);
    const auto error = hardwareErrorFrom(
        [&] { agreement.sharedSecret(wrapped, P256::rawPublicKey(P256::generate()), unlockContext); });
    QVERIFY(error);
    QCOMPARE(error->kind(), HardwareKeyError::Kind::authentication);
    // In the last row the scripted check is not passed on, so the code must come from the
    // agreement itself.
    QCOMPARE(error->code(), *answer);
}

void TpmKeyAgreementTest::keysWorkDuringLockout() {
    // A TPM of its own, because the lock-out would otherwise carry over into the other tests.
    SoftwareTpm locked;
    QVERIFY(locked.start());
    {
        // One wrong authorisation of a key under dictionary-attack protection locks this TPM out.
        TpmConnection tpm(locked.tcti());
        // Allows a single failure. The two recovery times are 3600 seconds each, so the lock-out
        // cannot run off while the test is going.
        TpmConnection::check(Esys_DictionaryAttackParameters(tpm.context(), ESYS_TR_RH_LOCKOUT,
                                                             ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, 1,
                                                             3600, 3600),
                             "Setting the lock-out");
        const TpmConnection::Handle root = tpm.createStorageRoot();
        TPM2B_SENSITIVE_CREATE sensitive{};
        // The password is the four letters without a terminating NUL, so the size is given by
        // hand.
        sensitive.sensitive.userAuth.size = 4;
        std::memcpy(sensitive.sensitive.userAuth.buffer, "good", 4);
        TPM2B_PUBLIC guarded = TpmKeyRecord::keyTemplate();
        // Clearing this bit puts the key under dictionary-attack protection, so that a wrong
        // password for it counts towards the lock-out.
        guarded.publicArea.objectAttributes &= ~TPMA_OBJECT_NODA;
        const TPM2B_DATA outside{};
        const TPML_PCR_SELECTION pcrs{};
        TPM2B_PRIVATE* privateArea = nullptr;
        TPM2B_PUBLIC* publicArea = nullptr;
        TpmConnection::check(Esys_Create(tpm.context(), root.get(), ESYS_TR_PASSWORD, ESYS_TR_NONE,
                                         ESYS_TR_NONE, &sensitive, &guarded, &outside, &pcrs, &privateArea,
                                         &publicArea, nullptr, nullptr, nullptr),
                             "Creating a guarded key");
        ESYS_TR loaded = ESYS_TR_NONE;
        const TSS2_RC rc = Esys_Load(tpm.context(), root.get(), ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE,
                                     privateArea, publicArea, &loaded);
        // Both areas are freed before the result is checked, because the check throws on failure
        // and would skip the frees.
        Esys_Free(privateArea);
        Esys_Free(publicArea);
        TpmConnection::check(rc, "Loading the guarded key");
        const TpmConnection::Handle key(tpm.context(), loaded);
        TPM2B_AUTH wrong{};
        wrong.size = 3;
        std::memcpy(wrong.buffer, "bad", 3);
        // Changes only the password Esys will send for this handle; inside the TPM the key keeps
        // "good". The next command therefore fails its authorisation.
        Esys_TR_SetAuth(tpm.context(), key.get(), &wrong);
        TPM2B_ECC_POINT peer{};
        TPM2B_ECC_POINT* product = nullptr;
        // A failure alone does not prove the lock-out, since the empty peer point could cause one
        // too. The TPM's own lock-out bit is therefore read next.
        QVERIFY(Esys_ECDH_ZGen(tpm.context(), key.get(), ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &peer,
                               &product) != TSS2_RC_SUCCESS);

        TPMI_YES_NO more = TPM2_NO;
        TPMS_CAPABILITY_DATA* data = nullptr;
        TpmConnection::check(Esys_GetCapability(tpm.context(), ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE,
                                                TPM2_CAP_TPM_PROPERTIES, TPM2_PT_PERMANENT, 1, &more, &data),
                             "Asking for the lock-out");
        // Exactly one property was asked for, starting at the one wanted, so it is the first
        // entry. Its bit is copied out before the list is freed, and tested after, so that a
        // failing check does not leak the list.
        const bool inLockout = data->data.tpmProperties.tpmProperty[0].value & TPMA_PERMANENT_INLOCKOUT;
        Esys_Free(data);
        QVERIFY(inLockout);
    }
    // Our keys need no authorisation value, so they are outside that protection.
    TpmKeyAgreement agreement(locked.tcti());
    QVERIFY(agreement.isAvailable());
    // The whole path has to work while the TPM is locked out: creating the key, loading it again
    // and agreeing a secret.
    const QByteArray wrapped = agreement.createKey(accessControl());
    const P256::Key counterpart = P256::generate();
    // Compared with the software result, so a call that merely succeeds is not enough.
    QVERIFY(agreement.sharedSecret(wrapped, P256::rawPublicKey(counterpart), unlockContext) ==
            P256::sharedSecret(counterpart, publicKeyOf(wrapped)));
}

QTEST_GUILESS_MAIN(TpmKeyAgreementTest)
#include "tst_tpmkeyagreement.moc"
