// Times one rename in a vault of 100,000 items, which stores the whole sealed index, beside its floor
// measured in the same run: AES-GCM over the same number of bytes plus one fsync'd atomic write of them into
// the same folder. Usage: rename_bench [item count, default 100000] [scratch folder, default ./bench-scratch]

#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "Keys/SoftwareKeyCustodian.h"
#include "Platform/AtomicFile.h"
#include "Vault/Vault.h"
#include "support/SyntheticLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int itemCount = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const QString scratch = emptyScratchFolder(argc, argv, 2);
    const QString passphrase = QStringLiteral("correct horse battery staple");
    auto custodian = std::make_shared<SoftwareKeyCustodian>(scratch + QStringLiteral("/keystore.json"));
    const QString root = scratch + QStringLiteral("/vault");
    writeLargeVault(root, passphrase, custodian, itemCount, 0, 1000, RecoveryMode::passphrase);
    auto vault = Vault::open(root, custodian);
    vault->unlock(passphrase, std::nullopt, QStringLiteral("Unlock your vault"));

    constexpr int runs = 9;
    VaultItem item = vault->items().first();
    int round = 0;
    const double renameMs = medianMs(runs, [&] {
        item.originalName = QStringLiteral("Renamed %1.pdf").arg(++round);
        vault->updateItem(item);
    });

    const QString container = root + QStringLiteral("/blobs.noindex");
    const std::size_t bytes =
        static_cast<std::size_t>(QFileInfo(container + QStringLiteral("/index.vef")).size());
    std::vector<std::uint8_t> plain(bytes - SymmetricCrypto::overhead), sealed(bytes);
    const SymmetricKey key(RandomBytes::generateSecret(32));
    const double sealMs = medianMs(
        runs, [&] { SymmetricCrypto::sealInto(plain.data(), plain.size(), key, {}, sealed.data()); });
    const double writeMs = medianMs(runs, [&] {
        AtomicFile::write(container + QStringLiteral("/floor.vef"), sealed.data(), sealed.size());
    });
    const double floorMs = sealMs + writeMs;

    std::printf("rename in a vault of %d items (%.1f MB index): %.1f ms\n", itemCount,
                static_cast<double>(bytes) / 1e6, renameMs);
    std::printf("  floor, AES-GCM seal %.1f ms + fsync'd atomic write %.1f ms = %.1f ms -> %.2fx "
                "(goal <= 2x and <= 150 ms)\n",
                sealMs, writeMs, floorMs, renameMs / floorMs);
    vault.reset();
    QDir(scratch).removeRecursively();
    return 0;
}
