// Arbitrary bytes as a tagged enrolment of the production custodian, with one enrolment made in (simulated)
// secure hardware and one in an in-memory keyring: splitting reads the tag and keeps the rest as it is;
// asking for a factor throws only the refusals a damaged enrolment can cause and serves exactly the two
// enrolments; discarding one touches no other.
#include "FuzzSupport.h"
#include "Keys/SimulatedHardwareKeyAgreement.h"
#include "Platform/InMemoryKeychain.h"
#include "ResilientCustodian.h"

#include <cstdint>
#include <memory>

using namespace FuzzSupport;

namespace {

struct Custodians {
    std::shared_ptr<SimulatedHardwareKeyAgreement> hardware =
        std::make_shared<SimulatedHardwareKeyAgreement>();
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    ResilientCustodian custodian{SecureEnclaveCustodian::BiometricGate::none, hardware, keychain};
    QByteArray hardwareEnrollment;
    QByteArray keyringEnrollment;
    SecureBytes hardwareFactor;
    SecureBytes keyringFactor;

    Custodians() {
        hardwareEnrollment = custodian.enroll();
        hardwareFactor = factor(hardwareEnrollment);
        hardware->setAvailable(false);
        keyringEnrollment = custodian.enroll();
        hardware->setAvailable(true);
        keyringFactor = factor(keyringEnrollment);
        if (!hardwareEnrollment.startsWith("SE:") || !keyringEnrollment.startsWith("KC:"))
            fail("the custodian did not tag its enrolments");
    }
    SecureBytes factor(const QByteArray& enrollment) {
        return custodian.deviceFactor(enrollment, QStringLiteral("Unlock your vault"), std::nullopt);
    }
};

Custodians& custodians() {
    static Custodians value;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    custodians();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Custodians& c = custodians();
    const QByteArray input = bytes(data, size);

    ResilientCustodian::Split split;
    if (refusedWith({VaultError::Case::cryptographicFailure},
                    [&] { split = ResilientCustodian::split(input); })) {
        require(input.startsWith(split.secureEnclave ? "SE:" : "KC:"), "the split does not follow the tag");
        require(split.payload == input.mid(3), "the split changed the enrolment's payload");
    } else {
        require(!input.startsWith("SE:") && !input.startsWith("KC:"), "a tagged enrolment did not split");
    }

    SecureBytes factor;
    const bool served =
        refusedWith({VaultError::Case::cryptographicFailure, VaultError::Case::authenticationFailed,
                     VaultError::Case::deviceFactorUnavailable},
                    [&] { factor = c.factor(input); });
    if (input == c.hardwareEnrollment || input == c.keyringEnrollment)
        require(served && factor == (input == c.hardwareEnrollment ? c.hardwareFactor : c.keyringFactor),
                "an enrolment lost its factor");
    else if (served && input.startsWith("KC:"))
        require(false, "a keyring enrolment that was never made was served");

    refusedWith({VaultError::Case::cryptographicFailure}, [&] { c.custodian.discard(input); });
    if (input == c.keyringEnrollment) {
        c.keyringEnrollment.clear();
        c.hardware->setAvailable(false);
        c.keyringEnrollment = c.custodian.enroll();
        c.hardware->setAvailable(true);
        c.keyringFactor = c.factor(c.keyringEnrollment);
    }
    // A hardware key lives only inside its enrolment, so only a keyring discard can reach another's item.
    if (input.startsWith("KC:"))
        require(c.factor(c.keyringEnrollment) == c.keyringFactor, "discarding an enrolment broke another");
    c.keychain->clearCalls();
    return 0;
}
