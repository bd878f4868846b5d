// Vaults whose device factor the production custodian keeps in a TPM: real software TPMs (swtpm) started by
// the test, the real engine and crypto, an in-memory keyring for the fall-back.

#include "Platform/InMemoryKeychain.h"
#include "Platform/TpmKeyAgreement.h"
#include "ResilientCustodian.h"
#include "SoftwareTpm.h"
#include "TestSupport.h"
#include "Vault/Vault.h"

#include <QDir>

#include <map>

namespace {

const QString passphrase = u"correct horse battery"_qs;
const QByteArray payload = "kept in the vault";
const QString unlockReason = u"Unlock your vault"_qs;

// A vault folder and a keyring; each open brings its own custodian over the TPM given, reached as one process
// reaches it: through one TPM layer, which asks whether the TPM is there once.
class TpmVault {
public:
    TpmVault() {
        environment_.temporaryFolder = scratch_.filePath(u"tmp"_qs);
        QDir().mkpath(environment_.temporaryFolder);
    }

    std::shared_ptr<ResilientCustodian> custodian(const SoftwareTpm& tpm) {
        std::shared_ptr<TpmKeyAgreement>& agreement = agreements_[tpm.tcti()];
        if (!agreement)
            agreement = std::make_shared<TpmKeyAgreement>(tpm.tcti());
        return std::make_shared<ResilientCustodian>(SecureEnclaveCustodian::BiometricGate::required,
                                                    agreement, keychain);
    }
    // Creates the vault with one item and locks it; returns its recovery key.
    RecoveryKey create(const SoftwareTpm& tpm) {
        auto vault =
            Vault::create(root(), passphrase, custodian(tpm), {}, 2, RecoveryMode::recoveryKey, environment_);
        vault->importData(payload, u"a.txt"_qs, u"public.plain-text"_qs, std::nullopt, false);
        const RecoveryKey key = *vault->unsavedRecoveryKey();
        vault->lock();
        return key;
    }
    std::unique_ptr<Vault> open(const SoftwareTpm& tpm) {
        return Vault::open(root(), custodian(tpm), environment_);
    }
    QString root() const { return scratch_.filePath(u"PrimaryVault"_qs); }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();

private:
    ScratchFolder scratch_;
    Vault::Environment environment_;
    std::map<QByteArray, std::shared_ptr<TpmKeyAgreement>> agreements_;
};

bool holdsPayload(const Vault& vault) {
    const QList<VaultItem> items = vault.items();
    return items.size() == 1 && vault.contents(items.first()) == payload;
}

} // namespace

class TpmVaultTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void createsAndUnlocksWithTheTpm();
    void wrongSecretsAreRefused();
    void anotherTpmNeedsTheRecoveryKey();
    void vanishedTpmNeedsTheRecoveryKeyUntilItIsBack();
    void recoveryWhileTheTpmIsGoneMovesToTheKeyring();

private:
    SoftwareTpm tpm_;
};

void TpmVaultTest::initTestCase() {
    QVERIFY(tpm_.start());
}

void TpmVaultTest::createsAndUnlocksWithTheTpm() {
    TpmVault f;
    f.create(tpm_);
    auto vault = f.open(tpm_);
    QVERIFY(vault->header().custodianEnrollment.startsWith("SE:"));
    QVERIFY(vault->header().hardwareBacked);
    vault->unlock(passphrase, std::nullopt, unlockReason);
    QVERIFY(!vault->usedRecoverySlot());
    QVERIFY(vault->deviceFactorIsHardwareBacked());
    QVERIFY(holdsPayload(*vault));
    QCOMPARE(f.keychain->itemCount(InMemoryKeychain::Kind::dataProtection), 0);
}

void TpmVaultTest::wrongSecretsAreRefused() {
    TpmVault f;
    f.create(tpm_);
    auto vault = f.open(tpm_);
    QVERIFY_THROWS_VAULT(vault->unlock(u"wrong horse battery"_qs, std::nullopt, unlockReason),
                         VaultError(VaultError::Case::authenticationFailed));
    QVERIFY_THROWS_VAULT(vault->unlock(passphrase, RecoveryKey::generate(), unlockReason),
                         VaultError(VaultError::Case::authenticationFailed));
    vault->unlock(passphrase, std::nullopt, unlockReason);
    QVERIFY(holdsPayload(*vault));
}

void TpmVaultTest::anotherTpmNeedsTheRecoveryKey() {
    TpmVault f;
    const RecoveryKey key = f.create(tpm_);
    // The same files on another computer, or this one after its TPM was cleared.
    SoftwareTpm other;
    QVERIFY(other.start());
    auto vault = f.open(other);
    const QByteArray before = vault->header().custodianEnrollment;
    QVERIFY_THROWS_VAULT(vault->unlock(passphrase, std::nullopt, unlockReason),
                         VaultError(VaultError::Case::recoveryKeyRequired));
    vault->unlock(passphrase, key, unlockReason);
    QVERIFY(vault->usedRecoverySlot());
    QVERIFY(holdsPayload(*vault));
    // Enrolled again, in this TPM: the passphrase alone opens it from now on.
    QVERIFY(vault->header().custodianEnrollment.startsWith("SE:"));
    QVERIFY(vault->header().custodianEnrollment != before);
    vault->lock();
    auto again = f.open(other);
    again->unlock(passphrase, std::nullopt, unlockReason);
    QVERIFY(!again->usedRecoverySlot());
    QVERIFY(holdsPayload(*again));
}

void TpmVaultTest::vanishedTpmNeedsTheRecoveryKeyUntilItIsBack() {
    SoftwareTpm vanishing;
    QVERIFY(vanishing.start());
    TpmVault f;
    f.create(vanishing);
    vanishing.stop();
    auto vault = f.open(vanishing);
    QVERIFY_THROWS_VAULT(vault->unlock(passphrase, std::nullopt, unlockReason),
                         VaultError(VaultError::Case::recoveryKeyRequired));
    // Back with the same state: the same storage root key, so the same device factor.
    QVERIFY(vanishing.start());
    vault->unlock(passphrase, std::nullopt, unlockReason);
    QVERIFY(!vault->usedRecoverySlot());
    QVERIFY(holdsPayload(*vault));
}

void TpmVaultTest::recoveryWhileTheTpmIsGoneMovesToTheKeyring() {
    SoftwareTpm vanishing;
    QVERIFY(vanishing.start());
    TpmVault f;
    const RecoveryKey key = f.create(vanishing);
    vanishing.stop();
    auto vault = f.open(vanishing);
    vault->unlock(passphrase, key, unlockReason);
    QVERIFY(holdsPayload(*vault));
    // Enrolled again where the factor can be kept now: the keyring.
    QVERIFY(vault->header().custodianEnrollment.startsWith("KC:"));
    QVERIFY(!vault->deviceFactorIsHardwareBacked());
    vault->lock();
    auto again = f.open(vanishing);
    again->unlock(passphrase, std::nullopt, unlockReason);
    QVERIFY(!again->usedRecoverySlot());
}

QTEST_GUILESS_MAIN(TpmVaultTest)
#include "tst_tpmvault.moc"
