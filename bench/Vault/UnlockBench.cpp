// Times unlocking a vault of 100,000 items, from opening the folder to a loaded library, and prints it minus
// the passphrase key derivation measured in the same run (that part is set by the iteration count, on
// purpose). Usage: unlock_bench [item count, default 100000] [scratch folder, default ./bench-scratch]

#include "Crypto/KeyDerivation.h"
#include "Keys/SoftwareKeyCustodian.h"
#include "Vault/Vault.h"
#include "support/SyntheticLibrary.h"
#include "support/SyntheticVault.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

constexpr std::int64_t iterations = 310'000; // the default count of a new vault

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int itemCount = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const QString scratch =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath() + QStringLiteral("/bench-scratch");
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch);
    const QString passphrase = QStringLiteral("correct horse battery staple");
    auto custodian = std::make_shared<SoftwareKeyCustodian>(scratch + QStringLiteral("/keystore.json"));

    const double kdfMs = medianMs(
        5, [&] { (void)KeyDerivation::pbkdf2(passphrase.toUtf8(), QByteArray(16, 'k'), iterations, 32); });
    std::printf("vault of %d items; PBKDF2 at %lld iterations: %.1f ms\n", itemCount,
                static_cast<long long>(iterations), kdfMs);

    for (const std::int64_t retention : {std::int64_t(0), std::int64_t(30)}) {
        const QString root = scratch + QStringLiteral("/vault-") + QString::number(retention);
        makeSyntheticVault(root, passphrase, custodian, itemCount, itemCount / 50, iterations, retention);
        std::int64_t items = 0;
        const double unlockMs = medianMs(5, [&] {
            auto vault = Vault::open(root, custodian);
            vault->unlock(passphrase, std::nullopt, QStringLiteral("Unlock your vault"));
            items = vault->itemCount() + static_cast<std::int64_t>(vault->trashedItems().size());
        });
        std::printf(
            "trash retention %2lld days: unlock %.1f ms, minus key derivation %.1f ms (goal <= 150 ms; "
            "%lld items loaded)%s\n",
            static_cast<long long>(retention), unlockMs, unlockMs - kdfMs, static_cast<long long>(items),
            retention > 0 ? "  [includes the expiry pass, which saves the index]" : "");
    }
    QDir(scratch).removeRecursively();
    return 0;
}
