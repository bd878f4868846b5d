/*
 * Translates custodian kinds to and from their names, builds the device's custodian and tells
 * which kind this computer prefers. Parsing compares with the very strings that naming returns, so
 * the two cannot drift apart.
 */
#include "CustodianFactory.h"

#include "Platform/HardwareKeyAgreement.h"
#include "ResilientCustodian.h"

namespace CustodianFactory {

QString rawValue(Kind kind) {
    switch (kind) {
    case Kind::secureEnclave:
        return QStringLiteral("Secure Enclave");
    case Kind::keychain:
        return QStringLiteral("Keychain (no Secure Enclave)");
    case Kind::software:
        return QStringLiteral("Software (unsecured fallback)");
    }
    return {};
}

std::optional<Kind> kindFromRawValue(QStringView text) {
    // The match is exact, case included. A kind missing from this list would have a name but never
    // be recognised.
    for (const Kind kind : {Kind::secureEnclave, Kind::keychain, Kind::software})
        if (text == rawValue(kind))
            return kind;
    return std::nullopt;
}

std::shared_ptr<KeyCustodian> makeDeviceCustodian(SecureEnclaveCustodian::BiometricGate gate) {
    return std::make_shared<ResilientCustodian>(gate);
}

Kind preferredKind() {
    return HardwareKeyAgreement::system()->isAvailable() ? Kind::secureEnclave : Kind::keychain;
}

} // namespace CustodianFactory
