/*
 * Tests how a vault's data key (DEK) is wrapped, opened and wrapped again. establish() seals it
 * twice into a header: in a main slot, from the passphrase and the custodian's device factor, and
 * in a recovery slot, from the passphrase with a recovery key or from the passphrase alone.
 * unlock() and unwrapDataKey() start from the main slot unless unlock() is given a key, and a lost
 * factor leads to the recovery slot. The calls that change a slot return a new header, which the
 * tests open with fresh managers. Fixture supplies hardware that can lose its factor or cancel a
 * prompt.
 */
#include "Crypto/KeyDerivation.h"
#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "Keys/KeychainKeyCustodian.h"
#include "Keys/SecureEnclaveCustodian.h"
#include "Keys/SimulatedHardwareKeyAgreement.h"
#include "Keys/SoftwareKeyCustodian.h"
#include "Keys/VaultKeyManager.h"
#include "Platform/InMemoryKeychain.h"
#include "TestSupport.h"

using Case = VaultError::Case;
using Establishment = VaultKeyManager::Establishment;

namespace {

// PBKDF2 takes time in proportion to this count, and nearly every test derives several keys. It
// lies well inside the accepted range, which iterationBounds() and acceptedIterationBounds() test.
constexpr std::int64_t iterations = 64;
// The accented letters make the encoding matter: passphraseKey() feeds UTF-8 to PBKDF2, so
// derivationsByHand() fails if the manager encodes the text in another way.
const QString passphrase = QStringLiteral("correct horse \u00e9t\u00e9");
const QString reason = QStringLiteral("Unlock your vault");
const Timestamp created = Timestamp::fromReferenceSeconds(760'000'000);

// A gone factor cannot be had again, while a cancelled one is still there behind a prompt that the
// user ended. unlock() treats the two differently, as unlockMatrix_data() lists.
enum class Device { fine, gone, cancelled };
enum class GivenKey { none, right, wrong };

// A vault whose device factor lives in simulated secure hardware behind a biometric prompt, so that it can
// be lost (other fingers enrolled) or its prompt cancelled.
struct Fixture {
    // The managers a fixture hands out share this hardware, the custodian and the clock, so a lost
    // factor or a later time reaches those that already exist. The hardware must be declared first
    // because the custodian's initializer uses it.
    std::shared_ptr<SimulatedHardwareKeyAgreement> hardware =
        std::make_shared<SimulatedHardwareKeyAgreement>();
    std::shared_ptr<SecureEnclaveCustodian> custodian =
        std::make_shared<SecureEnclaveCustodian>(SecureEnclaveCustodian::BiometricGate::required, hardware);
    std::shared_ptr<double> clock = std::make_shared<double>(created.referenceSeconds());

    VaultKeyManager manager() const {
        return VaultKeyManager(custodian, [c = clock] { return Timestamp::fromReferenceSeconds(*c); });
    }
    // A lost factor is lasting: a later call with another device state does not bring it back. The
    // prompt's answer, in contrast, is set anew by each call, so going from cancelled to gone also
    // clears the cancel.
    void setDevice(Device device) const {
        if (device == Device::gone)
            hardware->changeEnrolledBiometrics();
        hardware->setPromptAnswer(
            device == Device::cancelled ? std::optional(AuthenticationErrorCode::userCancel) : std::nullopt);
    }
};

// Returns the error so that a table-driven test can compare its case with the row. Exceptions of
// other types pass through and fail the test.
std::optional<VaultError> errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const VaultError& error) {
        return error;
    }
    return std::nullopt;
}

// Whether the manager's DEK is the one of `reference` (same subkeys).
bool sameDataKey(const VaultKeyManager& manager, const VaultKeyManager& reference) {
    // Compares subkeys because they follow from the DEK by a fixed derivation. Both managers must
    // be unlocked, since indexKey() throws vaultLocked otherwise.
    return manager.indexKey() == reference.indexKey();
}

VaultError iterationError(std::int64_t count) {
    return VaultError::storageFailure(
        QStringLiteral("The vault header declares an unusable iteration count (%1)").arg(count));
}

// Opens a slot by hand, from the published derivations, to check the manager's labels.
SymmetricKey openByHand(const QByteArray& box, const SecureBytes& material, const QByteArray& salt,
                        const QByteArray& info) {
    // The salt and the label both enter the derivation, so a manager that used another of either
    // would have sealed the box with a different key, and opening it here would fail.
    return SymmetricKey(SymmetricCrypto::openSecret(box, SymmetricCrypto::deriveKey(material, salt, info)));
}

SecureBytes passphraseKey(const QString& text, const VaultHeader& header) {
    // The salt and count come from the header, and the 32 bytes feed both slots. That is why
    // neither value can change while one slot is kept.
    return KeyDerivation::pbkdf2(text.toUtf8(), header.kdfSalt, header.kdfIterations, 32);
}

} // namespace

// Registers the enums with Qt's meta-type system so that they can be columns of a test table. The
// macro has to stand outside any namespace, so it comes after the anonymous one has closed.
Q_DECLARE_METATYPE(RecoveryMode)
Q_DECLARE_METATYPE(Device)
Q_DECLARE_METATYPE(GivenKey)

class VaultKeyManagerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void establishedHeader_data();
    void establishedHeader();
    void derivationsByHand();
    void unlockMatrix_data();
    void unlockMatrix();
    void wrongPassphraseNeverTriesTheRecoverySlot();
    void promptEndedByTheStopFlagFailsAsLocked();
    void unwrap_data();
    void unwrap();
    void headerWithoutRecoverySlot();
    void iterationBounds_data();
    void iterationBounds();
    void acceptedIterationBounds_data();
    void acceptedIterationBounds();
    void subkeys();
    void failedEstablishmentDiscardsItsEnrollment();

    void reissueRecoverySlot_data();
    void reissueRecoverySlot();
    void changePassphrase_data();
    void changePassphrase();
    void changePassphraseOfAnOldHeader();
    void changePassphraseFailures();
    void reenroll();
    void reenrollAfterLosingTheDeviceFactor();
    void failedReenrollmentDiscardsItsEnrollment();
};

void VaultKeyManagerTest::establishedHeader_data() {
    QTest::addColumn<RecoveryMode>("mode");
    QTest::newRow("recoveryKey") << RecoveryMode::recoveryKey;
    QTest::newRow("passphrase") << RecoveryMode::passphrase;
}

void VaultKeyManagerTest::establishedHeader() {
    QFETCH(RecoveryMode, mode);
    Fixture fixture;
    VaultKeyManager manager = fixture.manager();
    QVERIFY(!manager.isUnlocked());
    const Establishment made = manager.establish(passphrase, iterations, mode, u"Create your vault"_qs);
    const VaultHeader& header = made.header;
    QCOMPARE(header.version, 1);
    QCOMPARE(header.kdfSalt.size(), 16);
    QCOMPARE(header.kekSalt.size(), 16);
    QCOMPARE(header.recoverySalt->size(), 16);
    QCOMPARE(header.kdfIterations, iterations);
    // Each sealed slot is 28 bytes longer than the 32-byte key inside it.
    QCOMPARE(header.wrappedDEK.size(), 60);
    QCOMPARE(header.recoveryWrappedDEK->size(), 60);
    QCOMPARE(header.recoveryMode, std::optional(mode));
    QCOMPARE(header.hardwareBacked, true);
    QCOMPARE(header.createdAt, created);
    QCOMPARE(header.modifiedAt, created);
    // The caller gets the recovery key from this result; the header holds just what was sealed
    // with it. In passphrase mode there is none, and the comparison with sessionRecoveryKey()
    // below is then between two empty optionals.
    QCOMPARE(made.recoveryKey.has_value(), mode == RecoveryMode::recoveryKey);
    QVERIFY(manager.isUnlocked());
    QVERIFY(manager.sessionRecoveryKey() == made.recoveryKey);
    QCOMPARE(manager.usedRecoverySlot(), false);
    // establish() reads the new factor back to seal the main slot, and so already raises a prompt,
    // with the caller's reason.
    QCOMPARE(fixture.hardware->lastPromptContext()->reason, u"Create your vault"_qs);

    // A second vault from the same passphrase and custodian shares nothing.
    VaultKeyManager other = fixture.manager();
    const VaultHeader second = other.establish(passphrase, iterations, mode, reason).header;
    // Fresh salts keep equal passphrases from leading to equal keys, so two vaults cannot be
    // matched by their headers.
    QVERIFY(second.kdfSalt != header.kdfSalt && second.kekSalt != header.kekSalt);
    QVERIFY(second.recoverySalt != header.recoverySalt && second.wrappedDEK != header.wrappedDEK);
    QVERIFY(second.custodianEnrollment != header.custodianEnrollment);
    QVERIFY(!sameDataKey(other, manager));

    // Establishing with a given DEK (a restored backup) keeps that DEK.
    VaultKeyManager restored = fixture.manager();
    // establish() also takes a ready-made key, which must be 32 bytes long; the 16-byte one at the
    // end of this test is refused.
    const SymmetricKey dek(RandomBytes::generateSecret(32));
    const VaultHeader restoredHeader = restored.establish(dek, passphrase, iterations, mode, reason).header;
    VaultKeyManager reopened = fixture.manager();
    reopened.unlock(restoredHeader, passphrase, std::nullopt, reason, std::nullopt);
    QVERIFY(reopened.unwrapDataKey(restoredHeader, passphrase, reason) == dek);
    QVERIFY_THROWS_VAULT(restored.establish(SymmetricKey(RandomBytes::generateSecret(16)), passphrase,
                                            iterations, mode, reason),
                         VaultError::cryptographicFailure(u"Invalid key size"_qs));
}

void VaultKeyManagerTest::derivationsByHand() {
    // This custodian hands out its factor without a prompt, so the test can fetch the same bytes
    // that the manager used.
    auto custodian = std::make_shared<SoftwareKeyCustodian>();
    VaultKeyManager manager(custodian);
    const Establishment made = manager.establish(passphrase, iterations, RecoveryMode::recoveryKey, reason);
    const VaultHeader& header = made.header;

    SecureBytes kekMaterial = passphraseKey(passphrase, header);
    // The passphrase key comes first and the factor second; the other order would derive a
    // different key.
    kekMaterial.append(custodian->deviceFactor(header.custodianEnrollment, {}, std::nullopt));
    // The labels are part of the stored format. If the manager changed one, headers already
    // written would no longer open.
    const SymmetricKey dek = openByHand(header.wrappedDEK, kekMaterial, header.kekSalt, "Pilgrimly.WRP.q4");
    QCOMPARE(dek.byteCount(), size_t(32));

    SecureBytes recoveryMaterial = passphraseKey(passphrase, header);
    recoveryMaterial.append(made.recoveryKey->bytes());
    // 32 bytes from PBKDF2 and 20 from the recovery key make 52.
    QCOMPARE(recoveryMaterial.size(), size_t(52));
    QVERIFY(openByHand(*header.recoveryWrappedDEK, recoveryMaterial, *header.recoverySalt,
                       "Pilgrimly.fallback.tag.q4") == dek);

    // A passphrase-only slot is sealed from the 32-byte passphrase key alone and under a label of
    // its own, so the two kinds of recovery slot do not share a derivation.
    const VaultHeader passphraseOnly =
        manager.reissueRecoverySlot(header, passphrase, RecoveryMode::passphrase).header;
    QVERIFY(openByHand(*passphraseOnly.recoveryWrappedDEK, passphraseKey(passphrase, header),
                       *passphraseOnly.recoverySalt, "Pilgrimly.fallback.q4") == dek);

    QVERIFY(manager.indexKey() == SymmetricCrypto::deriveKey(dek, "Pilgrimly.ledgr.brin.q4", "index"));
    QVERIFY(manager.searchIndexKey() ==
            SymmetricCrypto::deriveKey(dek, "Pilgrimly.lookup.brin.q4", "search"));
    // The caller's salt and the name behind "file:" both enter the key, so a file's key does not
    // open the same bytes under another name.
    QVERIFY(manager.fileKey(u"A1.vef"_qs, "salt") == SymmetricCrypto::deriveKey(dek, "salt", "file:A1.vef"));
    const SymmetricKey volume = SymmetricCrypto::deriveKey(dek, "Pilgrimly.drivex.brin.q4", "volume");
    // The disk image takes text, so the 32-byte subkey is written as 64 lowercase hex digits.
    QCOMPARE(manager.diskImagePassphrase().toByteArray(), volume.bytes().toByteArray().toHex());
}

void VaultKeyManagerTest::unlockMatrix_data() {
    QTest::addColumn<RecoveryMode>("mode");
    QTest::addColumn<Device>("device");
    QTest::addColumn<GivenKey>("given");
    QTest::addColumn<int>("expected"); // -1: success through the main slot, -2: through the recovery slot,
                                       // otherwise the VaultError case
    const std::pair<const char*, RecoveryMode> modes[] = {{"recoveryKey", RecoveryMode::recoveryKey},
                                                          {"passphrase", RecoveryMode::passphrase}};
    const std::pair<const char*, Device> devices[] = {
        {"fine", Device::fine}, {"gone", Device::gone}, {"cancelled", Device::cancelled}};
    const std::pair<const char*, GivenKey> keys[] = {
        {"no key", GivenKey::none}, {"right key", GivenKey::right}, {"wrong key", GivenKey::wrong}};
    // Two modes, three device states and three choices of key make 18 rows.
    for (const auto& [modeName, mode] : modes)
        for (const auto& [deviceName, device] : devices)
            for (const auto& [keyName, key] : keys) {
                int expected;
                // The given key is looked at before the device, so the device's state makes no
                // difference in those rows. Without a key, a working device opens the main slot,
                // and a cancelled prompt is reported as a cancel even in passphrase mode. A lost
                // factor then asks for the recovery key or, in passphrase mode, opens the recovery
                // slot.
                if (key != GivenKey::none)
                    // A given key goes straight to the recovery slot; in passphrase mode no key opens it.
                    expected = (mode == RecoveryMode::recoveryKey && key == GivenKey::right)
                                   ? -2
                                   : int(Case::authenticationFailed);
                else if (device == Device::fine)
                    expected = -1;
                else if (device == Device::cancelled)
                    expected = int(Case::deviceFactorCancelled);
                else
                    expected = mode == RecoveryMode::recoveryKey ? int(Case::recoveryKeyRequired) : -2;
                QTest::addRow("%s, device %s, %s", modeName, deviceName, keyName)
                    << mode << device << key << expected;
            }
}

void VaultKeyManagerTest::unlockMatrix() {
    QFETCH(RecoveryMode, mode);
    QFETCH(Device, device);
    QFETCH(GivenKey, given);
    QFETCH(int, expected);
    Fixture fixture;
    VaultKeyManager creator = fixture.manager();
    const Establishment made = creator.establish(passphrase, iterations, mode, u"Create your vault"_qs);
    // The device changes after establish(), which itself needs a working factor to seal the main
    // slot.
    fixture.setDevice(device);

    std::optional<RecoveryKey> key;
    // Passphrase mode issues no recovery key, so its "right" key is a freshly generated one, and
    // the table expects it to fail like the wrong one.
    if (given == GivenKey::right)
        key = made.recoveryKey ? *made.recoveryKey : RecoveryKey::generate();
    else if (given == GivenKey::wrong)
        key = RecoveryKey::generate();

    // This manager shares its hardware with the creator, whose establish() has already raised one
    // prompt. A count that still stands at 1 below therefore means that unlock() raised none.
    VaultKeyManager manager = fixture.manager();
    const auto error = errorOf([&] { manager.unlock(made.header, passphrase, key, reason, std::nullopt); });
    if (expected < 0) {
        QVERIFY2(!error, error ? qPrintable(error->plainForm()) : "");
        QVERIFY(manager.isUnlocked());
        QVERIFY(sameDataKey(manager, creator));
        QCOMPARE(manager.usedRecoverySlot(), expected == -2);
        // The session keeps a recovery key just when that key opened the vault; in passphrase mode
        // the recovery slot opens with no key to keep.
        QVERIFY(manager.sessionRecoveryKey() == (expected == -2 ? key : std::nullopt));
        // A recovery key given up front means the device factor was never asked for.
        if (given != GivenKey::none)
            QCOMPARE(fixture.hardware->promptCount(), 1);
    } else {
        QVERIFY(error);
        QCOMPARE(int(error->kind()), expected);
        // A failed unlock must leave nothing half done: no data key, no mark of the recovery slot
        // and no remembered recovery key.
        QVERIFY(!manager.isUnlocked());
        QCOMPARE(manager.usedRecoverySlot(), false);
        QVERIFY(!manager.sessionRecoveryKey());
    }
}

// reissueRecoverySlot() seals the open data key under whatever passphrase it is given, without
// checking it against the main slot. That is how this header comes to have two slots with
// different passphrases. A failed authentication at the main slot ends the unlock, so "other" gets
// nowhere although it would open the second slot.
void VaultKeyManagerTest::wrongPassphraseNeverTriesTheRecoverySlot() {
    Fixture fixture;
    VaultKeyManager manager = fixture.manager();
    const VaultHeader header =
        manager.establish(passphrase, iterations, RecoveryMode::passphrase, reason).header;
    // A recovery slot that "other" would open: an unlock with it must still fail at the main slot.
    const VaultHeader mixed =
        manager.reissueRecoverySlot(header, u"other"_qs, RecoveryMode::passphrase).header;
    VaultKeyManager fresh = fixture.manager();
    QVERIFY_THROWS_VAULT(fresh.unlock(mixed, u"other"_qs, std::nullopt, reason, std::nullopt),
                         VaultError(Case::authenticationFailed));
    QVERIFY(!fresh.isUnlocked());
    // The caller's context reaches the custodian unchanged.
    const AuthenticationContext context{u"Touch to unlock"_qs, u"Use passphrase"_qs, 60, nullptr};
    fresh.unlock(mixed, passphrase, std::nullopt, reason, context);
    // The context carries its own text and values, and these reach the prompt in place of the
    // plain reason.
    QVERIFY(fixture.hardware->lastPromptContext() == context);
    // A failed unlock leaves an unlocked manager as it was.
    QVERIFY_THROWS_VAULT(fresh.unlock(mixed, u"wrong"_qs, std::nullopt, reason, std::nullopt),
                         VaultError(Case::authenticationFailed));
    QVERIFY(fresh.isUnlocked() && sameDataKey(fresh, manager));
}

// A prompt that the owner's stop flag ended (the vault locked while it waited) fails as the lock's: neither
// an unlock nor a passphrase check falls back to the passphrase-only recovery slot, as a cancel of the user's
// own does for the check.
void VaultKeyManagerTest::promptEndedByTheStopFlagFailsAsLocked() {
    Fixture fixture;
    auto stop = std::make_shared<CancellationFlag>();
    VaultKeyManager manager(fixture.custodian, &Timestamp::now, stop);
    const VaultHeader header =
        manager.establish(passphrase, iterations, RecoveryMode::passphrase, reason).header;
    // The manager puts its stop flag into the context of the prompts it raises, so cancelling the
    // flag can end a prompt that is waiting.
    QVERIFY(fixture.hardware->lastPromptContext()->stop == stop);
    QCOMPARE(fixture.hardware->lastPromptContext()->reason, reason);
    // verify() and unlock() work from the header and the passphrase and need no open session.
    // Locking here lets the last check show that neither failed call opened the vault.
    manager.lock();
    fixture.setDevice(Device::cancelled);
    // With the flag not yet set, a cancelled prompt still lets the check pass through the
    // passphrase-only slot. The failures below are therefore due to the stop and not to the
    // missing factor.
    manager.verify(header, passphrase, reason);
    stop->cancel();
    // Together with the flag set above, this answer plays a prompt that the application ended, as
    // opposed to the userCancel that the user causes.
    fixture.hardware->setPromptAnswer(AuthenticationErrorCode::appCancel);
    QVERIFY_THROWS_VAULT(manager.verify(header, passphrase, reason), VaultError(Case::vaultLocked));
    QVERIFY_THROWS_VAULT(manager.unlock(header, passphrase, std::nullopt, reason, std::nullopt),
                         VaultError(Case::vaultLocked));
    QVERIFY(!manager.isUnlocked());
}

void VaultKeyManagerTest::unwrap_data() {
    QTest::addColumn<RecoveryMode>("mode");
    QTest::addColumn<Device>("device");
    QTest::addColumn<bool>("throughRecovery"); // the manager unlocked through the recovery slot first
    QTest::addColumn<int>("expected");         // -1: the DEK, otherwise the VaultError case
    QTest::newRow("passphrase, fine") << RecoveryMode::passphrase << Device::fine << false << -1;
    // Unlike unlock(), unwrapDataKey() also goes on to the recovery slot after a cancelled prompt,
    // when the passphrase alone can open it.
    QTest::newRow("passphrase, cancelled") << RecoveryMode::passphrase << Device::cancelled << false << -1;
    QTest::newRow("passphrase, gone") << RecoveryMode::passphrase << Device::gone << false << -1;
    QTest::newRow("recoveryKey, fine") << RecoveryMode::recoveryKey << Device::fine << false << -1;
    // This slot needs a recovery key and the manager remembers none, so even a cancel comes back
    // as recoveryKeyRequired.
    QTest::newRow("recoveryKey, cancelled, no session key")
        << RecoveryMode::recoveryKey << Device::cancelled << false << int(Case::recoveryKeyRequired);
    QTest::newRow("recoveryKey, gone, no session key")
        << RecoveryMode::recoveryKey << Device::gone << false << int(Case::recoveryKeyRequired);
    // The earlier unlock left its recovery key in the session, and the passphrase together with
    // that key opens the slot.
    QTest::newRow("recoveryKey, gone, session key")
        << RecoveryMode::recoveryKey << Device::gone << true << -1;
}

void VaultKeyManagerTest::unwrap() {
    QFETCH(RecoveryMode, mode);
    QFETCH(Device, device);
    QFETCH(bool, throughRecovery);
    QFETCH(int, expected);
    Fixture fixture;
    VaultKeyManager creator = fixture.manager();
    const Establishment made = creator.establish(passphrase, iterations, mode, reason);
    // The key to compare with is fetched while the device still works.
    const SymmetricKey dek = creator.unwrapDataKey(made.header, passphrase, reason);
    fixture.setDevice(device);

    VaultKeyManager manager = fixture.manager();
    if (throughRecovery) {
        manager.unlock(made.header, passphrase, made.recoveryKey, reason, std::nullopt);
        QVERIFY(manager.usedRecoverySlot());
    }
    // A QVERIFY that fails in here leaves the lambda and not the test function, but the test is
    // still marked as failed.
    const auto error =
        errorOf([&] { QVERIFY(manager.unwrapDataKey(made.header, passphrase, reason) == dek); });
    if (expected == -1)
        QVERIFY2(!error, error ? qPrintable(error->plainForm()) : "");
    else
        QCOMPARE(int(error->kind()), expected);
    // unwrapDataKey() returns the key without taking it into the session: the manager is unlocked
    // afterwards just where unlock() had run before.
    QCOMPARE(manager.isUnlocked(), throughRecovery);
    // A wrong passphrase is refused without a fall-back, also where the fall-back would be possible.
    if (device == Device::fine)
        QVERIFY_THROWS_VAULT(manager.verify(made.header, u"wrong"_qs, reason),
                             VaultError(Case::authenticationFailed));
}

void VaultKeyManagerTest::headerWithoutRecoverySlot() {
    Fixture fixture;
    VaultKeyManager creator = fixture.manager();
    VaultHeader header = creator.establish(passphrase, iterations, RecoveryMode::passphrase, reason).header;
    header.recoverySalt.reset(); // half a slot is no slot
    fixture.setDevice(Device::cancelled);
    VaultKeyManager manager = fixture.manager();
    // With no slot to turn to, the cancel itself is reported, where a complete passphrase-only
    // slot would have opened.
    QVERIFY_THROWS_VAULT(manager.unwrapDataKey(header, passphrase, reason),
                         VaultError(Case::deviceFactorCancelled));
    fixture.setDevice(Device::gone);
    QVERIFY_THROWS_VAULT(manager.unlock(header, passphrase, std::nullopt, reason, std::nullopt),
                         VaultError(Case::deviceFactorUnavailable));
    // Even with a key in hand, a missing slot is reported as an unavailable factor and not as a
    // failed authentication, because there is nothing to try the key on.
    QVERIFY_THROWS_VAULT(manager.unlock(header, passphrase, RecoveryKey::generate(), reason, std::nullopt),
                         VaultError(Case::deviceFactorUnavailable));
    QVERIFY_THROWS_VAULT(manager.unwrapDataKey(header, passphrase, reason),
                         VaultError(Case::deviceFactorUnavailable));
}

void VaultKeyManagerTest::iterationBounds_data() {
    QTest::addColumn<qint64>("count");
    QTest::newRow("0") << qint64(0);
    QTest::newRow("-1") << qint64(-1);
    // The accepted range runs from 1 to 10,000,000, so 0 and this value lie just outside its two
    // ends.
    QTest::newRow("10,000,001") << qint64(10'000'001);
    QTest::newRow("most negative") << std::numeric_limits<qint64>::min();
}

void VaultKeyManagerTest::iterationBounds() {
    QFETCH(qint64, count);
    const VaultError expected = iterationError(count);
    auto keychain = std::make_shared<InMemoryKeychain>();
    // This custodian keeps its enrolments in a keychain that the test can count, which shows below
    // that a refused establish() leaves none behind.
    auto custodian =
        std::make_shared<KeychainKeyCustodian>(u"org.dovevar.Dovevar.device-factor"_qs, keychain);
    VaultKeyManager manager(custodian);
    QVERIFY_THROWS_VAULT(manager.establish(passphrase, count, RecoveryMode::recoveryKey, reason), expected);
    QVERIFY(!manager.isUnlocked());
    QCOMPARE(keychain->itemCount(InMemoryKeychain::Kind::dataProtection), 0);

    const Establishment made = manager.establish(passphrase, iterations, RecoveryMode::recoveryKey, reason);
    // A valid vault is made first and just its count is altered, so that the bad count is the one
    // thing that can stop the calls below.
    VaultHeader header = made.header;
    header.kdfIterations = count;
    VaultKeyManager fresh(custodian);
    QVERIFY_THROWS_VAULT(fresh.unlock(header, passphrase, std::nullopt, reason, std::nullopt), expected);
    QVERIFY_THROWS_VAULT(fresh.unlock(header, passphrase, made.recoveryKey, reason, std::nullopt), expected);
    QVERIFY_THROWS_VAULT(fresh.unwrapDataKey(header, passphrase, reason), expected);
    QVERIFY_THROWS_VAULT(fresh.changePassphrase(header, passphrase, u"new"_qs, reason), expected);
    QVERIFY_THROWS_VAULT(fresh.reenroll(header, passphrase, reason), expected);
    // This call goes to the unlocked manager, because reissueRecoverySlot() needs an open session
    // and a locked one has an error of its own, as the end of reissueRecoverySlot() shows.
    QVERIFY_THROWS_VAULT(manager.reissueRecoverySlot(header, passphrase, RecoveryMode::passphrase), expected);
    QVERIFY(!fresh.isUnlocked());
}

void VaultKeyManagerTest::acceptedIterationBounds_data() {
    QTest::addColumn<qint64>("count");
    QTest::newRow("1") << qint64(1);
    QTest::newRow("10,000,000") << qint64(10'000'000);
}

void VaultKeyManagerTest::acceptedIterationBounds() {
    QFETCH(qint64, count);
    Fixture fixture;
    VaultKeyManager manager = fixture.manager();
    // Both rows establish with a count of 1; the count under test is written into the header
    // afterwards, so ten million rounds are not run here.
    VaultHeader header = manager.establish(passphrase, 1, RecoveryMode::recoveryKey, reason).header;
    header.kdfIterations = count;
    header.recoveryWrappedDEK.reset();
    // Past the count's check, before any derivation: the missing recovery slot is what fails.
    QVERIFY_THROWS_VAULT(
        fixture.manager().unlock(header, passphrase, RecoveryKey::generate(), reason, std::nullopt),
        VaultError(Case::deviceFactorUnavailable));
}

void VaultKeyManagerTest::subkeys() {
    Fixture fixture;
    VaultKeyManager manager = fixture.manager();
    const VaultHeader header =
        manager.establish(passphrase, iterations, RecoveryMode::passphrase, reason).header;
    QVERIFY(manager.fileKey(u"A"_qs, "s1") == manager.fileKey(u"A"_qs, "s1"));
    QVERIFY(!(manager.fileKey(u"A"_qs, "s1") == manager.fileKey(u"B"_qs, "s1")));
    QVERIFY(!(manager.fileKey(u"A"_qs, "s1") == manager.fileKey(u"A"_qs, "s2")));
    QVERIFY(!(manager.indexKey() == manager.searchIndexKey()));
    // Kept to compare after the factor is lost: the disk image must open with the same text
    // whichever slot gave the data key.
    const QByteArray volume = manager.diskImagePassphrase().toByteArray();
    QCOMPARE(volume.size(), 64);
    for (char c : volume)
        QVERIFY((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));

    fixture.setDevice(Device::gone);
    VaultKeyManager reopened = fixture.manager();
    reopened.unlock(header, passphrase, std::nullopt, reason, std::nullopt);
    QVERIFY(reopened.usedRecoverySlot());
    QCOMPARE(reopened.diskImagePassphrase().toByteArray(), volume);
    reopened.lock();
    QVERIFY(!reopened.isUnlocked());
    // lock() drops the data key, so each subkey call below throws, but the record of which slot
    // was used last stays.
    QVERIFY(reopened.usedRecoverySlot());
    const VaultError locked(Case::vaultLocked);
    QVERIFY_THROWS_VAULT(reopened.fileKey(u"A"_qs, "s1"), locked);
    QVERIFY_THROWS_VAULT(reopened.indexKey(), locked);
    QVERIFY_THROWS_VAULT(reopened.searchIndexKey(), locked);
    QVERIFY_THROWS_VAULT(reopened.diskImagePassphrase(), locked);
}

void VaultKeyManagerTest::failedEstablishmentDiscardsItsEnrollment() {
    // The custodian enrols, then cannot read its own item back.
    auto keychain = std::make_shared<InMemoryKeychain>();
    // Reads are refused in both kinds of keychain, so it makes no difference which one the
    // custodian asks.
    keychain->answer(InMemoryKeychain::Operation::copyMatching, InMemoryKeychain::Kind::dataProtection,
                     KeychainStatus::interactionNotAllowed);
    keychain->answer(InMemoryKeychain::Operation::copyMatching, InMemoryKeychain::Kind::legacy,
                     KeychainStatus::interactionNotAllowed);
    VaultKeyManager manager(std::make_shared<KeychainKeyCustodian>(u"svc"_qs, keychain));
    QVERIFY_THROWS_VAULT(manager.establish(passphrase, iterations, RecoveryMode::passphrase, reason),
                         VaultError(Case::authenticationFailed));
    QVERIFY(!manager.isUnlocked());
    // Enrolling had already stored an item. Left there, it would belong to no header, and nothing
    // could find it to remove it later.
    QCOMPARE(keychain->itemCount(InMemoryKeychain::Kind::dataProtection), 0);
}

void VaultKeyManagerTest::reissueRecoverySlot_data() {
    QTest::addColumn<RecoveryMode>("from");
    QTest::addColumn<RecoveryMode>("to");
    QTest::newRow("recoveryKey to recoveryKey") << RecoveryMode::recoveryKey << RecoveryMode::recoveryKey;
    QTest::newRow("recoveryKey to passphrase") << RecoveryMode::recoveryKey << RecoveryMode::passphrase;
    QTest::newRow("passphrase to recoveryKey") << RecoveryMode::passphrase << RecoveryMode::recoveryKey;
}

void VaultKeyManagerTest::reissueRecoverySlot() {
    QFETCH(RecoveryMode, from);
    QFETCH(RecoveryMode, to);
    Fixture fixture;
    VaultKeyManager manager = fixture.manager();
    const Establishment made = manager.establish(passphrase, iterations, from, reason);
    *fixture.clock += 100;
    // Uses the data key already in the session, so neither the device nor the old recovery key is
    // needed to seal a new slot.
    const Establishment again = manager.reissueRecoverySlot(made.header, passphrase, to);
    const VaultHeader& header = again.header;
    QCOMPARE(again.recoveryKey.has_value(), to == RecoveryMode::recoveryKey);
    QVERIFY(manager.sessionRecoveryKey() == again.recoveryKey);
    QCOMPARE(header.recoveryMode, std::optional(to));
    QCOMPARE(header.wrappedDEK, made.header.wrappedDEK);
    QCOMPARE(header.kekSalt, made.header.kekSalt);
    // Both slots start from the passphrase key made with this salt, so a new salt would shut the
    // main slot, which is kept as it was. The new slot differs through its own recoverySalt.
    QCOMPARE(header.kdfSalt, made.header.kdfSalt);
    QCOMPARE(header.createdAt, created);
    QCOMPARE(header.modifiedAt, created.addingSeconds(100));
    QVERIFY(header.recoverySalt != made.header.recoverySalt);

    // Losing the factor makes sure that the unlocks below go through the slot just written.
    fixture.setDevice(Device::gone);
    VaultKeyManager fresh = fixture.manager();
    if (to == RecoveryMode::recoveryKey) {
        // The earlier recovery key, where the vault had one, must not open the new slot.
        if (made.recoveryKey)
            QVERIFY_THROWS_VAULT(fresh.unlock(header, passphrase, made.recoveryKey, reason, std::nullopt),
                                 VaultError(Case::authenticationFailed));
        fresh.unlock(header, passphrase, again.recoveryKey, reason, std::nullopt);
    } else {
        fresh.unlock(header, passphrase, std::nullopt, reason, std::nullopt);
    }
    QVERIFY(fresh.usedRecoverySlot() && sameDataKey(fresh, manager));

    manager.lock();
    // A locked manager has no data key to seal, and it does not unlock itself for this even though
    // the passphrase is right.
    QVERIFY_THROWS_VAULT(manager.reissueRecoverySlot(header, passphrase, to), VaultError(Case::vaultLocked));
}

void VaultKeyManagerTest::changePassphrase_data() {
    QTest::addColumn<RecoveryMode>("mode");
    QTest::newRow("recoveryKey") << RecoveryMode::recoveryKey;
    QTest::newRow("passphrase") << RecoveryMode::passphrase;
}

void VaultKeyManagerTest::changePassphrase() {
    QFETCH(RecoveryMode, mode);
    Fixture fixture;
    VaultKeyManager manager = fixture.manager();
    const Establishment made = manager.establish(passphrase, iterations, mode, reason);
    manager.lock(); // works on a locked manager too
    *fixture.clock += 50;
    // The old passphrase opens the old header for this one call, so the locked manager stays
    // locked.
    const Establishment changed =
        manager.changePassphrase(made.header, passphrase, u"new passphrase"_qs, reason);
    const VaultHeader& header = changed.header;
    QVERIFY(!manager.isUnlocked());
    QCOMPARE(header.kdfIterations, made.header.kdfIterations);
    QCOMPARE(header.createdAt, made.header.createdAt);
    // The same enrolment goes on serving the new main slot; the new passphrase and fresh salts are
    // what change its key.
    QCOMPARE(header.custodianEnrollment, made.header.custodianEnrollment);
    QCOMPARE(header.modifiedAt, created.addingSeconds(50));
    QCOMPARE(header.recoveryMode, std::optional(mode));
    QVERIFY(header.kdfSalt != made.header.kdfSalt && header.kekSalt != made.header.kekSalt);
    QCOMPARE(changed.recoveryKey.has_value(), mode == RecoveryMode::recoveryKey);
    // A passphrase change issues a new recovery key as well, and the old key no longer opens the
    // new header even with the new passphrase. A caller therefore has to show the user the new
    // one.
    if (changed.recoveryKey)
        QVERIFY(!(*changed.recoveryKey == *made.recoveryKey));
    // The new recovery key is remembered even though the manager is locked.
    QVERIFY(manager.sessionRecoveryKey() == changed.recoveryKey);

    // The manager itself is locked and cannot serve for comparison. That the old header still
    // opens with the old passphrase shows that changePassphrase() returns a new header and leaves
    // the one passed in as it was.
    VaultKeyManager reference = fixture.manager();
    reference.unlock(made.header, passphrase, std::nullopt, reason, std::nullopt);
    // The new passphrase opens the main slot and the recovery slot; the old one neither.
    VaultKeyManager main = fixture.manager();
    QVERIFY_THROWS_VAULT(main.unlock(header, passphrase, std::nullopt, reason, std::nullopt),
                         VaultError(Case::authenticationFailed));
    main.unlock(header, u"new passphrase"_qs, std::nullopt, reason, std::nullopt);
    QVERIFY(!main.usedRecoverySlot() && sameDataKey(main, reference));
    // From here on the main slot cannot open, so each unlock below is decided by the recovery
    // slot. The main slot's own checks had to come first.
    fixture.setDevice(Device::gone);
    VaultKeyManager recovery = fixture.manager();
    QVERIFY_THROWS_VAULT(recovery.unlock(header, passphrase, changed.recoveryKey, reason, std::nullopt),
                         VaultError(Case::authenticationFailed));
    if (made.recoveryKey)
        QVERIFY_THROWS_VAULT(
            recovery.unlock(header, u"new passphrase"_qs, made.recoveryKey, reason, std::nullopt),
            VaultError(Case::authenticationFailed));
    recovery.unlock(header, u"new passphrase"_qs, changed.recoveryKey, reason, std::nullopt);
    QVERIFY(recovery.usedRecoverySlot() && sameDataKey(recovery, reference));
}

void VaultKeyManagerTest::changePassphraseOfAnOldHeader() {
    Fixture fixture;
    VaultKeyManager manager = fixture.manager();
    VaultHeader old = manager.establish(passphrase, iterations, RecoveryMode::recoveryKey, reason).header;
    // Taking out the salt, the sealed key and the mode together gives a header with no recovery
    // slot at all.
    old.recoverySalt.reset();
    old.recoveryWrappedDEK.reset();
    old.recoveryMode.reset();
    const Establishment changed = manager.changePassphrase(old, passphrase, u"next"_qs, reason);
    QVERIFY(!changed.recoveryKey);
    // With no mode to carry over, the change adds a passphrase-only slot, and so there is no
    // recovery key to hand out.
    QCOMPARE(changed.header.recoveryMode, std::optional(RecoveryMode::passphrase));
    QVERIFY(changed.header.hasRecoverySlot());
    fixture.setDevice(Device::gone);
    VaultKeyManager fresh = fixture.manager();
    fresh.unlock(changed.header, u"next"_qs, std::nullopt, reason, std::nullopt);
    QVERIFY(fresh.usedRecoverySlot() && sameDataKey(fresh, manager));
}

void VaultKeyManagerTest::changePassphraseFailures() {
    Fixture fixture;
    VaultKeyManager manager = fixture.manager();
    const Establishment made = manager.establish(passphrase, iterations, RecoveryMode::passphrase, reason);
    const auto session = manager.sessionRecoveryKey();
    // The wrong passphrase is refused before anything changes, and the session that was open stays
    // open.
    QVERIFY_THROWS_VAULT(manager.changePassphrase(made.header, u"wrong"_qs, u"new"_qs, reason),
                         VaultError(Case::authenticationFailed));
    QVERIFY(manager.isUnlocked());
    // The DEK comes through the recovery slot, but the new main slot needs the device factor itself.
    fixture.setDevice(Device::gone);
    QVERIFY_THROWS_VAULT(manager.changePassphrase(made.header, passphrase, u"new"_qs, reason),
                         VaultError(Case::deviceFactorUnavailable));
    // A change that fails half way must leave the session's recovery key as it was; in this mode
    // that means still none.
    QVERIFY(manager.sessionRecoveryKey() == session);
}

void VaultKeyManagerTest::reenroll() {
    Fixture fixture;
    VaultKeyManager manager = fixture.manager();
    const Establishment made = manager.establish(passphrase, iterations, RecoveryMode::recoveryKey, reason);
    auto keychain = std::make_shared<InMemoryKeychain>();
    auto replacement =
        std::make_shared<KeychainKeyCustodian>(u"org.dovevar.Dovevar.device-factor"_qs, keychain);
    *fixture.clock += 10;
    // The replacement serves this call alone, and the manager keeps its own custodian. The header
    // returned refers to an item in the replacement's keychain, so it takes a manager built on
    // that custodian to open it.
    const VaultHeader header = manager.reenroll(made.header, passphrase, *replacement, reason);
    QVERIFY(header.custodianEnrollment != made.header.custodianEnrollment);
    QVERIFY(header.kekSalt != made.header.kekSalt);
    // The recovery slot is carried over unopened, and it rests on the passphrase key made with
    // this salt. Replacing the salt would shut it.
    QCOMPARE(header.kdfSalt, made.header.kdfSalt);
    QCOMPARE(header.recoverySalt, made.header.recoverySalt);
    QCOMPARE(header.recoveryWrappedDEK, made.header.recoveryWrappedDEK);
    QCOMPARE(header.recoveryMode, made.header.recoveryMode);
    QCOMPARE(header.hardwareBacked, true); // kept, though the new custodian is not hardware-backed
    QCOMPARE(header.modifiedAt, created.addingSeconds(10));
    QVERIFY(manager.custodian() == fixture.custodian);
    QVERIFY(manager.sessionRecoveryKey() == made.recoveryKey);

    VaultKeyManager moved(replacement);
    moved.unlock(header, passphrase, std::nullopt, reason, std::nullopt);
    QVERIFY(!moved.usedRecoverySlot() && sameDataKey(moved, manager));
    // With the manager's own custodian: a new enrolment of the same one.
    const VaultHeader again = manager.reenroll(made.header, passphrase, reason);
    // Starts again from the first header, not from the one just moved, because the fixture's
    // custodian knows that enrolment.
    VaultKeyManager same = fixture.manager();
    same.unlock(again, passphrase, std::nullopt, reason, std::nullopt);
    QVERIFY(!same.usedRecoverySlot() && sameDataKey(same, manager));
}

void VaultKeyManagerTest::reenrollAfterLosingTheDeviceFactor() {
    Fixture fixture;
    const Establishment made =
        fixture.manager().establish(passphrase, iterations, RecoveryMode::recoveryKey, reason);
    fixture.setDevice(Device::gone);
    VaultKeyManager manager = fixture.manager();
    // The recovery key stays in this session, and reenroll() uses it below to reach the data key
    // without the lost factor.
    manager.unlock(made.header, passphrase, made.recoveryKey, reason, std::nullopt);
    const VaultHeader header = manager.reenroll(made.header, passphrase, reason);
    VaultKeyManager check = fixture.manager();
    // The new enrolment was made under the changed fingerprints, so the main slot opens again and
    // no recovery key is needed.
    check.unlock(header, passphrase, std::nullopt, reason, std::nullopt);
    QVERIFY(!check.usedRecoverySlot() && sameDataKey(check, manager));

    // Locking forgets the session's recovery key. With the old factor lost, reenroll() has no way
    // left to the data key and asks for the recovery key.
    manager.lock();
    QVERIFY_THROWS_VAULT(manager.reenroll(made.header, passphrase, reason),
                         VaultError(Case::recoveryKeyRequired));

    // A custodian that reports its lost factor as a failed authentication gets no fall-back.
    auto keychain = std::make_shared<InMemoryKeychain>();
    auto custodian = std::make_shared<KeychainKeyCustodian>(u"svc"_qs, keychain);
    VaultKeyManager keyed(custodian);
    const Establishment keyedMade = keyed.establish(passphrase, iterations, RecoveryMode::passphrase, reason);
    // Deletes the stored factor behind the header. The passphrase-only slot would still open, but
    // the custodian answers with authenticationFailed, which looks the same as a wrong passphrase,
    // so it is not tried.
    custodian->discard(keyedMade.header.custodianEnrollment);
    QVERIFY_THROWS_VAULT(keyed.reenroll(keyedMade.header, passphrase, reason),
                         VaultError(Case::authenticationFailed));
}

void VaultKeyManagerTest::failedReenrollmentDiscardsItsEnrollment() {
    Fixture fixture;
    VaultKeyManager manager = fixture.manager();
    const Establishment made = manager.establish(passphrase, iterations, RecoveryMode::passphrase, reason);
    auto keychain = std::make_shared<InMemoryKeychain>();
    // The manager's own custodian still works, so the data key is reached. The refusal comes when
    // the replacement's new factor is read back, after its item has been stored.
    keychain->answer(InMemoryKeychain::Operation::copyMatching, InMemoryKeychain::Kind::dataProtection,
                     KeychainStatus::interactionNotAllowed);
    keychain->answer(InMemoryKeychain::Operation::copyMatching, InMemoryKeychain::Kind::legacy,
                     KeychainStatus::interactionNotAllowed);
    KeychainKeyCustodian replacement(u"svc"_qs, keychain);
    QVERIFY_THROWS_VAULT(manager.reenroll(made.header, passphrase, replacement, reason),
                         VaultError(Case::authenticationFailed));
    // As in a failed establish(), the item just added is taken out again, since no header will
    // ever refer to it.
    QCOMPARE(keychain->itemCount(InMemoryKeychain::Kind::dataProtection), 0);
}

QTEST_GUILESS_MAIN(VaultKeyManagerTest)
#include "tst_vaultkeymanager.moc"
