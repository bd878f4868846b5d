#pragma once

#include "Keys/KeyCustodian.h"
#include "Keys/SecureEnclaveCustodian.h"

#include <QString>

#include <memory>
#include <optional>

// Builds the custodian of the device factor that the application hands to every vault operation.
namespace CustodianFactory {

enum class Kind { secureEnclave, keychain, software };
// The display names, which are also the raw values.
QString rawValue(Kind kind);
std::optional<Kind> kindFromRawValue(QStringView text);

std::shared_ptr<KeyCustodian> makeDeviceCustodian(SecureEnclaveCustodian::BiometricGate gate);
// Secure hardware when this computer has it, else the keyring; never the software keystore.
Kind preferredKind();

} // namespace CustodianFactory
