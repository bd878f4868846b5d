/*
 * Builds the two key templates and converts a wrapped key to and from its byte form. The key
 * template serves twice: it is what the TPM is asked to create, and it is what a decoded public
 * area must match in everything but its point. Decoding therefore depends on the template, and a
 * change to it makes existing records unreadable. Decoding also encodes its result again, so the
 * two directions must stay exact inverses.
 */
#include "TpmKeyRecord.h"

#include <tss2/tss2_mu.h>

#include <cstring>

namespace {

// The one bit in use in the flags byte; decode refuses a record with another bit set.
constexpr char gateFlag = 0x01;
constexpr std::uint16_t coordinateSize = 32;

// Fills in what both templates share. The rest stays zero, which means an empty policy and an
// empty point unless the caller sets one.
TPM2B_PUBLIC eccTemplate(TPMA_OBJECT attributes, const TPMT_SYM_DEF_OBJECT& symmetric,
                         const TPMT_ECC_SCHEME& scheme) {
    TPM2B_PUBLIC result{};
    TPMT_PUBLIC& area = result.publicArea;
    area.type = TPM2_ALG_ECC;
    area.nameAlg = TPM2_ALG_SHA256;
    area.objectAttributes = attributes;
    area.parameters.eccDetail.symmetric = symmetric;
    area.parameters.eccDetail.scheme = scheme;
    area.parameters.eccDetail.curveID = TPM2_ECC_NIST_P256;
    area.parameters.eccDetail.kdf.scheme = TPM2_ALG_NULL;
    return result;
}

// The public area as the TPM marshals it; empty when it does not marshal.
QByteArray marshalled(const TPMT_PUBLIC& area) {
    // Size-prefixed buffers are written only up to their used length, so the structure's own size
    // is room enough. `offset` ends as the number of bytes written.
    QByteArray bytes(sizeof(TPMT_PUBLIC), '\0');
    size_t offset = 0;
    if (Tss2_MU_TPMT_PUBLIC_Marshal(&area, reinterpret_cast<std::uint8_t*>(bytes.data()),
                                    static_cast<size_t>(bytes.size()), &offset) != TSS2_RC_SUCCESS)
        return {};
    bytes.truncate(static_cast<qsizetype>(offset));
    return bytes;
}

// Our key template with a point of the right size; the point itself is the TPM's to judge.
bool isOurKey(const TPMT_PUBLIC& area) {
    const TPMS_ECC_POINT& point = area.unique.ecc;
    // The type is tested along with the sizes because `unique` is a union whose ECC member has
    // meaning only for an ECC key.
    if (area.type != TPM2_ALG_ECC || point.x.size != coordinateSize || point.y.size != coordinateSize)
        return false;
    // The point is replaced by the template's empty one, then everything else is compared at once:
    // attributes, hash, policy, scheme and curve. The marshalled forms are compared because the
    // structures in memory also contain padding and unused buffer space.
    TPMT_PUBLIC withoutPoint = area;
    withoutPoint.unique = TpmKeyRecord::keyTemplate().publicArea.unique;
    const QByteArray bytes = marshalled(withoutPoint);
    return !bytes.isEmpty() && bytes == marshalled(TpmKeyRecord::keyTemplate().publicArea);
}

} // namespace

TPM2B_PUBLIC TpmKeyRecord::keyTemplate() {
    TPMT_SYM_DEF_OBJECT symmetric{};
    // No symmetric cipher: only a key that protects child keys, such as the storage root, carries
    // one.
    symmetric.algorithm = TPM2_ALG_NULL;
    TPMT_ECC_SCHEME scheme{};
    scheme.scheme = TPM2_ALG_ECDH;
    scheme.details.ecdh.hashAlg = TPM2_ALG_SHA256;
    return eccTemplate(TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT | TPMA_OBJECT_SENSITIVEDATAORIGIN |
                           TPMA_OBJECT_USERWITHAUTH | TPMA_OBJECT_NODA | TPMA_OBJECT_DECRYPT,
                       symmetric, scheme);
}

// RESTRICTED together with DECRYPT makes this a parent key, and AES-128 in CFB mode protects the
// keys under it. The TPM derives the key from its seed and this template, so changing a field here
// yields another root, under which existing records no longer load.
TPM2B_PUBLIC TpmKeyRecord::storageRootTemplate() {
    TPMT_SYM_DEF_OBJECT symmetric{};
    symmetric.algorithm = TPM2_ALG_AES;
    symmetric.keyBits.aes = 128;
    symmetric.mode.aes = TPM2_ALG_CFB;
    TPMT_ECC_SCHEME scheme{};
    scheme.scheme = TPM2_ALG_NULL;
    TPM2B_PUBLIC result = eccTemplate(TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT |
                                          TPMA_OBJECT_SENSITIVEDATAORIGIN | TPMA_OBJECT_USERWITHAUTH |
                                          TPMA_OBJECT_NODA | TPMA_OBJECT_RESTRICTED | TPMA_OBJECT_DECRYPT,
                                      symmetric, scheme);
    // The template's unique field is two zero-filled coordinates.
    result.publicArea.unique.ecc.x.size = coordinateSize;
    result.publicArea.unique.ecc.y.size = coordinateSize;
    return result;
}

// Byte 0 is the version, byte 1 the flags, and the marshalled areas follow from offset 2, public
// before private. Each marshal call advances `offset`, so their order is the layout. A failure
// gives an empty array.
QByteArray TpmKeyRecord::encode() const {
    QByteArray bytes(maximumSize, '\0');
    auto* buffer = reinterpret_cast<std::uint8_t*>(bytes.data());
    buffer[0] = static_cast<std::uint8_t>(version);
    buffer[1] = fingerprintGate ? gateFlag : 0;
    size_t offset = 2;
    if (Tss2_MU_TPM2B_PUBLIC_Marshal(&publicArea, buffer, static_cast<size_t>(bytes.size()), &offset) !=
            TSS2_RC_SUCCESS ||
        Tss2_MU_TPM2B_PRIVATE_Marshal(&privateArea, buffer, static_cast<size_t>(bytes.size()), &offset) !=
            TSS2_RC_SUCCESS)
        return {};
    bytes.truncate(static_cast<qsizetype>(offset));
    return bytes;
}

std::optional<TpmKeyRecord> TpmKeyRecord::decode(const QByteArray& bytes) {
    // The length is tested first because the next conditions read bytes 0 and 1. A flags byte of
    // 0x01 passes, while 0x03 is refused.
    if (bytes.size() < 2 || bytes.size() > maximumSize || bytes[0] != version || (bytes[1] & ~gateFlag) != 0)
        return std::nullopt;
    TpmKeyRecord record;
    record.fingerprintGate = (bytes[1] & gateFlag) != 0;
    const auto* buffer = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const auto size = static_cast<size_t>(bytes.size());
    size_t offset = 2;
    // `offset` must land exactly on the end, so trailing bytes are refused, as is a record without
    // a private area.
    if (Tss2_MU_TPM2B_PUBLIC_Unmarshal(buffer, size, &offset, &record.publicArea) != TSS2_RC_SUCCESS ||
        Tss2_MU_TPM2B_PRIVATE_Unmarshal(buffer, size, &offset, &record.privateArea) != TSS2_RC_SUCCESS ||
        offset != size || record.privateArea.size == 0 || !isOurKey(record.publicArea.publicArea))
        return std::nullopt;
    // One encoding per key: a size field that disagrees with what it sizes, or any other slack the
    // unmarshaller let through, makes the bytes differ from the record's own encoding.
    if (record.encode() != bytes)
        return std::nullopt;
    return record;
}
