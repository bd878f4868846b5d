// Times unlocking a vault whose device factor a TPM holds (a software TPM, swtpm, started here in a private
// folder) beside one whose factor the keyring holds (the Secret Service): each unlock, what it takes beyond
// the floor both share (the passphrase key derivation at the same count, measured just before it), and the
// device factor alone. Needs a Secret Service:
//   tests/support/with-secret-service.sh build/release/bench/devicefactor_bench [runs, default 9]
//       [scratch folder, default ./bench-scratch]

#include "Crypto/KeyDerivation.h"
#include "Keys/KeychainKeyCustodian.h"
#include "Keys/SecureEnclaveCustodian.h"
#include "Platform/TpmKeyAgreement.h"
#include "SoftwareTpm.h"
#include "Vault/Vault.h"
#include "support/SyntheticLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr std::int64_t iterations = 310'000; // the default count of a new vault
const QString passphrase = QStringLiteral("correct horse battery staple");

double elapsedMs(const std::function<void()>& body) {
    QElapsedTimer timer;
    timer.start();
    body();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

double kdfMs() {
    return elapsedMs(
        [] { (void)KeyDerivation::pbkdf2(passphrase.toUtf8(), QByteArray(16, 'k'), iterations, 32); });
}

struct Figures {
    double unlockMs;
    // What the unlock takes beyond a key derivation measured just before it, under the same load.
    double beyondMs;
    double factorMs;
};

Figures measure(const QString& root, const std::shared_ptr<KeyCustodian>& custodian, int runs) {
    auto created = Vault::create(root, passphrase, custodian, {}, iterations, RecoveryMode::recoveryKey);
    const QByteArray enrollment = created->header().custodianEnrollment;
    created->lock();
    created.reset();
    std::vector<double> unlocks;
    std::vector<double> beyond;
    for (int run = 0; run < runs; ++run) {
        const double floorMs = kdfMs();
        const double unlockMs = elapsedMs([&] {
            auto vault = Vault::open(root, custodian);
            vault->unlock(passphrase, std::nullopt, QStringLiteral("Unlock your vault"));
            if (vault->usedRecoverySlot()) {
                std::fprintf(stderr, "the device factor failed: the recovery slot opened the vault\n");
                std::exit(1);
            }
            vault->lock();
        });
        unlocks.push_back(unlockMs);
        beyond.push_back(unlockMs - floorMs);
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    Figures figures{median(unlocks), median(beyond), 0};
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
    std::printf(
        "median of %d runs; vaults of %lld PBKDF2 iterations (about %.0f ms here, the floor of both)\n", runs,
        static_cast<long long>(iterations), kdfMs());
    const auto print = [](const char* where, const Figures& figures) {
        std::printf("device factor in %-15s unlock %6.1f ms, %5.1f ms beyond the key derivation; the device "
                    "factor alone %5.1f ms\n",
                    where, figures.unlockMs, figures.beyondMs, figures.factorMs);
    };
    print("the TPM (swtpm):", inTpm);
    print("the keyring:", inKeyring);
    QDir(scratch).removeRecursively();
    return 0;
}
