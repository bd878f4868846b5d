/*
 * Creates P-256 keys inside a TPM and computes shared secrets with them, keeping no key between
 * calls: what a caller stores is an encoded record that goes back to the TPM for each agreement.
 * Creating and agreeing both open a connection, derive the storage root key, start an encrypted
 * session under it and then issue their own command. The probe, creation and agreement share one
 * mutex, so one connection is open at a time per object. Failures leave as HardwareKeyError,
 * except in the probe, which logs them and reports the TPM as unavailable.
 */
#include "TpmKeyAgreement.h"

#include "TpmConnection.h"
#include "TpmKeyRecord.h"

#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// The threshold is info because the reasons for not using a TPM are logged at that level.
Q_LOGGING_CATEGORY(tpmLog, "dovevar.tpm", QtInfoMsg)

namespace {

// Bytes in one P-256 coordinate. A raw public key is x followed by y, 64 bytes without a format
// prefix.
constexpr std::size_t coordinateSize = 32;
// The flags this implementation can honour; makeAccessControl refuses a request with a bit outside
// them.
constexpr std::uint64_t knownFlags =
    HardwareAccessFlag::privateKeyUsage | HardwareAccessFlag::biometryCurrentSet;

// The ESYS library allocates its output structures itself, so they go back through Esys_Free
// instead of delete.
struct EsysFree {
    void operator()(void* memory) const { Esys_Free(memory); }
};
template <class T>
using EsysPointer = std::unique_ptr<T, EsysFree>;

HardwareKeyError other(const char* why) {
    return HardwareKeyError(HardwareKeyError::Kind::other, 0, QString::fromLatin1(why));
}

// Asks for one value, starting at `property`. A TPM that lacks it answers with the next one it
// has, so callers must compare what came back with what they asked for. The caller owns the
// result.
TPMS_CAPABILITY_DATA* capability(const TpmConnection& tpm, TPM2_CAP kind, UINT32 property) {
    TPMI_YES_NO more = TPM2_NO;
    TPMS_CAPABILITY_DATA* data = nullptr;
    TpmConnection::check(Esys_GetCapability(tpm.context(), ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, kind,
                                            property, 1, &more, &data),
                         "Asking the TPM what it offers");
    return data;
}

} // namespace

TpmKeyAgreement::TpmKeyAgreement(QByteArray tcti, std::shared_ptr<BiometricCheck> biometrics)
    : tcti_(std::move(tcti)), biometrics_(std::move(biometrics)) {}

// Opening is only a test of access, and the descriptor is closed at once because /dev/tpm0 would
// otherwise stay occupied. A path that does not exist is passed over without a log line.
std::optional<QByteArray> TpmKeyAgreement::kernelDevice() {
    for (const char* path : {"/dev/tpmrm0", "/dev/tpm0"}) {
        const int fd = ::open(path, O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return QByteArray(TpmConnection::devicePrefix) + path;
        }
        if (errno == EACCES || errno == EPERM)
            qCInfo(tpmLog,
                   "%s is there, but this user may not open it, so the device factor stays in the "
                   "keyring. Members of the group \"tss\" may (sudo usermod -aG tss $USER, then log in "
                   "again).",
                   path);
        else if (errno == EBUSY)
            qCInfo(tpmLog, "%s is in use by another program.", path);
    }
    return std::nullopt;
}

bool TpmKeyAgreement::isAvailable() const {
    // The probe turns HardwareKeyError into false, so a failure is remembered like a success and
    // later calls do not ask the TPM again.
    std::call_once(probed_, [this] { available_ = probe(); });
    return available_;
}

bool TpmKeyAgreement::probe() const {
    try {
        std::lock_guard guard(mutex_);
        const TpmConnection tpm(tcti_);
        const EsysPointer<TPMS_CAPABILITY_DATA> curves(
            capability(tpm, TPM2_CAP_ECC_CURVES, TPM2_ECC_NIST_P256));
        const TPML_ECC_CURVE& list = curves->data.eccCurves;
        // An entry alone proves nothing: a TPM with P-384 but no P-256 would answer this query
        // with P-384.
        if (list.count == 0 || list.eccCurves[0] != TPM2_ECC_NIST_P256) {
            qCInfo(tpmLog, "The TPM has no P-256 keys; the device factor stays in the keyring.");
            return false;
        }
        const EsysPointer<TPMS_CAPABILITY_DATA> permanent(
            capability(tpm, TPM2_CAP_TPM_PROPERTIES, TPM2_PT_PERMANENT));
        const TPML_TAGGED_TPM_PROPERTY& properties = permanent->data.tpmProperties;
        // The same rule as for the curve: the first property may be a later one than was asked
        // for.
        if (properties.count == 0 || properties.tpmProperty[0].property != TPM2_PT_PERMANENT)
            return false;
        if (properties.tpmProperty[0].value & TPMA_PERMANENT_OWNERAUTHSET) {
            qCInfo(tpmLog, "The TPM's owner hierarchy has a password, so no key can be made under it; the "
                           "device factor stays in the keyring.");
            return false;
        }
        return true;
    } catch (const HardwareKeyError& error) {
        qCInfo(tpmLog, "%s", qUtf8Printable(error.description()));
        return false;
    }
}

std::optional<HardwareAccessControl> TpmKeyAgreement::makeAccessControl(KeychainAccessibility protection,
                                                                        std::uint64_t flags) {
    // One unknown bit refuses the whole request, so a caller is not given a key with weaker
    // protection than it asked for.
    if ((flags & ~knownFlags) != 0)
        return std::nullopt;
    return HardwareAccessControl{protection, flags};
}

QByteArray TpmKeyAgreement::createKey(const HardwareAccessControl& accessControl) {
    TpmKeyRecord record;
    // The gate is settled here and travels in the record. A key created while no check is
    // available stays ungated even if one becomes available later.
    record.fingerprintGate = (accessControl.flags & HardwareAccessFlag::biometryCurrentSet) && biometrics_ &&
                             biometrics_->isAvailable();

    std::lock_guard guard(mutex_);
    TpmConnection tpm(tcti_);
    // The handles are declared after the connection, so they are destroyed first and flushed while
    // its context is still open.
    const TpmConnection::Handle storageRoot = tpm.createStorageRoot();
    const TpmConnection::Handle session = tpm.startEncryptedSession(storageRoot);
    // Left empty: the key gets no authorisation value, and the TPM generates the private part
    // itself.
    const TPM2B_SENSITIVE_CREATE sensitive{};
    const TPM2B_PUBLIC keyTemplate = TpmKeyRecord::keyTemplate();
    const TPM2B_DATA outsideInfo{};
    const TPML_PCR_SELECTION pcrs{};
    TPM2B_PRIVATE* privateArea = nullptr;
    TPM2B_PUBLIC* publicArea = nullptr;
    TpmConnection::check(Esys_Create(tpm.context(), storageRoot.get(), session.get(), ESYS_TR_NONE,
                                     ESYS_TR_NONE, &sensitive, &keyTemplate, &outsideInfo, &pcrs,
                                     &privateArea, &publicArea, nullptr, nullptr, nullptr),
                         "Creating the key");
    const EsysPointer<TPM2B_PRIVATE> privateOwner(privateArea);
    const EsysPointer<TPM2B_PUBLIC> publicOwner(publicArea);
    record.privateArea = *privateArea;
    record.publicArea = *publicArea;
    const QByteArray wrapped = record.encode();
    // Reading the record back applies the checks sharedSecret will apply, so a record it would
    // refuse is not handed out.
    if (wrapped.isEmpty() || !TpmKeyRecord::decode(wrapped))
        throw other("The TPM returned a key of another kind");
    return wrapped;
}

// The cheap checks come first, then the fingerprint, then the TPM. The mutex is taken only after
// the fingerprint check, so waiting for a finger does not hold up other TPM work.
SecureBytes TpmKeyAgreement::sharedSecret(const QByteArray& wrappedKey, const QByteArray& rawPublicKey,
                                          const AuthenticationContext& context) {
    const std::optional<TpmKeyRecord> record = TpmKeyRecord::decode(wrappedKey);
    if (!record)
        throw HardwareKeyError(HardwareKeyError::Kind::keyInvalidated, 0,
                               QStringLiteral("Not a key record of this TPM"));
    if (static_cast<std::size_t>(rawPublicKey.size()) != 2 * coordinateSize)
        throw other("The public key is not a P-256 point");
    // A gated key without a checker is refused, not treated as ungated. verify returns an error
    // code on failure and nothing on success.
    if (record->fingerprintGate) {
        if (!biometrics_)
            throw HardwareKeyError::authentication(AuthenticationErrorCode::biometryNotAvailable);
        if (const std::optional<int> failure = biometrics_->verify(context))
            throw HardwareKeyError::authentication(*failure);
    }
    TPM2B_ECC_POINT peer{};
    peer.point.x.size = coordinateSize;
    peer.point.y.size = coordinateSize;
    std::memcpy(peer.point.x.buffer, rawPublicKey.constData(), coordinateSize);
    std::memcpy(peer.point.y.buffer, rawPublicKey.constData() + coordinateSize, coordinateSize);

    std::lock_guard guard(mutex_);
    TpmConnection tpm(tcti_);
    const TpmConnection::Handle storageRoot = tpm.createStorageRoot();
    const TpmConnection::Handle session = tpm.startEncryptedSession(storageRoot);
    ESYS_TR loaded = ESYS_TR_NONE;
    // The result code is kept instead of passed to check, because a rejected key must be reported
    // as keyInvalidated, apart from other failures.
    const TSS2_RC rc = Esys_Load(tpm.context(), storageRoot.get(), session.get(), ESYS_TR_NONE, ESYS_TR_NONE,
                                 &record->privateArea, &record->publicArea, &loaded);
    if (rc != TSS2_RC_SUCCESS) {
        if (TpmConnection::isRejectedKey(rc))
            throw HardwareKeyError(
                HardwareKeyError::Kind::keyInvalidated, static_cast<int>(rc),
                QStringLiteral("This TPM does not load the key: it was made by another TPM, "
                               "or by this one before it was cleared"));
        throw TpmConnection::failure(rc, "Loading the key");
    }
    // Owned before the next command, so the loaded key is flushed even if the agreement throws.
    const TpmConnection::Handle key(tpm.context(), loaded);
    TPM2B_ECC_POINT* product = nullptr;
    TpmConnection::check(
        Esys_ECDH_ZGen(tpm.context(), key.get(), session.get(), ESYS_TR_NONE, ESYS_TR_NONE, &peer, &product),
        "Agreeing on the secret");
    // This point holds the secret, so its memory is wiped before it is freed; EsysPointer would
    // only free it. explicit_bzero is used because a plain memset just before a free may be
    // optimised away.
    const std::unique_ptr<TPM2B_ECC_POINT, void (*)(TPM2B_ECC_POINT*)> productOwner(
        product, [](TPM2B_ECC_POINT* point) {
            explicit_bzero(point, sizeof(*point));
            Esys_Free(point);
        });
    const TPM2B_ECC_PARAMETER& x = product->point.x;
    if (x.size == 0 || x.size > coordinateSize)
        throw other("The TPM returned a point of another size");
    // A coordinate with leading zero bytes may come back shorter; the secret is its 32-byte form.
    SecureBytes secret(coordinateSize);
    // Aligned to the right: an x of 30 bytes is copied to offset 2 and ends at byte 32.
    std::memcpy(secret.data() + coordinateSize - x.size, x.buffer, x.size);
    return secret;
}
