// Arbitrary bytes as a secure-hardware enrolment, and (when short) as the counterpart public key inside an
// enrolment whose hardware key is real: the custodian throws only cryptographicFailure or
// deviceFactorUnavailable, and gives the enrolled factor exactly for the enrolled counterpart, a different
// one for any other point on the curve, and the same factor every time.
#include "Crypto/P256.h"
#include "FuzzSupport.h"
#include "Keys/SecureEnclaveCustodian.h"
#include "Keys/SimulatedHardwareKeyAgreement.h"
#include "Platform/ByteEncoding.h"
#include "Platform/OrderedJson.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <memory>

using namespace FuzzSupport;

namespace {

struct Enrolled {
    std::shared_ptr<SimulatedHardwareKeyAgreement> hardware =
        std::make_shared<SimulatedHardwareKeyAgreement>();
    SecureEnclaveCustodian custodian{SecureEnclaveCustodian::BiometricGate::none, hardware};
    QByteArray enrollment = custodian.enroll();
    QJsonObject members = QJsonDocument::fromJson(enrollment).object();
    SecureBytes factor =
        custodian.deviceFactor(enrollment, QStringLiteral("Unlock your vault"), std::nullopt);
};

Enrolled& enrolled() {
    static Enrolled value;
    return value;
}

const auto refusals = {VaultError::Case::cryptographicFailure, VaultError::Case::deviceFactorUnavailable};

std::optional<SecureBytes> factorOf(const QByteArray& enrollment) {
    std::optional<SecureBytes> factor;
    refusedWith(refusals, [&] {
        factor =
            enrolled().custodian.deviceFactor(enrollment, QStringLiteral("Unlock your vault"), std::nullopt);
    });
    if (factor)
        require(factor->size() == 32, "a device factor that is not 32 bytes");
    return factor;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enrolled();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = bytes(data, size);
    const auto asEnrollment = factorOf(input);
    if (asEnrollment && input != enrolled().enrollment) {
        // Only the real hardware key opens; the factor then follows the counterpart it was given.
        const QJsonObject members = QJsonDocument::fromJson(input).object();
        const bool sameCounterpart =
            ByteEncoding::fromBase64(members.value(QStringLiteral("counterpartPublic")).toString()) ==
            ByteEncoding::fromBase64(
                enrolled().members.value(QStringLiteral("counterpartPublic")).toString());
        require((*asEnrollment == enrolled().factor) == sameCounterpart,
                "an enrolment gave the enrolled factor for another counterpart, or another for the same");
    }
    if (input == enrolled().enrollment)
        require(asEnrollment && *asEnrollment == enrolled().factor, "the enrolment lost its factor");

    // The real hardware key with the input as its counterpart: short inputs only, since every try unwraps
    // the hardware key, and a public key is 64 bytes.
    if (input.size() > 96)
        return 0;
    const QByteArray spliced =
        OrderedJson::object()
            .add(QStringLiteral("secureEnclaveKey"),
                 enrolled().members.value(QStringLiteral("secureEnclaveKey")).toString())
            .add(QStringLiteral("counterpartPublic"), ByteEncoding::base64(input))
            .serialize();
    const auto withCounterpart = factorOf(spliced);
    const bool isPoint = P256::publicKeyFromRaw(input) != nullptr;
    require(withCounterpart.has_value() == isPoint,
            "a counterpart was accepted off the curve, or refused on it");
    if (withCounterpart) {
        const bool enrolledPoint = ByteEncoding::base64(input) ==
                                   enrolled().members.value(QStringLiteral("counterpartPublic")).toString();
        require((*withCounterpart == enrolled().factor) == enrolledPoint,
                "the factor does not follow the counterpart");
        const auto twice = factorOf(spliced);
        require(twice && *twice == *withCounterpart, "the same enrolment gave two factors");
    }
    return 0;
}
