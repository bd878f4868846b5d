#include "ErrorDescription.h"

#include "VaultError.h"

QString errorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const VaultError& vaultError) {
        return vaultError.errorDescription();
    } catch (const std::exception& other) {
        // std::system_error carries the system's description after the path it concerns.
        return QString::fromLocal8Bit(other.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}
