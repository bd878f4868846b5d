/*
 * Exercises export, check and restore of vault backups, from the byte layout of the file to what
 * is left behind when a step fails. init() gives each test a fresh vault, and makeBackup() fills
 * it and exports it. Tests of bad input take that file apart with readEntries(), change or extend
 * the bytes, write them out with writeBackup() and expect a particular VaultError from the check,
 * the restore or both. I/O errors are injected through the process-wide hook in FileOps, which
 * cleanup() clears before the vault goes away.
 */
#include "Crypto/KeyDerivation.h"
#include "Crypto/SymmetricCrypto.h"
#include "Platform/ByteEncoding.h"
#include "Platform/FileOps.h"
#include "Records/BackupManifest.h"
#include "VaultTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using Case = VaultError::Case;

namespace {

const QString backupPassphrase = u"a passphrase for the backup"_qs;
// 1,048,576 bytes: the size limit the manifest and configuration rows probe, and the piece size
// the cut-blob rows are laid out around.
constexpr qsizetype mebibyte = 1 << 20;

// One entry as this test reads it back, independently of the engine's reader.
struct Entry {
    QString name;
    // The entry itself starts at offset - 8 - name bytes - 4, which several tests use to cut or
    // splice the file at an entry's edge.
    qint64 offset = 0; // of the payload in the file
    QByteArray payload;
};

// Shifts in one byte at a time, so 00 00 01 02 gives 258. The caller makes sure that at + length
// lies within bytes; the quint8 cast keeps a byte such as 0xff from being sign-extended over the
// higher bits.
quint64 bigEndian(const QByteArray& bytes, qsizetype at, int length) {
    quint64 value = 0;
    for (int i = 0; i < length; ++i)
        value = (value << 8) | static_cast<quint8>(bytes[at + i]);
    return value;
}

// The inverse of bigEndian(), filled from the last byte backwards: 258 in 4 bytes is 00 00 01 02.
// Bits that do not fit are dropped, so 300 in one byte would come out as 44.
QByteArray bigEndianBytes(quint64 value, int length) {
    QByteArray out(length, '\0');
    for (int i = length - 1; i >= 0; --i, value >>= 8)
        out[i] = static_cast<char>(value & 0xff);
    return out;
}

// Parses a whole backup: "VBK1", then (u32 name length, name, u64 payload length, payload) to the end.
QList<Entry> readEntries(const QByteArray& file) {
    QList<Entry> entries;
    if (!file.startsWith("VBK1")) {
        // qFail() marks the test as failed but does not leave the function, so the return has to
        // be written out.
        QTest::qFail("no VBK1 magic", __FILE__, __LINE__);
        return entries;
    }
    // The first entry starts right after the magic. With the 13-byte name manifest.json its
    // payload begins at 4 + 4 + 13 + 8 = 29.
    qsizetype at = 4;
    while (at < file.size()) {
        if (file.size() - at < 4)
            break;
        const auto nameLength = static_cast<qsizetype>(bigEndian(file, at, 4));
        at += 4;
        Entry entry;
        entry.name = QString::fromUtf8(file.mid(at, nameLength));
        at += nameLength;
        const auto length = static_cast<qsizetype>(bigEndian(file, at, 8));
        at += 8;
        entry.offset = at;
        // mid() stops at the end of the file, but `at` still advances by the declared length, so a
        // payload cut short shows up as a mismatch after the loop.
        entry.payload = file.mid(at, length);
        at += length;
        entries.append(entry);
    }
    if (at != file.size())
        QTest::qFail("the entries do not end at the end of the file", __FILE__, __LINE__);
    return entries;
}

// Keeps file order and duplicates, so comparing the result checks the sequence of entries as well
// as their presence.
QStringList entryNames(const QList<Entry>& entries) {
    QStringList names;
    for (const Entry& entry : entries)
        names.append(entry.name);
    return names;
}

// The name length counts UTF-8 bytes, not QString characters. Taking config.enc with a 3-byte
// payload gives 4 + 10 + 8 + 3 = 25 bytes.
QByteArray entryBytes(const QString& name, const QByteArray& payload) {
    const QByteArray utf8 = name.toUtf8();
    return bigEndianBytes(quint64(utf8.size()), 4) + utf8 + bigEndianBytes(quint64(payload.size()), 8) +
           payload;
}

// The default salt and wrapped key have the lengths a real export writes, 16 and 60 bytes, but
// made-up contents. Such a manifest parses and fails only when the data key is to be opened. The
// compact form matters too: one row edits the text "version":2 and would find nothing to replace
// if there were spaces.
QByteArray manifestJson(std::int64_t iterations, const QByteArray& salt = QByteArray(16, 'S'),
                        const QByteArray& wrapped = QByteArray(60, 'W')) {
    return QJsonDocument(QJsonObject{{u"version"_qs, 2},
                                     {u"kdfSalt"_qs, ByteEncoding::base64(salt)},
                                     {u"kdfIterations"_qs, qint64(iterations)},
                                     {u"wrappedDEK"_qs, ByteEncoding::base64(wrapped)}})
        .toJson(QJsonDocument::Compact);
}

// Where the open file at `path` stands, as the system reports it for this process's descriptor of it.
qint64 readPosition(const QString& path) {
    // Links in /proc/self/fd show resolved paths, so the path is resolved before comparing.
    const QString native = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo& fd : QDir(u"/proc/self/fd"_qs).entryInfoList(QDir::System | QDir::Files)) {
        if (fd.symLinkTarget() != native)
            continue;
        // The line reads "pos:" followed by the offset; dropping four characters and the white
        // space leaves the number. The first descriptor that fits decides.
        const QByteArray info = TestSupport::readFile(u"/proc/self/fdinfo/"_qs + fd.fileName());
        for (const QByteArray& line : info.split('\n'))
            if (line.startsWith("pos:"))
                return line.mid(4).trimmed().toLongLong();
    }
    // No open descriptor: -1 lies below any file offset, so the hook that compares positions
    // injects nothing.
    return -1;
}

// The data key of a backup, opened from its manifest the way any reader who knows the passphrase would.
SymmetricKey dataKeyOf(const QList<Entry>& entries, const QString& passphrase) {
    // value(0) yields an empty entry for an empty list, so the manifest parser meets bad input
    // instead of an index out of range.
    const BackupManifest manifest = BackupManifest::fromJsonData(entries.value(0).payload);
    // Two steps: the passphrase with the manifest's salt and iteration count gives the backup key,
    // and that key opens the wrapped data key. Blob and index keys are then derived from the data
    // key.
    const SymmetricKey backupKey =
        KeyDerivation::deriveKey(passphrase.toUtf8(), manifest.kdfSalt, manifest.kdfIterations);
    return SymmetricKey(SymmetricCrypto::openSecret(manifest.wrappedDEK, backupKey));
}

// Records what the vault asks of its device-factor custodian, passing everything on.
class RecordingCustodian : public KeyCustodian {
public:
    explicit RecordingCustodian(std::shared_ptr<KeyCustodian> inner) : inner_(std::move(inner)) {}
    bool isHardwareBacked() const override { return inner_->isHardwareBacked(); }
    QByteArray enroll() override {
        // Counted before the call is passed on, so an enrolment that throws is counted as well;
        // the reasons and discards below are recorded the same way.
        ++enrolments;
        return inner_->enroll();
    }
    SecureBytes deviceFactor(const QByteArray& enrollment, const QString& reason,
                             const std::optional<AuthenticationContext>& context) override {
        reasons.append(reason);
        return inner_->deviceFactor(enrollment, reason, context);
    }
    void discard(const QByteArray& enrollment) override {
        discarded.append(enrollment);
        inner_->discard(enrollment);
    }

    int enrolments = 0;
    QStringList reasons;
    QList<QByteArray> discarded;

private:
    std::shared_ptr<KeyCustodian> inner_;
};

} // namespace

// Keeps one vault and its fixture per test, and beside them the plain contents and the item list
// of the last makeBackup() as the expected values. Export goes to backupPath(), restore to
// target(), which does not exist at first.
class VaultBackupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void exportWritesTheFormat();
    void emptyVaultExport();
    void exportNeedsAnUnlockedVault();
    void restoreRoundTrip();
    void restoredVaultTakesItsConfiguration();
    void wrongPassphraseCreatesNothing();
    // Qt Test calls a _data slot to build the rows and then runs the slot of the same name once
    // per row, with init() and cleanup() around each of them, so no row sees another's files.
    void malformedBackups_data();
    void malformedBackups();
    void entryNamesAfterTheManifest_data();
    void entryNamesAfterTheManifest();
    void cutLastBlob_data();
    void cutLastBlob();
    void damagedTailFailsTheCheck_data();
    void damagedTailFailsTheCheck();
    void readErrorsWhileRestoring_data();
    void readErrorsWhileRestoring();
    void restoreTarget();
    void exportInsideABatchCarriesItsItems();
    void failedExportLeavesTheOldBackup_data();
    void failedExportLeavesTheOldBackup();
    void failedRestoreWriteLeavesNoVault();
    void unsafeIdsInARestoredIndexNeverBecomePaths();

private:
    // A vault with three items (one of them 1.5 MiB, one in the trash), exported to backupPath().
    void makeBackup();
    QString backupPath() const { return f->scratch.filePath(u"vault.backup"_qs); }
    // Two levels deep on purpose of the checks: neither Restored nor Vault exists, so a test can
    // tell whether a failed restore left the parent folder behind.
    QString target() const { return f->scratch.filePath(u"Restored/Vault"_qs); }
    std::unique_ptr<Vault> restore(const QString& path) {
        return Vault::restoreBackup(path, target(), backupPassphrase, f->custodian, VaultFixture::iterations,
                                    RecoveryMode::recoveryKey, f->environment);
    }
    // Uses one fixed path, so a second call in the same test replaces the first file.
    QString writeBackup(const QByteArray& bytes) {
        const QString path = f->scratch.filePath(u"crafted.backup"_qs);
        TestSupport::writeFile(path, bytes);
        return path;
    }

    // Declared before the vault, so the vault is destroyed first and never outlives its custodian
    // and folders.
    std::unique_ptr<VaultFixture> f;
    std::unique_ptr<Vault> vault;
    QHash<QString, QByteArray> originals; // item id -> contents
    QList<VaultItem> exportedItems;       // the index's items at the time of the export, index order
};

void VaultBackupTest::init() {
    f = std::make_unique<VaultFixture>();
    vault = f->create();
    originals.clear();
    exportedItems.clear();
}

void VaultBackupTest::cleanup() {
    // Runs after a failed test too. The hook goes first: the vault's closing must not meet an
    // injected error, and some hooks refer to local variables of a test that has already returned.
    FileOps::setFaultHook({});
    vault.reset();
    f.reset();
}

void VaultBackupTest::makeBackup() {
    const VaultItem small = vault->importData("first item", u"first.txt"_qs, u"public.plain-text"_qs);
    // 1,572,864 bytes, more than one piece of 1 MiB, so the copying loops have to go round more
    // than once.
    const QByteArray largeContent = TestSupport::pattern(mebibyte + mebibyte / 2, 7);
    const VaultItem large = vault->importData(largeContent, u"large.bin"_qs, u"public.data"_qs);
    const VaultItem trashed = vault->importData("in the trash", u"old.txt"_qs, u"public.plain-text"_qs);
    vault->trashItems({trashed});
    originals = {{small.id, "first item"}, {large.id, largeContent}, {trashed.id, "in the trash"}};
    vault->exportBackup(backupPath(), backupPassphrase);
    // Listed live items first, then the trash. As the trashed item was imported last, this is also
    // the order of the blobs in the file, at entries 3, 4 and 5.
    exportedItems = vault->items() + vault->trashedItems();
}

void VaultBackupTest::exportWritesTheFormat() {
    makeBackup();
    const QByteArray file = TestSupport::readFile(backupPath());
    const QList<Entry> entries = readEntries(file);

    // The order is part of the format: the manifest has to be first, because nothing else can be
    // opened without it, and the blobs follow the index that lists them.
    QStringList expected{u"manifest.json"_qs, u"config.enc"_qs, u"index.vef"_qs};
    for (const VaultItem& item : exportedItems)
        expected.append(u"blob/"_qs + item.id + u".vef"_qs);
    QCOMPARE(entryNames(entries), expected);

    // Files are copied byte for byte; index and blobs are the container's own.
    QCOMPARE(entries[2].payload, TestSupport::readFile(f->inContainer(u"index.vef"_qs)));
    // mid(5) drops "blob/", leaving the file's name inside the container.
    for (qsizetype i = 3; i < entries.size(); ++i)
        QCOMPARE(entries[i].payload, TestSupport::readFile(f->inContainer(entries[i].name.mid(5))));

    const BackupManifest manifest = BackupManifest::fromJsonData(entries[0].payload);
    QCOMPARE(manifest.version, std::int64_t(2));
    QCOMPARE(manifest.kdfIterations, vault->header().kdfIterations);
    QCOMPARE(manifest.kdfSalt.size(), qsizetype(16));
    QCOMPARE(manifest.wrappedDEK.size(), qsizetype(60));
    // Exactly four keys, so a field added to the written manifest is noticed here.
    QCOMPARE(QJsonDocument::fromJson(entries[0].payload).object().keys().size(), qsizetype(4));

    // The data key opens the configuration and every blob of the backup.
    const SymmetricKey dek = dataKeyOf(entries, backupPassphrase);
    // The configuration is sealed with the index key, not with a key of its own.
    QCOMPARE(SymmetricCrypto::open(entries[1].payload, VaultKeyManager::indexKeyFor(dek)),
             vault->configuration().toJson().serialize());
    // The blobs are read from the vault's container, not the backup. The loop above showed that
    // both hold the same bytes, so this proves that the key from the backup fits them.
    for (const VaultItem& item : exportedItems)
        QCOMPARE(
            vault->fileStore().readBlob(item.id, VaultKeyManager::fileKeyFor(dek, item.id, item.fileSalt)),
            originals.value(item.id));

    // A second export: new salt, new boxes, the same copied blobs (the index is saved anew by each export).
    const QString second = f->scratch.filePath(u"second.backup"_qs);
    vault->exportBackup(second, backupPassphrase);
    const QList<Entry> again = readEntries(TestSupport::readFile(second));
    QCOMPARE(entryNames(again), expected);
    // A new salt gives a new backup key and so another manifest, though the data key inside stays
    // the same; otherwise the copied blobs could not be opened.
    QVERIFY(again[0].payload != entries[0].payload);
    QVERIFY(again[1].payload != entries[1].payload);
    for (qsizetype i = 3; i < entries.size(); ++i)
        QCOMPARE(again[i].payload, entries[i].payload);
    QVERIFY(!QFile::exists(second + u".partial"_qs));

    // A blob deleted by hand is left out; the export still succeeds.
    QFile::remove(f->inContainer(exportedItems[0].id + u".vef"_qs));
    vault->exportBackup(second, backupPassphrase);
    QCOMPARE(entryNames(readEntries(TestSupport::readFile(second))), expected.mid(0, 3) + expected.mid(4));
}

void VaultBackupTest::emptyVaultExport() {
    vault->exportBackup(backupPath(), u""_qs); // any passphrase, the empty one included
    const QList<Entry> entries = readEntries(TestSupport::readFile(backupPath()));
    // With no items there are still three entries; only the blobs fall away.
    QCOMPARE(entryNames(entries), (QStringList{u"manifest.json"_qs, u"config.enc"_qs, u"index.vef"_qs}));
    Vault::checkBackup(backupPath(), u""_qs);
    const auto restored =
        Vault::restoreBackup(backupPath(), target(), u""_qs, f->custodian, VaultFixture::iterations,
                             RecoveryMode::passphrase, f->environment);
    QCOMPARE(restored->itemCount(), std::int64_t(0));
}

void VaultBackupTest::exportNeedsAnUnlockedVault() {
    vault->lock();
    // The refusal has to come before any file is created, so neither the backup nor its .partial
    // file may exist afterwards.
    QVERIFY_THROWS_VAULT(vault->exportBackup(backupPath(), backupPassphrase), VaultError(Case::vaultLocked));
    QVERIFY(!QFile::exists(backupPath()));
    QVERIFY(!QFile::exists(backupPath() + u".partial"_qs));
}

void VaultBackupTest::restoreRoundTrip() {
    makeBackup();
    Vault::checkBackup(backupPath(), backupPassphrase);

    // Wraps the fixture's own custodian, so the enrolment made here is also known to f->custodian
    // when the vault is opened again below.
    auto custodian = std::make_shared<RecordingCustodian>(f->custodian);
    const auto restored =
        Vault::restoreBackup(backupPath(), target(), backupPassphrase, custodian, VaultFixture::iterations,
                             RecoveryMode::recoveryKey, f->environment);
    QVERIFY(restored->isUnlocked());
    QVERIFY(restored->unsavedRecoveryKey().has_value());
    // The custodian is asked for the device factor just once, with the text a user would see, and
    // a successful restore discards no enrolment.
    QCOMPARE(custodian->reasons, QStringList{u"Import backup"_qs});
    QVERIFY(custodian->discarded.isEmpty());
    QVERIFY(Vault::exists(target()));

    // New key slots for the same data key.
    const VaultHeader& before = vault->header();
    const VaultHeader& after = restored->header();
    QVERIFY(after.kdfSalt != before.kdfSalt);
    QVERIFY(after.kekSalt != before.kekSalt);
    QVERIFY(after.wrappedDEK != before.wrappedDEK);
    QVERIFY(after.recoveryWrappedDEK != before.recoveryWrappedDEK);

    // Every item, in the trash or not, opens with the backup's data key in the restored container.
    QCOMPARE(restored->items() + restored->trashedItems(), exportedItems);
    // The blobs open in the new container with keys derived from the backup's data key, item id
    // and salt, so a restore may not change ids or salts.
    const SymmetricKey dek = dataKeyOf(readEntries(TestSupport::readFile(backupPath())), backupPassphrase);
    for (const VaultItem& item : exportedItems)
        QCOMPARE(
            restored->fileStore().readBlob(item.id, VaultKeyManager::fileKeyFor(dek, item.id, item.fileSalt)),
            originals.value(item.id));
    QVERIFY(restored->fileStore().containerPath().startsWith(target() + u"/blobs.noindex"_qs));
    // The search file is not among the backup's entries, and a restore leaves the container
    // without one.
    QVERIFY(!QFile::exists(restored->fileStore().containerPath() + u"/search.vef"_qs));

    // The restored vault opens again with the backup's passphrase.
    restored->lock();
    const auto reopened = Vault::open(target(), f->custodian, f->environment);
    reopened->unlock(backupPassphrase, std::nullopt, u"Unlock your vault"_qs);
    QCOMPARE(reopened->items() + reopened->trashedItems(), exportedItems);
    // 36 characters is the length of a UUID written with hyphens and no braces.
    QVERIFY(reopened->importData("after the restore", u"new.txt"_qs, u"public.plain-text"_qs).id.size() ==
            36);

    // A vault is never restored over another.
    QVERIFY_THROWS_VAULT(restore(backupPath()), VaultError(Case::vaultAlreadyExists));
}

void VaultBackupTest::restoredVaultTakesItsConfiguration() {
    VaultConfiguration configuration;
    // Values other than the defaults, so a restore that ignored the entry would not pass.
    configuration.trashRetentionDays = 7;
    configuration.decoyUnlockCode = u"1234"_qs;
    configuration.storageModel = StorageModel::encryptedDiskImage;
    vault->updateConfiguration(configuration);
    vault->exportBackup(backupPath(), backupPassphrase);
    const auto restored = restore(backupPath());
    configuration.storageModel = StorageModel::perFile; // a restored vault keeps its files in its own folder
    QCOMPARE(restored->configuration(), configuration);
    QCOMPARE(VaultConfiguration::fromJsonData(TestSupport::readFile(target() + u"/config.json"_qs)),
             configuration);

    // A damaged configuration entry is left out: the restore succeeds with the default settings.
    QList<Entry> entries = readEntries(TestSupport::readFile(backupPath()));
    QByteArray file = TestSupport::readFile(backupPath());
    // One flipped bit inside the sealed payload is enough to make it fail to open, while the
    // length and the entries after it stay as they were.
    file[entries[1].offset + 20] = char(file[entries[1].offset + 20] ^ 0x01);
    const QString damaged = writeBackup(file);
    restored->lock();
    // target() must be free again, because restoring over an existing vault is refused.
    QDir(f->scratch.filePath(u"Restored"_qs)).removeRecursively();
    QCOMPARE(restore(damaged)->configuration(), VaultConfiguration());
}

void VaultBackupTest::wrongPassphraseCreatesNothing() {
    makeBackup();
    QVERIFY_THROWS_VAULT(Vault::checkBackup(backupPath(), u"not the passphrase"_qs),
                         VaultError(Case::authenticationFailed));
    QVERIFY_THROWS_VAULT(Vault::restoreBackup(backupPath(), target(), u"not the passphrase"_qs, f->custodian,
                                              VaultFixture::iterations, RecoveryMode::recoveryKey,
                                              f->environment),
                         VaultError(Case::authenticationFailed));
    QVERIFY(!QFileInfo::exists(target()));
    // Not even the parent folder is made: the passphrase is judged before the restore touches the
    // disk at its target.
    QVERIFY(!QFileInfo::exists(f->scratch.filePath(u"Restored"_qs)));
}

void VaultBackupTest::malformedBackups_data() {
    QTest::addColumn<QByteArray>("bytes");
    // An empty text marks a row that gets as far as the data key.
    QTest::addColumn<QString>("failure");
    const QByteArray magic = "VBK1";
    const auto manifest = [](const QByteArray& payload) { return entryBytes(u"manifest.json"_qs, payload); };
    QTest::newRow("empty file") << QByteArray() << u"Not a valid backup file"_qs;
    QTest::newRow("other magic") << QByteArray("VBK2") + manifest(manifestJson(2))
                                 << u"Not a valid backup file"_qs;
    // Fewer than four bytes count as cut short, while an empty file or a wrong magic is no backup
    // at all; the texts differ accordingly.
    QTest::newRow("three bytes") << QByteArray("VBK") << u"Truncated backup"_qs;
    QTest::newRow("only the magic") << magic << u"Backup manifest missing"_qs;
    QTest::newRow("first entry named otherwise")
        << magic + entryBytes(u"config.enc"_qs, manifestJson(2)) << u"Backup manifest missing"_qs;
    // Padding with trailing spaces keeps the JSON valid, so the size alone decides: 1,048,577
    // bytes are refused here, 1,048,576 are accepted in the next row.
    QTest::newRow("manifest of 1 MiB + 1")
        << magic + manifest(manifestJson(2).leftJustified(mebibyte + 1, ' '))
        << u"Backup manifest missing"_qs;
    QTest::newRow("manifest of exactly 1 MiB")
        << magic + manifest(manifestJson(2).leftJustified(mebibyte, ' ')) << QString();
    // A higher version number and an unknown key are both let through; what counts is that the
    // known fields can be read.
    QTest::newRow("manifest version 3, unknown key")
        << magic + manifest(manifestJson(2).replace("\"version\":2", "\"version\":3,\"extra\":[1]"))
        << QString();
    // The entry declares two payload bytes and the file ends before them.
    QTest::newRow("manifest payload missing")
        << magic + entryBytes(u"manifest.json"_qs, "{}").chopped(2) << u"Backup manifest missing"_qs;
    QTest::newRow("manifest not JSON")
        << magic + manifest("not json") << u"Could not read backup manifest"_qs;
    QTest::newRow("manifest without wrappedDEK")
        << magic + manifest(R"({"version":2,"kdfSalt":"AAAA","kdfIterations":2})")
        << u"Could not read backup manifest"_qs;
    // The count comes from the file and sets the cost of the key derivation, so values out of
    // range are refused before any key is derived.
    QTest::newRow("iteration count 0")
        << magic + manifest(manifestJson(0)) << u"Backup declares an unusable iteration count (0)"_qs;
    QTest::newRow("iteration count 10,000,001")
        << magic + manifest(manifestJson(10'000'001))
        << u"Backup declares an unusable iteration count (10000001)"_qs;
    QTest::newRow("name length 0") << magic + QByteArray(4, '\0') << u"Corrupt backup entry"_qs;
    // All 4096 name bytes are present, so it is the length itself that is refused and not a file
    // cut short.
    QTest::newRow("name length 4096")
        << magic + bigEndianBytes(4096, 4) + QByteArray(4096, 'a') << u"Corrupt backup entry"_qs;
    QTest::newRow("name not UTF-8") << magic + bigEndianBytes(2, 4) + "\xff\xfe" + bigEndianBytes(0, 8)
                                    << u"Corrupt backup entry"_qs;
    // Declares 13 name bytes and supplies 8; the next row supplies all 13 and ends where the
    // payload length should be.
    QTest::newRow("name cut short") << magic + bigEndianBytes(13, 4) + "manifest" << u"Truncated backup"_qs;
    QTest::newRow("payload length missing")
        << magic + bigEndianBytes(13, 4) + "manifest.json" << u"Corrupt backup entry"_qs;
}

void VaultBackupTest::malformedBackups() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, failure);
    const QString path = writeBackup(bytes);
    // Rows without a failure text get past the manifest: their made-up data key then does not open.
    const VaultError expected =
        failure.isEmpty() ? VaultError(Case::authenticationFailed) : VaultError::storageFailure(failure);
    // Check and restore must give the same error for the same file, or a backup that passed the
    // check could still be refused later.
    QVERIFY_THROWS_VAULT(Vault::checkBackup(path, backupPassphrase), expected);
    QVERIFY_THROWS_VAULT(restore(path), expected);
    QVERIFY(!QFileInfo::exists(target()));
}

void VaultBackupTest::entryNamesAfterTheManifest_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("failure"); // empty: both check and restore succeed
    // Each entry is appended to a complete, valid backup, so a refusal is due to this entry alone.
    // Joined to the container folder, this name would lead out of it to the vault's own header.
    QTest::newRow("parent folder") << u"blob/../header.json"_qs << QByteArray("{}")
                                   << u"Backup contains an unsafe entry name"_qs;
    QTest::newRow("subfolder") << u"blob/sub/x.vef"_qs << QByteArray("x")
                               << u"Backup contains an unsafe entry name"_qs;
    // Two dots are refused wherever they stand in the name, even where they would not climb a
    // folder.
    QTest::newRow("two dots inside") << u"blob/a..b.vef"_qs << QByteArray("x")
                                     << u"Backup contains an unsafe entry name"_qs;
    QTest::newRow("not a blob file") << u"blob/notes.txt"_qs << QByteArray("x")
                                     << u"Backup contains an unsafe entry name"_qs;
    QTest::newRow("empty blob name") << u"blob/"_qs << QByteArray()
                                     << u"Backup contains an unsafe entry name"_qs;
    // The backup already has a configuration entry, so this row also shows that the size is judged
    // before the duplicate.
    QTest::newRow("configuration of 1 MiB + 1") << u"config.enc"_qs << QByteArray(mebibyte + 1, 'c')
                                                << u"Backup configuration entry is implausibly large"_qs;
    // A blob that would land on one of the container's own files, whatever it holds.
    for (const QString& own : {u"index"_qs, u"index.bak"_qs, u"search"_qs})
        QTest::newRow(qPrintable(u"blob named "_qs + own))
            << u"blob/"_qs + own + u".vef"_qs << QByteArray("x")
            << u"Backup contains an unsafe entry name"_qs;
    // Entries of an unknown kind are skipped, not refused.
    QTest::newRow("unknown entry") << u"notes/readme.txt"_qs << QByteArray("skipped") << QString();
    // Which of two would count is anyone's guess: a backup the export never writes is refused whole.
    QTest::newRow("second manifest") << u"manifest.json"_qs << QByteArray("{}")
                                     << u"Backup contains more than one manifest"_qs;
    QTest::newRow("second configuration")
        << u"config.enc"_qs << QByteArray("sealed") << u"Backup contains more than one configuration"_qs;
    QTest::newRow("second index") << u"index.vef"_qs << QByteArray("sealed")
                                  << u"Backup contains more than one index"_qs;
    // Item ids are known only once the backup exists; the test puts the real name of entry 3 in
    // place of the marker, in the entry and in the message.
    QTest::newRow("second copy of a blob")
        << u"<first blob>"_qs << QByteArray() << u"Backup contains a blob more than once: <first blob>"_qs;
}

void VaultBackupTest::entryNamesAfterTheManifest() {
    QFETCH(QString, name);
    QFETCH(QByteArray, payload);
    QFETCH(QString, failure);
    makeBackup();
    const QByteArray file = TestSupport::readFile(backupPath());
    if (name == u"<first blob>") {
        const Entry first = readEntries(file).value(3);
        // Has to run before `name` is overwritten, since `name` still holds the marker to look
        // for.
        failure.replace(name, first.name.mid(5));
        name = first.name;
        payload = first.payload;
    }
    // Added after the last entry, so the framing of the file stays intact.
    const QString path = writeBackup(file + entryBytes(name, payload));
    if (failure.isEmpty()) {
        Vault::checkBackup(path, backupPassphrase);
        QCOMPARE(restore(path)->items(), vault->items());
        return;
    }
    QVERIFY_THROWS_VAULT(Vault::checkBackup(path, backupPassphrase), VaultError::storageFailure(failure));
    QVERIFY_THROWS_VAULT(restore(path), VaultError::storageFailure(failure));
    QVERIFY(!Vault::exists(target()));
    // One level above the target, where a name with ".." would land if it were joined to the vault
    // folder itself.
    QVERIFY(!QFileInfo::exists(f->scratch.filePath(u"Restored/header.json"_qs)));
}

void VaultBackupTest::cutLastBlob_data() {
    QTest::addColumn<qint64>("kept"); // payload bytes of the last blob left in the file
    QTest::addColumn<QString>("failure");
    // Which text appears depends on where the cut falls. A piece that has begun and comes up short
    // is a truncated backup; a piece of which no byte can be read, as after 0 or exactly 1,048,576
    // bytes, is a truncated blob.
    QTest::newRow("inside the first piece") << qint64(1000) << u"Truncated backup"_qs;
    QTest::newRow("at a piece boundary") << qint64(mebibyte) << u"Truncated backup blob"_qs;
    QTest::newRow("inside the second piece") << qint64(mebibyte + 1) << u"Truncated backup"_qs;
    QTest::newRow("no payload at all") << qint64(0) << u"Truncated backup blob"_qs;
}

void VaultBackupTest::cutLastBlob() {
    QFETCH(qint64, kept);
    QFETCH(QString, failure);
    // The large item last, so that its blob ends the file.
    vault->importData("small", u"small.txt"_qs, u"public.plain-text"_qs);
    vault->importData(TestSupport::pattern(2 * mebibyte, 3), u"large.bin"_qs, u"public.data"_qs);
    vault->exportBackup(backupPath(), backupPassphrase);
    const QByteArray file = TestSupport::readFile(backupPath());
    const Entry last = readEntries(file).constLast();
    // Guards the rows: the largest cut keeps 1,048,577 bytes and would cut nothing if the blob
    // were no longer than that.
    QVERIFY(last.payload.size() > mebibyte + 1);
    const QString path = writeBackup(file.left(last.offset + kept));

    QVERIFY_THROWS_VAULT(Vault::checkBackup(path, backupPassphrase), VaultError::storageFailure(failure));
    auto custodian = std::make_shared<RecordingCustodian>(f->custodian);
    QVERIFY_THROWS_VAULT(Vault::restoreBackup(path, target(), backupPassphrase, custodian,
                                              VaultFixture::iterations, RecoveryMode::recoveryKey,
                                              f->environment),
                         VaultError::storageFailure(failure));
    // No vault, and no enrolment left behind that nothing refers to.
    QVERIFY(!Vault::exists(target()));
    // The enrolment is made before the blobs are read, so a cut found in the last blob has to undo
    // it.
    QCOMPARE(custodian->enrolments, 1);
    QCOMPARE(custodian->discarded.size(), 1);
    // The folder is not a vault, so a later restore of a whole backup goes ahead.
    QCOMPARE(restore(backupPath())->itemCount(), std::int64_t(2));
}

void VaultBackupTest::damagedTailFailsTheCheck_data() {
    QTest::addColumn<int>("damage");
    QTest::addColumn<QString>("failure");
    // %1 stands for the id of the blob concerned and is filled in by the test.
    QTest::newRow("flipped byte in the last record") << 0 << u"Backup blob is damaged: %1.vef"_qs;
    QTest::newRow("final record replaced by garbage") << 1 << u"Backup blob is damaged: %1.vef"_qs;
    QTest::newRow("blob the index does not list")
        << 2 << u"Backup contains a blob that its index does not list: %1.vef"_qs;
    QTest::newRow("damaged index") << 3 << u"Backup index is damaged"_qs;
}

void VaultBackupTest::damagedTailFailsTheCheck() {
    QFETCH(int, damage);
    QFETCH(QString, failure);
    makeBackup();
    QByteArray file = TestSupport::readFile(backupPath());
    const QList<Entry> entries = readEntries(file);
    const Entry last = entries.constLast();
    // "blob/ID.vef" without its first five and last four characters is the id.
    const QString lastId = last.name.mid(5).chopped(4);
    QString path;
    switch (damage) {
    case 0:
        // Near the end of the file and thus inside the last blob, whose length stays the same:
        // only reading the blob to its end can reveal this.
        file[file.size() - 30] = char(file[file.size() - 30] ^ 0x40);
        path = writeBackup(file);
        break;
    case 1: // the same length, so the framing holds
        file.replace(file.size() - 20, 20, QByteArray(20, 'x'));
        path = writeBackup(file);
        break;
    case 2: {
        const QString stray = u"0F0F0F0F-0000-4000-8000-000000000000"_qs;
        // Filled in here with the stray id, so that the common code below finds no %1 left and
        // does not put the last blob's id there.
        failure = failure.arg(stray);
        // The payload is a real blob under an id that the index lacks, so the index lookup is what
        // has to refuse it.
        path = writeBackup(file + entryBytes(u"blob/"_qs + stray + u".vef"_qs, last.payload));
        break;
    }
    case 3:
        file[entries[2].offset + 40] = char(file[entries[2].offset + 40] ^ 0x01);
        path = writeBackup(file);
        break;
    }
    // arg() is called only where a %1 is left, because Qt prints a warning when there is no place
    // for the argument.
    const VaultError expected =
        VaultError::storageFailure(failure.contains(u"%1"_qs) ? failure.arg(lastId) : failure);
    QVERIFY_THROWS_VAULT(Vault::checkBackup(path, backupPassphrase), expected);
    // The restore refuses what the check refuses: it never ends in a library that does not open.
    QVERIFY_THROWS_VAULT(restore(path), expected);
    QVERIFY(!QFileInfo::exists(target()));
}

void VaultBackupTest::readErrorsWhileRestoring_data() {
    QTest::addColumn<int>("entry");      // the entry at which reading fails
    QTest::addColumn<bool>("inPayload"); // in its payload rather than at its header
    QTest::addColumn<QString>("failure");
    QTest::newRow("between two entries") << 3 << false << u"Truncated backup"_qs;
    QTest::newRow("in a blob") << 4 << true << u"Truncated backup blob"_qs;
    QTest::newRow("in the configuration") << 1 << true << u"Truncated backup"_qs;
}

// A read error counts as the end of the file where it happens, and surfaces as the text of what was cut short
// there. Between two entries it is no clean end of the entries, which would restore part of a library.
void VaultBackupTest::readErrorsWhileRestoring() {
    QFETCH(int, entry);
    QFETCH(bool, inPayload);
    QFETCH(QString, failure);
    makeBackup();
    const Entry at = readEntries(TestSupport::readFile(backupPath())).value(entry);
    // Without inPayload this is the first byte of the entry's header. For a blob the name has 5 +
    // 36 + 4 = 45 bytes, so that is 57 bytes before its payload.
    const qint64 failAt = inPayload ? at.offset : at.offset - 8 - at.name.toUtf8().size() - 4;
    const QString path = backupPath();
    // A hook returns the errno to inject, or 0 to let the step go ahead. Reads of the backup all
    // look alike to it, so the descriptor's position tells which one has reached the chosen place.
    FileOps::setFaultHook([=](FileOps::Step step, const QString& file) {
        return step == FileOps::Step::Read && file == path && readPosition(path) >= failAt ? EIO : 0;
    });
    QVERIFY_THROWS_VAULT(restore(path), VaultError::storageFailure(failure));
    if (!inPayload)
        QVERIFY_THROWS_VAULT(Vault::checkBackup(path, backupPassphrase), VaultError::storageFailure(failure));
    FileOps::setFaultHook({});
    QVERIFY(!QFileInfo::exists(target()));
}

// An existing target folder is made private, and its container is used only where it really is.
void VaultBackupTest::restoreTarget() {
    makeBackup();
    QVERIFY(QDir().mkpath(target()));
    // Opens the folder to everyone. In Qt's permission bits each hex digit is one class of user,
    // and 0x0077 below picks out group and others.
    QVERIFY(QFile::setPermissions(target(), QFileDevice::Permissions(0x7777)));
    const QString elsewhere = f->scratch.filePath(u"elsewhere"_qs);
    QVERIFY(QDir().mkpath(elsewhere));
    // The container's name is taken by a link to another folder; the restore has to stop with
    // ELOOP instead of following it, and `elsewhere` has to stay empty.
    QVERIFY(QFile::link(elsewhere, target() + u"/blobs.noindex"_qs));
    QVERIFY_THROWS_VAULT(
        restore(backupPath()),
        VaultError::storageFailure(u"Could not create container: "_qs + FileOps::describe(ELOOP)));
    QVERIFY(QDir(elsewhere).isEmpty());
    // The folder is made private before the container is looked at, so this holds even though the
    // restore failed.
    QCOMPARE(QFileInfo(target()).permissions() & 0x0077, QFileDevice::Permissions(0));

    QVERIFY(QFile::remove(target() + u"/blobs.noindex"_qs));
    // Opened up once more; otherwise the last check would pass on what the failed restore had
    // already done.
    QVERIFY(QFile::setPermissions(target(), QFileDevice::Permissions(0x7777)));
    QCOMPARE(restore(backupPath())->items(), vault->items());
    QCOMPARE(QFileInfo(target()).permissions() & 0x0077, QFileDevice::Permissions(0));

    // A restore that fails at the custodian leaves no folder it made.
    const QString fresh = f->scratch.filePath(u"Fresh/Vault"_qs);
    f->hardware->setKeyCreationFailure(u"no room for keys"_qs);
    QVERIFY(TestSupport::vaultErrorFrom([&] {
        Vault::restoreBackup(backupPath(), fresh, backupPassphrase, f->custodian, VaultFixture::iterations,
                             RecoveryMode::recoveryKey, f->environment);
    }));
    f->hardware->setKeyCreationFailure(std::nullopt);
    // The parent that the restore created is removed along with the vault folder.
    QVERIFY(!QFileInfo::exists(f->scratch.filePath(u"Fresh"_qs)));
}

void VaultBackupTest::exportInsideABatchCarriesItsItems() {
    vault->importData("before the batch", u"before.txt"_qs, u"public.plain-text"_qs);
    vault->beginBatch();
    for (int i = 0; i < 3; ++i)
        vault->importData(QByteArray("in the batch ") + QByteArray::number(i), u"batch.txt"_qs,
                          u"public.plain-text"_qs, std::nullopt, false);
    // Each import within the batch leaves one change waiting in memory. The export has to store
    // them first, or its index would not list blobs that are already in the container.
    QCOMPARE(vault->pendingWrites(), std::int64_t(3));
    vault->exportBackup(backupPath(), backupPassphrase);
    QCOMPARE(vault->pendingWrites(), std::int64_t(0));
    vault->endBatch();

    Vault::checkBackup(backupPath(), backupPassphrase);
    const auto restored = restore(backupPath());
    // One item from before the batch and three within it.
    QCOMPARE(restored->itemCount(), std::int64_t(4));
    QCOMPARE(restored->items(), vault->items());
    for (const VaultItem& item : restored->items())
        QVERIFY(restored->fileStore().blobExists(item.id));
}

void VaultBackupTest::failedExportLeavesTheOldBackup_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("onBlob"); // the step fails on the copied blob rather than on the backup file
    QTest::addColumn<int>("change");  // instead of failing, the blob shrinks (-1) or grows (1) as it is read
    QTest::addColumn<QString>("failure");
    const QString noSpace = FileOps::describe(ENOSPC);
    const int open = int(FileOps::Step::Open), read = int(FileOps::Step::Read);
    const auto during = [&](FileOps::Step step) {
        return noSpace + u" (during "_qs + FileOps::stepName(step) + u')';
    };
    // `step` names the file operation to fail. Note that the texts are not uniform: a failed
    // create gives no system reason, and a failed close gives only the reason.
    QTest::newRow("create") << open << false << 0 << u"Could not create backup file"_qs;
    QTest::newRow("write") << int(FileOps::Step::Write) << false << 0
                           << u"Could not write backup file: "_qs + during(FileOps::Step::Write);
    QTest::newRow("fsync") << int(FileOps::Step::Sync) << false << 0
                           << u"Could not write backup file: "_qs + during(FileOps::Step::Sync);
    QTest::newRow("close") << int(FileOps::Step::Close) << false << 0 << during(FileOps::Step::Close);
    QTest::newRow("rename") << int(FileOps::Step::Rename) << false << 0
                            << u"Could not finish the backup: "_qs + during(FileOps::Step::Rename);
    QTest::newRow("open blob") << open << true << 0 << u"Could not read blob for backup"_qs;
    QTest::newRow("read blob") << read << true << 0
                               << u"Could not read blob for backup: "_qs +
                                      FileOps::Status{EIO, FileOps::Step::Read}.description();
    const QString changed = u"Blob changed while it was copied into the backup: blob/%1.vef"_qs;
    QTest::newRow("blob shrinks") << read << true << -1 << changed;
    QTest::newRow("blob grows") << read << true << 1 << changed;
}

void VaultBackupTest::failedExportLeavesTheOldBackup() {
    QFETCH(int, step);
    QFETCH(bool, onBlob);
    QFETCH(int, change);
    QFETCH(QString, failure);
    const VaultItem item = vault->importData("contents", u"a.txt"_qs, u"public.plain-text"_qs);
    failure = failure.arg(item.id);
    const QByteArray earlier = "an earlier backup";
    TestSupport::writeFile(backupPath(), earlier);

    const QString blobFile = f->inContainer(item.id + u".vef"_qs);
    const QString partial = backupPath() + u".partial"_qs;
    // Shared through a pointer, because the lambda's captured copies are constant and the flag
    // must survive from one call to the next.
    auto changedOnce = std::make_shared<bool>(false);
    FileOps::setFaultHook([=, this](FileOps::Step s, const QString& path) {
        if (int(s) != step)
            return 0;
        // The blob is resized by ten bytes at its first read and the read itself is let through,
        // so the export has to notice by itself that the length is not what it was when the copy
        // began.
        if (change != 0) {
            if (path == blobFile && !*changedOnce) {
                *changedOnce = true;
                QFile blob(blobFile);
                blob.resize(blob.size() + (change > 0 ? 10 : -10));
            }
            return 0;
        }
        if (onBlob)
            return path == blobFile ? (s == FileOps::Step::Read ? EIO : ENOENT) : 0;
        // Writing goes to the .partial file, and the rename is matched under either path, so one
        // condition serves all rows that fail on the backup itself.
        return path == partial || (s == FileOps::Step::Rename && path == backupPath()) ? ENOSPC : 0;
    });
    QVERIFY_THROWS_VAULT(vault->exportBackup(backupPath(), backupPassphrase),
                         VaultError::storageFailure(failure));
    FileOps::setFaultHook({});

    QCOMPARE(TestSupport::readFile(backupPath()), earlier);
    QVERIFY(!QFile::exists(partial));
    // Nothing but the earlier backup may lie in the folder, whatever name a leftover might have.
    QCOMPARE(QDir(f->scratch.path()).entryList(QDir::Files), QStringList{u"vault.backup"_qs});
}

void VaultBackupTest::failedRestoreWriteLeavesNoVault() {
    makeBackup();
    // The item of 1.5 MiB. The hook matches the end of the path, which is the same in the source
    // container and the restored one, and acts only on writes.
    const QString largeBlob = exportedItems[1].id + u".vef"_qs;
    FileOps::setFaultHook([&](FileOps::Step s, const QString& path) {
        return s == FileOps::Step::Write && path.endsWith(largeBlob) ? ENOSPC : 0;
    });
    QVERIFY_THROWS_VAULT(
        restore(backupPath()),
        VaultError::storageFailure(u"Could not write restored blob: "_qs +
                                   FileOps::Status{ENOSPC, FileOps::Step::Write}.description()));
    FileOps::setFaultHook({});
    QVERIFY(!Vault::exists(target()));
    // The same target is used again: what the failed attempt left there must not be in the way.
    const auto restored = restore(backupPath());
    QCOMPARE(restored->items() + restored->trashedItems(), exportedItems);
}

void VaultBackupTest::unsafeIdsInARestoredIndexNeverBecomePaths() {
    makeBackup();
    QByteArray file = TestSupport::readFile(backupPath());
    QList<Entry> entries = readEntries(file);
    const SymmetricKey dek = dataKeyOf(entries, backupPassphrase);
    const SymmetricKey indexKey = VaultKeyManager::indexKeyFor(dek);

    // Whoever holds a backup's passphrase can put any id into its index.
    VaultIndex index = VaultIndex::open(entries[2].payload, indexKey);
    // A copy of a real item, so every other field is plausible. The thumbnail flag and the added
    // version make the export consider the further files that belong to an item, not just its main
    // blob.
    VaultItem hostile = index.items.first();
    hostile.id = u"../outside"_qs;
    hostile.hasThumbnail = true;
    VaultItemVersion version;
    version.id = u"../secret"_qs;
    version.fileSalt = hostile.fileSalt;
    hostile.versions = {version};
    index.items.append(hostile);
    // Cuts the file where the index entry begins: 8 length bytes, 9 for the name index.vef and 4
    // for the name's length. The new index has another size, so the whole entry is written anew
    // and the blobs are appended unchanged.
    QByteArray crafted = file.left(entries[2].offset - 8 - 9 - 4);
    crafted += entryBytes(u"index.vef"_qs, index.sealed(indexKey));
    crafted += file.mid(entries[3].offset - 8 - entries[3].name.size() - 4);
    const QString path = writeBackup(crafted);

    // The check accepts an index that lists items without a blob; only a blob absent from the
    // index is refused.
    Vault::checkBackup(path, backupPassphrase);
    const auto restored = restore(path);
    QCOMPARE(restored->itemCount() + restored->trashedItems().size(), qsizetype(exportedItems.size() + 1));
    // Files that those ids would name, if they ever became paths in the container.
    TestSupport::writeFile(target() + u"/outside.vef"_qs, "outside the container");
    TestSupport::writeFile(target() + u"/secret.vef"_qs, "outside the container");
    const QString again = f->scratch.filePath(u"again.backup"_qs);
    restored->exportBackup(again, backupPassphrase);
    QStringList expected{u"manifest.json"_qs, u"config.enc"_qs, u"index.vef"_qs};
    for (const VaultItem& item : exportedItems)
        expected.append(u"blob/"_qs + item.id + u".vef"_qs);
    // Just the three real blobs: the altered item stays in the index, but neither of its ids
    // brings a file into the new backup.
    QCOMPARE(entryNames(readEntries(TestSupport::readFile(again))), expected);
}

QTEST_GUILESS_MAIN(VaultBackupTest)
#include "tst_vaultbackup.moc"
