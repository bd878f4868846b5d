#include "TpmConnection.h"

#include <tss2/tss2_rc.h>
#include <tss2/tss2_tctildr.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// The library logs every failed call to standard error, where a refused key is an expected answer here.
// Whoever wants its log sets TSS2_LOG themselves.
void quietLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { setenv("TSS2_LOG", "all+NONE", 0); });
}

// The TPM's own response code, with the layer that a resource manager adds taken off; nullopt for codes of
// the software stack.
std::optional<TSS2_RC> tpmCode(TSS2_RC rc) {
    const TSS2_RC layer = rc & TSS2_RC_LAYER_MASK;
    if (layer != TSS2_TPM_RC_LAYER && layer != TSS2_RESMGR_TPM_RC_LAYER)
        return std::nullopt;
    return rc & ~TSS2_RC_LAYER_MASK;
}

bool isFormatOne(TSS2_RC code) {
    return (code & TPM2_RC_FMT1) != 0;
}

// A format-zero warning without its version bit's neighbours: TPM2_RC_RETRY and the like.
TSS2_RC warning(TSS2_RC code) {
    return (code & TPM2_RC_WARN) == TPM2_RC_WARN && !isFormatOne(code) ? code & (TPM2_RC_WARN | 0x7F) : 0;
}

QString explanation(TSS2_RC rc) {
    const std::optional<TSS2_RC> code = tpmCode(rc);
    if (!code)
        return (rc & TSS2_RC_LAYER_MASK) == TSS2_TCTI_RC_LAYER ? QStringLiteral("the TPM did not answer")
                                                               : QStringLiteral("the TPM software failed");
    switch (warning(*code)) {
    case TPM2_RC_LOCKOUT:
        return QStringLiteral("the TPM is in dictionary-attack lock-out and refuses keys until its recovery "
                              "time has passed");
    case TPM2_RC_RETRY:
    case TPM2_RC_YIELDED:
    case TPM2_RC_TESTING:
    case TPM2_RC_NV_RATE:
    case TPM2_RC_OBJECT_MEMORY:
    case TPM2_RC_SESSION_MEMORY:
        return QStringLiteral("the TPM is busy; try again in a moment");
    default:
        return QStringLiteral("the TPM refused the command");
    }
}

// A kernel device that another program holds (/dev/tpm0 takes one at a time): the TPM is there, but busy.
bool isHeldElsewhere(const QByteArray& tcti) {
    if (!tcti.startsWith(TpmConnection::devicePrefix))
        return false;
    const int fd = ::open(tcti.constData() + qstrlen(TpmConnection::devicePrefix), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == EBUSY;
}

} // namespace

TpmConnection::Handle::~Handle() {
    if (handle_ != ESYS_TR_NONE)
        Esys_FlushContext(context_, handle_);
}

TpmConnection::TpmConnection(const QByteArray& tcti) {
    // An empty name would leave the choice to the loader's own search, which ends at a simulator's TCP port
    // that any local user could answer on.
    if (tcti.isEmpty())
        throw HardwareKeyError(HardwareKeyError::Kind::other, 0,
                               QStringLiteral("Connecting to the TPM failed: no TPM was named"));
    quietLibraryLog();
    const TSS2_RC loaded = Tss2_TctiLdr_Initialize(tcti.constData(), &tcti_);
    if (loaded != TSS2_RC_SUCCESS && isHeldElsewhere(tcti))
        throw HardwareKeyError(
            HardwareKeyError::Kind::other, static_cast<int>(loaded),
            QStringLiteral("Connecting to the TPM failed: another program is using it; try "
                           "again in a moment"));
    check(loaded, "Connecting to the TPM");
    const TSS2_RC rc = Esys_Initialize(&context_, tcti_, nullptr);
    if (rc != TSS2_RC_SUCCESS) {
        Tss2_TctiLdr_Finalize(&tcti_);
        throw failure(rc, "Connecting to the TPM");
    }
}

TpmConnection::~TpmConnection() {
    Esys_Finalize(&context_);
    Tss2_TctiLdr_Finalize(&tcti_);
}

TpmConnection::Handle TpmConnection::createStorageRoot() {
    const TPM2B_SENSITIVE_CREATE sensitive{};
    const TPM2B_PUBLIC storageRoot = TpmKeyRecord::storageRootTemplate();
    const TPM2B_DATA outsideInfo{};
    const TPML_PCR_SELECTION pcrs{};
    ESYS_TR handle = ESYS_TR_NONE;
    check(Esys_CreatePrimary(context_, ESYS_TR_RH_OWNER, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE,
                             &sensitive, &storageRoot, &outsideInfo, &pcrs, &handle, nullptr, nullptr,
                             nullptr, nullptr),
          "Creating the storage root key");
    return Handle(context_, handle);
}

TpmConnection::Handle TpmConnection::startEncryptedSession(const Handle& storageRoot) {
    TPMT_SYM_DEF symmetric{};
    symmetric.algorithm = TPM2_ALG_AES;
    symmetric.keyBits.aes = 128;
    symmetric.mode.aes = TPM2_ALG_CFB;
    ESYS_TR session = ESYS_TR_NONE;
    check(Esys_StartAuthSession(context_, storageRoot.get(), ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE,
                                ESYS_TR_NONE, nullptr, TPM2_SE_HMAC, &symmetric, TPM2_ALG_SHA256, &session),
          "Starting a session");
    Handle handle(context_, session);
    const TPMA_SESSION attributes =
        TPMA_SESSION_DECRYPT | TPMA_SESSION_ENCRYPT | TPMA_SESSION_CONTINUESESSION;
    check(Esys_TRSess_SetAttributes(context_, session, attributes, 0xff), "Starting a session");
    return handle;
}

void TpmConnection::check(TSS2_RC rc, const char* step) {
    if (rc != TSS2_RC_SUCCESS)
        throw failure(rc, step);
}

HardwareKeyError TpmConnection::failure(TSS2_RC rc, const char* step) {
    return HardwareKeyError(HardwareKeyError::Kind::other, static_cast<int>(rc),
                            QString::fromLatin1(step) + QStringLiteral(" failed: ") + explanation(rc) +
                                QStringLiteral(" (") + QString::fromLatin1(Tss2_RC_Decode(rc)) +
                                QStringLiteral(")"));
}

bool TpmConnection::isRejectedKey(TSS2_RC rc) {
    const std::optional<TSS2_RC> code = tpmCode(rc);
    return code && isFormatOne(*code) && (*code & TPM2_RC_P) != 0;
}
