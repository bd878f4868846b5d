// Writes and reads one large blob through the blob store and prints its throughput beside the floors measured
// in the same run over the same bytes: one AES-256-GCM pass with OpenSSL and one SHA-256 pass, both in
// memory, and the plain file copy (read, write, fsync) that any writer of this many bytes pays on this disk.
// Usage: blobstore_bench [size in MiB, default 1024] [scratch folder, default ./bench-scratch]

#include "Crypto/ContentDigest.h"
#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "Platform/FileHandle.h"
#include "Storage/EncryptedFileStore.h"
#include "support/BenchMeasures.h"
#include "support/PlainCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr std::size_t piece = 1 << 20;

void report(const char* what, std::int64_t bytes, double elapsed, double aesSeconds, double ioSeconds = 0) {
    const double mbs = static_cast<double>(bytes) / 1e6 / elapsed;
    std::printf("%-34s %8.1f MB/s %7.3f s  %5.2fx AES-GCM", what, mbs, elapsed, elapsed / aesSeconds);
    if (ioSeconds > 0)
        std::printf("  %5.2fx (AES-GCM + plain copy)", elapsed / (aesSeconds + ioSeconds));
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::int64_t mebibytes = argc > 1 ? std::atoll(argv[1]) : 1024;
    const QString scratch =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath() + QStringLiteral("/bench-scratch");
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch);
    const std::int64_t total = mebibytes * static_cast<std::int64_t>(piece);
    const long baselineKiB = peakRssKiB();

    // The source file, written in pieces so that memory stays flat.
    const QString source = scratch + QStringLiteral("/source.bin");
    {
        FileHandle out = FileHandle::createForWriting(source);
        std::vector<std::uint8_t> buffer(piece);
        for (std::int64_t i = 0; i < mebibytes; ++i) {
            fillPiece(buffer, static_cast<std::uint64_t>(i));
            out.writeAll(buffer.data(), buffer.size());
        }
        out.sync();
    }

    const SymmetricKey key(RandomBytes::generateSecret(32));
    std::vector<std::uint8_t> plain(piece), box(piece + SymmetricCrypto::overhead);

    // Floor: one AES-256-GCM pass (1 MiB boxes, as the store seals) and one SHA-256 pass over the same bytes.
    auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < mebibytes; ++i) {
        fillPiece(plain, static_cast<std::uint64_t>(i));
        SymmetricCrypto::sealInto(plain.data(), plain.size(), key, {}, box.data());
    }
    const double fillAndSeal = seconds(start);
    start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < mebibytes; ++i)
        fillPiece(plain, static_cast<std::uint64_t>(i));
    const double fillOnly = seconds(start);
    const double aesSeconds = fillAndSeal - fillOnly;

    start = std::chrono::steady_clock::now();
    ContentDigest::Hasher hasher;
    for (std::int64_t i = 0; i < mebibytes; ++i)
        hasher.update(box.data(), piece);
    (void)hasher.finish();
    const double shaSeconds = seconds(start);

    const EncryptedFileStore store(scratch + QStringLiteral("/blobs.noindex"));
    store.ensureContainer();

    const double copySeconds = plainCopy(source, scratch + QStringLiteral("/copy.bin"));

    start = std::chrono::steady_clock::now();
    store.writeBlobFromFile(source, QStringLiteral("bench"), key);
    const double writeSeconds = seconds(start);

    start = std::chrono::steady_clock::now();
    std::int64_t seen = 0;
    store.readChunks(QStringLiteral("bench"), key,
                     [&](const std::uint8_t*, std::size_t size) { seen += static_cast<std::int64_t>(size); });
    const double streamSeconds = seconds(start);

    const double blobCopySeconds =
        plainCopy(store.blobPath(QStringLiteral("bench")), scratch + QStringLiteral("/copy.bin"));

    start = std::chrono::steady_clock::now();
    store.decryptBlob(QStringLiteral("bench"), key, scratch + QStringLiteral("/decrypted.bin"));
    const double decryptSeconds = seconds(start);

    const long peakKiB = peakRssKiB();
    std::printf("blob of %lld MiB (%lld bytes), chunk %zu bytes\n", static_cast<long long>(mebibytes),
                static_cast<long long>(total), piece);
    report("floor: AES-256-GCM seal (memory)", total, aesSeconds, aesSeconds);
    report("floor: SHA-256 (memory)", total, shaSeconds, aesSeconds);
    report("floor: plain file copy, fsync'd", total, copySeconds, aesSeconds);
    report("write blob from file, fsync'd", total, writeSeconds, aesSeconds, copySeconds);
    report("read blob, streamed to memory", seen, streamSeconds, aesSeconds);
    report("decrypt blob to file, fsync'd", total, decryptSeconds, aesSeconds, blobCopySeconds);
    std::printf("peak memory: %.1f MiB above start (%.1f MiB in all)\n", (peakKiB - baselineKiB) / 1024.0,
                peakKiB / 1024.0);

    QDir(scratch).removeRecursively();
    return seen == total ? 0 : 1;
}
