/*
 * Opens stored vault files in three ways, by keystore and passphrase, by recovery key and by
 * restoring a backup, and holds what comes out against a pinned table of names, tags, folders and
 * SHA-256 digests. init() runs before each test, copies the fixture tree into a new scratch folder
 * and sets up an environment whose clock stands still. Each test then gets an unlocked vault and
 * hands it to requireFixtureLibrary() for the comparison. The table, the passphrases and the
 * fixture files belong together: changing one without the others makes the tests fail.
 */
#include "Crypto/ContentDigest.h"
#include "Keys/SoftwareKeyCustodian.h"
#include "TestSupport.h"
#include "Vault/Vault.h"

#include <QDirIterator>
#include <QFileInfo>

// A vault and a backup written by an earlier build (tests/fixtures/format-v1, made by
// tests/fixtures/MakeFormatFixtures.cpp): every later build must open them and read the same bytes. A failure
// here means stored files of real users would no longer open.

namespace {

const QString passphrase = u"format fixture passphrase"_qs;
const QString backupPassphrase = u"format fixture backup"_qs;
const QString unlockReason = u"Unlock your vault"_qs;
constexpr double fixedClock = 760'000'000.0; // the fixtures' own "now": their trash has not expired
// Goes into the vault that the restore test creates. A backup carries its own count in its
// manifest, so this number need not match the fixtures.
constexpr std::int64_t iterations = 2;

struct ExpectedItem {
    QString name;
    QString typeIdentifier;
    // Order counts here and in tags: both are compared as whole lists, not as sets.
    QStringList folderPath;
    QStringList tags;
    bool trashed = false;
    QString contents;     // SHA-256, hex
    QStringList versions; // SHA-256 of each earlier version, oldest first
    // SHA-256 of the thumbnail bytes; nullopt demands that the item reports having none.
    std::optional<QString> thumbnail;
};

// The rows cover different shapes of item: two earlier versions, a thumbnail, a nested folder, an
// item in the trash. Names must stay unique, because requireFixtureLibrary() looks items up by
// name and takes the first match.
const QList<ExpectedItem>& expectedItems() {
    static const QList<ExpectedItem> items = {
        {u"plan.txt"_qs,
         u"public.plain-text"_qs,
         {u"Projects"_qs},
         {u"work"_qs, u"draft"_qs},
         false,
         u"70b6980d9e610124be893f2b7ab852097b266a888872ed6c0fdcf7cbc1d01b6d"_qs,
         {u"b3c2774957c408c4ab96c1a4753b38263b6fb552daa4c5bf53dabc86d80e208e"_qs,
          u"fdc02819b2c28af92e35571ae1dd6a75e476f6fa0a807088c617e4250c5704b2"_qs},
         std::nullopt},
        {u"Photo 01.jpg"_qs,
         u"public.jpeg"_qs,
         {},
         {u"family"_qs},
         false,
         u"eb4ed128c2da7f0b377c359c91f3848ed0b50598c0469059c260e4d97f7effe2"_qs,
         {},
         u"35e459be93b3ffbc8a5a66b8da66b288b40bf93b6dbab34c477fb547d7d3ba25"_qs},
        {u"report.pdf"_qs,
         u"com.adobe.pdf"_qs,
         {u"Projects"_qs, u"Archive"_qs},
         {},
         false,
         u"b4293c05565500fa2de70f22608f443a1d2893cca4ddc2e10c5ec3247154e2f6"_qs,
         {},
         std::nullopt},
        {u"old notes.txt"_qs,
         u"public.plain-text"_qs,
         {},
         {},
         true,
         u"8d15ae0dc46b52c006d65bbf3fdc7009e5e802dcd7b31ead127c9d1c6eb2f8db"_qs,
         {},
         std::nullopt},
        {u"empty.txt"_qs,
         u"public.plain-text"_qs,
         {},
         {},
         false,
         u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_qs,
         {},
         std::nullopt},
    };
    return items;
}

// Walks files only, hidden ones included, so an empty folder in the fixtures would not reach the
// copy. A file from/PrimaryVault/header.json ends up as to/PrimaryVault/header.json.
void copyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(path);
        // The iterator never reports folders, so the parent is made here for each file; mkpath()
        // also succeeds when it already exists.
        QDir().mkpath(QFileInfo(target).absolutePath());
        TestSupport::writeFile(target, TestSupport::readFile(path));
    }
}

Vault::Environment fixedEnvironment(const QString& temporaryFolder) {
    Vault::Environment environment;
    environment.temporaryFolder = temporaryFolder;
    environment.clock = [] { return Timestamp::fromReferenceSeconds(fixedClock); };
    return environment;
}

} // namespace

// Holds the scratch copy that the running test works on. Since init() replaces it each time, what
// unlocking writes in one test cannot reach the next.
class FormatFixturesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void vaultReadsTheSameBytes();
    void recoveryKeyOpensTheVault();
    void backupRestoresTheSameContents();

private:
    // Everything the library says and holds, against the pinned values.
    static void requireFixtureLibrary(const Vault& vault);

    std::unique_ptr<ScratchFolder> scratch_;
    QString copy_;
    Vault::Environment environment_;
};

void FormatFixturesTest::init() {
    const QString fixtures = QStringLiteral(QT_TESTCASE_SOURCEDIR "/fixtures/format-v1");
    // Checked before the copy, because copyTree() on an absent folder would copy nothing and say
    // nothing. A failure in init() also keeps Qt Test from running the test function.
    QVERIFY2(QFileInfo::exists(fixtures + u"/PrimaryVault/header.json"_qs),
             "tests/fixtures/format-v1 is missing");
    scratch_ = std::make_unique<ScratchFolder>();
    copy_ = scratch_->filePath(u"format-v1"_qs);
    copyTree(fixtures, copy_); // never opened in place: unlocking may write
    QDir().mkpath(scratch_->filePath(u"tmp"_qs));
    environment_ = fixedEnvironment(scratch_->filePath(u"tmp"_qs));
}

void FormatFixturesTest::requireFixtureLibrary(const Vault& vault) {
    QList<VaultItem> all = vault.items() + vault.trashedItems();
    // Equal counts, together with every expected name being found below, mean that the library
    // holds no extra item.
    QCOMPARE(all.size(), expectedItems().size());
    for (const ExpectedItem& expected : expectedItems()) {
        const auto found = std::find_if(all.cbegin(), all.cend(), [&](const VaultItem& item) {
            return item.originalName == expected.name;
        });
        // Must come before the iterator is dereferenced; by default a failed check returns from
        // this helper only, and the calling test goes on.
        QVERIFY2(found != all.cend(), qPrintable(expected.name));
        const VaultItem& item = *found;
        QCOMPARE(item.typeIdentifier, expected.typeIdentifier);
        QCOMPARE(item.isDeleted(), expected.trashed);
        QCOMPARE(item.tags, expected.tags);
        QStringList path;
        for (const VaultFolder& folder : vault.folderPath(item.folderID))
            path << folder.name;
        QCOMPARE(path, expected.folderPath);

        const QByteArray contents = vault.contents(item);
        // Compares the size recorded in the index with the bytes actually read, which the digest
        // alone would not do.
        QCOMPARE(contents.size(), item.byteSize);
        QCOMPARE(ContentDigest::data(contents), expected.contents);
        QStringList versions;
        for (const VaultItemVersion& version : item.versions)
            versions << ContentDigest::data(vault.contents(version));
        QCOMPARE(versions, expected.versions);
        QCOMPARE(item.hasThumbnail, expected.thumbnail.has_value());
        if (expected.thumbnail) {
            const std::optional<QByteArray> thumbnail = vault.thumbnail(item);
            QVERIFY(thumbnail);
            QCOMPARE(ContentDigest::data(*thumbnail), *expected.thumbnail);
        }
    }
    QVERIFY(vault.checkIntegrity(true).isClean());
}

void FormatFixturesTest::vaultReadsTheSameBytes() {
    // The keystore file comes from the copied fixtures, so this custodian holds the device key the
    // vault was enrolled with and no recovery key is needed.
    auto custodian = std::make_shared<SoftwareKeyCustodian>(copy_ + u"/keystore.json"_qs);
    auto vault = Vault::open(copy_ + u"/PrimaryVault"_qs, custodian, environment_);
    QCOMPARE(vault->recoveryMode(), RecoveryMode::recoveryKey);
    vault->unlock(passphrase, std::nullopt, unlockReason);
    QVERIFY(!vault->usedRecoverySlot());
    requireFixtureLibrary(*vault);
    // Relies on the order of items(): the words searched for must occur in the first listed item
    // and in no other.
    const QString note = vault->items().first().id;
    QCOMPARE(vault->contentMatches(u"fixture words"_qs), QStringList{note});
}

void FormatFixturesTest::recoveryKeyOpensTheVault() {
    // Another computer: its custodian has never seen the vault, so only the recovery slot opens it.
    auto stranger = std::make_shared<SoftwareKeyCustodian>();
    auto vault = Vault::open(copy_ + u"/PrimaryVault"_qs, stranger, environment_);
    // The key was fixed when the vault was made, so it can change only together with the fixture
    // files. The check after the unlock proves that this slot, not the device's, did the work.
    vault->unlock(passphrase, RecoveryKey::parse(u"P2BK-WDBE-RMW8-9F5K-J0VJ-1JT6-E3K2-BZMH"_qs),
                  unlockReason);
    QVERIFY(vault->usedRecoverySlot());
    requireFixtureLibrary(*vault);
}

void FormatFixturesTest::backupRestoresTheSameContents() {
    const QString backup = copy_ + u"/vault.backup"_qs;
    // Reports a bad backup by throwing, so the plain call is the assertion.
    Vault::checkBackup(backup, backupPassphrase);
    // The restored vault comes back already unlocked, which is why its contents can be compared
    // without an unlock() call.
    const auto restored = Vault::restoreBackup(backup, scratch_->filePath(u"Restored"_qs), backupPassphrase,
                                               std::make_shared<SoftwareKeyCustodian>(), iterations,
                                               RecoveryMode::passphrase, environment_);
    requireFixtureLibrary(*restored);
}

QTEST_GUILESS_MAIN(FormatFixturesTest)
#include "tst_formatfixtures.moc"
