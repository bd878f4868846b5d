#pragma once

#include "Crypto/SymmetricKey.h"
#include "Keys/KeyCustodian.h"
#include "Keys/RecoveryKey.h"
#include "Platform/CancellationFlag.h"
#include "Platform/Timestamp.h"
#include "Records/VaultHeader.h"

#include <functional>
#include <memory>
#include <optional>

// The key hierarchy of one vault. A random 256-bit data key (DEK) is kept only wrapped in the header: in the
// main slot under a key from the passphrase and this computer's device factor, and in the recovery slot under
// a key from the passphrase alone or the passphrase and the recovery key. The manager makes and opens these
// slots, derives the subkeys while unlocked and forgets the DEK when locked. It reads and writes no file: the
// owner stores the headers it returns. Not safe for concurrent use.
class VaultKeyManager {
public:
    struct Establishment {
        VaultHeader header;
        // A newly issued key that the owner shows the user once; none in passphrase mode.
        std::optional<RecoveryKey> recoveryKey;
    };

    using Clock = std::function<Timestamp()>;

    // `stop` is the owner's stop flag: raised, it ends a device-factor prompt that waits for the user, and
    // the operation that asked fails with vaultLocked.
    explicit VaultKeyManager(std::shared_ptr<KeyCustodian> custodian, Clock now = &Timestamp::now,
                             std::shared_ptr<const CancellationFlag> stop = nullptr);

    const std::shared_ptr<KeyCustodian>& custodian() const { return custodian_; }
    bool isUnlocked() const { return dek_.has_value(); }
    // Whether the last successful unlock opened the recovery slot; kept across lock().
    bool usedRecoverySlot() const { return usedRecoverySlot_; }
    // The recovery key that opened the recovery slot in this unlock, or the one last issued while unlocked.
    const std::optional<RecoveryKey>& sessionRecoveryKey() const { return sessionRecoveryKey_; }

    // Enrols the device factor, makes both slots for `dataKey` and leaves the manager unlocked with it.
    Establishment establish(const SymmetricKey& dataKey, const QString& passphrase, std::int64_t iterations,
                            RecoveryMode mode, const QString& reason);
    // The same with a new random data key.
    Establishment establish(const QString& passphrase, std::int64_t iterations, RecoveryMode mode,
                            const QString& reason);

    // Opens the main slot, or the recovery slot when a recovery key is given or the device factor fails (but
    // not when its prompt was cancelled). A failed unlock changes nothing.
    void unlock(const VaultHeader& header, const QString& passphrase,
                const std::optional<RecoveryKey>& recoveryKey, const QString& reason,
                const std::optional<AuthenticationContext>& context);
    // The DEK of the header without changing the manager; never asks for the recovery key, but falls back to
    // a passphrase-mode recovery slot or to the session's recovery key.
    SymmetricKey unwrapDataKey(const VaultHeader& header, const QString& passphrase,
                               const QString& reason) const;
    void verify(const VaultHeader& header, const QString& passphrase, const QString& reason) const;
    // Puts back the session's recovery key as it was before a key change whose header the owner could not
    // store: a key the user never saw must not stand in for the stored one.
    void restoreSessionRecoveryKey(std::optional<RecoveryKey> key) { sessionRecoveryKey_ = std::move(key); }
    // Forgets (and wipes) the DEK and the session's recovery key.
    void lock();

    // Subkeys; each throws vaultLocked while locked.
    SymmetricKey fileKey(const QString& blobName, const QByteArray& salt) const;
    SymmetricKey indexKey() const;
    SymmetricKey searchIndexKey() const;
    // The 64 lower-case hexadecimal characters, as ASCII bytes in wiped memory: the disk image's passphrase.
    SecureBytes diskImagePassphrase() const;
    // The held DEK sealed under `wrappingKey` (combined form, no associated data), so that an encrypted
    // backup can carry it without the DEK's bytes leaving the manager. Throws vaultLocked while locked.
    QByteArray sealDataKey(const SymmetricKey& wrappingKey) const;

    // The same derivations from a bare DEK, for readers of a backup that hold its DEK but no manager.
    static SymmetricKey fileKeyFor(const SymmetricKey& dataKey, const QString& blobName,
                                   const QByteArray& salt);
    static SymmetricKey indexKeyFor(const SymmetricKey& dataKey);

    // A new recovery slot (and key, in recoveryKey mode) for the held DEK. `passphrase` must be the vault's
    // own.
    Establishment reissueRecoverySlot(const VaultHeader& header, const QString& passphrase,
                                      RecoveryMode mode);
    // Both slots re-made under the new passphrase; in recoveryKey mode with a new recovery key.
    Establishment changePassphrase(const VaultHeader& header, const QString& currentPassphrase,
                                   const QString& newPassphrase, const QString& reason);
    // The main slot re-made for a new enrolment of `custodian`. The old enrolment is left for the caller to
    // discard once the new header is stored.
    VaultHeader reenroll(const VaultHeader& header, const QString& passphrase, KeyCustodian& custodian,
                         const QString& reason) const;
    VaultHeader reenroll(const VaultHeader& header, const QString& passphrase, const QString& reason) const;
    // Asks the custodian to discard an enrolment; errors are ignored.
    void discardEnrollment(const QByteArray& enrollment) const;

    // The key of a recovery slot: from the passphrase alone, or with the recovery key when one is given. The
    // caller checks the iteration count.
    static SymmetricKey recoverySlotKey(const QString& passphrase, const QByteArray& kdfSalt,
                                        std::int64_t iterations, const QByteArray& recoverySalt,
                                        const std::optional<RecoveryKey>& recoveryKey);

private:
    const SymmetricKey& heldKey() const;
    // The custodian's device factor, its prompt carrying the stop flag; vaultLocked when the flag stopped it.
    SecureBytes deviceFactor(KeyCustodian& custodian, const QByteArray& enrollment, const QString& reason,
                             const std::optional<AuthenticationContext>& context = std::nullopt) const;

    std::shared_ptr<KeyCustodian> custodian_;
    Clock now_;
    std::shared_ptr<const CancellationFlag> stop_;
    std::optional<SymmetricKey> dek_;
    bool usedRecoverySlot_ = false;
    std::optional<RecoveryKey> sessionRecoveryKey_;
};
