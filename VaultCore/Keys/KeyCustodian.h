#pragma once

#include "Platform/AuthenticationContext.h"
#include "Platform/SecureBytes.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Holds the device factor of a vault: 32 bytes that only this computer can reproduce. enroll() creates one
// and returns the enrolment that the vault header keeps; deviceFactor() turns that enrolment back into the
// same bytes. Every operation throws VaultError.
class KeyCustodian {
public:
    virtual ~KeyCustodian() = default;

    // True when the factor is held in secure hardware.
    virtual bool isHardwareBacked() const = 0;
    virtual QByteArray enroll() = 0;
    // `reason` is the text of any prompt; `context`, when given, is the authentication context to use as is.
    virtual SecureBytes deviceFactor(const QByteArray& enrollment, const QString& reason,
                                     const std::optional<AuthenticationContext>& context) = 0;
    // Removes what enroll() created; callers ignore its errors.
    virtual void discard(const QByteArray& enrollment) = 0;
};
