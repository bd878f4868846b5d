// Arbitrary bytes as a backup's "manifest.json": the reader throws only JsonDecodeError, and a manifest it
// accepts writes out and reads back equal.
#include "FuzzSupport.h"
#include "Records/BackupManifest.h"

#include <cstdint>

using namespace FuzzSupport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BackupManifest manifest;
    if (!decoded([&] { manifest = BackupManifest::fromJsonData(bytes(data, size)); }))
        return 0;
    const QByteArray written = manifest.toJson().serialize();
    BackupManifest again;
    require(decoded([&] { again = BackupManifest::fromJsonData(written); }) && again == manifest,
            "a manifest read back from its own JSON differs");
    require(again.toJson().serialize() == written, "writing a manifest twice gives different bytes");
    return 0;
}
