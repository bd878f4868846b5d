// Exports, checks and restores an encrypted backup of a vault holding a few large items and prints each
// throughput beside the floors measured in the same run over the same number of bytes: one AES-256-GCM pass
// in memory and the plain copy of the backup file (read, write, fsync). Each operation runs in a process of
// its own, so that its peak memory is its own and not that of building the vault. Usage: backup_bench [size
// in MiB, default 1024] [items, default 4] [scratch folder, default ./bench-scratch]

#include "Crypto/KeyDerivation.h"
#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "Keys/SoftwareKeyCustodian.h"
#include "Platform/FileHandle.h"
#include "Vault/Vault.h"
#include "support/BenchMeasures.h"
#include "support/PlainCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <vector>

namespace {

// Times backup export, check and restore by running this same executable again as a child for each
// step. Started plainly, it is the parent: it clears the scratch folder, spawns the children one
// after another, measures the floors itself and prints the table. Started with --phase, it carries
// out one step and, for the timed ones, prints one line of figures that the parent parses. The
// steps share nothing but files under the scratch folder, so their order is fixed: build leaves
// the vault that export reads, and export leaves the backup that check and restore read.
constexpr std::size_t piece = 1 << 20;
// Compiled into parent and children alike, so the export process can unlock what the build process
// created without a passphrase on the command line.
const QString passphrase = QStringLiteral("bench vault passphrase");
const QString backupPassphrase = QStringLiteral("bench backup passphrase");

// Resident memory now, not the peak. From a line such as "VmRSS:   20480 kB", mid(6) drops the
// label, trimming drops the padding and the first field gives 20480. Returns 0 if the file or the
// line can't be read.
long currentRssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Parent and children derive the same locations from the scratch folder alone, so that is the only
// path passed between them.
struct Paths {
    QString scratch;
    QString vault() const { return scratch + QStringLiteral("/vault"); }
    QString restored() const { return scratch + QStringLiteral("/restored"); }
    QString backup() const { return scratch + QStringLiteral("/vault.backup"); }
    QString keystore() const { return scratch + QStringLiteral("/keystore.json"); }
    Vault::Environment environment() const {
        Vault::Environment environment;
        environment.temporaryFolder = scratch + QStringLiteral("/tmp");
        return environment;
    }
};

// ---- the phases, each in its own process ----

int buildVault(const Paths& paths, std::int64_t mebibytes, std::int64_t items) {
    QDir().mkpath(paths.environment().temporaryFolder);
    auto custodian = std::make_shared<SoftwareKeyCustodian>(paths.keystore());
    auto vault =
        Vault::create(paths.vault(), passphrase, custodian, VaultConfiguration(),
                      KeyDerivation::defaultIterations, RecoveryMode::passphrase, paths.environment());
    // Whole MiB per item, rounded down: 1024 over 4 items gives 256 each, while 10 over 4 gives 2
    // each, 8 in all. The reported rates use the size of the backup file, not the requested size.
    const std::int64_t perItem = mebibytes / items;
    // Runs on across items instead of restarting, so no two pieces in the vault are filled from
    // the same number.
    std::uint64_t counter = 0;
    for (std::int64_t i = 0; i < items; ++i) {
        QByteArray content(static_cast<qsizetype>(perItem * static_cast<std::int64_t>(piece)),
                           Qt::Uninitialized);
        for (std::int64_t p = 0; p < perItem; ++p)
            fillPiece(reinterpret_cast<std::uint8_t*>(content.data()) + p * piece, piece, counter++);
        vault->importData(content, QStringLiteral("item-%1.bin").arg(i), QStringLiteral("public.data"));
    }
    vault->lock();
    return 0;
}

// Runs one backup operation and prints "<seconds> <peak KiB> <KiB before the operation>".
int runPhase(const QString& phase, const Paths& paths) {
    // Opens the keystore file that the build process used; export needs it to unlock the vault.
    auto custodian = std::make_shared<SoftwareKeyCustodian>(paths.keystore());
    std::unique_ptr<Vault> vault;
    if (phase == QLatin1String("export")) {
        vault = Vault::open(paths.vault(), custodian, paths.environment());
        vault->unlock(passphrase, std::nullopt, QStringLiteral("Unlock your vault"));
    }
    // Taken after the unlock, so the opened vault counts as memory held before the operation, and
    // the unlock's own key derivation stays out of the timing.
    const long before = currentRssKiB();
    const auto start = std::chrono::steady_clock::now();
    if (phase == QLatin1String("export")) {
        vault->exportBackup(paths.backup(), backupPassphrase);
    } else if (phase == QLatin1String("check")) {
        Vault::checkBackup(paths.backup(), backupPassphrase);
    } else if (phase == QLatin1String("restore")) {
        vault = Vault::restoreBackup(paths.backup(), paths.restored(), backupPassphrase, custodian,
                                     KeyDerivation::defaultIterations, RecoveryMode::recoveryKey,
                                     paths.environment());
    } else {
        // The non-zero exit code makes the parent stop on an unknown phase.
        return 2;
    }
    const double elapsed = seconds(start);
    // The parent reads these three fields by position, so nothing else may be written to standard
    // output in a timed phase.
    std::printf("%.6f %ld %ld\n", elapsed, peakRssKiB(), before);
    return 0;
}

// ---- the orchestration ----

struct Measured {
    double seconds = 0;
    long peakKiB = 0;
    long beforeKiB = 0;
};

Measured spawn(const QStringList& arguments) {
    QProcess child;
    // The child's error messages go straight to the terminal, while its standard output is kept
    // for parsing.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    // -1 waits without limit; the default of 30 seconds could end before a large vault is done. A
    // failure ends the whole run and leaves the scratch folder in place.
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "phase %s failed\n", qPrintable(arguments.join(u' ')));
        std::exit(1);
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    // The order must match the members of Measured. The build phase prints nothing, so its fields
    // all come out as 0 and the caller ignores them.
    return {fields.value(0).toDouble(), fields.value(1).toLong(), fields.value(2).toLong()};
}

// Times filling plus sealing, then filling alone, and returns the difference: 1.5 s less 0.3 s
// gives 1.2 s for the sealing.
double aesPass(std::int64_t mebibytes) {
    const SymmetricKey key(RandomBytes::generateSecret(32));
    std::vector<std::uint8_t> plain(piece), box(piece + SymmetricCrypto::overhead);
    auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < mebibytes; ++i) {
        fillPiece(plain.data(), piece, static_cast<std::uint64_t>(i));
        SymmetricCrypto::sealInto(plain.data(), plain.size(), key, {}, box.data());
    }
    const double fillAndSeal = seconds(start);
    start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < mebibytes; ++i)
        fillPiece(plain.data(), piece, static_cast<std::uint64_t>(i));
    return fillAndSeal - seconds(start);
}

// Cost of a single derivation, printed so that the "1 KDF" and "2 KDF" rows can be read with it in
// mind.
double kdfSeconds() {
    const auto start = std::chrono::steady_clock::now();
    (void)KeyDerivation::deriveKey(backupPassphrase.toUtf8(), RandomBytes::generate(16),
                                   KeyDerivation::defaultIterations);
    return seconds(start);
}

// Rates are in decimal megabytes: 1,073,741,824 bytes in 2 s print as 536.9 MB/s. With an AES pass
// of 1 s the same row shows 2.00x.
void report(const char* what, std::int64_t bytes, const Measured& m, double aesSeconds, double copySeconds) {
    const double mbs = static_cast<double>(bytes) / 1e6 / m.seconds;
    std::printf("%-32s %8.1f MB/s %7.3f s  %5.2fx AES-GCM  %5.2fx plain copy", what, mbs, m.seconds,
                m.seconds / aesSeconds, m.seconds / copySeconds);
    // The floors pass a peak of 0, which leaves the memory column out of their rows.
    if (m.peakKiB > 0)
        std::printf("  peak %.1f MiB (%.1f MiB before)", m.peakKiB / 1024.0, m.beforeKiB / 1024.0);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // Child arguments by position: 2 is the phase, 3 the scratch folder, and for build 4 is the
    // size in MiB and 5 the number of items.
    if (arguments.value(1) == QLatin1String("--phase")) {
        const Paths paths{arguments.value(3)};
        if (arguments.value(2) == QLatin1String("build"))
            return buildVault(paths, arguments.value(4).toLongLong(), arguments.value(5).toLongLong());
        return runPhase(arguments.value(2), paths);
    }

    const std::int64_t mebibytes = argc > 1 ? std::atoll(argv[1]) : 1024;
    const std::int64_t items = argc > 2 ? std::atoll(argv[2]) : 4;
    const QString scratch = QFileInfo(argc > 3 ? QString::fromLocal8Bit(argv[3])
                                               : QDir::currentPath() + QStringLiteral("/bench-scratch"))
                                .absoluteFilePath();
    const Paths paths{scratch};
    // Everything in this folder is deleted here and again at the end, so it must hold nothing
    // worth keeping.
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch);

    spawn({QStringLiteral("--phase"), QStringLiteral("build"), scratch, QString::number(mebibytes),
           QString::number(items)});
    const Measured exported = spawn({QStringLiteral("--phase"), QStringLiteral("export"), scratch});
    const Measured checked = spawn({QStringLiteral("--phase"), QStringLiteral("check"), scratch});
    const Measured restored = spawn({QStringLiteral("--phase"), QStringLiteral("restore"), scratch});
    const std::int64_t backupBytes = QFileInfo(paths.backup()).size();

    // Sized from the backup rather than the vault, in whole pieces: 1,074,000,000 bytes give 1024
    // passes.
    const double aesSeconds = aesPass(backupBytes / static_cast<std::int64_t>(piece));
    const double copySeconds = plainCopy(paths.backup(), scratch + QStringLiteral("/copy.bin"));
    const double kdf = kdfSeconds();

    std::printf("vault of %lld MiB in %lld items; backup %lld bytes; PBKDF2 of %lld iterations: %.3f s\n",
                static_cast<long long>(mebibytes), static_cast<long long>(items),
                static_cast<long long>(backupBytes), static_cast<long long>(KeyDerivation::defaultIterations),
                kdf);
    report("floor: AES-256-GCM seal (memory)", backupBytes, {aesSeconds, 0, 0}, aesSeconds, copySeconds);
    report("floor: plain copy, fsync'd", backupBytes, {copySeconds, 0, 0}, aesSeconds, copySeconds);
    report("export backup (1 KDF)", backupBytes, exported, aesSeconds, copySeconds);
    report("check backup (1 KDF, all blobs)", backupBytes, checked, aesSeconds, copySeconds);
    report("restore backup (2 KDF, fsync'd)", backupBytes, restored, aesSeconds, copySeconds);

    QDir(scratch).removeRecursively();
    return 0;
}
