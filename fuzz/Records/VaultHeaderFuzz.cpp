// Arbitrary bytes as "header.json": the reader throws only storageFailure or unsupportedVaultVersion, and a
// header it accepts serialises to one line that reads back as the same header and serialises the same.
#include "FuzzSupport.h"
#include "Records/VaultHeader.h"

#include <cstdint>

using namespace FuzzSupport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VaultHeader header;
    const bool read =
        refusedWith({VaultError::Case::storageFailure, VaultError::Case::unsupportedVaultVersion},
                    [&] { header = VaultHeader::fromSerialized(bytes(data, size)); });
    if (!read)
        return 0;
    require(header.version <= VaultHeader::currentVersion, "a header of a newer version was accepted");
    const QByteArray line = header.serialized();
    require(!line.contains('\n'), "the serialised header is not one line");
    VaultHeader again;
    const bool reread = refusedWith({}, [&] { again = VaultHeader::fromSerialized(line); });
    require(reread && again == header, "a header read back from its own serialisation differs");
    require(again.serialized() == line, "serialising a header twice gives different bytes");
    return 0;
}
