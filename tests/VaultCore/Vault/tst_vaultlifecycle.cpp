/*
 * Drives a vault through its life on disk: creation, opening, unlocking, index saves and batches,
 * trash expiry, failed attempts, recovery, and use from a second process. Tests judge the outcome
 * from two sides, by what the Vault object reports and by the bytes or snapshots of the files in
 * the fixture's folder. A typical test creates a vault, drops or locks it, changes the files, the
 * clock or the device factor through the fixture, and then opens the same folder with a new
 * object. That second object is what proves a change reached the disk. Moving the clock or
 * damaging a file comes after the first vault is closed, so that the next open or unlock has to
 * deal with it.
 */
#include "Keys/FileThrottleStore.h"
#include "Keys/UnlockThrottle.h"
#include "Platform/FileOps.h"
#include "VaultTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>

#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using Case = VaultError::Case;

namespace {

const QString unlockReason = u"Unlock your vault"_qs;

using TestSupport::snapshot;

// The content follows from the name, so a test can check it without keeping it: "a.txt" is stored
// as "a.txt-content", 13 bytes. The returned item carries the id that names its blob, "<id>.vef"
// in the container.
VaultItem addFile(Vault& vault, const QString& name) {
    return vault.importData(name.toUtf8() + "-content", name, u"public.plain-text"_qs);
}

// A closed vault with the default retention of 30 days, whose "old.txt" went to the trash `days` ago beside a
// live "kept.txt"; the trashed item.
VaultItem trashedLongAgo(VaultFixture& f, double days) {
    // The vault is closed before the clock moves, so the expiry has to be found by a later unlock.
    // A fraction of a day counts too: 30 + 1/86400 days advances the clock by 2592001 seconds. The
    // returned item is the copy from before the trashing; callers use its id to look for the blob.
    auto vault = f.create();
    const VaultItem old = addFile(*vault, u"old.txt"_qs);
    addFile(*vault, u"kept.txt"_qs);
    vault->trashItems({old});
    vault.reset();
    f.advance(days * 86400);
    return old;
}

} // namespace

// Qt Test runs the private slots one after another; a slot whose name ends in "_data" fills a
// table, and the slot without that ending then runs once for each row. Each test body builds its
// own VaultFixture, so no test relies on what another left behind.
class VaultLifecycleTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void createLeavesAnUnlockedVault_data();
    void createLeavesAnUnlockedVault();
    void createOverAnExistingVaultTouchesNothing();
    void failingCustodianLeavesNoVault();
    void createMakesAnExistingFolderPrivate();
    void openFallsBackToDefaultConfiguration_data();
    void openFallsBackToDefaultConfiguration();
    void openErrors();
    void specialFilesInTheVaultFolder_data();
    void specialFilesInTheVaultFolder();
    void linksInTheVaultFolderAreNotFollowed();
    void lockAndUnlock();
    void unlockRemovesWhatKilledWritesLeft();
    void eraseAndDestroy();
    void saveKeepsThePreviousGeneration();
    void batchSavesEveryFiftiethChange();
    void nestedBatchesSaveAtTheOutermostEnd();
    void lockWithAnOpenBatchKeepsItsChanges();
    void indexFallsBackToThePreviousGeneration_data();
    void indexFallsBackToThePreviousGeneration();
    void trashExpiresAtUnlock_data();
    void trashExpiresAtUnlock();
    void trashExpiryLeftToTheCaller_data();
    void trashExpiryLeftToTheCaller();
    void wrongPassphrasesLockOut();
    void uncountedFailures();
    void verifyPassphraseSharesTheThrottle();
    void recoverySlotUnlockReenrols_data();
    void recoverySlotUnlockReenrols();
    void missingRecoverySlotIsAdded();
    void typedRecoveryKeyWhereNoSlotTakesOne_data();
    void typedRecoveryKeyWhereNoSlotTakesOne();
    void openVaultKeepsOtherProcessesOut();
    void missingDiskImageIsNotCounted();
    void diskImageRoundTrip();
};

void VaultLifecycleTest::createLeavesAnUnlockedVault_data() {
    QTest::addColumn<RecoveryMode>("mode");
    QTest::newRow("recovery key") << RecoveryMode::recoveryKey;
    QTest::newRow("passphrase") << RecoveryMode::passphrase;
}

void VaultLifecycleTest::createLeavesAnUnlockedVault() {
    QFETCH(RecoveryMode, mode);
    VaultFixture f;
    auto vault = f.create(mode);
    QVERIFY(vault->isUnlocked());
    QVERIFY(Vault::exists(f.root()));
    QVERIFY(vault->items().isEmpty());
    // Only the recovery key mode has a key to hand to the user, and it is offered by the object
    // that created the vault. The passphrase mode offers none, yet has a recovery slot all the
    // same, as checked below.
    QCOMPARE(vault->unsavedRecoveryKey().has_value(), mode == RecoveryMode::recoveryKey);
    QCOMPARE(vault->recoveryMode(), mode);
    QVERIFY(vault->hasRecoverySlot());
    for (const QString& name : {u"header.json"_qs, u"config.json"_qs, u"blobs.noindex/index.vef"_qs,
                                u"blobs.noindex/.metadata_never_index"_qs})
        QVERIFY2(QFile::exists(f.inRoot(name)), qPrintable(name));
    // The previous generation appears when a save replaces an existing index. Creation stores the
    // first index, so there is nothing yet to move aside.
    QVERIFY(!QFile::exists(f.inRoot(u"blobs.noindex/index.bak.vef"_qs)));
    const QByteArray config = TestSupport::readFile(f.inRoot(u"config.json"_qs));
    // The raw bytes are compared because parsing alone would accept any layout. Keys come in
    // sorted order with two spaces of indent and a space before the colon; "browseLayout" may
    // stand after the first key or be absent, in which case the next key follows directly.
    QVERIFY(config.startsWith("{\n  \"autoLockSeconds\" : 120,\n  \"browseLayout\"") ||
            config.startsWith("{\n  \"autoLockSeconds\" : 120,\n  \"confirmPassphraseForSensitiveActions\""));
    QCOMPARE(VaultConfiguration::fromJsonData(config), VaultConfiguration());
    // Creating a vault asks for the device factor as well, under a reason of its own that differs
    // from the one used for unlocking.
    QCOMPARE(f.hardware->lastPromptContext()->reason, u"Create your vault"_qs);
}

void VaultLifecycleTest::createOverAnExistingVaultTouchesNothing() {
    VaultFixture f;
    auto vault = f.create();
    addFile(*vault, u"a.txt"_qs);
    // The snapshot is taken with an item in the vault, so a second creation that replaced the
    // index, the header or a blob would show as a difference.
    const auto before = snapshot(f.root());
    QVERIFY_THROWS_VAULT(f.create(), VaultError(Case::vaultAlreadyExists));
    QCOMPARE(snapshot(f.root()), before);
}

void VaultLifecycleTest::failingCustodianLeavesNoVault() {
    VaultFixture f;
    f.hardware->setKeyCreationFailure(u"no room for keys"_qs);
    const auto error = TestSupport::vaultErrorFrom([&] { f.create(); });
    QVERIFY(error);
    // A creation that fails takes back what it made, the folder included if it made that too. Had
    // a header stayed, the folder would pass for a vault that nobody can open.
    QVERIFY(!QFile::exists(f.inRoot(u"header.json"_qs)));
    QVERIFY(!Vault::exists(f.root()));
    QVERIFY(!QFileInfo::exists(f.root())); // not even an empty folder
    // A folder that was there before stays.
    QDir().mkpath(f.root());
    QVERIFY(TestSupport::vaultErrorFrom([&] { f.create(); }));
    QVERIFY(QFileInfo(f.root()).isDir());
    // With the failure lifted, the same folder takes a vault: the two failed attempts left nothing
    // that would make this one end in vaultAlreadyExists.
    f.hardware->setKeyCreationFailure(std::nullopt);
    auto vault = f.create();
    QVERIFY(vault->isUnlocked());
}

void VaultLifecycleTest::createMakesAnExistingFolderPrivate() {
    VaultFixture f;
    QDir().mkpath(f.root());
    // Qt keeps the permissions in hex digits for owner, user, group and others, so 0x7777 opens
    // the folder to everyone and the mask 0x0077 picks out group and others. The check on the next
    // line makes sure that the folder really was open before the vault was created, or the final
    // check would prove nothing.
    QVERIFY(QFile::setPermissions(f.root(), QFileDevice::Permissions(0x7777)));
    QCOMPARE(QFileInfo(f.root()).permissions() & 0x0077, QFileDevice::Permissions(0x0077));
    f.create().reset();
    QCOMPARE(QFileInfo(f.root()).permissions() & 0x0077, QFileDevice::Permissions(0));
}

void VaultLifecycleTest::openFallsBackToDefaultConfiguration_data() {
    QTest::addColumn<QByteArray>("config");
    // An empty value makes the test remove the file instead of writing an empty one.
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("{ this is not");
    QTest::newRow("wrong type") << QByteArray(R"({"autoLockSeconds": "soon"})");
    QTest::newRow("array") << QByteArray("[]");
}

void VaultLifecycleTest::openFallsBackToDefaultConfiguration() {
    QFETCH(QByteArray, config);
    VaultFixture f;
    VaultConfiguration custom;
    // Seven days differs from the default of 30. If the stored file were the default one, the test
    // could not tell a fallback from a configuration that was read.
    custom.trashRetentionDays = 7;
    f.create(RecoveryMode::recoveryKey, custom).reset();
    const QString path = f.inRoot(u"config.json"_qs);
    if (config.isEmpty())
        QFile::remove(path);
    else
        TestSupport::writeFile(path, config);
    // Falling back happens in memory: the snapshot shows that opening neither repairs the damaged
    // file nor writes a missing one, so whatever the user had in it is still there to look at.
    const auto before = snapshot(f.root());
    auto vault = f.open();
    QCOMPARE(vault->configuration(), VaultConfiguration());
    QVERIFY(!vault->isUnlocked());
    QCOMPARE(snapshot(f.root()), before);
}

void VaultLifecycleTest::openErrors() {
    VaultFixture f;
    QVERIFY_THROWS_VAULT(f.open(), VaultError(Case::vaultNotFound));
    f.create().reset();
    QByteArray header = TestSupport::readFile(f.inRoot(u"header.json"_qs));
    // The replacement works on the exact text of the serialized header, which has no space after
    // the colon. If that layout changed, nothing would be replaced, the header would stay at
    // version 1 and the next check would fail.
    header.replace("\"version\":1", "\"version\":2");
    TestSupport::writeFile(f.inRoot(u"header.json"_qs), header);
    QVERIFY_THROWS_VAULT(f.open(), VaultError::unsupportedVaultVersion(2, 1));
    TestSupport::writeFile(f.inRoot(u"header.json"_qs), "{}");
    // An empty object is valid JSON but lacks the fields of a header. Only the beginning of the
    // message is compared, so the wording of the detail after it can change freely.
    const auto error = TestSupport::vaultErrorFrom([&] { f.open(); });
    QVERIFY(error);
    QVERIFY(error->text().startsWith(u"Could not read vault header: "_qs));
}

void VaultLifecycleTest::specialFilesInTheVaultFolder_data() {
    QTest::addColumn<QString>("file");      // below the vault folder; "<item>" stands for the item's id
    QTest::addColumn<bool>("keepPrevious"); // "index.bak.vef" stays beside a FIFO "index.vef"
    QTest::addColumn<QString>("failure");   // of open and unlock; empty when the vault opens as stored
    // The expected text is built from the same Status type as the file operations use, so the rows
    // need no copy of its wording. The step is Open: the file is refused there, before anything is
    // read from it.
    const QString special = FileOps::Status{FileOps::notRegularFile, FileOps::Step::Open}.description();
    QTest::newRow("header") << u"header.json"_qs << true << u"Could not read header: "_qs + special;
    QTest::newRow("configuration") << u"config.json"_qs << true << QString();
    QTest::newRow("throttle state") << u"security.json"_qs << true << QString();
    QTest::newRow("index with its previous generation") << u"blobs.noindex/index.vef"_qs << true << QString();
    // Without a previous generation there is nothing to fall back on, so the same FIFO that is
    // passed over in the row above becomes an error here.
    QTest::newRow("index alone") << u"blobs.noindex/index.vef"_qs << false
                                 << u"Could not read index.vef: "_qs + special;
    QTest::newRow("search index") << u"blobs.noindex/search.vef"_qs << true << QString();
    QTest::newRow("replacement journal") << u"blobs.noindex/replacement.pending"_qs << true << QString();
    QTest::newRow("blob") << u"blobs.noindex/<item>.vef"_qs << true << QString();
}

// A FIFO, device or socket cannot come from the vault's own writes, but a damaged or tampered folder can hold
// one. Each gives its error or is read as absent, at once: none may block the application's work queue.
void VaultLifecycleTest::specialFilesInTheVaultFolder() {
    QFETCH(QString, file);
    QFETCH(bool, keepPrevious);
    QFETCH(QString, failure);
    VaultFixture f;
    VaultConfiguration configuration;
    // Seven days marks the stored configuration. After the unlock, 7 means that the file was read
    // and the default means that it was taken as absent.
    configuration.trashRetentionDays = 7;
    auto vault = f.create(RecoveryMode::recoveryKey, configuration);
    const VaultItem item = addFile(*vault, u"a.txt"_qs);
    vault->indexText(item.id, u"zebra crossing"_qs);
    // The import already saved an index with the item and moved the empty one from creation aside.
    // This second save moves the index with the item into "index.bak.vef", so the row that falls
    // back to it still finds "a.txt".
    vault->saveIndex(); // the previous generation holds the item too
    vault.reset();
    QVERIFY(QFile::exists(f.inContainer(u"index.bak.vef"_qs)));
    // This has to happen while the vault is closed, since a later save would bring the previous
    // generation back.
    if (!keepPrevious)
        QFile::remove(f.inContainer(u"index.bak.vef"_qs));
    const QString fifo = f.inRoot(QString(file).replace(u"<item>"_qs, item.id));
    TestSupport::makeFifo(fifo);

    // Both live outside the lambda so that the outcome can be judged after the time limit was
    // kept. A QCOMPARE that fails inside the lambda records the failure but returns from the
    // lambda alone, not from the test.
    std::optional<VaultError> error;
    std::unique_ptr<Vault> opened;
    QVERIFY(TestSupport::returnsWithin(std::chrono::seconds(5), {fifo}, [&] {
        error = TestSupport::vaultErrorFrom([&] { opened = f.reopen(); });
        // In the rows that expect an error no vault comes back, and the rest of the lambda would
        // have nothing to work on; the error is checked further down.
        if (!opened)
            return;
        QCOMPARE(opened->items(), QList<VaultItem>{item});
        // A search index that cannot be read costs the matches and nothing else: the search for
        // "zebra" comes back empty instead of throwing, and the items stay readable.
        const bool searchable = !file.contains(u"search"_qs);
        QCOMPARE(opened->contentMatches(u"zebra"_qs).isEmpty(), !searchable);
        // The blob is first touched when its content is asked for, so the vault opens and lists
        // the item, and the error comes from this one read and names the item's id.
        if (file.contains(u"<item>"_qs))
            QVERIFY_THROWS_VAULT(opened->contents(item),
                                 VaultError::storageFailure(u"Could not open blob "_qs + item.id));
        else
            QCOMPARE(opened->contents(item), QByteArray("a.txt-content"));
    }));
    if (failure.isEmpty()) {
        QVERIFY2(!error, error ? qPrintable(error->text()) : "");
        QVERIFY(opened);
        // Only the row that replaces the configuration itself loses the seven days. The other rows
        // that open must keep them, which shows that one bad file does not cause the rest to be
        // dropped.
        if (file == u"config.json")
            QCOMPARE(opened->configuration(), VaultConfiguration());
        else
            QCOMPARE(opened->configuration().trashRetentionDays, std::int64_t(7));
    } else {
        QVERIFY(error);
        QCOMPARE(error->plainForm(), VaultError::storageFailure(failure).plainForm());
    }
}

// The vault's own files and its container are read and written where they are, never through a link to
// somewhere else: a link in their place is refused, or read as absent where a missing file is no error.
void VaultLifecycleTest::linksInTheVaultFolderAreNotFollowed() {
    VaultFixture f;
    VaultConfiguration configuration;
    configuration.trashRetentionDays = 7;
    auto vault = f.create(RecoveryMode::recoveryKey, configuration);
    const VaultItem item = addFile(*vault, u"a.txt"_qs);
    vault.reset();
    const QString elsewhere = f.scratch.filePath(u"elsewhere"_qs);
    QDir().mkpath(elsewhere);
    // ELOOP is what opening a path without following links reports when its last part is a
    // symbolic link. Seeing it in the message shows that the link itself was refused, not that its
    // target was missing or bad.
    const QString loop = FileOps::describe(ELOOP);

    // The configuration is read as missing.
    QVERIFY(QFile::rename(f.inRoot(u"config.json"_qs), elsewhere + u"/config.json"_qs));
    // The link leads to a perfectly good file with seven days in it. Following it would give 7, so
    // the default configuration can only come from treating the link as a missing file.
    QVERIFY(QFile::link(elsewhere + u"/config.json"_qs, f.inRoot(u"config.json"_qs)));
    QCOMPARE(f.open()->configuration(), VaultConfiguration());
    // Removing a link leaves its target alone, so the real file can move back into place. The next
    // part needs a whole folder again, or it would fail for the wrong reason.
    QFile::remove(f.inRoot(u"config.json"_qs));
    QVERIFY(QFile::rename(elsewhere + u"/config.json"_qs, f.inRoot(u"config.json"_qs)));

    // The header is refused.
    QVERIFY(QFile::rename(f.inRoot(u"header.json"_qs), elsewhere + u"/header.json"_qs));
    QVERIFY(QFile::link(elsewhere + u"/header.json"_qs, f.inRoot(u"header.json"_qs)));
    QVERIFY_THROWS_VAULT(
        f.open(), VaultError::storageFailure(u"Could not read header: "_qs +
                                             FileOps::Status{ELOOP, FileOps::Step::Open}.description()));
    QFile::remove(f.inRoot(u"header.json"_qs));
    QVERIFY(QFile::rename(elsewhere + u"/header.json"_qs, f.inRoot(u"header.json"_qs)));

    // So is the container: nothing is read from it or written into it.
    QVERIFY(QDir().rename(f.container(), elsewhere + u"/blobs.noindex"_qs));
    QVERIFY(QFile::link(elsewhere + u"/blobs.noindex"_qs, f.container()));
    QVERIFY_THROWS_VAULT(f.reopen(), VaultError::storageFailure(u"Could not create container: "_qs + loop));
    QFile::remove(f.container());
    QVERIFY(QDir().rename(elsewhere + u"/blobs.noindex"_qs, f.container()));
    // The items are back once the real container is, so the refused attempt changed nothing in it.
    QCOMPARE(f.reopen()->items(), QList<VaultItem>{item});
}

void VaultLifecycleTest::lockAndUnlock() {
    VaultFixture f;
    auto vault = f.create();
    addFile(*vault, u"a.txt"_qs);
    vault->lock();
    vault->lock(); // harmless
    QVERIFY(!vault->isUnlocked());
    QVERIFY(vault->items().isEmpty());
    QCOMPARE(vault->itemCount(), 0);
    // A locked vault answers questions with nothing, as the empty list above shows, but throws on
    // changes. A caller therefore cannot mistake a lost import for a stored one.
    QVERIFY_THROWS_VAULT(addFile(*vault, u"b.txt"_qs), VaultError(Case::vaultLocked));
    QVERIFY_THROWS_VAULT(vault->saveIndex(), VaultError(Case::vaultLocked));

    auto again = f.reopen();
    QVERIFY(again->isUnlocked());
    QCOMPARE(names(again->items()), QStringList{u"a.txt"_qs});
    // The total counts the content as it was imported, here 13 bytes, and it survives the lock
    // because it can be worked out again from the stored index.
    QCOMPARE(again->totalBytes(), qint64(QByteArray("a.txt-content").size()));
    // The recovery key is not offered again by a later object: whoever creates a vault has to take
    // it from that object. The two checks after this one show an ordinary unlock through the main
    // slot.
    QVERIFY(!again->unsavedRecoveryKey());
    QVERIFY(!again->usedRecoverySlot());
    QVERIFY(!again->reenrolledDeviceFactor());
    // Unlocking writes nothing when the index exists and no trash has expired, whatever the retention.
    again.reset();
    auto before = snapshot(f.root());
    f.reopen().reset();
    QCOMPARE(snapshot(f.root()), before);
    VaultConfiguration keepForever;
    keepForever.trashRetentionDays = 0;
    // This writes the new configuration, so the snapshot has to be taken anew before the second
    // round.
    f.reopen()->updateConfiguration(keepForever);
    before = snapshot(f.root());
    f.reopen().reset();
    QCOMPARE(snapshot(f.root()), before);
}

// A process killed in a write leaves its temporary file; the next unlock removes those that are old enough
// to belong to no write under way, and nothing else.
void VaultLifecycleTest::unlockRemovesWhatKilledWritesLeft() {
    VaultFixture f;
    auto vault = f.create();
    const VaultItem item = addFile(*vault, u"a.txt"_qs);
    vault->lock();
    const auto age = [](const QString& path, int seconds) {
        // Sets the access and the modification time alike, whole seconds before now. The real
        // clock is used, not the fixture's, because file times are compared with files written by
        // the system.
        const timeval past[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
        QVERIFY(::utimes(QFile::encodeName(path).constData(), past) == 0);
    };
    // These are the names that a write under way uses: an item's id with ".vef.tmp", or a leading
    // dot, the final name, then ".tmp-" or ".keep-" and a suffix. They occur in the container as
    // well as in the vault folder, so both have to be searched.
    const QStringList stale = {f.inContainer(item.id + u".vef.tmp"_qs),
                               f.inContainer(u".index.vef.tmp-2rozdpkjy8vt6"_qs),
                               f.inContainer(u"."_qs + item.id + u".vef.keep-364xy589jt8ha"_qs),
                               f.inRoot(u".header.json.tmp-1ek6sv0b3v1pw"_qs)};
    // The first has a matching name and is saved by its age alone. The others are old enough but
    // do not match: a foreign name, a name without the leading dot, and one whose suffix is empty.
    const QStringList kept = {f.inContainer(u".index.vef.tmp-w9cty9q2wgns"_qs), // written a minute ago
                              f.inContainer(u"notes.tmp"_qs), f.inRoot(u"header.json.tmp"_qs),
                              f.inContainer(u".index.vef.tmp-"_qs)};
    for (const QString& path : stale + kept) {
        TestSupport::writeFile(path, "left by a killed write");
        age(path, 2 * 3600);
    }
    // The loop made all files two hours old, so this one is set back to a minute. The age limit
    // thus lies somewhere between the two; removing younger files could take one away from a write
    // still in progress.
    age(kept.first(), 60);

    auto again = f.reopen();
    for (const QString& path : stale)
        QVERIFY2(!QFile::exists(path), qPrintable(path));
    for (const QString& path : kept)
        QVERIFY2(QFile::exists(path), qPrintable(path));
    QCOMPARE(again->contents(again->items().first()), QByteArray("a.txt-content"));
}

void VaultLifecycleTest::eraseAndDestroy() {
    {
        VaultFixture f;
        auto vault = f.create();
        addFile(*vault, u"a.txt"_qs);
        // Erasing an unlocked vault also locks the object, so it holds no items of a folder that
        // no longer exists.
        vault->erase();
        QVERIFY(!QFileInfo::exists(f.root()));
        QVERIFY(!Vault::exists(f.root()));
        QVERIFY(!vault->isUnlocked());
    }
    {
        VaultFixture f; // never unlocked
        f.create().reset();
        // Destroying works from the folder alone, with no passphrase and no Vault object. The
        // custodian is passed along for the enrolment named in the header.
        Vault::destroy(f.root(), f.custodian, f.environment);
        QVERIFY(!QFileInfo::exists(f.root()));
    }
    {
        VaultFixture f; // unreadable header: nothing to discard, the folder still goes
        f.create().reset();
        TestSupport::writeFile(f.inRoot(u"header.json"_qs), "garbage");
        Vault::destroy(f.root(), nullptr, f.environment);
        QVERIFY(!QFileInfo::exists(f.root()));
    }
}

void VaultLifecycleTest::saveKeepsThePreviousGeneration() {
    VaultFixture f;
    auto vault = f.create();
    const QByteArray first = TestSupport::readFile(f.inContainer(u"index.vef"_qs));
    addFile(*vault, u"a.txt"_qs);
    // The comparison is byte for byte: the previous generation is the old file itself, not the old
    // contents stored anew. Each save moves the chain on by one, so after "b.txt" it holds the
    // index with "a.txt" and the one from creation is gone.
    QCOMPARE(TestSupport::readFile(f.inContainer(u"index.bak.vef"_qs)), first);
    const QByteArray second = TestSupport::readFile(f.inContainer(u"index.vef"_qs));
    QVERIFY(second != first);
    addFile(*vault, u"b.txt"_qs);
    QCOMPARE(TestSupport::readFile(f.inContainer(u"index.bak.vef"_qs)), second);
}

void VaultLifecycleTest::batchSavesEveryFiftiethChange() {
    VaultFixture f;
    auto vault = f.create();
    const QString index = f.inContainer(u"index.vef"_qs);
    const QByteArray start = TestSupport::readFile(index);
    // Inside a batch the imports are counted instead of saved. After 49 the file is unchanged and
    // 49 writes are pending; the 50th stores the index and sets the count to 0; the 51st waits
    // until endBatch. A crash in a long import thus loses the index entries of fewer than fifty
    // changes.
    vault->beginBatch();
    for (int i = 1; i <= 49; ++i)
        addFile(*vault, QString::number(i));
    QCOMPARE(TestSupport::readFile(index), start);
    QCOMPARE(vault->pendingWrites(), 49);
    addFile(*vault, u"50"_qs);
    const QByteArray atFifty = TestSupport::readFile(index);
    QVERIFY(atFifty != start);
    QCOMPARE(vault->pendingWrites(), 0);
    addFile(*vault, u"51"_qs);
    QCOMPARE(TestSupport::readFile(index), atFifty);
    vault->endBatch();
    QVERIFY(TestSupport::readFile(index) != atFifty);
    QCOMPARE(vault->pendingWrites(), 0);
    // The first vault is still unlocked here. A second object in the same process may open the
    // folder; it reads what is on disk and so shows that all 51 items were stored.
    QCOMPARE(f.reopen()->itemCount(), 51);
}

void VaultLifecycleTest::nestedBatchesSaveAtTheOutermostEnd() {
    VaultFixture f;
    auto vault = f.create();
    const QString index = f.inContainer(u"index.vef"_qs);
    vault->endBatch(); // no batch open: nothing happens
    // The depth must not go below zero. At -1 the two begins that follow would reach only 1, and
    // the inner endBatch would already save, which the next comparison forbids.
    QCOMPARE(vault->batchDepth(), 0);
    const QByteArray start = TestSupport::readFile(index);
    vault->beginBatch();
    vault->beginBatch();
    for (int i = 0; i < 10; ++i)
        addFile(*vault, QString::number(i));
    vault->endBatch();
    QCOMPARE(TestSupport::readFile(index), start);
    vault->endBatch();
    QVERIFY(TestSupport::readFile(index) != start);

    // A batch whose body throws still ends, with its saves.
    const auto error = TestSupport::vaultErrorFrom([&] {
        // The exception passes through performBatch unchanged, after the batch has ended. If the
        // depth stayed at 1, later changes would go on being held back. The import made before the
        // throw counts: 10 and 1 make the 11 found below.
        vault->performBatch([&] {
            addFile(*vault, u"inside"_qs);
            throw VaultError::storageFailure(u"stop"_qs);
        });
    });
    QCOMPARE(error->plainForm(), VaultError::storageFailure(u"stop"_qs).plainForm());
    QCOMPARE(vault->batchDepth(), 0);
    QCOMPARE(f.reopen()->itemCount(), 11);

    // endBatch after lock lowers the depth and writes nothing.
    vault->beginBatch();
    vault->lock();
    // Taken after the lock, because locking may itself store pending changes; only endBatch can
    // then account for a difference.
    const auto locked = snapshot(f.root());
    vault->endBatch();
    QCOMPARE(vault->batchDepth(), 0);
    QCOMPARE(snapshot(f.root()), locked);
}

void VaultLifecycleTest::lockWithAnOpenBatchKeepsItsChanges() {
    VaultFixture f;
    auto vault = f.create();
    vault->beginBatch();
    for (int i = 0; i < 3; ++i)
        addFile(*vault, QString::number(i));
    // The batch is still open, and three changes are far from the fifty that force a save. Locking
    // has to store them itself, since afterwards the vault refuses to save.
    vault->lock();
    QCOMPARE(names(f.reopen()->items()), (QStringList{u"0"_qs, u"1"_qs, u"2"_qs}));
}

void VaultLifecycleTest::indexFallsBackToThePreviousGeneration_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("current damaged") << u"current"_qs;
    QTest::newRow("current missing") << u"missing"_qs;
    QTest::newRow("both damaged") << u"both"_qs;
}

void VaultLifecycleTest::indexFallsBackToThePreviousGeneration() {
    QFETCH(QString, damage);
    VaultFixture f;
    VaultConfiguration keepForever; // no trash expiry, so that unlocking writes nothing
    keepForever.trashRetentionDays = 0;
    auto vault = f.create(RecoveryMode::recoveryKey, keepForever);
    addFile(*vault, u"a.txt"_qs);
    addFile(*vault, u"b.txt"_qs); // index.vef: a, b; index.bak.vef: a
    vault.reset();
    const QString current = f.inContainer(u"index.vef"_qs);
    const QString previous = f.inContainer(u"index.bak.vef"_qs);
    auto flipByte = [](const QString& path) {
        QByteArray bytes = TestSupport::readFile(path);
        // Flips a single bit in the middle and keeps the length, so the file looks intact until
        // its contents are checked. In a file of 200 bytes it is byte 100 that changes.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
        TestSupport::writeFile(path, bytes);
    };
    if (damage == u"missing")
        QFile::remove(current);
    else
        flipByte(current);
    if (damage == u"both") {
        flipByte(previous);
        // Opening succeeds because the index is not read until the vault is unlocked. With both
        // generations bad the unlock must fail: an empty library in their place would be stored by
        // the next save and hide the loss.
        auto locked = f.open();
        QVERIFY_THROWS_VAULT(locked->unlock(f.passphrase, std::nullopt, unlockReason),
                             VaultError(Case::integrityCheckFailed));
        return;
    }
    const QByteArray damagedCurrent = TestSupport::readFile(current);
    auto reopened = f.reopen();
    // The previous generation was written before "b.txt" came, so falling back loses the latest
    // change and keeps the older one.
    QCOMPARE(names(reopened->items()), QStringList{u"a.txt"_qs});
    // A damaged index stays as it is until the next save, which moves it aside before writing a good one; a
    // missing one is written at once from the generation that loaded.
    if (damage == u"missing")
        QVERIFY(QFile::exists(current));
    else
        QCOMPARE(TestSupport::readFile(current), damagedCurrent);
    addFile(*reopened, u"c.txt"_qs);
    // The save moves the damaged file aside as it would a good one, so its bytes now stand in the
    // previous generation. The reopened vault no longer needs them, as the new index holds "a.txt"
    // and "c.txt".
    if (damage == u"current")
        QCOMPARE(TestSupport::readFile(previous), damagedCurrent);
    QCOMPARE(names(f.reopen()->items()), (QStringList{u"a.txt"_qs, u"c.txt"_qs}));
}

void VaultLifecycleTest::trashExpiresAtUnlock_data() {
    QTest::addColumn<double>("days");
    QTest::addColumn<bool>("expired");
    QTest::newRow("29 days") << 29.0 << false;
    QTest::newRow("exactly 30 days") << 30.0 << false;
    // One second is 1/86400 of a day, so this row stands at 2592001 seconds against a limit of
    // 2592000. With the row before it, it fixes the boundary: an item expires when its age is more
    // than the retention, not when it equals it.
    QTest::newRow("30 days and a second") << 30.0 + 1.0 / 86400 << true;
    QTest::newRow("31 days") << 31.0 << true;
}

void VaultLifecycleTest::trashExpiresAtUnlock() {
    QFETCH(double, days);
    QFETCH(bool, expired);
    VaultFixture f;
    const VaultItem old = trashedLongAgo(f, days);
    const QByteArray storedIndex = TestSupport::readFile(f.inContainer(u"index.vef"_qs));
    auto reopened = f.reopen();
    QCOMPARE(reopened->trashedItems().isEmpty(), expired);
    // Only a purge that removed something stores the index (and so replaces its previous generation).
    QCOMPARE(TestSupport::readFile(f.inContainer(u"index.vef"_qs)) != storedIndex, expired);
    QCOMPARE(f.hardware->promptCount() > 0, true);
    // The blob goes together with its index entry. A purge that dropped only the entry would leave
    // a file that nothing refers to.
    QCOMPARE(QFile::exists(f.inContainer(old.id + u".vef"_qs)), !expired);
    QCOMPARE(names(reopened->items()), QStringList{u"kept.txt"_qs});
    QCOMPARE(f.reopen()->trashedItems().isEmpty(), expired); // the purge was saved

    // Retention 0 keeps trash for ever.
    VaultConfiguration keepForever;
    keepForever.trashRetentionDays = 0;
    // A second fixture has its own folder and clock. Its clock moves ten times as far, 310 days in
    // the last row, so a retention of 0 read as "no days at all" or as the default would empty the
    // trash.
    VaultFixture g;
    auto other = g.create(RecoveryMode::recoveryKey, keepForever);
    other->trashItems({addFile(*other, u"x"_qs)});
    other.reset();
    g.advance(days * 86400 * 10);
    QCOMPARE(g.reopen()->trashedItems().size(), 1);
}

void VaultLifecycleTest::trashExpiryLeftToTheCaller_data() {
    // The same boundary has to hold whether the unlock or the caller starts the purge, so both
    // tests share one table.
    trashExpiresAtUnlock_data();
}

void VaultLifecycleTest::trashExpiryLeftToTheCaller() {
    QFETCH(double, days);
    QFETCH(bool, expired);
    VaultFixture f;
    const VaultItem old = trashedLongAgo(f, days);
    const QByteArray storedIndex = TestSupport::readFile(f.inContainer(u"index.vef"_qs));
    auto reopened = f.open();
    // With byCaller the unlock leaves expired items where they are, and the caller chooses when to
    // pay for deleting the blobs by calling expireTrash.
    reopened->unlock(f.passphrase, std::nullopt, unlockReason, std::nullopt, Vault::TrashExpiry::byCaller);
    // The unlock touched nothing of the trash.
    QCOMPARE(reopened->trashedItems().size(), 1);
    QCOMPARE(TestSupport::readFile(f.inContainer(u"index.vef"_qs)), storedIndex);

    // The result tells whether anything was removed, and the index is stored in that case alone. A
    // caller can use it to decide whether its view of the trash is out of date.
    QCOMPARE(reopened->expireTrash(), expired);
    QCOMPARE(reopened->trashedItems().isEmpty(), expired);
    QCOMPARE(QFile::exists(f.inContainer(old.id + u".vef"_qs)), !expired);
    QCOMPARE(TestSupport::readFile(f.inContainer(u"index.vef"_qs)) != storedIndex, expired);
    QVERIFY(!reopened->expireTrash()); // nothing left to expire
    reopened->lock();
    // On a locked vault this returns false instead of throwing, unlike saveIndex, so a purge that
    // comes after the lock does no harm.
    QVERIFY(!reopened->expireTrash());
    QCOMPARE(f.reopen()->trashedItems().isEmpty(), expired);
}

void VaultLifecycleTest::wrongPassphrasesLockOut() {
    VaultFixture f;
    f.create().reset();
    auto vault = f.open();
    // The first five failures are all reported as plain wrong passphrases. The lock-out shows only
    // at the sixth attempt, which is refused although its passphrase is right.
    for (int attempt = 1; attempt <= 5; ++attempt)
        QVERIFY_THROWS_VAULT(vault->unlock(u"wrong"_qs, std::nullopt, unlockReason),
                             VaultError(Case::authenticationFailed));
    QCOMPARE(f.failedAttempts(), 5);
    const int prompts = f.hardware->promptCount();
    QVERIFY_THROWS_VAULT(vault->unlock(f.passphrase, std::nullopt, unlockReason), VaultError::lockedOut(30));
    QCOMPARE(f.hardware->promptCount(), prompts); // nothing was asked during the lock-out
    // The wait is over at exactly 30 seconds, not a moment after it. The clock has not moved since
    // the last failure, which is why the full 30 stood in the error above.
    f.advance(30);
    vault->unlock(f.passphrase, std::nullopt, unlockReason);
    QVERIFY(vault->isUnlocked());
    QCOMPARE(f.failedAttempts(), 0);
}

void VaultLifecycleTest::uncountedFailures() {
    VaultFixture f;
    f.create().reset();
    auto vault = f.open();
    // One counted failure comes first, as a mark. A final count of 1 then shows both that the
    // failures below added nothing and that none of them cleared the count.
    QVERIFY_THROWS_VAULT(vault->unlock(u"wrong"_qs, std::nullopt, unlockReason),
                         VaultError(Case::authenticationFailed));
    f.cancelPrompts(true);
    // Six rounds are more than the five that lead to a lock-out. If a cancelled prompt counted,
    // the loop would end in lockedOut instead of the expected error.
    for (int i = 0; i < 6; ++i)
        QVERIFY_THROWS_VAULT(vault->unlock(f.passphrase, std::nullopt, unlockReason),
                             VaultError(Case::deviceFactorCancelled));
    // A prompt that the owner's lock ended fails as the lock's.
    auto stop = std::make_shared<CancellationFlag>();
    // The flag has to be in the environment before the vault is opened. The vault opened earlier
    // does not see it and can still be used further down, after the flag was cancelled.
    f.environment.stop = stop;
    auto stopped = f.open();
    // Prompts are still being cancelled at this point. The set flag is what turns the same ending
    // into vaultLocked, so a caller can tell its own lock from a user who declined.
    stop->cancel();
    for (int i = 0; i < 6; ++i)
        QVERIFY_THROWS_VAULT(stopped->unlock(f.passphrase, std::nullopt, unlockReason),
                             VaultError(Case::vaultLocked));
    QVERIFY(f.hardware->lastPromptContext()->stop == stop);
    f.cancelPrompts(false);
    // The passphrase is right but the device factor is gone, so the answer is a request for the
    // recovery key. That is no wrong guess and must not bring the owner closer to a lock-out.
    f.loseDeviceFactor();
    for (int i = 0; i < 6; ++i)
        QVERIFY_THROWS_VAULT(vault->unlock(f.passphrase, std::nullopt, unlockReason),
                             VaultError(Case::recoveryKeyRequired));
    QCOMPARE(f.failedAttempts(), 1);
    QVERIFY(!vault->isUnlocked());
    QVERIFY(!stopped->isUnlocked());
}

void VaultLifecycleTest::verifyPassphraseSharesTheThrottle() {
    VaultFixture f;
    auto vault = f.create();
    // Works on the folder and not on the open object, and reports failure by throwing, so a call
    // that returns means the passphrase was right.
    const auto verify = [&](const QString& passphrase) {
        Vault::verifyPassphrase(passphrase, f.root(), f.custodian, u"Confirm your passphrase"_qs,
                                f.environment);
    };
    QVERIFY_THROWS_VAULT(verify(u"wrong"_qs), VaultError(Case::authenticationFailed));
    QVERIFY_THROWS_VAULT(verify(u"wrong"_qs), VaultError(Case::authenticationFailed));
    // Failures here add to the same stored count as failed unlocks. With a count of its own, this
    // check would give further guesses to someone already locked out of the other.
    QCOMPARE(f.failedAttempts(), 2);
    verify(f.passphrase);
    QCOMPARE(f.failedAttempts(), 0);
    QVERIFY(vault->isUnlocked()); // the open vault is not touched
    QCOMPARE(f.hardware->lastPromptContext()->reason, u"Confirm your passphrase"_qs);
}

void VaultLifecycleTest::recoverySlotUnlockReenrols_data() {
    QTest::addColumn<RecoveryMode>("mode");
    QTest::newRow("recovery key") << RecoveryMode::recoveryKey;
    QTest::newRow("passphrase") << RecoveryMode::passphrase;
}

void VaultLifecycleTest::recoverySlotUnlockReenrols() {
    QFETCH(RecoveryMode, mode);
    VaultFixture f;
    auto created = f.create(mode);
    // Has to be taken before the object goes, since a reopened vault no longer offers it. In
    // passphrase mode it is empty, and the unlock below then works with the passphrase alone.
    const std::optional<RecoveryKey> recoveryKey = created->unsavedRecoveryKey();
    addFile(*created, u"a.txt"_qs);
    const QByteArray oldEnrollment = created->header().custodianEnrollment;
    created.reset();

    f.loseDeviceFactor();
    auto vault = f.open();
    if (mode == RecoveryMode::recoveryKey) {
        QVERIFY_THROWS_VAULT(vault->unlock(f.passphrase, std::nullopt, unlockReason),
                             VaultError(Case::recoveryKeyRequired));
        // A wrong recovery key gives the same error as a wrong passphrase, so the message does not
        // tell which of the two was at fault.
        QVERIFY_THROWS_VAULT(vault->unlock(f.passphrase, RecoveryKey::generate(), unlockReason),
                             VaultError(Case::authenticationFailed));
    }
    vault->unlock(f.passphrase, recoveryKey, unlockReason);
    QVERIFY(vault->usedRecoverySlot());
    QVERIFY(vault->reenrolledDeviceFactor());
    QVERIFY(vault->header().custodianEnrollment != oldEnrollment);
    // The new enrolment must be in the file and not just in memory. Otherwise the next unlock
    // would try the old one, fail to use the lost device factor and need the recovery key again.
    QCOMPARE(VaultHeader::fromSerialized(TestSupport::readFile(f.inRoot(u"header.json"_qs))),
             vault->header());
    QCOMPARE(names(vault->items()), QStringList{u"a.txt"_qs});

    // The new enrolment opens the main slot again.
    auto next = f.reopen();
    QVERIFY(!next->usedRecoverySlot());
    QVERIFY(!next->reenrolledDeviceFactor());
}

void VaultLifecycleTest::missingRecoverySlotIsAdded() {
    VaultFixture f;
    f.create().reset();
    // Takes the three recovery fields out together, so that the header reads as one without a
    // recovery slot and not as one with a damaged slot.
    VaultHeader header = VaultHeader::fromSerialized(TestSupport::readFile(f.inRoot(u"header.json"_qs)));
    header.recoverySalt.reset();
    header.recoveryWrappedDEK.reset();
    header.recoveryMode.reset();
    TestSupport::writeFile(f.inRoot(u"header.json"_qs), header.serialized());

    auto vault = f.reopen();
    QVERIFY(vault->hasRecoverySlot());
    // The vault was created in the default mode, yet the added slot uses the passphrase. The
    // unlock has that at hand, so no new key arises that the user would have to be shown, and
    // unsavedRecoveryKey stays empty.
    QCOMPARE(vault->header().recoveryMode, std::optional(RecoveryMode::passphrase));
    QVERIFY(!vault->unsavedRecoveryKey());
    const VaultHeader stored =
        VaultHeader::fromSerialized(TestSupport::readFile(f.inRoot(u"header.json"_qs)));
    QVERIFY(stored.hasRecoverySlot());
    // The new slot works: with the device factor gone, the passphrase alone opens the vault.
    f.loseDeviceFactor();
    QVERIFY(f.reopen()->usedRecoverySlot());
}

// The unlock screen lets a recovery key be typed whatever the vault's recovery mode; where no slot takes one,
// the key is ignored, so that a good passphrase opens the vault and is not counted as a failure.
void VaultLifecycleTest::typedRecoveryKeyWhereNoSlotTakesOne_data() {
    QTest::addColumn<bool>("removeRecoverySlot");
    QTest::addColumn<bool>("loseDeviceFactor");
    // The fourth combination, no slot and no device factor, has no row, because the test expects
    // each row to end in an unlocked vault.
    QTest::newRow("passphrase-only recovery") << false << false;
    QTest::newRow("passphrase-only recovery, device factor lost") << false << true;
    QTest::newRow("no recovery slot") << true << false;
}

void VaultLifecycleTest::typedRecoveryKeyWhereNoSlotTakesOne() {
    QFETCH(bool, removeRecoverySlot);
    QFETCH(bool, loseDeviceFactor);
    VaultFixture f;
    f.create(RecoveryMode::passphrase).reset();
    if (removeRecoverySlot) {
        VaultHeader header = VaultHeader::fromSerialized(TestSupport::readFile(f.inRoot(u"header.json"_qs)));
        header.recoverySalt.reset();
        header.recoveryWrappedDEK.reset();
        header.recoveryMode.reset();
        TestSupport::writeFile(f.inRoot(u"header.json"_qs), header.serialized());
    }
    if (loseDeviceFactor)
        f.loseDeviceFactor();
    auto vault = f.open();
    const RecoveryKey typed = RecoveryKey::generate();
    // A wrong passphrase still counts, key or no key.
    QVERIFY_THROWS_VAULT(vault->unlock(u"wrong"_qs, typed, unlockReason),
                         VaultError(Case::authenticationFailed));
    // The typed key is ignored but the attempt is not: a wrong passphrase counts once, just as it
    // would without a key. The good attempt after it, with the same key, clears the count.
    QCOMPARE(f.failedAttempts(), 1);
    vault->unlock(f.passphrase, typed, unlockReason);
    QVERIFY(vault->isUnlocked());
    // With the device factor present the main slot opens the vault, even where a recovery slot had
    // been removed. The recovery slot is used just in the row that loses the factor.
    QCOMPARE(vault->usedRecoverySlot(), loseDeviceFactor);
    QCOMPARE(f.failedAttempts(), 0);
}

namespace {

// The values double as exit statuses of the second process, so they have to fit into the range 0
// to 255.
enum ChildOutcome { opened = 0, refusedAsInUse = 1, otherwise = 2 };

// Runs `attempt` in a second process (a fork of this one) and tells how it ended.
int outcomeInSecondProcess(const std::function<void()>& attempt) {
    const pid_t child = ::fork();
    // The child holds copies of the fixture and the open vault. It must not return from here, or
    // it would go on running tests, and it leaves by _exit so that no destructor or exit handler
    // acts on the folder the parent still uses. For the same reason every exception is turned into
    // a status.
    if (child == 0) {
        int outcome = opened;
        try {
            attempt();
        } catch (const VaultError& error) {
            outcome = error == VaultError::storageFailure(u"The vault is open in another process"_qs)
                          ? refusedAsInUse
                          : otherwise;
        } catch (...) {
            outcome = otherwise;
        }
        ::_exit(outcome);
    }
    int status = 0;
    // A fork or wait that failed, or a child ended by a signal, gives -1. That matches no
    // ChildOutcome, so the comparison in the test fails instead of taking a crash for a refusal.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

void VaultLifecycleTest::openVaultKeepsOtherProcessesOut() {
    VaultFixture f;
    auto vault = f.create();
    addFile(*vault, u"a.txt"_qs);
    const auto before = snapshot(f.root());
    QCOMPARE(outcomeInSecondProcess([&] { f.reopen(); }), int(refusedAsInUse));
    // A wrong passphrase gets the same refusal as a right one: the folder is found to be in use
    // before the passphrase is judged, so nothing is counted.
    QCOMPARE(outcomeInSecondProcess([&] { f.open()->unlock(u"wrong"_qs, std::nullopt, unlockReason); }),
             int(refusedAsInUse));
    QCOMPARE(outcomeInSecondProcess([&] { Vault::destroy(f.root(), f.custodian, f.environment); }),
             int(refusedAsInUse));
    // Nothing was read as an attempt, counted, removed or written.
    QCOMPARE(snapshot(f.root()), before);
    QCOMPARE(f.failedAttempts(), 0);
    // The holder can still write after the three refused attempts.
    addFile(*vault, u"b.txt"_qs);

    // A locked vault lets the folder go, and a vault that ended with its process never held it back.
    vault->lock();
    QCOMPARE(outcomeInSecondProcess([&] {
                 // A check made with QCOMPARE would be recorded in the child and lost with it.
                 // Throwing turns the finding into the status "otherwise", which the parent does
                 // see.
                 if (f.reopen()->items().size() != 2)
                     throw std::runtime_error("the second process read another library");
             }),
             int(opened));
    QCOMPARE(names(f.reopen()->items()), (QStringList{u"a.txt"_qs, u"b.txt"_qs}));
}

void VaultLifecycleTest::missingDiskImageIsNotCounted() {
    VaultFixture f;
    f.create().reset();
    VaultConfiguration imageModel;
    imageModel.storageModel = StorageModel::encryptedDiskImage;
    // The vault was created with its blobs in a plain folder, so changing the stored storage model
    // makes it ask for a disk image that was never made.
    TestSupport::writeFile(f.inRoot(u"config.json"_qs), imageModel.toJson().serialize());
    auto vault = f.open();
    QVERIFY_THROWS_VAULT(vault->unlock(f.passphrase, std::nullopt, unlockReason),
                         VaultError::diskImageFailure(u"Sparse bundle not found"_qs));
    QVERIFY(!vault->isUnlocked());
    // The passphrase was right and the storage was at fault. Counting this would lock out an owner
    // whose image is merely out of reach.
    QCOMPARE(f.failedAttempts(), 0);
}

void VaultLifecycleTest::diskImageRoundTrip() {
    const QString reason = TestSupport::fuseUnavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(u"no FUSE mount possible here: "_qs + reason));
    VaultFixture f;
    // The tool's path comes from the build and has to be set before the vault is created, since
    // creation already mounts the image.
    f.environment.diskImageToolPath = QStringLiteral(DOVEVAR_DISKIMAGE_TOOL);
    const QString mountPoint = f.inRoot(u"mnt"_qs);
    // A failed check returns from the test early and could leave the volume mounted. The guard is
    // declared after the fixture and before the vaults, so it runs once they are gone and before
    // the fixture. The -z option detaches the mount even while something still uses it, and after
    // a successful erase the path no longer exists and nothing is run.
    struct Unmount {
        QString path;
        ~Unmount() {
            if (QFileInfo::exists(path))
                QProcess::execute(u"/usr/bin/fusermount3"_qs, {u"-u"_qs, u"-z"_qs, path});
        }
    } unmount{mountPoint};

    VaultConfiguration imageModel;
    imageModel.storageModel = StorageModel::encryptedDiskImage;
    auto vault = f.create(RecoveryMode::recoveryKey, imageModel);
    QVERIFY(vault->diskImageMounted());
    QCOMPARE(vault->fileStore().containerPath(), mountPoint + u"/blobs.noindex"_qs);
    const VaultItem item = addFile(*vault, u"inside.txt"_qs);
    QVERIFY(QFile::exists(mountPoint + u"/blobs.noindex/"_qs + item.id + u".vef"_qs));
    // The container lies inside the mounted volume alone. One in the vault folder as well would
    // mean that files were being kept outside the encrypted image.
    QVERIFY(!QFileInfo::exists(f.inRoot(u"blobs.noindex"_qs)));
    const QString index = mountPoint + u"/blobs.noindex/index.vef"_qs;
    const QByteArray storedIndex = TestSupport::readFile(index);
    vault->lock();
    QVERIFY(!vault->diskImageMounted());
    QVERIFY(!QFile::exists(mountPoint + u"/blobs.noindex/index.vef"_qs)); // the volume is gone

    auto reopened = f.reopen();
    QVERIFY(reopened->diskImageMounted());
    QCOMPARE(names(reopened->items()), QStringList{u"inside.txt"_qs});
    // Unlocking found the index inside the volume and wrote nothing.
    QCOMPARE(TestSupport::readFile(index), storedIndex);
    reopened->erase();
    // A folder cannot be removed while something is mounted on it, so the missing vault folder
    // shows that erasing also released the volume.
    QVERIFY(!QFileInfo::exists(f.root()));
}

// Runs with a QCoreApplication and needs no display. The moc output is included below because the
// class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(VaultLifecycleTest)
#include "tst_vaultlifecycle.moc"
