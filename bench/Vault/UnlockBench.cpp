// Times unlocking a vault of 100,000 items, from opening the folder to a loaded library, and prints it minus
// the passphrase key derivation measured in the same run (that part is set by the iteration count, on
// purpose): the first unlock of a fresh process (each in a child process of its own, over a fresh copy of
// the vault), and later unlocks in one process; with no trash expiry, and with a 30-day expiry that finds
// trash to remove at the first unlock. The unlock is the application's: it leaves the expired trash to a
// job of its own after the library is shown, timed apart. Beside it, the floor: one AES-GCM pass over the
// sealed index.
// Usage: unlock_bench [item count, default 100000] [scratch folder, default ./bench-scratch]

#include "Crypto/KeyDerivation.h"
#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "Keys/SoftwareKeyCustodian.h"
#include "Platform/LargePages.h"
#include "Vault/Vault.h"
#include "support/SyntheticLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr std::int64_t iterations = 310'000; // the default count of a new vault
// A virtual machine can make the first process after large frees much slower than the next ones: five runs
// keep one such run out of the median.
constexpr int firstRuns = 5;
const QString passphrase = QStringLiteral("correct horse battery staple");

double kdfMs() {
    QElapsedTimer timer;
    timer.start();
    (void)KeyDerivation::pbkdf2(passphrase.toUtf8(), QByteArray(16, 'k'), iterations, 32);
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

struct Unlocked {
    double beyondKdf = 0; // the unlock
    double expiry = 0;    // the expiry job after it
    std::int64_t items = 0;
};

// One unlock beside a key derivation of its own, just before it: on a busy machine the two then run under
// the same load, and their difference is what the unlock adds. Dropping the library is the lock's work, not
// the unlock's: outside the measurement.
Unlocked unlockBeyondKdf(const QString& root, const std::shared_ptr<KeyCustodian>& custodian) {
    const double kdf = kdfMs();
    QElapsedTimer timer;
    timer.start();
    auto vault = Vault::open(root, custodian);
    vault->unlock(passphrase, std::nullopt, QStringLiteral("Unlock your vault"), std::nullopt,
                  Vault::TrashExpiry::byCaller);
    Unlocked unlocked;
    unlocked.beyondKdf = static_cast<double>(timer.nsecsElapsed()) / 1e6 - kdf;
    timer.restart();
    vault->expireTrash();
    unlocked.expiry = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    unlocked.items = vault->itemCount() + static_cast<std::int64_t>(vault->trashedItems().size());
    return unlocked;
}

void copyFolder(const QString& from, const QString& to) {
    QDir(to).removeRecursively();
    QDirIterator files(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        const QString target = to + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(source, target);
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The child: one unlock, the first of its process; prints its figures alone.
int firstUnlockChild(const QString& root, const QString& keystore) {
    const Unlocked unlocked = unlockBeyondKdf(root, std::make_shared<SoftwareKeyCustodian>(keystore));
    std::printf("%.3f %.3f\n", unlocked.beyondKdf, unlocked.expiry);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The memory policy of the application, which sets it at start.
    LargePages::keepFreedMemory();
    if (argc > 3 && std::strcmp(argv[1], "--first-unlock") == 0)
        return firstUnlockChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    const int itemCount = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const QString scratch = emptyScratchFolder(argc, argv, 2);
    const QString keystore = scratch + QStringLiteral("/keystore.json");
    auto custodian = std::make_shared<SoftwareKeyCustodian>(keystore);

    std::printf("vault of %d items; PBKDF2 at %lld iterations: %.1f ms\n", itemCount,
                static_cast<long long>(iterations), kdfMs());

    for (const std::int64_t retention : {std::int64_t(0), std::int64_t(30)}) {
        const QString original = scratch + QStringLiteral("/original-") + QString::number(retention);
        const QString root = scratch + QStringLiteral("/vault-") + QString::number(retention);
        writeLargeVault(original, passphrase, custodian, itemCount, retention, iterations,
                        RecoveryMode::recoveryKey);
        // The first unlock of a fresh process, five times, each over a fresh copy of the vault (an expiry
        // changes it).
        std::vector<double> firsts, firstExpiries;
        for (int run = 0; run < firstRuns; ++run) {
            copyFolder(original, root);
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--first-unlock"), root, keystore});
            child.waitForFinished(-1);
            const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
            bool ok = figures.size() == 2;
            if (ok)
                firsts.push_back(figures[0].toDouble(&ok));
            if (ok)
                firstExpiries.push_back(figures[1].toDouble(&ok));
            if (!ok || child.exitCode() != 0) {
                std::fprintf(stderr, "the unlock in a child process failed\n");
                return 1;
            }
        }
        // Later unlocks in this process, of the vault as the first unlock left it.
        copyFolder(original, root);
        std::int64_t items = 0;
        std::vector<double> later;
        for (int run = 0; run < 9; ++run) {
            const Unlocked unlocked = unlockBeyondKdf(root, custodian);
            later.push_back(unlocked.beyondKdf);
            items = unlocked.items;
        }
        later.erase(later.begin());
        std::printf("trash retention %2lld days (%lld items loaded): unlock beyond the key derivation\n",
                    static_cast<long long>(retention), static_cast<long long>(items));
        std::printf("  the first of a fresh process: %.1f ms, median of %d (%.1f to %.1f; goal <= 150 ms)\n",
                    median(firsts), firstRuns, *std::min_element(firsts.begin(), firsts.end()),
                    *std::max_element(firsts.begin(), firsts.end()));
        if (retention > 0)
            std::printf("  then the expiry job, once the library is shown: %.1f ms, median of %d (%.1f to "
                        "%.1f); it removes the old trash, saves the index and deletes the files\n",
                        median(firstExpiries), firstRuns,
                        *std::min_element(firstExpiries.begin(), firstExpiries.end()),
                        *std::max_element(firstExpiries.begin(), firstExpiries.end()));
        std::printf("  later ones in the same process: %.1f ms, median of 8%s\n", median(later),
                    retention > 0 ? " (they find nothing expired)" : "");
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
}
