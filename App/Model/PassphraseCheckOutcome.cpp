/*
 * Turns the exception that ended a passphrase check into an outcome, and an outcome into the line
 * on the screen.
 */
#include "PassphraseCheckOutcome.h"

#include "ErrorDescription.h"

#include "VaultError.h"

PassphraseCheckOutcome PassphraseCheckOutcome::fromError(const std::exception_ptr& error) {
    try {
        // An exception_ptr shows its type only when rethrown, so `error` must not be null. Vault
        // errors of other kinds leave their handler without returning and reach failed() below, as
        // foreign exceptions do.
        std::rethrow_exception(error);
    } catch (const VaultError& vaultError) {
        if (vaultError.kind() == VaultError::Case::authenticationFailed)
            return {Kind::wrongPassphrase, {}};
        if (vaultError.kind() == VaultError::Case::deviceFactorCancelled)
            return {Kind::biometricsCancelled, {}};
    } catch (...) {
    }
    return failed(errorDescription(error));
}

QString PassphraseCheckOutcome::text(const QString& biometryName) const {
    switch (kind) {
    case Kind::confirmed:
        return {};
    case Kind::wrongPassphrase:
        return QStringLiteral("That passphrase is not correct.");
    case Kind::biometricsCancelled:
        return biometryName + QStringLiteral(" was cancelled. Your passphrase was not checked.");
    case Kind::failed:
        return message;
    }
    return message;
}
