// Times unlocking a vault of 100,000 items, from opening the folder to a loaded library, and prints it minus
// the passphrase key derivation measured in the same run (that part is set by the iteration count, on
// purpose). Usage: unlock_bench [item count, default 100000] [scratch folder, default ./bench-scratch]

#include "Crypto/KeyDerivation.h"
#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "Keys/SoftwareKeyCustodian.h"
#include "Platform/AppIdentifier.h"
#include "Vault/Vault.h"
#include "support/SyntheticLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr std::int64_t iterations = 310'000; // the default count of a new vault

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int itemCount = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const QString scratch = emptyScratchFolder(argc, argv, 2);
    const QString passphrase = QStringLiteral("correct horse battery staple");
    auto custodian = std::make_shared<SoftwareKeyCustodian>(scratch + QStringLiteral("/keystore.json"));

    const auto kdf = [&] {
        QElapsedTimer timer;
        timer.start();
        (void)KeyDerivation::pbkdf2(passphrase.toUtf8(), QByteArray(16, 'k'), iterations, 32);
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    };
    std::printf("vault of %d items; PBKDF2 at %lld iterations: %.1f ms\n", itemCount,
                static_cast<long long>(iterations), kdf());

    for (const std::int64_t retention : {std::int64_t(0), std::int64_t(30)}) {
        const QString root = scratch + QStringLiteral("/vault-") + QString::number(retention);
        writeLargeVault(root, passphrase, custodian, itemCount, retention, iterations,
                        RecoveryMode::recoveryKey);
        std::int64_t items = 0;
        // Each unlock beside a key derivation of its own, just before it: on a busy machine the two then
        // run under the same load, and their difference is what the unlock adds.
        std::vector<double> beyond;
        for (int run = 0; run < 9; ++run) {
            const double kdfMs = kdf();
            QElapsedTimer timer;
            timer.start();
            auto vault = Vault::open(root, custodian);
            vault->unlock(passphrase, std::nullopt, QStringLiteral("Unlock your vault"));
            beyond.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6 - kdfMs);
            items = vault->itemCount() + static_cast<std::int64_t>(vault->trashedItems().size());
            // Dropping the library is the lock's work, not the unlock's: outside the measurement.
        }
        const double first = beyond.front();
        std::sort(beyond.begin() + 1, beyond.end());
        const double beyondMs = beyond[1 + (beyond.size() - 1) / 2];
        std::printf("trash retention %2lld days: unlock beyond the key derivation %.1f ms (goal <= 150 ms; "
                    "%lld items loaded)\n",
                    static_cast<long long>(retention), beyondMs, static_cast<long long>(items));
        std::printf("  the first unlock of the process: %.1f ms beyond the key derivation%s\n", first,
                    retention > 0 ? " (it expires the old trash and saves the index; later ones find none)"
                                  : "");
    }
    // Beside it, what no unlock can skip: one AES-GCM pass over the sealed index, in memory already touched.
    const std::size_t indexBytes = static_cast<std::size_t>(
        QFileInfo(scratch + QStringLiteral("/vault-0/blobs.noindex/index.vef")).size());
    std::vector<std::uint8_t> plain(indexBytes), sealed(indexBytes + SymmetricCrypto::overhead);
    const SymmetricKey key(RandomBytes::generateSecret(32));
    const double gcmMs =
        medianMs(5, [&] { SymmetricCrypto::sealInto(plain.data(), plain.size(), key, {}, sealed.data()); });
    std::printf("floor: AES-GCM over the %.1f MB index: %.1f ms\n", static_cast<double>(indexBytes) / 1e6,
                gcmMs);
    QDir(scratch).removeRecursively();
    return 0;
    QDir(scratch).removeRecursively();
    return 0;
}
