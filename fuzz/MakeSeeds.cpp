// Writes the seed corpora of the engine's fuzz targets with the real writers: a vault made by the engine
// (its header, configuration and throttle state), blobs from the blob store under the fuzzers' key, an
// index and a search index built through their own operations, enrolments of every custodian and recovery
// keys. Run by scripts/fuzz-seeds.sh as `fuzz_seeds <corpus folder>`; the output is committed.
#include "BlobReference.h"
#include "ContentProtocol.h"
#include "Crypto/P256.h"
#include "FuzzSupport.h"
#include "Keys/FileThrottleStore.h"
#include "Keys/KeychainKeyCustodian.h"
#include "Keys/RecoveryKey.h"
#include "Keys/SecureEnclaveCustodian.h"
#include "Keys/SimulatedHardwareKeyAgreement.h"
#include "Keys/SoftwareKeyCustodian.h"
#include "Keys/UnlockThrottle.h"
#include "Platform/InMemoryKeychain.h"
#include "Platform/OrderedJson.h"
#include "Platform/TpmKeyRecord.h"
#include "Records/SearchIndex.h"
#include "Records/VaultIndex.h"
#include "ResilientCustodian.h"
#include "Storage/EncryptedFileStore.h"
#include "Vault/Vault.h"

#include "Platform/ByteEncoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <cstdio>
#include <cstring>

using namespace FuzzSupport;

namespace {

// Set once by main before the first seed is written; an empty value would send the seeds to
// folders at the file system's root.
QString corpus;

// Each target has its own folder, made on demand. A seed of the same name is overwritten, and a
// failed write aborts the program through writeFile.
void seed(const QString& target, const QString& name, const QByteArray& contents) {
    QDir().mkpath(corpus + QLatin1Char('/') + target);
    writeFile(corpus + QLatin1Char('/') + target + QLatin1Char('/') + name, contents);
}

// Aborts when the file cannot be opened, so a vault that stopped writing one of its files cannot
// quietly leave an empty seed.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("a file the vault should have written is missing");
    return file.readAll();
}

// The bytes climb from `start` and begin again after 61. As 61 does not divide 4096, blocks of
// that size differ: with 'a', offset 0 holds 'a' but offset 4096 holds 'j', since 4096 % 61 is 9.
QByteArray pattern(qsizetype size, char start) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(start + i % 61);
    return bytes;
}

// Backups made by the real export of a small library, and the manifest they start with.
void backups(Vault& vault, const QString& root) {
    // Both exports go to this path, so the empty library's backup must be read into the corpus
    // before the second export replaces it.
    const QString path = root + u"-empty.vbk"_qs;
    vault.exportBackup(path, u"correct horse battery"_qs);
    seed(u"backup"_qs, u"empty.vbk"_qs, readAll(path));
    const VaultFolder folder = vault.createFolder(u"Taxes"_qs);
    const VaultItem item =
        vault.importData(pattern(5000, 'a'), u"return.txt"_qs, u"public.plain-text"_qs, folder.id);
    // Left without a folder, unlike the item before it, so the second backup describes both
    // placements.
    vault.importData(pattern(40, 'p'), u"note.txt"_qs, u"public.plain-text"_qs);
    vault.exportBackup(path, u"correct horse battery"_qs);
    const QByteArray backup = readAll(path);
    seed(u"backup"_qs, u"library.vbk"_qs, backup);
    // The first entry: name length, "manifest.json", payload length, payload.
    const auto length = static_cast<qsizetype>(BlobReference::bigEndian(backup, 4 + 4 + 13, 8));
    // The payload length is the eight bytes at offset 21 (4 + 4 + 13 characters of name), so the
    // payload itself starts at 29.
    seed(u"backupmanifest"_qs, u"manifest.json"_qs, backup.mid(4 + 4 + 13 + 8, length));
}

void vaultFiles() {
    // Has to be set before the first vault is created: it puts the throttle state in the vault's
    // own folder, where the loop below reads it as security.json.
    Vault::throttleStoreFactory().set(
        [](const QString& root) { return std::make_shared<FileThrottleStore>(root + u"/security.json"_qs); });
    const Timestamp now = Timestamp::fromReferenceSeconds(760000000);
    Vault::Environment environment;
    environment.temporaryFolder = scratchFile(u"tmp"_qs);
    // A clock that stands still keeps the recorded times the same from run to run, and no lock-out
    // runs out between the attempts below.
    environment.clock = [now] { return now; };
    QDir().mkpath(environment.temporaryFolder);
    // The vaults share this one custodian and its file, which is why the keystore seed is read
    // only after the loop.
    auto custodian = std::make_shared<SoftwareKeyCustodian>(scratchFile(u"keystore.json"_qs));

    VaultConfiguration configuration;
    configuration.disguiseMode = DisguiseMode::calculatorDecoy;
    configuration.decoyUnlockCode = u"1234"_qs;
    // Lies 999.5 seconds before the fixed clock; the half second gives the stored date a fraction.
    configuration.lastBackupAt = Timestamp::fromReferenceSeconds(759999000.5);
    configuration.listSortOrder = u"nameAscending"_qs;
    configuration.browseLayout = u"grid"_qs;
    configuration.trashRetentionDays = 0;

    int n = 0;
    for (const RecoveryMode mode : allRecoveryModes) {
        const QString root = scratchFile(u"vault-"_qs + rawValue(mode));
        // The recovery-key vault keeps the default configuration and the others take the filled
        // one, so the corpus holds both forms.
        auto vault = Vault::create(root, u"correct horse battery"_qs, custodian,
                                   mode == RecoveryMode::recoveryKey ? VaultConfiguration{} : configuration,
                                   2, mode, environment);
        // Must come before the lock below, because exporting and importing need the vault's keys.
        if (mode == RecoveryMode::passphrase)
            backups(*vault, root);
        vault->lock();
        // Wrong passphrases put failures into security.json. A VaultError is expected here,
        // whether for the passphrase or for a lock-out, and is dropped; another kind of exception
        // would end the program.
        for (int attempt = 0; attempt < 6; ++attempt) {
            try {
                vault->unlock(u"wrong"_qs, std::nullopt, u"Unlock your vault"_qs);
            } catch (const VaultError&) {
            }
        }
        // Counts from 1, and the three seeds of one turn share the number: header-2, config-2 and
        // security-2 come from the same vault.
        ++n;
        seed(u"vaultheader"_qs, u"header-%1.json"_qs.arg(n), readAll(root + u"/header.json"_qs));
        seed(u"vaultconfiguration"_qs, u"config-%1.json"_qs.arg(n), readAll(root + u"/config.json"_qs));
        seed(u"throttlestate"_qs, u"security-%1.json"_qs.arg(n), readAll(root + u"/security.json"_qs));
    }
    seed(u"softwarekeystore"_qs, u"keystore.json"_qs, readAll(scratchFile(u"keystore.json"_qs)));

    // A header written before the recovery mode was recorded, and one without a recovery slot.
    VaultHeader header =
        VaultHeader::fromSerialized(readAll(scratchFile(u"vault-passphrase/header.json"_qs)));
    // Only the mode is cleared here; the recovery salt and wrapped key stay, so this header still
    // has its recovery slot.
    header.recoveryMode.reset();
    seed(u"vaultheader"_qs, u"header-legacy.json"_qs, header.serialized());
    // The salt and the wrapped key make up the slot and go together. The mode was cleared above,
    // so this header lacks it as well.
    header.recoverySalt.reset();
    header.recoveryWrappedDEK.reset();
    seed(u"vaultheader"_qs, u"header-no-recovery.json"_qs, header.serialized());
    // Serialized straight from the record, with no vault involved, from the same values as the
    // vaults that took the filled configuration.
    seed(u"vaultconfiguration"_qs, u"config-pretty.json"_qs,
         configuration.toJson().serialize(OrderedJson::Style::Pretty, true));
    // A default state, with no failures counted, beside the states the wrong passphrases left.
    seed(u"throttlestate"_qs, u"zero.json"_qs, UnlockThrottle::State{}.encoded());
}

void blobs() {
    const QString folder = scratchFile(u"blobs"_qs);
    QDir().mkpath(folder);
    // The smallest chunk size the store names lets short contents spread over several records,
    // which keeps the seeds small.
    const EncryptedFileStore store(folder, EncryptedFileStore::minimumChunkSize);
    // Named as the blob fuzzer reads, so the seeds' records authenticate there.
    const QString name = u"0D4C2B7E-8A35-4F0E-9C7B-2E61A3F5D9B0"_qs;
    // Covers empty and one-byte contents, both sides of 4096, and 9000, which is 2 × 4096 + 808
    // and so ends in a partial block of that size.
    const QList<qsizetype> sizes{0, 1, 100, 4096, 4097, 9000};
    for (const qsizetype size : sizes) {
        // Each size is written under the same name, so the blob has to be read back before the
        // next turn replaces it.
        store.writeBlob(pattern(size, 'a'), name, fixedKey());
        seed(u"blobfile"_qs, u"blob-%1.vef"_qs.arg(size), readAll(store.blobPath(name)));
    }
    // Recipes for the record builder: any bytes are one; these give a few records each.
    for (int i = 0; i < 4; ++i)
        seed(u"blobrecords"_qs, u"recipe-%1"_qs.arg(i),
             pattern(40 + 120 * i, static_cast<char>('!' + 7 * i)));
}

void indexes() {
    // The quarter second puts a fraction into the dates, and .25 is exact in binary, so no
    // rounding enters the seed.
    const Timestamp at = Timestamp::fromReferenceSeconds(760000000.25);
    VaultIndex index;
    // The third value is the parent and the last the time of trashing: `top` has neither, `child`
    // has only the parent, and `trashed` has both.
    VaultFolder top{
        u"A1B2C3D4-0000-4000-8000-000000000001"_qs, u"Taxes"_qs, std::nullopt, at, at, std::nullopt};
    VaultFolder child{u"A1B2C3D4-0000-4000-8000-000000000002"_qs, u"2024"_qs, top.id, at, at, std::nullopt};
    VaultFolder trashed{u"A1B2C3D4-0000-4000-8000-000000000003"_qs, u"Old"_qs, top.id, at, at, at};
    index.upsertFolder(top);
    index.upsertFolder(child);
    index.upsertFolder(trashed);
    VaultItemVersion version{u"B1B2C3D4-0000-4000-8000-000000000009"_qs, pattern(32, 'k'), 1200,
                             u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_qs, at};
    // Fills the optional parts: two tags, a digest, a folder and one earlier version. It sits in
    // `child`, so its folder is itself nested.
    index.upsertItem(VaultItem(u"B1B2C3D4-0000-4000-8000-000000000001"_qs, u"return.pdf"_qs,
                               u"com.adobe.pdf"_qs, 48213, pattern(32, 's'), at, at, {u"tax"_qs, u"2024"_qs},
                               u"2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae"_qs, true,
                               child.id, std::nullopt, {version}));
    // The opposite case: no tags, digest, folder or versions, but a time of trashing in the place
    // where the first item has none.
    index.upsertItem(VaultItem(u"B1B2C3D4-0000-4000-8000-000000000002"_qs, u"photo.jpg"_qs, u"public.jpeg"_qs,
                               1024, pattern(32, 't'), at, at, {}, std::nullopt, false, std::nullopt, at,
                               {}));
    // The plain JSON goes in, not the sealed form, so mutations reach the record reader directly.
    seed(u"vaultindex"_qs, u"index.json"_qs, index.toJson());
    seed(u"vaultindex"_qs, u"empty.json"_qs, VaultIndex{}.toJson());

    SearchIndex search;
    // The two texts share the word "2024", so removing the second item below must leave that word
    // in place for the first.
    search.index(u"B1B2C3D4-0000-4000-8000-000000000001"_qs, u"Tax return 2024, refund due"_qs);
    search.index(u"B1B2C3D4-0000-4000-8000-000000000002"_qs, u"Beach photo, summer 2024"_qs);
    // Counts as indexed although it has no text, a state that the two calls above do not produce.
    search.markIndexed(u"B1B2C3D4-0000-4000-8000-000000000003"_qs);
    search.remove(u"B1B2C3D4-0000-4000-8000-000000000002"_qs);
    // The search fuzzer takes a few steering bytes before the stored form.
    seed(u"searchindex"_qs, u"search.json"_qs, QByteArray("\x05tax r\x0b") + search.toJson());
    // The length is given because the bytes are zeros: built from the literal alone, the array
    // would end at the first zero and be empty.
    seed(u"searchindex"_qs, u"empty.json"_qs, QByteArray("\x00\x00", 2) + SearchIndex{}.toJson());
}

void enrollments() {
    // Shared with the resilient custodian below, so switching it off later affects both; the
    // enrolments that need the hardware come first.
    auto hardware = std::make_shared<SimulatedHardwareKeyAgreement>();
    SecureEnclaveCustodian enclave(SecureEnclaveCustodian::BiometricGate::required, hardware);
    const QByteArray enrollment = enclave.enroll();
    seed(u"secureenclaveenrollment"_qs, u"enrollment.json"_qs, enrollment);
    // The counterpart alone: the target also reads its input as a raw public key.
    const QJsonObject members = QJsonDocument::fromJson(enrollment).object();
    // The target tries its input as a counterpart only up to 96 bytes, and a raw public key of 64
    // bytes stays under that.
    seed(u"secureenclaveenrollment"_qs, u"counterpart.raw"_qs,
         *ByteEncoding::fromBase64(members.value(u"counterpartPublic"_qs).toString()));

    // Held in memory, so making seeds leaves the user's own keyring untouched.
    auto keychain = std::make_shared<InMemoryKeychain>();
    KeychainKeyCustodian keyring(KeychainKeyCustodian::deviceFactorService(), keychain);
    seed(u"keychainenrollment"_qs, u"enrollment.txt"_qs, keyring.enroll());

    ResilientCustodian resilient(SecureEnclaveCustodian::BiometricGate::none, hardware, keychain);
    seed(u"resilientenrollment"_qs, u"hardware.txt"_qs, resilient.enroll());
    // The same custodian enrols again with its hardware gone, which gives the second form of
    // enrolment. The hardware is not switched back on.
    hardware->setAvailable(false);
    seed(u"resilientenrollment"_qs, u"keyring.txt"_qs, resilient.enroll());

    // A TPM's key record as the TPM layer writes it: the key template with a real point, and a private area
    // of the size a TPM returns (its contents are the TPM's to judge).
    TpmKeyRecord record;
    record.publicArea = TpmKeyRecord::keyTemplate();
    const QByteArray point = P256::rawPublicKey(P256::generate());
    // A reference into the record, so the writes below change what encode() puts out.
    TPMS_ECC_POINT& unique = record.publicArea.publicArea.unique.ecc;
    // The sizes travel with the buffers and must be set by hand. The raw key is 64 bytes: x comes
    // from the first 32 and y from the rest.
    unique.x.size = unique.y.size = 32;
    std::memcpy(unique.x.buffer, point.constData(), 32);
    std::memcpy(unique.y.buffer, point.constData() + 32, 32);
    const QByteArray sealed = pattern(126, 'p');
    record.privateArea.size = static_cast<UINT16>(sealed.size());
    std::memcpy(record.privateArea.buffer, sealed.constData(), static_cast<std::size_t>(sealed.size()));
    seed(u"tpmkeyrecord"_qs, u"key.bin"_qs, record.encode());
    // Nothing else changes between the two encodings, so the seeds differ only by this flag.
    record.fingerprintGate = true;
    seed(u"tpmkeyrecord"_qs, u"gated.bin"_qs, record.encode());

    const RecoveryKey key = RecoveryKey::generate();
    seed(u"recoverykey"_qs, u"formatted.txt"_qs, key.formatted().toUtf8());
    // The same key as the seed above, in lower case and with spaces for hyphens: "ABCD-EFGH"
    // becomes "abcd efgh".
    seed(u"recoverykey"_qs, u"typed.txt"_qs, key.formatted().toLower().replace(u'-', u' ').toUtf8());
    // Has the 39 characters of a formatted key, eight groups of four and seven hyphens, but mixes
    // cases and uses characters that are easily confused, such as i, l, o and 0.
    seed(u"recoverykey"_qs, u"lookalikes.txt"_qs, u"ilo0-UUVV-abcd-efgh-jkmn-pqrs-twxy-z123"_qs.toUtf8());
}

// Both ends of the content helper's protocol, as its writers put them: each kind of request, and each kind
// of answer with its region (the layout the two content fuzzers read).
void contentMessages() {
    using namespace ContentProtocol;
    // Fields that a kind of work has no use for are filled all the same. Without a size, the
    // request carries an invalid QSize, whose sides are -1.
    const auto work = [](Work kind, QSize size = {}) {
        Request request;
        request.work = kind;
        request.typeIdentifier = u"public.jpeg"_qs;
        request.sourceSize = 1 << 20;
        request.windowLength = 4096;
        request.size = size;
        request.characterLimit = 1000;
        return request;
    };
    // The leading byte tells the two messages apart: 1 before a request for work, 0 before the
    // reply to a read.
    seed(u"contentrequest"_qs, u"thumbnail"_qs, '\x01' + requestMessage(work(Work::thumbnail)));
    seed(u"contentrequest"_qs, u"page"_qs, '\x01' + requestMessage(work(Work::pdfPage, {120, 90})));
    seed(u"contentrequest"_qs, u"preview"_qs, '\x01' + requestMessage(work(Work::previewImage, {300, 200})));
    // The zero is a char, so it is really prepended; as a string literal it would add nothing.
    seed(u"contentrequest"_qs, u"reply"_qs, '\x00' + readReplyMessage({4096, 1 << 20, false}));
    seed(u"contentrequest"_qs, u"reply-failed"_qs, '\x00' + readReplyMessage({4096, 0, true}));

    // Builds one input in four parts: a byte for the kind less one, the message length in two
    // little-endian bytes, the message, and the start of the region.
    const auto answer = [](Work kind, const Answer& answer) {
        QByteArray region(65536, '\0');
        // Also writes the answer's bulk data into the region, so it must run before the region is
        // cut and appended.
        const QByteArray message = answerMessage(answer, region.data());
        QByteArray length(2, '\0');
        qToLittleEndian<quint16>(quint16(message.size()), length.data());
        // Only the first 4096 bytes of the region are kept, which holds the picture below: 30 × 20
        // pixels of 4 bytes are 2400.
        return char(quint8(kind) - 1) + length + message + region.left(4096);
    };
    Answer text;
    text.outcome = Answer::Outcome::done;
    text.payload = Answer::Payload::text;
    text.text = u"Minutes of the meeting"_qs;
    seed(u"contentanswer"_qs, u"text"_qs, answer(Work::extractText, text));
    Answer picture;
    picture.outcome = Answer::Outcome::done;
    picture.payload = Answer::Payload::picture;
    picture.picture = QImage(30, 20, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialized pixels; without the fill, leftover memory would end up in the
    // committed seed.
    picture.picture.fill(Qt::transparent);
    seed(u"contentanswer"_qs, u"picture"_qs, answer(Work::previewImage, picture));
    Answer pages;
    pages.outcome = Answer::Outcome::done;
    pages.payload = Answer::Payload::pages;
    // One upright page and the same page on its side, so the two sizes differ in order only.
    pages.pageSizes = {QSizeF(595, 842), QSizeF(842, 595)};
    seed(u"contentanswer"_qs, u"pages"_qs, answer(Work::pdfLayout, pages));
    // Put together by hand, since this message is a request to read and not an answer. Two zero
    // bytes hold the place of the length, and no region follows.
    QByteArray read = '\x05' + QByteArray(2, '\0') + readRequestMessage({1024, 2048});
    // Three bytes stand before the message, so its length is the total less 3, written at offset
    // 1.
    qToLittleEndian<quint16>(quint16(read.size() - 3), read.data() + 1);
    seed(u"contentanswer"_qs, u"read"_qs, read);
    // A default Answer, with neither outcome nor payload set.
    seed(u"contentanswer"_qs, u"nothing"_qs, answer(Work::thumbnail, Answer()));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
        return 2;
    }
    // Must be set before the calls below, which all write under it. They work in separate scratch
    // paths, and a failure in one aborts, leaving the seeds already written.
    corpus = QString::fromLocal8Bit(argv[1]);
    vaultFiles();
    blobs();
    indexes();
    enrollments();
    contentMessages();
    return 0;
}
