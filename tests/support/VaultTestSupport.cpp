#include "VaultTestSupport.h"

#include "Platform/HardwareKeyAgreement.h"

#include <QDir>

VaultFixture::VaultFixture()
    : hardware(std::make_shared<SimulatedHardwareKeyAgreement>()),
      custodian(std::make_shared<SecureEnclaveCustodian>(SecureEnclaveCustodian::BiometricGate::required,
                                                         hardware)),
      clockSeconds(std::make_shared<double>(760'000'000.0)) {
    environment.temporaryFolder = scratch.filePath(u"tmp"_qs);
    QDir().mkpath(environment.temporaryFolder);
    environment.clock = [c = clockSeconds] { return Timestamp::fromReferenceSeconds(*c); };
}

std::unique_ptr<Vault> VaultFixture::create(RecoveryMode mode, const VaultConfiguration& configuration) {
    return Vault::create(root(), passphrase, custodian, configuration, iterations, mode, environment);
}

std::unique_ptr<Vault> VaultFixture::open() const {
    return Vault::open(root(), custodian, environment);
}

std::unique_ptr<Vault> VaultFixture::reopen() const {
    auto vault = open();
    vault->unlock(passphrase, std::nullopt, u"Unlock your vault"_qs);
    return vault;
}

void VaultFixture::cancelPrompts(bool cancel) const {
    hardware->setPromptAnswer(cancel ? std::optional(AuthenticationErrorCode::userCancel) : std::nullopt);
}
