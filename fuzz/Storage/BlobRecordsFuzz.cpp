// Builds a blob from a recipe in the fuzz input: records really sealed under the store's key, each with
// fields that may be wrong on purpose (the type byte, the type, index or name it is authenticated with, its
// plaintext, its length field, a flipped box byte), then a file that may be cut short. Random bytes alone
// would never get past the authentication; these do, so the reader's checks of order, count, type and name
// are reached. The store must agree with the format's rules on every such file.
#include "BlobReference.h"
#include "Crypto/SymmetricCrypto.h"
#include "FuzzSupport.h"
#include "Storage/EncryptedFileStore.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>

using namespace FuzzSupport;

namespace {

const QString blobName = QStringLiteral("thumb-6F1C2D3E-4A5B-4C6D-8E7F-901A2B3C4D5E");

void appendBigEndian(QByteArray& out, std::uint64_t value, int length) {
    for (int i = length - 1; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider recipe(data, size);
    QByteArray file("VEF1");
    if (recipe.ConsumeIntegral<std::uint8_t>() == 0xff)
        file = "VEF2";
    appendBigEndian(file, recipe.ConsumeIntegral<std::uint32_t>(), 4);
    const auto cut = recipe.ConsumeIntegral<std::uint8_t>();

    bool faithful = cut == 0; // every record as the writer would make it
    bool finalSeen = false;
    std::uint64_t dataRecords = 0;
    QByteArray content;
    for (int record = 0; record < 48 && recipe.remaining_bytes() > 0; ++record) {
        const auto flags = recipe.ConsumeIntegral<std::uint8_t>();
        const bool final = flags & 0x1;
        const std::uint8_t type = final ? 1 : 0;
        const std::uint8_t headerType = (flags & 0x2) ? recipe.ConsumeIntegral<std::uint8_t>() : type;
        const std::uint8_t sealedType = (flags & 0x4) ? recipe.ConsumeIntegral<std::uint8_t>() : type;
        const std::uint64_t sealedIndex =
            (flags & 0x8) ? recipe.ConsumeIntegral<std::uint64_t>() : static_cast<std::uint64_t>(record);
        const QString sealedName =
            (flags & 0x10) ? QString::fromStdString(recipe.ConsumeRandomLengthString(12)) : blobName;
        QByteArray plain;
        if (final && !(flags & 0x20)) {
            appendBigEndian(plain, dataRecords, 8);
        } else {
            const std::string text = recipe.ConsumeRandomLengthString(final ? 16 : 600);
            plain = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
        }
        QByteArray box = SymmetricCrypto::seal(
            plain, fixedKey(), EncryptedFileStore::recordAssociatedData(sealedName, sealedType, sealedIndex));
        if (flags & 0x40) {
            const auto at = recipe.ConsumeIntegralInRange<qsizetype>(0, box.size() - 1);
            box[at] = static_cast<char>(box.at(at) ^ (recipe.ConsumeIntegral<std::uint8_t>() | 1));
        }
        const std::uint32_t length =
            (flags & 0x80) ? recipe.ConsumeIntegral<std::uint32_t>() : static_cast<std::uint32_t>(box.size());
        file.append(static_cast<char>(headerType));
        appendBigEndian(file, length, 4);
        file.append(box);

        // A change after the final record is never read.
        if (!finalSeen && (flags & 0xfe))
            faithful = false;
        if (!finalSeen) {
            if (final)
                finalSeen = true;
            else {
                ++dataRecords;
                content += plain;
            }
        }
    }
    if (cut)
        file.chop(std::min<qsizetype>(cut, file.size()));

    const EncryptedFileStore store(ScratchFolder::path());
    writeFile(store.blobPath(blobName), file);
    const BlobReference::Reading expected = BlobReference::read(file, blobName, fixedKey());
    if (faithful && finalSeen && file.startsWith("VEF1"))
        require(expected.ok && expected.content == content,
                "the reference refused a blob made as the writer does");

    QByteArray read;
    const bool ok = refusedWith({VaultError::Case::integrityCheckFailed},
                                [&] { read = store.readBlob(blobName, fixedKey()); });
    require(ok == expected.ok, "readBlob accepted a blob the format refuses, or refused a sound one");
    require(!ok || read == expected.content, "readBlob returned other bytes than the records hold");
    return 0;
}
