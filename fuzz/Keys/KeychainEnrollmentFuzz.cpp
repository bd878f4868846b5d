// Arbitrary bytes as a keyring enrolment, against an in-memory keyring holding one item in the
// data-protection keyring and one left in the legacy keyring: the custodian throws only cryptographicFailure
// or authenticationFailed, gives a factor exactly for the accounts it holds (moving a legacy item without
// losing it), and discarding an enrolment removes that account's item and no other.
#include "FuzzSupport.h"
#include "Keys/KeychainKeyCustodian.h"
#include "Platform/InMemoryKeychain.h"
#include "Platform/Utf8.h"

#include <cstdint>
#include <memory>

using namespace FuzzSupport;

namespace {

const QString service = QStringLiteral("org.dovevar.Dovevar.device-factor");
const QString legacyAccount = QStringLiteral("5B0C9A31-7E2D-4F68-A1B4-C3D2E1F0A9B8");

struct Keyring {
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    KeychainKeyCustodian custodian{service, keychain};
    QString account = QString::fromUtf8(custodian.enroll());
    SecureBytes factor = *keychain->item(InMemoryKeychain::Kind::dataProtection, service, account);
    SecureBytes legacyFactor = SecureBytes::fromByteArray(QByteArray(32, '\x3c'));

    // Puts both items back where the run started from.
    void restore() {
        keychain->remove(KeychainQuery{service, legacyAccount, true});
        keychain->insert(InMemoryKeychain::Kind::legacy, service, legacyAccount, legacyFactor);
        if (!keychain->item(InMemoryKeychain::Kind::dataProtection, service, account))
            keychain->insert(InMemoryKeychain::Kind::dataProtection, service, account, factor);
        keychain->clearCalls();
    }
};

Keyring& keyring() {
    static Keyring value;
    return value;
}

bool holds(const QString& account) {
    using Kind = InMemoryKeychain::Kind;
    return keyring().keychain->item(Kind::dataProtection, service, account) ||
           keyring().keychain->item(Kind::legacy, service, account);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    keyring().restore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Keyring& k = keyring();
    k.restore();
    const QByteArray input = bytes(data, size);
    const auto account = Utf8::decode(input);
    const bool known = account && (*account == k.account || *account == legacyAccount);

    SecureBytes factor;
    const bool served =
        refusedWith({VaultError::Case::cryptographicFailure, VaultError::Case::authenticationFailed},
                    [&] { factor = k.custodian.deviceFactor(input, QString(), std::nullopt); });
    require(served == known, "a factor for an account the keyring does not hold, or none for one it holds");
    if (served) {
        require(factor == (*account == k.account ? k.factor : k.legacyFactor), "the factor of another item");
        require(k.keychain->item(InMemoryKeychain::Kind::dataProtection, service, *account).has_value(),
                "a legacy item was not moved to the data-protection keyring");
        require(!k.keychain->item(InMemoryKeychain::Kind::legacy, service, *account),
                "a moved legacy item was left behind");
    }

    refusedWith({}, [&] { k.custodian.discard(input); });
    require(!known || !holds(*account), "discarding an enrolment left its item");
    for (const QString& other : {k.account, legacyAccount}) {
        if (!account || *account != other)
            require(holds(other), "discarding an enrolment removed another account's item");
    }
    return 0;
}
