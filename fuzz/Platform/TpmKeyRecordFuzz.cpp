// Arbitrary bytes as the wrapped form of a TPM key: the reader refuses or accepts without failing otherwise,
// and what it accepts is our key template with a 32-byte point and a private area, read from exactly its own
// encoding (no trailing byte, no slack in a size field).
#include "FuzzSupport.h"
#include "Platform/TpmKeyRecord.h"

#include <cstdint>

using namespace FuzzSupport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = bytes(data, size);
    const std::optional<TpmKeyRecord> record = TpmKeyRecord::decode(input);
    if (!record)
        return 0;
    require(input.size() <= TpmKeyRecord::maximumSize, "an oversized record was read");
    require(record->encode() == input, "a record was read from bytes that are not its own encoding");
    require(!TpmKeyRecord::decode(input + '\0'), "a record was read with a trailing byte");
    const TPMT_PUBLIC& area = record->publicArea.publicArea;
    const TPMT_PUBLIC& model = TpmKeyRecord::keyTemplate().publicArea;
    require(area.type == TPM2_ALG_ECC && area.nameAlg == model.nameAlg &&
                area.objectAttributes == model.objectAttributes && area.authPolicy.size == 0,
            "a key of another kind was read");
    const TPMS_ECC_PARMS& parameters = area.parameters.eccDetail;
    require(parameters.curveID == TPM2_ECC_NIST_P256 && parameters.scheme.scheme == TPM2_ALG_ECDH &&
                parameters.scheme.details.ecdh.hashAlg == TPM2_ALG_SHA256 &&
                parameters.symmetric.algorithm == TPM2_ALG_NULL && parameters.kdf.scheme == TPM2_ALG_NULL,
            "a key with other parameters was read");
    require(area.unique.ecc.x.size == 32 && area.unique.ecc.y.size == 32, "a point of another size was read");
    require(record->privateArea.size > 0, "a record without a private area was read");
    return 0;
}
