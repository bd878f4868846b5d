// A file of arbitrary bytes in the blob store, read under the key the seed blobs were made with: the store
// must accept exactly the blobs that the format's rules accept, return what their records hold, throw only
// integrityCheckFailed otherwise, and never leave a decrypted file behind for a blob that failed.
#include "BlobReference.h"
#include "FuzzSupport.h"
#include "Storage/EncryptedFileStore.h"

#include <QFile>
#include <QFileInfo>

#include <cstdint>

using namespace FuzzSupport;

namespace {

const QString blobName = QStringLiteral("0D4C2B7E-8A35-4F0E-9C7B-2E61A3F5D9B0");

QByteArray fileContents(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("cannot read back a decrypted file");
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = bytes(data, size);
    const EncryptedFileStore store(ScratchFolder::path());
    writeFile(store.blobPath(blobName), input);
    const BlobReference::Reading expected = BlobReference::read(input, blobName, fixedKey());
    const auto damage = {VaultError::Case::integrityCheckFailed};

    QByteArray content;
    const bool read = refusedWith(damage, [&] { content = store.readBlob(blobName, fixedKey()); });
    require(read == expected.ok, "readBlob accepted a blob the format refuses, or refused a sound one");
    require(!read || content == expected.content, "readBlob returned other bytes than the records hold");

    QByteArray streamed;
    const bool chunked = refusedWith(damage, [&] {
        store.readChunks(blobName, fixedKey(), [&](const std::uint8_t* chunk, std::size_t length) {
            streamed.append(reinterpret_cast<const char*>(chunk), static_cast<qsizetype>(length));
        });
    });
    require(chunked == read, "readChunks and readBlob disagree");
    // Before the damage is found the sink may see only records that authenticated, in order.
    require(expected.content.startsWith(streamed), "readChunks handed over bytes that did not authenticate");

    const QString destination = scratchFile(QStringLiteral("out.bin"));
    QFile::remove(destination);
    const bool decrypted = refusedWith(damage, [&] { store.decryptBlob(blobName, fixedKey(), destination); });
    require(decrypted == read, "decryptBlob and readBlob disagree");
    require(!QFile::exists(destination + QStringLiteral(".partial")), "decryptBlob left its partial file");
    if (decrypted)
        require(fileContents(destination) == content, "decryptBlob wrote other bytes than readBlob returned");
    else
        require(!QFile::exists(destination), "a damaged blob left a decrypted file");

    // What was read is written back by the real writer in small chunks and reads back the same.
    if (read) {
        const EncryptedFileStore small(ScratchFolder::path(), EncryptedFileStore::minimumChunkSize);
        small.writeBlob(content, blobName, fixedKey());
        require(QFileInfo(small.blobPath(blobName)).size() ==
                    EncryptedFileStore::blobSize(content.size(), small.chunkSize()),
                "the writer's blob has another size than blobSize says");
        require(small.readBlob(blobName, fixedKey()) == content, "a blob written anew reads back otherwise");
    }
    return 0;
}
