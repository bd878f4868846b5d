/*
 * Plays a hardware key store in memory. createKey makes a P-256 key, writes its access rules into
 * a clear header and returns that header followed by the private key sealed under wrappingKey_;
 * sharedSecret reverses this, applies the rules it finds in the header and runs the agreement. No
 * key is kept here, so the blob the caller holds is the only copy. The setters change the state
 * those two methods consult, and the getters report what they recorded. Every method but the
 * constructor takes mutex_, which is not recursive, so none may call another.
 */
#include "SimulatedHardwareKeyAgreement.h"

#include "Crypto/P256.h"
#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "VaultError.h"

namespace {

constexpr char formatVersion = 1;
constexpr qsizetype setLength = 16;
// version, flags (8 bytes, big-endian), protection, biometric set
constexpr qsizetype headerLength = 1 + 8 + 1 + setLength;

// Used where the wrapped key itself is at fault; other() covers failures outside it, such as
// absent hardware or a bad public key.
HardwareKeyError invalidated(const char* why) {
    return HardwareKeyError(HardwareKeyError::Kind::keyInvalidated, 0, QString::fromLatin1(why));
}

HardwareKeyError other(const char* why) {
    return HardwareKeyError(HardwareKeyError::Kind::other, 0, QString::fromLatin1(why));
}

} // namespace

SimulatedHardwareKeyAgreement::SimulatedHardwareKeyAgreement()
    : wrappingKey_(RandomBytes::generateSecret(32)), biometricSet_(RandomBytes::generate(setLength)) {}

bool SimulatedHardwareKeyAgreement::isAvailable() const {
    std::lock_guard guard(mutex_);
    return available_;
}

std::optional<HardwareAccessControl>
SimulatedHardwareKeyAgreement::makeAccessControl(KeychainAccessibility protection, std::uint64_t flags) {
    std::lock_guard guard(mutex_);
    if (!accessControlAvailable_)
        return std::nullopt;
    return HardwareAccessControl{protection, flags};
}

QByteArray SimulatedHardwareKeyAgreement::createKey(const HardwareAccessControl& accessControl) {
    std::lock_guard guard(mutex_);
    // Recorded before the checks below, so a creation that fails still shows which access rules
    // were asked for.
    lastAccessControl_ = accessControl;
    if (!available_)
        throw other("The secure key hardware is not available");
    if (creationFailure_)
        throw HardwareKeyError(HardwareKeyError::Kind::other, 0, *creationFailure_);
    const P256::Key key = P256::generate();
    // A failed generation and a failed encoding both leave der empty, so one check covers them.
    const SecureBytes der = key ? P256::privateKeyDer(key) : SecureBytes();
    if (der.isEmpty())
        throw other("Could not create a P-256 key");

    // The header is 26 bytes: version at 0, flags at 1 to 8, protection at 9, biometric set at 10
    // to 25. sharedSecret reads by these offsets, so both must change together.
    QByteArray header;
    header.append(formatVersion);
    // Highest byte first: flags of 0x0102 give six zero bytes, then 01, then 02.
    for (int shift = 56; shift >= 0; shift -= 8)
        header.append(static_cast<char>((accessControl.flags >> shift) & 0xff));
    header.append(static_cast<char>(
        accessControl.protection == KeychainAccessibility::whenUnlockedThisDeviceOnly ? 0 : 1));
    // A key without the biometry flag outlives any change of the enrolled fingers.
    header.append((accessControl.flags & HardwareAccessFlag::biometryCurrentSet)
                      ? biometricSet_
                      : QByteArray(setLength, '\0'));
    // seal receives the header too, and sharedSecret has to hand openSecret the same bytes.
    return header + SymmetricCrypto::seal(der.span(), wrappingKey_, header);
}

SecureBytes SimulatedHardwareKeyAgreement::sharedSecret(const QByteArray& wrappedKey,
                                                        const QByteArray& rawPublicKey,
                                                        const AuthenticationContext& context) {
    std::lock_guard guard(mutex_);
    if (!available_)
        throw other("The secure key hardware is not available");
    // The length test comes first so that an empty blob is never indexed. A blob of exactly 26
    // bytes has no sealed part and is refused too.
    if (wrappedKey.size() <= headerLength || wrappedKey[0] != formatVersion)
        throw invalidated("Not a key of this hardware");
    const QByteArray header = wrappedKey.left(headerLength);
    SecureBytes der;
    // A blob from another object fails here, because its wrappingKey_ differs. The VaultError is
    // turned into a HardwareKeyError, like the other failures of this method.
    try {
        der = SymmetricCrypto::openSecret(wrappedKey.mid(headerLength), wrappingKey_, header);
    } catch (const VaultError&) {
        throw invalidated("Not a key of this hardware");
    }
    std::uint64_t flags = 0;
    // The cast to an unsigned byte matters: a char of 0x80 or more can be negative, and its sign
    // bits would overwrite the bytes already shifted in.
    for (int i = 1; i <= 8; ++i)
        flags = (flags << 8) | static_cast<std::uint8_t>(header[i]);
    if (flags & HardwareAccessFlag::biometryCurrentSet) {
        // Compared before the prompt is counted, so a key bound to a former set fails without
        // prompting.
        if (header.mid(1 + 8 + 1, setLength) != biometricSet_)
            throw invalidated("The enrolled biometric set has changed");
        // Counted and recorded before the answer is applied, so refused prompts show up in
        // promptCount and lastPromptContext as well.
        ++promptCount_;
        lastPromptContext_ = context;
        if (promptAnswer_)
            throw HardwareKeyError::authentication(*promptAnswer_);
    }
    const P256::Key privateKey = P256::privateKeyFromDer(der);
    const P256::Key publicKey = P256::publicKeyFromRaw(rawPublicKey);
    if (!privateKey)
        throw invalidated("The wrapped key does not decode");
    if (!publicKey)
        throw other("The public key is not a P-256 point");
    SecureBytes secret = P256::sharedSecret(privateKey, publicKey);
    if (secret.isEmpty())
        throw other("Key agreement failed");
    return secret;
}

void SimulatedHardwareKeyAgreement::setAvailable(bool available) {
    std::lock_guard guard(mutex_);
    available_ = available;
}

void SimulatedHardwareKeyAgreement::setAccessControlAvailable(bool available) {
    std::lock_guard guard(mutex_);
    accessControlAvailable_ = available;
}

void SimulatedHardwareKeyAgreement::setKeyCreationFailure(std::optional<QString> description) {
    std::lock_guard guard(mutex_);
    creationFailure_ = std::move(description);
}

void SimulatedHardwareKeyAgreement::setPromptAnswer(std::optional<int> errorCode) {
    std::lock_guard guard(mutex_);
    promptAnswer_ = errorCode;
}

void SimulatedHardwareKeyAgreement::changeEnrolledBiometrics() {
    std::lock_guard guard(mutex_);
    // Keys bound to the old set are not tracked; their headers simply stop matching this value in
    // sharedSecret.
    biometricSet_ = RandomBytes::generate(setLength);
}

int SimulatedHardwareKeyAgreement::promptCount() const {
    std::lock_guard guard(mutex_);
    return promptCount_;
}

std::optional<AuthenticationContext> SimulatedHardwareKeyAgreement::lastPromptContext() const {
    std::lock_guard guard(mutex_);
    return lastPromptContext_;
}

std::optional<HardwareAccessControl> SimulatedHardwareKeyAgreement::lastAccessControl() const {
    std::lock_guard guard(mutex_);
    return lastAccessControl_;
}
