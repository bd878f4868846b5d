/*
 * Hands out random 32-byte device factors, each filed under a fresh UUID whose UTF-8 bytes are the
 * enrolment the caller keeps. enroll and discard change the map under mutex_ and then call
 * persist, which rewrites the whole file from the map; deviceFactor only reads the map. The file
 * is read once, at construction, so later edits from outside go unseen and are overwritten by the
 * next persist.
 */
#include "SoftwareKeyCustodian.h"

#include "Crypto/RandomBytes.h"
#include "Crypto/SymmetricCrypto.h"
#include "Platform/AtomicFile.h"
#include "Platform/ByteEncoding.h"
#include "Platform/FileHandle.h"
#include "Platform/OrderedJson.h"
#include "Platform/Utf8.h"
#include "Platform/Uuid.h"
#include "Records/StoredFileLimits.h"
#include "VaultError.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>

namespace {

constexpr std::size_t factorLength = 32;

void appendText(SecureBytes& out, const QByteArray& text) {
    out.append(reinterpret_cast<const std::uint8_t*>(text.constData()),
               static_cast<std::size_t>(text.size()));
}

// The factors go straight from wiped memory into the wiped output, never through an unwiped text.
void appendBase64(SecureBytes& out, const SecureBytes& bytes) {
    // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock adds a
    // NUL: 32 bytes need 4 * 11 + 1 = 45. The returned length, 44, leaves the NUL out of the JSON.
    SecureBytes encoded(4 * ((bytes.size() + 2) / 3) + 1);
    const int length = EVP_EncodeBlock(encoded.data(), bytes.data(), static_cast<int>(bytes.size()));
    out.append(encoded.data(), static_cast<std::size_t>(length));
}

std::map<QString, SecureBytes> load(const QString& path) {
    std::optional<QByteArray> read = FileHandle::readWhole(path, StoredFileLimits::smallRecord);
    if (!read)
        return {};
    QByteArray contents = std::move(*read);
    const QJsonDocument document = QJsonDocument::fromJson(contents);
    // The text holds the factors in Base64, so the buffer is wiped right after parsing, before any
    // return below.
    SymmetricCrypto::wipe(contents);
    if (!document.isObject())
        return {};
    std::map<QString, SecureBytes> store;
    const QJsonObject object = document.object();
    for (auto member = object.begin(); member != object.end(); ++member) {
        // One bad member empties the whole result, including the members already read.
        if (!member.value().isString())
            return {};
        auto factor = ByteEncoding::fromBase64(member.value().toString());
        if (!factor)
            return {};
        store.insert_or_assign(member.key(), SecureBytes::takeByteArray(*factor));
    }
    return store;
}

} // namespace

SoftwareKeyCustodian::SoftwareKeyCustodian(std::optional<QString> storePath)
    : storePath_(std::move(storePath)) {
    if (storePath_)
        store_ = load(*storePath_);
}

void SoftwareKeyCustodian::persist() {
    if (!storePath_)
        return;
    // Callers must have released their own lock, hence the inner blocks in enroll and discard:
    // locking a std::mutex twice on one thread is undefined.
    std::lock_guard guard(mutex_);
    SecureBytes json;
    appendText(json, "{");
    bool first = true;
    for (const auto& [tag, factor] : store_) {
        if (!first)
            appendText(json, ",");
        first = false;
        // serialize supplies the quotes and any escaping of the tag. Base64 has no character that
        // needs escaping, so the factor is quoted by hand.
        appendText(json, OrderedJson(tag).serialize());
        appendText(json, ":\"");
        appendBase64(json, factor);
        appendText(json, "\"");
    }
    appendText(json, "}");
    QByteArray contents = json.toByteArray();
    const FileOps::Status status = AtomicFile::write(*storePath_, contents);
    // Wiped before the status is looked at, so the throw below does not skip it.
    SymmetricCrypto::wipe(contents);
    if (!status.ok())
        throw VaultError::storageFailure(QStringLiteral("Could not persist software keystore: ") +
                                         status.description());
}

QByteArray SoftwareKeyCustodian::enroll() {
    const QString tag = Uuid::make();
    {
        std::lock_guard guard(mutex_);
        store_.insert_or_assign(tag, RandomBytes::generateSecret(factorLength));
    }
    persist();
    return tag.toUtf8();
}

SecureBytes SoftwareKeyCustodian::deviceFactor(const QByteArray& enrollment, const QString&,
                                               const std::optional<AuthenticationContext>&) {
    const auto tag = Utf8::decode(enrollment);
    if (!tag)
        throw VaultError::cryptographicFailure(QStringLiteral("Malformed software-custodian enrollment"));
    std::lock_guard guard(mutex_);
    auto found = store_.find(*tag);
    // An unknown tag, for instance one already discarded, is reported differently from bytes that
    // are not UTF-8.
    if (found == store_.end())
        throw VaultError(VaultError::Case::authenticationFailed);
    return found->second;
}

void SoftwareKeyCustodian::discard(const QByteArray& enrollment) {
    const auto tag = Utf8::decode(enrollment);
    if (!tag)
        return;
    {
        std::lock_guard guard(mutex_);
        store_.erase(*tag);
    }
    persist();
}
