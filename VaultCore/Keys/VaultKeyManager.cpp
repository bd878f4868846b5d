/*
 * Wraps one 32-byte data key in two separate boxes kept in the vault header and derives the
 * working keys from it. The main box needs the passphrase and the custodian's device factor; the
 * recovery box needs the passphrase and, depending on the mode, a recovery key. establish or
 * unlock puts the data key in dek_, the methods that derive from it throw until then, and lock
 * drops it again. Methods that alter a header work on a copy and return it, so the caller has to
 * store the result.
 */
#include "VaultKeyManager.h"

#include "Crypto/KeyDerivation.h"
#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "VaultError.h"

namespace {

constexpr std::size_t saltLength = 16;
constexpr std::size_t keyLength = 32;

// The info text separates the kinds of slot key: with and without a recovery key they differ by
// label as well as by material. Headers already written depend on these exact bytes, so a changed
// label makes their slots fail to open.
const QByteArray kekInfo = QByteArrayLiteral("Pilgrimly.WRP.q4");
const QByteArray recoveryInfo = QByteArrayLiteral("Pilgrimly.fallback.q4");
const QByteArray recoveryWithKeyInfo = QByteArrayLiteral("Pilgrimly.fallback.tag.q4");
// Fixed salts, so one data key gives the same index, search and volume keys in every session with
// nothing stored. Changing a salt changes the key derived with it.
const QByteArray indexSalt = QByteArrayLiteral("Pilgrimly.ledgr.brin.q4");
const QByteArray searchSalt = QByteArrayLiteral("Pilgrimly.lookup.brin.q4");
const QByteArray volumeSalt = QByteArrayLiteral("Pilgrimly.drivex.brin.q4");

// The count sets the cost of PBKDF2 and may come from a stored header. passphraseKey does not
// repeat this test, so it has to be made beforehand.
void checkIterations(std::int64_t iterations) {
    if (!KeyDerivation::isAcceptable(iterations))
        throw VaultError::storageFailure(
            QStringLiteral("The vault header declares an unusable iteration count (%1)").arg(iterations));
}

// PBKDF2 of the passphrase's UTF-8 bytes as typed (no normalisation); the UTF-8 copy is wiped at once.
SecureBytes passphraseKey(const QString& passphrase, const QByteArray& kdfSalt, std::int64_t iterations) {
    QByteArray utf8 = passphrase.toUtf8();
    const SecureBytes password = SecureBytes::takeByteArray(utf8);
    return KeyDerivation::pbkdf2(password.span(), kdfSalt, iterations, keyLength);
}

// Consumes both inputs: they and their concatenation are wiped as soon as the KEK exists.
SymmetricKey keyEncryptionKey(SecureBytes& passphraseKey, SecureBytes& deviceFactor,
                              const QByteArray& kekSalt) {
    // The order, passphrase key then device factor, is part of the format: swapped, they give
    // another KEK and existing headers no longer open. Inside this function passphraseKey means
    // the parameter, which hides the function of that name.
    SecureBytes material = passphraseKey;
    material.append(deviceFactor);
    passphraseKey.clear();
    deviceFactor.clear();
    SymmetricKey kek = SymmetricCrypto::deriveKey(material, kekSalt, kekInfo);
    material.clear();
    return kek;
}

// The recovery-slot key from a passphrase key already derived; the caller wipes that key.
SymmetricKey recoveryKeyFrom(const SecureBytes& passphraseKey, const QByteArray& recoverySalt,
                             const std::optional<RecoveryKey>& recoveryKey) {
    if (!recoveryKey)
        return SymmetricCrypto::deriveKey(passphraseKey, recoverySalt, recoveryInfo);
    SecureBytes material = passphraseKey;
    material.append(recoveryKey->bytes());
    SymmetricKey key = SymmetricCrypto::deriveKey(material, recoverySalt, recoveryWithKeyInfo);
    material.clear();
    return key;
}

// Both header slots and sealDataKey share this form; openSlot is its inverse.
QByteArray sealKey(const SymmetricKey& dek, const SymmetricKey& slotKey) {
    return SymmetricCrypto::seal(dek.bytes().span(), slotKey);
}

// The DEK of a slot; a box that does not open, or opens to other than 32 bytes, is a wrong secret.
SymmetricKey openSlot(const QByteArray& box, const SymmetricKey& slotKey) {
    SecureBytes bytes;
    // A VaultError from the box becomes authenticationFailed, the kind that unwrapDataKey rethrows
    // instead of trying the recovery slot.
    try {
        bytes = SymmetricCrypto::openSecret(box, slotKey);
    } catch (const VaultError&) {
        throw VaultError(VaultError::Case::authenticationFailed);
    }
    if (bytes.size() != keyLength)
        throw VaultError(VaultError::Case::authenticationFailed);
    // The key takes the buffer itself, so the unwrapped bytes exist once.
    return SymmetricKey(std::move(bytes));
}

// Builds a second key from the bytes, so dek_ does not depend on the dataKey given to establish,
// which may be a local of the other overload.
SymmetricKey dekOf(const SymmetricKey& dek) {
    return SymmetricKey(dek.bytes());
}

} // namespace

VaultKeyManager::VaultKeyManager(std::shared_ptr<KeyCustodian> custodian, Clock now,
                                 std::shared_ptr<const CancellationFlag> stop)
    : custodian_(std::move(custodian)), now_(std::move(now)), stop_(std::move(stop)) {}

SecureBytes VaultKeyManager::deviceFactor(KeyCustodian& custodian, const QByteArray& enrollment,
                                          const QString& reason,
                                          const std::optional<AuthenticationContext>& context) const {
    if (!stop_)
        return custodian.deviceFactor(enrollment, reason, context);
    // The stop flag goes into a copy, so the caller's context stays as it was; without a context,
    // one is made from the reason.
    AuthenticationContext withStop = context ? *context : AuthenticationContext::forReason(reason);
    withStop.stop = stop_;
    try {
        return custodian.deviceFactor(enrollment, reason, withStop);
    } catch (const VaultError&) {
        // A prompt that the flag ended is the lock's doing, not a refusal: no fallback, nothing counted.
        if (stop_->isCancelled())
            throw VaultError(VaultError::Case::vaultLocked);
        throw;
    }
}

// Has to compute the same key as unlock does from the header, or a slot sealed with it never
// opens; both therefore go through passphraseKey and recoveryKeyFrom.
SymmetricKey VaultKeyManager::recoverySlotKey(const QString& passphrase, const QByteArray& kdfSalt,
                                              std::int64_t iterations, const QByteArray& recoverySalt,
                                              const std::optional<RecoveryKey>& recoveryKey) {
    SecureBytes key = passphraseKey(passphrase, kdfSalt, iterations);
    SymmetricKey slotKey = recoveryKeyFrom(key, recoverySalt, recoveryKey);
    key.clear();
    return slotKey;
}

VaultKeyManager::Establishment VaultKeyManager::establish(const SymmetricKey& dataKey,
                                                          const QString& passphrase, std::int64_t iterations,
                                                          RecoveryMode mode, const QString& reason) {
    // A key of another size would be sealed happily and never open again.
    if (dataKey.byteCount() != keyLength)
        throw VaultError::cryptographicFailure(QStringLiteral("Invalid key size"));
    const QByteArray kdfSalt = RandomBytes::generate(saltLength);
    const QByteArray kekSalt = RandomBytes::generate(saltLength);
    // Enrolled outside the try: if enroll throws there is no enrolment to discard, while any later
    // failure, a bad iteration count included, reaches the handler that removes it.
    const QByteArray enrollment = custodian_->enroll();
    try {
        checkIterations(iterations);
        SecureBytes passKey = passphraseKey(passphrase, kdfSalt, iterations);
        SecureBytes factor = deviceFactor(*custodian_, enrollment, reason);
        // The passphrase key is kept for the recovery slot, which uses the same salt and count.
        SecureBytes forRecovery = passKey;
        const SymmetricKey kek = keyEncryptionKey(passKey, factor, kekSalt);
        const QByteArray wrappedDEK = sealKey(dataKey, kek);

        std::optional<RecoveryKey> recoveryKey;
        if (mode == RecoveryMode::recoveryKey)
            recoveryKey = RecoveryKey::generate();
        const QByteArray recoverySalt = RandomBytes::generate(saltLength);
        const SymmetricKey slotKey = recoveryKeyFrom(forRecovery, recoverySalt, recoveryKey);
        forRecovery.clear();
        const QByteArray recoveryWrappedDEK = sealKey(dataKey, slotKey);

        const Timestamp now = now_();
        VaultHeader header;
        header.version = VaultHeader::currentVersion;
        header.kdfSalt = kdfSalt;
        header.kdfIterations = iterations;
        header.custodianEnrollment = enrollment;
        header.hardwareBacked = custodian_->isHardwareBacked();
        header.kekSalt = kekSalt;
        header.wrappedDEK = wrappedDEK;
        header.recoverySalt = recoverySalt;
        header.recoveryWrappedDEK = recoveryWrappedDEK;
        header.recoveryMode = mode;
        header.createdAt = now;
        header.modifiedAt = now;

        // The members change only after both boxes are sealed, so a failure before this point
        // leaves the former session as it was. The recovery key is kept so that unwrapDataKey can
        // open the recovery slot without asking for it.
        dek_ = dekOf(dataKey);
        sessionRecoveryKey_ = recoveryKey;
        // The header holds only a box sealed with the recovery key, not the key itself, so the
        // caller must pass it on to the user from this result.
        return Establishment{header, recoveryKey};
    } catch (...) {
        // No header will ever hold this enrolment, so nothing else would remove it.
        discardEnrollment(enrollment);
        throw;
    }
}

VaultKeyManager::Establishment VaultKeyManager::establish(const QString& passphrase, std::int64_t iterations,
                                                          RecoveryMode mode, const QString& reason) {
    const SymmetricKey dataKey(RandomBytes::generateSecret(keyLength));
    return establish(dataKey, passphrase, iterations, mode, reason);
}

void VaultKeyManager::unlock(const VaultHeader& header, const QString& passphrase,
                             const std::optional<RecoveryKey>& recoveryKey, const QString& reason,
                             const std::optional<AuthenticationContext>& context) {
    checkIterations(header.kdfIterations);

    // Opens the recovery slot with R (none: the passphrase-only variant) from a derived passphrase key.
    const auto openRecoverySlot = [&](SecureBytes& passKey, const std::optional<RecoveryKey>& r) {
        // Both checks come before the costly derivation. Without a slot the attempt is over;
        // recoveryKeyRequired tells the caller to call unlock again with the key.
        if (!header.hasRecoverySlot())
            throw VaultError(VaultError::Case::deviceFactorUnavailable);
        if (header.recoveryMode == RecoveryMode::recoveryKey && !r)
            throw VaultError(VaultError::Case::recoveryKeyRequired);
        // Empty only when the caller gave a recovery key. On the fallback paths the key derived
        // for the main slot is reused, which saves a second PBKDF2 run.
        if (passKey.isEmpty())
            passKey = passphraseKey(passphrase, header.kdfSalt, header.kdfIterations);
        const SymmetricKey slotKey = recoveryKeyFrom(passKey, *header.recoverySalt, r);
        passKey.clear();
        SymmetricKey dek = openSlot(*header.recoveryWrappedDEK, slotKey);
        // Assigned only after openSlot succeeded, so a wrong secret leaves the held key untouched.
        dek_ = std::move(dek);
        sessionRecoveryKey_ = r;
        usedRecoverySlot_ = true;
    };

    SecureBytes passKey;
    // With a recovery key the custodian is not asked at all, so there is no prompt and lost
    // hardware does not matter.
    if (recoveryKey) {
        openRecoverySlot(passKey, recoveryKey);
        return;
    }
    passKey = passphraseKey(passphrase, header.kdfSalt, header.kdfIterations);
    SecureBytes factor;
    try {
        factor = deviceFactor(*custodian_, header.custodianEnrollment, reason, context);
    } catch (const VaultError& error) {
        // A cancelled prompt or a lock ends the unlock. Any other VaultError means the factor is
        // out of reach and leads to the recovery slot: in recovery-key mode that ends in
        // recoveryKeyRequired, in passphrase-only mode the passphrase just given is tried at once.
        if (error.kind() == VaultError::Case::deviceFactorCancelled ||
            error.kind() == VaultError::Case::vaultLocked)
            throw;
        openRecoverySlot(passKey, std::nullopt);
        return;
    } catch (const std::exception&) {
        // A failure that is not a VaultError counts as a missing device factor too.
        openRecoverySlot(passKey, std::nullopt);
        return;
    }
    const SymmetricKey kek = keyEncryptionKey(passKey, factor, header.kekSalt);
    // A wrong passphrase with a working device factor ends here: the recovery slot is not tried.
    SymmetricKey dek = openSlot(header.wrappedDEK, kek);
    dek_ = std::move(dek);
    usedRecoverySlot_ = false;
}

// Gets the data key from the header, whether or not the manager is unlocked, and changes no
// member. The main slot comes first; when the device factor cannot be had, the recovery slot may
// be opened with the session's recovery key.
SymmetricKey VaultKeyManager::unwrapDataKey(const VaultHeader& header, const QString& passphrase,
                                            const QString& reason) const {
    checkIterations(header.kdfIterations);
    SecureBytes passKey = passphraseKey(passphrase, header.kdfSalt, header.kdfIterations);
    try {
        SecureBytes factor = deviceFactor(*custodian_, header.custodianEnrollment, reason);
        // keyEncryptionKey clears its inputs, so it gets a copy: passKey must survive for the
        // recovery slot in the handler below.
        SecureBytes forKek = passKey;
        const SymmetricKey kek = keyEncryptionKey(forKek, factor, header.kekSalt);
        SymmetricKey dek = openSlot(header.wrappedDEK, kek);
        passKey.clear();
        return dek;
    } catch (const VaultError& error) {
        // openSlot throws authenticationFailed for a wrong passphrase, which the recovery slot
        // would not accept either, and vaultLocked means the stop flag ended the prompt.
        if (error.kind() == VaultError::Case::authenticationFailed ||
            error.kind() == VaultError::Case::vaultLocked)
            throw;
        // Passes on the custodian's own error, where unlock reports deviceFactorUnavailable.
        if (!header.hasRecoverySlot())
            throw;
        if (header.recoveryMode == RecoveryMode::recoveryKey && !sessionRecoveryKey_)
            throw VaultError(VaultError::Case::recoveryKeyRequired);
        const SymmetricKey slotKey = recoveryKeyFrom(passKey, *header.recoverySalt, sessionRecoveryKey_);
        passKey.clear();
        return openSlot(*header.recoveryWrappedDEK, slotKey);
    }
}

// Returning without a throw is the whole result: the unwrapped key is dropped, and a locked
// manager stays locked.
void VaultKeyManager::verify(const VaultHeader& header, const QString& passphrase,
                             const QString& reason) const {
    (void)unwrapDataKey(header, passphrase, reason);
}

// Drops the recovery key together with the data key, so unwrapDataKey can no longer open a slot in
// recovery-key mode without the device factor.
void VaultKeyManager::lock() {
    dek_.reset();
    sessionRecoveryKey_.reset();
}

// The reference points into dek_, so it must not be kept across lock, unlock or establish.
const SymmetricKey& VaultKeyManager::heldKey() const {
    if (!dek_)
        throw VaultError(VaultError::Case::vaultLocked);
    return *dek_;
}

// The blob name is part of the derivation: the same salt under another name gives another key, so
// renaming a blob means sealing it again.
SymmetricKey VaultKeyManager::fileKeyFor(const SymmetricKey& dataKey, const QString& blobName,
                                         const QByteArray& salt) {
    return SymmetricCrypto::deriveKey(dataKey, salt, QByteArrayLiteral("file:") + blobName.toUtf8());
}

SymmetricKey VaultKeyManager::indexKeyFor(const SymmetricKey& dataKey) {
    return SymmetricCrypto::deriveKey(dataKey, indexSalt, QByteArrayLiteral("index"));
}

SymmetricKey VaultKeyManager::fileKey(const QString& blobName, const QByteArray& salt) const {
    return fileKeyFor(heldKey(), blobName, salt);
}

SymmetricKey VaultKeyManager::indexKey() const {
    return indexKeyFor(heldKey());
}

QByteArray VaultKeyManager::sealDataKey(const SymmetricKey& wrappingKey) const {
    return sealKey(heldKey(), wrappingKey);
}

SymmetricKey VaultKeyManager::searchIndexKey() const {
    return SymmetricCrypto::deriveKey(heldKey(), searchSalt, QByteArrayLiteral("search"));
}

SecureBytes VaultKeyManager::diskImagePassphrase() const {
    const SymmetricKey key = SymmetricCrypto::deriveKey(heldKey(), volumeSalt, QByteArrayLiteral("volume"));
    // Each byte becomes two lower-case hex digits, high half first: 0xa7 gives 'a' at 2 * i and
    // '7' at 2 * i + 1. A 32-byte key thus makes 64 characters, built directly in SecureBytes and
    // never in a QString.
    static const char digits[] = "0123456789abcdef";
    SecureBytes text(key.byteCount() * 2);
    for (std::size_t i = 0; i < key.byteCount(); ++i) {
        text[2 * i] = static_cast<std::uint8_t>(digits[key.bytes()[i] >> 4]);
        text[2 * i + 1] = static_cast<std::uint8_t>(digits[key.bytes()[i] & 0x0f]);
    }
    return text;
}

VaultKeyManager::Establishment VaultKeyManager::reissueRecoverySlot(const VaultHeader& header,
                                                                    const QString& passphrase,
                                                                    RecoveryMode mode) {
    // Throws vaultLocked unless a data key is held. The passphrase is not compared with the main
    // slot here, so the caller has to be sure of it, for instance through verify: the new slot
    // opens only with exactly this passphrase.
    const SymmetricKey& dek = heldKey();
    checkIterations(header.kdfIterations);
    std::optional<RecoveryKey> recoveryKey;
    if (mode == RecoveryMode::recoveryKey)
        recoveryKey = RecoveryKey::generate();
    const QByteArray recoverySalt = RandomBytes::generate(saltLength);
    const SymmetricKey slotKey =
        recoverySlotKey(passphrase, header.kdfSalt, header.kdfIterations, recoverySalt, recoveryKey);
    VaultHeader updated = header;
    updated.recoverySalt = recoverySalt;
    // The header has room for one recovery box, so once this copy is saved a recovery key issued
    // earlier no longer opens it. The main slot, kdfSalt and iteration count stay as they were.
    updated.recoveryWrappedDEK = sealKey(dek, slotKey);
    updated.recoveryMode = mode;
    updated.modifiedAt = now_();
    // Matches only the updated header: a later unwrapDataKey on the old one would try the new key
    // on the old box. In passphrase-only mode this empties the member.
    sessionRecoveryKey_ = recoveryKey;
    return Establishment{updated, recoveryKey};
}

VaultKeyManager::Establishment VaultKeyManager::changePassphrase(const VaultHeader& header,
                                                                 const QString& currentPassphrase,
                                                                 const QString& newPassphrase,
                                                                 const QString& reason) {
    // The data key stays the same, so files and indexes need no new encryption; only the boxes
    // around it are remade. The device factor is asked for here and again below, so a custodian
    // that prompts may do so twice.
    const SymmetricKey dek = unwrapDataKey(header, currentPassphrase, reason);
    // Both slots take their passphrase key from this one salt, so replacing it forces the recovery
    // slot to be remade too, in recovery-key mode with a new recovery key.
    const QByteArray kdfSalt = RandomBytes::generate(saltLength);
    const QByteArray kekSalt = RandomBytes::generate(saltLength);
    SecureBytes passKey = passphraseKey(newPassphrase, kdfSalt, header.kdfIterations);
    // No fallback here: the new main slot needs the device factor itself.
    SecureBytes factor = deviceFactor(*custodian_, header.custodianEnrollment, reason);
    SecureBytes forRecovery = passKey;
    const SymmetricKey kek = keyEncryptionKey(passKey, factor, kekSalt);
    const QByteArray wrappedDEK = sealKey(dek, kek);

    const RecoveryMode mode = header.effectiveRecoveryMode();
    std::optional<RecoveryKey> recoveryKey;
    if (mode == RecoveryMode::recoveryKey)
        recoveryKey = RecoveryKey::generate();
    const QByteArray recoverySalt = RandomBytes::generate(saltLength);
    const SymmetricKey slotKey = recoveryKeyFrom(forRecovery, recoverySalt, recoveryKey);
    forRecovery.clear();

    VaultHeader updated = header;
    updated.kdfSalt = kdfSalt;
    updated.kekSalt = kekSalt;
    updated.wrappedDEK = wrappedDEK;
    updated.recoverySalt = recoverySalt;
    updated.recoveryWrappedDEK = sealKey(dek, slotKey);
    updated.recoveryMode = mode;
    updated.modifiedAt = now_();
    sessionRecoveryKey_ = recoveryKey;
    return Establishment{updated, recoveryKey};
}

VaultHeader VaultKeyManager::reenroll(const VaultHeader& header, const QString& passphrase,
                                      KeyCustodian& custodian, const QString& reason) const {
    // The data key comes through custodian_ or the recovery slot, while the new factor comes from
    // the custodian passed in, which may be another object.
    const SymmetricKey dek = unwrapDataKey(header, passphrase, reason);
    const QByteArray enrollment = custodian.enroll();
    try {
        const QByteArray kekSalt = RandomBytes::generate(saltLength);
        // Salt and count stay the same, so the recovery slot, which depends on them too, remains
        // valid and is copied over unchanged.
        SecureBytes passKey = passphraseKey(passphrase, header.kdfSalt, header.kdfIterations);
        SecureBytes factor = deviceFactor(custodian, enrollment, reason);
        const SymmetricKey kek = keyEncryptionKey(passKey, factor, kekSalt);
        VaultHeader updated = header;
        updated.custodianEnrollment = enrollment;
        updated.kekSalt = kekSalt;
        updated.wrappedDEK = sealKey(dek, kek);
        updated.modifiedAt = now_();
        // The former enrolment is not discarded here: until the caller has saved this header, the
        // stored one still needs it.
        return updated;
    } catch (...) {
        // The caller never sees this enrolment, so it would stay behind in the custodian for good.
        try {
            // discardEnrollment would ask custodian_, which may not be the custodian that
            // enrolled. The inner handler drops a failed discard, so the throw after it passes on
            // the original error.
            custodian.discard(enrollment);
        } catch (...) {
        }
        throw;
    }
}

VaultHeader VaultKeyManager::reenroll(const VaultHeader& header, const QString& passphrase,
                                      const QString& reason) const {
    return reenroll(header, passphrase, *custodian_, reason);
}

// Runs inside the handler of establish, where an escaping exception would replace the error that
// led there, so a failed discard is dropped.
void VaultKeyManager::discardEnrollment(const QByteArray& enrollment) const {
    try {
        custodian_->discard(enrollment);
    } catch (...) {
    }
}
