// Arbitrary bytes as the software keystore's file: loading never throws and keeps exactly the factors of a
// well-formed file (nothing of a malformed one); arbitrary bytes as an enrolment are refused with a
// VaultError; and a new enrolment written back keeps every factor the file held, so that a store reopened
// from what it wrote opens every vault it opened before.
#include "FuzzSupport.h"
#include "Keys/SoftwareKeyCustodian.h"
#include "Platform/ByteEncoding.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <map>

using namespace FuzzSupport;

namespace {

// What the file holds by the keystore's rule: an object whose every member is Base64 text, or nothing.
std::map<QString, QByteArray> expectedFactors(const QByteArray& file) {
    const QJsonDocument document = QJsonDocument::fromJson(file);
    if (!document.isObject())
        return {};
    std::map<QString, QByteArray> factors;
    const QJsonObject object = document.object();
    for (auto member = object.begin(); member != object.end(); ++member) {
        const auto factor =
            member.value().isString() ? ByteEncoding::fromBase64(member.value().toString()) : std::nullopt;
        if (!factor)
            return {};
        factors.insert_or_assign(member.key(), *factor);
    }
    return factors;
}

const auto refusals = {VaultError::Case::cryptographicFailure, VaultError::Case::authenticationFailed};

void checkHolds(SoftwareKeyCustodian& custodian, const std::map<QString, QByteArray>& factors,
                const char* what) {
    int checked = 0;
    for (const auto& member : factors) {
        const QString& tag = member.first;
        const QByteArray& factor = member.second;
        // Enrolments are UTF-8 text; a tag that no UTF-8 names cannot be asked for.
        if (!tag.isValidUtf16() || ++checked > 16)
            continue;
        SecureBytes got;
        require(
            refusedWith({}, [&] { got = custodian.deviceFactor(tag.toUtf8(), QString(), std::nullopt); }) &&
                got.toByteArray() == factor,
            what);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = bytes(data, size);
    const QString path = scratchFile(QStringLiteral("software-keystore.json"));
    writeFile(path, input);
    const auto factors = expectedFactors(input);

    std::optional<SoftwareKeyCustodian> custodian;
    refusedWith({}, [&] { custodian.emplace(path); });
    checkHolds(*custodian, factors, "a factor of the file is not served");
    refusedWith(refusals, [&] { custodian->deviceFactor(input, QString(), std::nullopt); });

    QByteArray enrollment;
    SecureBytes factor;
    refusedWith({}, [&] {
        enrollment = custodian->enroll();
        factor = custodian->deviceFactor(enrollment, QString(), std::nullopt);
    });
    SoftwareKeyCustodian reopened(path);
    SecureBytes again;
    require(
        refusedWith(refusals, [&] { again = reopened.deviceFactor(enrollment, QString(), std::nullopt); }) &&
            again == factor,
        "a new enrolment did not survive its own store's file");
    checkHolds(reopened, factors, "writing a new enrolment lost a factor the file held");
    return 0;
}
