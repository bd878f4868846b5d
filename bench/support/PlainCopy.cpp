/*
 * Times a sequential copy in 1 MiB pieces, from opening both files to closing the synced target.
 */
#include "PlainCopy.h"

#include "Platform/FileHandle.h"

#include <QFile>

#include <chrono>
#include <cstdint>
#include <vector>

double plainCopy(const QString& from, const QString& to) {
    const auto start = std::chrono::steady_clock::now();
    FileHandle in = FileHandle::openForReading(from);
    FileHandle out = FileHandle::createForWriting(to);
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    FileOps::Status status;
    for (;;) {
        const std::ptrdiff_t n = in.read(buffer.data(), buffer.size(), &status);
        if (n <= 0)
            break;
        out.writeAll(buffer.data(), static_cast<std::size_t>(n));
    }
    out.sync();
    out.close();
    // The time is taken after the sync and close, so flushing to disk counts, and before the
    // removal, so deleting the copy does not.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QFile::remove(to);
    return elapsed;
}
