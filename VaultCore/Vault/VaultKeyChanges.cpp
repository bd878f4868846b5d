#include "Vault/Vault.h"

#include "Platform/UnicodeText.h"
#include "Vault/VaultPolicy.h"
#include "VaultError.h"

// Each key change stores its new header before the vault adopts it: when the write fails, the header, the
// unsaved recovery key and the session's recovery key stay as they were, so no key that the user never saw
// can reach the disk with a later write.

void Vault::changeDeviceFactor(const QString& passphrase, std::shared_ptr<KeyCustodian> custodian) {
    const CallGuard guard(*this);
    const VaultHeader renewed = keyManager_->reenroll(header_, passphrase, *custodian,
                                                      QStringLiteral("Update how this vault unlocks"));
    try {
        writeHeaderFile(renewed);
    } catch (...) {
        try {
            custodian->discard(renewed.custodianEnrollment); // nothing refers to it
        } catch (...) {
        }
        throw;
    }
    const QByteArray oldEnrollment = header_.custodianEnrollment;
    header_ = renewed;
    keyManager_->discardEnrollment(oldEnrollment);
}

std::optional<RecoveryKey> Vault::changePassphrase(const QString& currentPassphrase,
                                                   const QString& newPassphrase) {
    const CallGuard guard(*this);
    const std::optional<RecoveryKey> sessionKey = keyManager_->sessionRecoveryKey();
    VaultKeyManager::Establishment changed = keyManager_->changePassphrase(
        header_, currentPassphrase, newPassphrase, QStringLiteral("Change your vault passphrase"));
    try {
        writeHeaderFile(changed.header);
    } catch (...) {
        keyManager_->restoreSessionRecoveryKey(sessionKey);
        throw;
    }
    header_ = changed.header;
    unsavedRecoveryKey_ = changed.recoveryKey;
    return changed.recoveryKey;
}

std::optional<RecoveryKey> Vault::setRecoveryMode(const QString& passphrase, RecoveryMode mode) {
    const CallGuard guard(*this);
    requireUnlocked();
    if (mode == RecoveryMode::passphrase &&
        UnicodeText::graphemeCount(passphrase) < VaultPolicy::minimumPassphraseLength)
        throw VaultError::passphraseTooShortForUnaidedRecovery(VaultPolicy::minimumPassphraseLength);
    (void)keyManager_->unwrapDataKey(header_, passphrase, QStringLiteral("Issue a new recovery key"));
    const std::optional<RecoveryKey> sessionKey = keyManager_->sessionRecoveryKey();
    VaultKeyManager::Establishment reissued = keyManager_->reissueRecoverySlot(header_, passphrase, mode);
    try {
        writeHeaderFile(reissued.header);
    } catch (...) {
        keyManager_->restoreSessionRecoveryKey(sessionKey);
        throw;
    }
    header_ = reissued.header;
    unsavedRecoveryKey_ = reissued.recoveryKey;
    return reissued.recoveryKey;
}

void Vault::updateConfiguration(const VaultConfiguration& configuration) {
    const CallGuard guard(*this);
    // The session runs on the settings the next start will read: a configuration that was not stored is not
    // adopted.
    const VaultConfiguration previous = configuration_;
    configuration_ = configuration;
    try {
        saveConfiguration();
    } catch (...) {
        configuration_ = previous;
        throw;
    }
}
