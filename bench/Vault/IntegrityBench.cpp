// Runs the deep integrity check of a vault holding one large item and prints its throughput beside one
// AES-256-GCM open pass over the same bytes in the same run, and how far the check raised the process's peak
// resident memory: the check streams each blob, so that rise stays near one chunk whatever the item's size.
// Usage: integrity_bench [size in MiB, default 1024] [scratch folder, default ./bench-scratch-integrity]

#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "Keys/SoftwareKeyCustodian.h"
#include "Vault/Vault.h"
#include "support/BenchMeasures.h"
#include "support/BenchMeasures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t piece = 1 << 20;

// The peak resident size (VmHWM) in KiB; resetPeak() starts it again from the current size.
long peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::int64_t mebibytes = argc > 1 ? std::atoll(argv[1]) : 1024;
    const QString scratch = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                     : QDir::currentPath() + QStringLiteral("/bench-scratch-integrity");
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch + QStringLiteral("/tmp"));
    const std::int64_t total = mebibytes * static_cast<std::int64_t>(piece);

    try {
        Vault::Environment environment;
        environment.temporaryFolder = scratch + QStringLiteral("/tmp");
        auto vault = Vault::create(scratch + QStringLiteral("/vault"), QStringLiteral("bench passphrase"),
                                   std::make_shared<SoftwareKeyCustodian>(), VaultConfiguration(), 2,
                                   RecoveryMode::passphrase, environment);
        {
            // Imported from memory; released before the check, whose own peak is measured afresh.
            QByteArray content(qsizetype(total), Qt::Uninitialized);
            std::vector<std::uint8_t> buffer(piece);
            for (std::int64_t i = 0; i < mebibytes; ++i) {
                fillPiece(buffer, static_cast<std::uint64_t>(i));
                std::memcpy(content.data() + i * qsizetype(piece), buffer.data(), piece);
            }
            vault->importData(content, QStringLiteral("large.bin"), QStringLiteral("public.data"),
                              std::nullopt, false);
        }

        // Floor: one AES-256-GCM open pass over the same number of 1 MiB boxes, in memory.
        const SymmetricKey key(RandomBytes::generateSecret(32));
        std::vector<std::uint8_t> plain(piece);
        fillPiece(plain, 1);
        const QByteArray box = SymmetricCrypto::seal(
            QByteArray::fromRawData(reinterpret_cast<const char*>(plain.data()), qsizetype(piece)), key);
        auto start = std::chrono::steady_clock::now();
        for (std::int64_t i = 0; i < mebibytes; ++i) {
            if (!SymmetricCrypto::openInto(reinterpret_cast<const std::uint8_t*>(box.constData()),
                                           std::size_t(box.size()), key, {}, plain.data()))
                return 2;
        }
        const double aesSeconds = seconds(start);

        start = std::chrono::steady_clock::now();
        const Vault::IntegrityReport quick = vault->checkIntegrity(false);
        const double quickSeconds = seconds(start);

        resetPeak();
        const long before = peakKiB();
        start = std::chrono::steady_clock::now();
        const Vault::IntegrityReport deep = vault->checkIntegrity(true);
        const double deepSeconds = seconds(start);
        const long peakRise = peakKiB() - before;

        const double mb = static_cast<double>(total) / 1e6;
        std::printf("item size                          %8lld MiB\n", static_cast<long long>(mebibytes));
        std::printf("AES-GCM open pass (floor)          %8.1f MB/s %7.3f s\n", mb / aesSeconds, aesSeconds);
        std::printf("deep integrity check               %8.1f MB/s %7.3f s  %5.2fx AES-GCM\n",
                    mb / deepSeconds, deepSeconds, deepSeconds / aesSeconds);
        std::printf("quick integrity check                         %7.4f s\n", quickSeconds);
        std::printf("peak memory rise during deep check %8.1f MiB (item %lld MiB)\n", peakRise / 1024.0,
                    static_cast<long long>(mebibytes));
        std::printf("reports clean                      %s\n",
                    quick.isClean() && deep.isClean() ? "yes" : "NO");
        vault.reset();
        QDir(scratch).removeRecursively();
        return quick.isClean() && deep.isClean() ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "integrity_bench: %s\n", error.what());
        QDir(scratch).removeRecursively();
        return 1;
    }
}
