#pragma once

#include "HardwareKeyAgreement.h"
#include "TpmKeyRecord.h"

#include <QByteArray>

#include <tss2/tss2_esys.h>

// One connection to a TPM through a named transmission interface ("device:/dev/tpmrm0"), closed when it goes
// out of scope. Every object and session it creates is a Handle, flushed from the TPM when that goes out of
// scope, whatever path left it. Failures throw HardwareKeyError.
class TpmConnection {
public:
    // The transmission interface of a kernel device is this prefix and the device's path.
    static constexpr char devicePrefix[] = "device:";

    // A transient object or session of this connection.
    class Handle {
    public:
        Handle(ESYS_CONTEXT* context, ESYS_TR handle) : context_(context), handle_(handle) {}
        Handle(Handle&& other) noexcept : context_(other.context_), handle_(other.handle_) {
            other.handle_ = ESYS_TR_NONE;
        }
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ~Handle();
        ESYS_TR get() const { return handle_; }

    private:
        ESYS_CONTEXT* context_;
        ESYS_TR handle_;
    };

    explicit TpmConnection(const QByteArray& tcti);
    TpmConnection(const TpmConnection&) = delete;
    TpmConnection& operator=(const TpmConnection&) = delete;
    ~TpmConnection();

    ESYS_CONTEXT* context() const { return context_; }

    // The storage root key, derived again from the TPM's storage seed: the same key on every call until the
    // TPM is cleared, and a different one on every other TPM.
    Handle createStorageRoot();
    // An HMAC session salted through the storage root key, which encrypts the first parameter of each
    // command and response it is used with.
    Handle startEncryptedSession(const Handle& storageRoot);

    // Throws the error of a failed TPM call: a HardwareKeyError whose description names `step`.
    static void check(TSS2_RC rc, const char* step);
    static HardwareKeyError failure(TSS2_RC rc, const char* step);
    // True when the TPM refused the wrapped key itself (its integrity, binding or form), as it does for a key
    // of another TPM or of this TPM before it was cleared.
    static bool isRejectedKey(TSS2_RC rc);

private:
    TSS2_TCTI_CONTEXT* tcti_ = nullptr;
    ESYS_CONTEXT* context_ = nullptr;
};
