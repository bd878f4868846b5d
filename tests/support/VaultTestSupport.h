#pragma once

#include "Keys/SecureEnclaveCustodian.h"
#include "Keys/SimulatedHardwareKeyAgreement.h"
#include "TestSupport.h"
#include "Vault/Vault.h"

#include <memory>

// A vault in a scratch folder whose device factor lives in simulated secure hardware, so that tests can lose
// it, cancel its prompt or make enrolment fail; a clock the test moves; a private temporary folder.
class VaultFixture {
public:
    static constexpr std::int64_t iterations = 2; // keeps key derivation out of the way

    VaultFixture();

    QString root() const { return scratch.filePath(u"PrimaryVault"_qs); }
    QString inRoot(const QString& name) const { return root() + u'/' + name; }
    QString container() const { return inRoot(u"blobs.noindex"_qs); }
    QString inContainer(const QString& name) const { return container() + u'/' + name; }

    std::unique_ptr<Vault> create(RecoveryMode mode = RecoveryMode::recoveryKey,
                                  const VaultConfiguration& configuration = {});
    std::unique_ptr<Vault> open() const;
    // Opens and unlocks with the fixture's passphrase.
    std::unique_ptr<Vault> reopen() const;

    // Device-factor trouble.
    void loseDeviceFactor() const { hardware->changeEnrolledBiometrics(); }
    void cancelPrompts(bool cancel) const;

    // The unlock throttle's stored count of failed attempts (0 when nothing is stored, -1 when unreadable).
    std::int64_t failedAttempts() const;

    void advance(double seconds) { *clockSeconds += seconds; }
    Timestamp now() const { return Timestamp::fromReferenceSeconds(*clockSeconds); }

    ScratchFolder scratch;
    std::shared_ptr<SimulatedHardwareKeyAgreement> hardware;
    std::shared_ptr<SecureEnclaveCustodian> custodian;
    std::shared_ptr<double> clockSeconds;
    Vault::Environment environment;
    QString passphrase = u"correct horse battery"_qs;
};

// Records as tests compare them.
QStringList names(const QList<VaultItem>& items);
QStringList names(const QList<VaultFolder>& folders);
QStringList ids(const QList<VaultItem>& items);
QStringList ids(const QList<VaultFolder>& folders);
VaultItem itemWithId(const QString& id);
VaultFolder folderWithId(const QString& id);
// The stored record, live or in the trash; an empty record when the vault has none with that id.
VaultItem storedItem(const Vault& vault, const QString& id);
VaultFolder storedFolder(const Vault& vault, const QString& id);
