// Times unlocking a vault whose device factor a TPM holds (a software TPM, swtpm, started here in a private
// folder) beside one whose factor the keyring holds (the Secret Service), each with the device factor alone,
// and beside the floor they share: the passphrase key derivation at the same count. Needs a Secret Service:
//   tests/support/with-secret-service.sh build/release/bench/devicefactor_bench [runs, default 9]

#include "Crypto/KeyDerivation.h"
#include "Keys/KeychainKeyCustodian.h"
#include "Keys/SecureEnclaveCustodian.h"
#include "Platform/TpmKeyAgreement.h"
#include "SoftwareTpm.h"
#include "Vault/Vault.h"
#include "support/SyntheticLibrary.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::int64_t iterations = 310'000; // the default count of a new vault

struct Figures {
    double unlockMs;
    double factorMs;
};

Figures measure(const QString& root, const std::shared_ptr<KeyCustodian>& custodian, int runs) {
    const QString passphrase = QStringLiteral("correct horse battery staple");
    auto created = Vault::create(root, passphrase, custodian, {}, iterations, RecoveryMode::recoveryKey);
    const QByteArray enrollment = created->header().custodianEnrollment;
    created->lock();
    created.reset();
    Figures figures{};
    figures.unlockMs = medianMs(runs, [&] {
        auto vault = Vault::open(root, custodian);
        vault->unlock(passphrase, std::nullopt, QStringLiteral("Unlock your vault"));
        if (vault->usedRecoverySlot()) {
            std::fprintf(stderr, "the device factor failed: the recovery slot opened the vault\n");
            std::exit(1);
        }
        vault->lock();
    });
    figures.factorMs = medianMs(
        runs, [&] { (void)custodian->deviceFactor(enrollment, QStringLiteral("Unlock your vault"), {}); });
    custodian->discard(enrollment);
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const QString scratch = emptyScratchFolder(argc, argv, 2);

    SoftwareTpm tpm;
    if (!tpm.start()) {
        std::fprintf(stderr, "swtpm did not start\n");
        return 1;
    }
    auto hardware = std::make_shared<TpmKeyAgreement>(tpm.tcti());
    if (!hardware->isAvailable()) {
        std::fprintf(stderr, "the software TPM does not answer\n");
        return 1;
    }
    const Figures inTpm = measure(
        scratch + QStringLiteral("/tpm"),
        std::make_shared<SecureEnclaveCustodian>(SecureEnclaveCustodian::BiometricGate::none, hardware),
        runs);
    Figures inKeyring{};
    try {
        inKeyring = measure(
            scratch + QStringLiteral("/keyring"),
            std::make_shared<KeychainKeyCustodian>(KeychainKeyCustodian::deviceFactorService()), runs);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "no keyring here (%s): run under tests/support/with-secret-service.sh\n",
                     error.what());
        return 1;
    }
    const double kdfMs = medianMs(runs, [] {
        (void)KeyDerivation::pbkdf2(QByteArray("correct horse battery staple"), QByteArray(16, 'k'),
                                    iterations, 32);
    });

    std::printf("median of %d runs; vaults of %lld PBKDF2 iterations\n", runs,
                static_cast<long long>(iterations));
    std::printf("unlock, device factor in the TPM (swtpm): %7.1f ms; the device factor alone %6.1f ms\n",
                inTpm.unlockMs, inTpm.factorMs);
    std::printf("unlock, device factor in the keyring:     %7.1f ms; the device factor alone %6.1f ms\n",
                inKeyring.unlockMs, inKeyring.factorMs);
    std::printf("floor: PBKDF2 at the same count:          %7.1f ms\n", kdfMs);
    QDir(scratch).removeRecursively();
    return 0;
}
