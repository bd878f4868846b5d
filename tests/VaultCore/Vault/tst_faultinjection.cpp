/*
 * Makes chosen file operations fail through the FileOps fault hook, then checks what the vault
 * reports and what is left on disk. The data functions pair a step with a file-name pattern, and
 * the test installs the fault only around the call under test. It then requires at least one hit,
 * so a row whose step never ran cannot pass unnoticed. The hook is shared by the whole process, so
 * it has to be cleared before the tests reopen, retry or lock the vault, since those steps must
 * run without the fault.
 */
#include "Keys/SoftwareKeyCustodian.h"
#include "Platform/FileOps.h"
#include "VaultTestSupport.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>
#include <map>

// One failure at one durability step of one operation: the operation reports it, naming the step, and leaves
// the vault as it was before, with no temporary or partial file in place of a real one.

using Case = VaultError::Case;
using Step = FileOps::Step;

namespace {

const QString unlockReason = u"Unlock your vault"_qs;
const QString backupPassphrase = u"backup passphrase"_qs;

// File names a step may touch while it fails: the real file, its temporary, partial or kept forms.
const QString indexFile = uR"(^\.?index\.vef)"_qs; // not "index.bak.vef"
// The pattern is anchored only at the start, so a name with something after ".json" matches too;
// the optional dot admits a hidden form such as ".header.json".
const QString headerFile = uR"(^\.?header\.json)"_qs;
const QString configFile = uR"(^\.?config\.json)"_qs;
// Upper-case hex in 8-4-4-4-12 groups, then ".vef"; a name with lower-case digits does not match.
// Thumbnails do not match either, as their names begin with "thumb-".
const QString itemBlob = uR"(^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.vef)"_qs;
const QString thumbnailBlob = uR"(^thumb-)"_qs;
const QString exportFile = uR"(^exported\.txt)"_qs;
const QString backupFile = uR"(^vault\.backup)"_qs;
// Anchored at both ends, because this names the folder itself and not a file with varying
// suffixes.
const QString containerFolder = uR"(^blobs\.noindex$)"_qs;
const QString throttleFile = uR"(^\.?security\.json)"_qs;

// Fails `step` with EIO on files whose name matches `target`. The fsync of a folder fails when it follows
// the rename of a matching file, or when the folder's own name matches.
class InjectedFault {
public:
    // Installs the hook at once, so the fault is live from construction to destruction. Only one
    // can be active at a time: a second object would replace the first one's hook, and whichever
    // is destroyed first would clear it.
    InjectedFault(Step step, const QString& target) : state_(std::make_shared<State>()) {
        state_->step = step;
        state_->target = QRegularExpression(target);
        // The lambda holds its own reference to the state, so the hook and hits() see the same
        // counter. Returning 0 lets the step go ahead, while an errno value makes it fail.
        FileOps::setFaultHook([s = state_](Step at, const QString& path) {
            const bool matches = s->target.match(QFileInfo(path).fileName()).hasMatch();
            // Overwritten by each rename, matching or not, so a folder flush is attributed to the
            // latest rename only.
            if (at == Step::Rename)
                s->renamedTarget = matches;
            if (at == Step::SyncFolder) {
                // Reading the flag also clears it: one rename accounts for one folder flush. For
                // example, a rename of index.vef followed by two flushes of its folder counts the
                // first flush as a hit and lets the second pass, unless the folder's own name
                // matches.
                const bool afterTarget = std::exchange(s->renamedTarget, false);
                if (s->step == Step::SyncFolder && (afterTarget || matches)) {
                    ++s->hits;
                    return EIO;
                }
                // Folder flushes are settled here and never reach the general test below, which
                // would look at the folder's name alone and miss the link to the rename.
                return 0;
            }
            if (at != s->step || !matches)
                return 0;
            ++s->hits;
            return EIO;
        });
    }
    // Also runs when a failed QVERIFY or QCOMPARE returns early from the test, so a fault cannot
    // leak into the next row.
    ~InjectedFault() { FileOps::setFaultHook({}); }
    InjectedFault(const InjectedFault&) = delete;
    InjectedFault& operator=(const InjectedFault&) = delete;

    // How often the fault was delivered. Zero means the operation never reached that step on a
    // matching file, and the row has proved nothing.
    int hits() const { return state_->hits; }

private:
    struct State {
        Step step = Step::Write;
        QRegularExpression target;
        // True between the rename of a matching file and the next folder flush.
        bool renamedTarget = false;
        int hits = 0;
    };
    std::shared_ptr<State> state_;
};

// The expected tail of an error text: the system's reason for EIO, then the step in brackets.
// Tests compare with endsWith, so the start of the message is free to name the file or the
// operation.
QString reasonEnding(Step step) {
    return FileOps::describe(EIO) + u" (during "_qs + FileOps::stepName(step) + u')';
}

// Every file below `folder` (hidden ones included), by relative path.
std::map<QString, QByteArray> filesBelow(const QString& folder) {
    // Whole contents are kept, keyed by path, so two snapshots can be compared byte for byte and a
    // file that appeared or vanished shows up as a key. Empty folders leave no trace in the map.
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = TestSupport::readFile(path);
    }
    return files;
}

// Judges the last path component only, so a file is not a leftover merely for lying in a folder
// called "tmp". ".tmp" and ".keep-" count anywhere in the name, ".partial" only at its end:
// "vault.backup.partial" is one, "a.partial.txt" is not.
bool isLeftOver(const QString& relativePath) {
    const QString name = QFileInfo(relativePath).fileName();
    return name.contains(u".tmp"_qs) || name.endsWith(u".partial"_qs) || name.contains(u".keep-"_qs);
}

// Returns the paths instead of a flag, so that comparing with an empty list prints the offending
// names when a test fails.
QStringList leftOvers(const QString& folder) {
    QStringList found;
    for (const auto& [path, bytes] : filesBelow(folder))
        if (isLeftOver(path))
            found << path;
    return found;
}

// Travels through the test data table as an int and is cast back in the test. A new value needs a
// case in run() and at least one addSteps() row to be exercised.
enum class Operation {
    importData,
    importFile,
    replaceContents,
    renameItem,
    renameFolder,
    trash,
    saveConfiguration,
    changePassphrase,
    setRecoveryMode,
    storeThumbnail,
    indexText,
    exportItem,
    exportBackup,
};

// What the vault says it holds at one moment, trashed entries included, so an item that moved
// between the live list and the trash shows as a difference in order or content. Taken before the
// fault and again after reopening, the two are compared field by field.
struct Library {
    QList<VaultItem> items;
    QList<VaultFolder> folders;
    VaultConfiguration configuration;

    explicit Library(const Vault& vault)
        : items(vault.items() + vault.trashedItems()), folders(vault.folders() + vault.trashedFolders()),
          configuration(vault.configuration()) {}
};

// Adds one row per step, all for the same operation and target. The default list is the full
// sequence of an atomic write, up to the flush of the folder after the rename; callers pass a
// shorter list for files that are only read.
void addSteps(const char* operation, Operation op, const QString& target, const char* targetName,
              QList<Step> steps = {Step::Open, Step::Write, Step::Sync, Step::Close, Step::Rename,
                                   Step::SyncFolder}) {
    for (const Step step : steps)
        QTest::addRow("%s, %s %s", operation, targetName, qPrintable(FileOps::stepName(step)))
            << int(op) << int(step) << target;
}

} // namespace

// QtTest runs each private slot as a test and calls the slot of the same name ending in _data
// first to get its rows. The tests build their vaults afresh inside the function body, so rows do
// not depend on one another.
class FaultInjectionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failedStepLeavesThePreviousState_data();
    void failedStepLeavesThePreviousState();
    void failedSaveAtBatchEndIsKeptForTheLock_data();
    void failedSaveAtBatchEndIsKeptForTheLock();
    void failedCreationLeavesNoVault_data();
    void failedCreationLeavesNoVault();
    void failedRestoreLeavesNoVault_data();
    void failedRestoreLeavesNoVault();
    void failedThrottleWriteKeepsTheStoredState_data();
    void failedThrottleWriteKeepsTheStoredState();
    void replaceUndoesTheRenameWhenTheFolderFlushFails();
    void failedPreviousGenerationLeavesTheSaveGoing_data();
    void failedPreviousGenerationLeavesTheSaveGoing();

private:
    // A library with two live items (one in a folder), a trashed item, a thumbnail, an earlier export and an
    // earlier backup, so that every operation has something to lose.
    struct World {
        // Declared before the vault, so it is destroyed after it: members go in reverse order, and
        // the vault must not outlive the fixture it was created from.
        VaultFixture f;
        std::unique_ptr<Vault> vault;
        VaultItem first, second;
        VaultFolder folder;
        QString exportPath, backupPath, sourcePath;

        World() {
            vault = f.create();
            folder = vault->createFolder(u"Letters"_qs);
            first = vault->importData(TestSupport::pattern(70'000, 1), u"first.bin"_qs, u"public.data"_qs);
            second = vault->importData("second", u"second.txt"_qs, u"public.plain-text"_qs, folder.id);
            const VaultItem trashed = vault->importData("gone", u"gone.txt"_qs, u"public.plain-text"_qs);
            vault->trashItems({trashed});
            vault->storeThumbnail("thumbnail bytes", second);
            // The copy from importData predates the thumbnail, so it is replaced by the entry the
            // vault lists now.
            for (const VaultItem& item : vault->items())
                if (item.id == second.id)
                    second = item;
            vault->indexText(first.id, u"first words"_qs);
            // Exports, backups and import sources get folders of their own under the scratch
            // folder. That way leftOvers() sees temporaries beside the destinations too, and
            // durableFiles() can leave out the sources by their "in/" prefix.
            QDir().mkpath(f.scratch.filePath(u"out"_qs));
            QDir().mkpath(f.scratch.filePath(u"backups"_qs));
            QDir().mkpath(f.scratch.filePath(u"in"_qs));
            exportPath = f.scratch.filePath(u"out/exported.txt"_qs);
            TestSupport::writeFile(exportPath, "an earlier export");
            backupPath = f.scratch.filePath(u"backups/vault.backup"_qs);
            TestSupport::writeFile(backupPath, "an earlier backup");
            sourcePath = f.scratch.filePath(u"in/source.bin"_qs);
            TestSupport::writeFile(sourcePath, TestSupport::pattern(50'000, 7));
        }

        // What the operation may change on disk and still be "the previous state": nothing but the
        // persisted files it has to rewrite with the same meaning.
        std::map<QString, QByteArray> durableFiles() const {
            // Starts from the whole scratch folder, so the earlier export and the earlier backup
            // are compared as well as the vault. Left out are working files under "tmp/", the
            // import sources, and the previous index generation, which a save may replace even
            // when its later steps fail.
            auto files = filesBelow(f.scratch.path());
            std::erase_if(files, [](const auto& entry) {
                return entry.first.startsWith(u"tmp/"_qs) || entry.first.startsWith(u"in/"_qs) ||
                       entry.first.endsWith(u"index.bak.vef"_qs);
            });
            return files;
        }
    };

    void run(World& w, Operation op);
};

// Performs one operation with fixed arguments and lets its exception through to the caller, which
// turns it into a VaultError to inspect. The arguments have to differ from what World stored,
// otherwise "unchanged" could not be told from "changed".
void FaultInjectionTest::run(World& w, Operation op) {
    Vault& vault = *w.vault;
    switch (op) {
    case Operation::importData:
        vault.importData(TestSupport::pattern(30'000, 3), u"new.bin"_qs, u"public.data"_qs);
        break;
    case Operation::importFile:
        vault.importFile(w.sourcePath, w.folder.id);
        break;
    case Operation::replaceContents:
        vault.replaceContents(w.first, w.sourcePath);
        break;
    case Operation::renameItem: {
        // Edits a copy, so w.first keeps describing the item as it was stored.
        VaultItem renamed = w.first;
        renamed.originalName = u"renamed.bin"_qs;
        vault.updateItem(renamed);
        break;
    }
    case Operation::renameFolder:
        vault.renameFolder(w.folder, u"Renamed"_qs);
        break;
    case Operation::trash:
        vault.trashItems({w.first});
        break;
    case Operation::saveConfiguration: {
        // Starts from the current configuration and changes two fields, so a session that adopted
        // the rejected values would serialise differently.
        VaultConfiguration changed = vault.configuration();
        changed.autoLockSeconds = 600;
        changed.versionLimit = 3;
        vault.updateConfiguration(changed);
        break;
    }
    case Operation::changePassphrase:
        // The fixture keeps its old passphrase. After a failure, reopening with it proves that the
        // stored header still accepts it.
        vault.changePassphrase(w.f.passphrase, u"a new passphrase"_qs);
        break;
    case Operation::setRecoveryMode:
        vault.setRecoveryMode(w.f.passphrase, RecoveryMode::recoveryKey);
        break;
    case Operation::storeThumbnail:
        vault.storeThumbnail("a new thumbnail", w.first);
        break;
    case Operation::indexText:
        vault.indexText(w.second.id, u"second words"_qs);
        break;
    case Operation::exportItem:
        vault.exportItem(w.first, w.exportPath);
        break;
    case Operation::exportBackup:
        vault.exportBackup(w.backupPath, backupPassphrase);
        break;
    }
}

// Seventeen calls use the six default steps and two use only Open and Read, which makes 17 × 6 + 2
// × 2 = 106 rows. Operations that write a blob and then the index appear once for each target,
// since the two failures leave different things on disk.
void FaultInjectionTest::failedStepLeavesThePreviousState_data() {
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("target");
    addSteps("import", Operation::importData, itemBlob, "blob");
    addSteps("import", Operation::importData, indexFile, "index");
    // The source is only read, so the write steps would never be hit on it and the row would fail
    // at the hits check.
    addSteps("import file", Operation::importFile, uR"(^source\.bin$)"_qs, "source",
             {Step::Open, Step::Read});
    addSteps("import file", Operation::importFile, itemBlob, "blob");
    addSteps("import file", Operation::importFile, indexFile, "index");
    addSteps("replace", Operation::replaceContents, itemBlob, "blob");
    addSteps("replace", Operation::replaceContents, indexFile, "index");
    addSteps("rename item", Operation::renameItem, indexFile, "index");
    addSteps("rename folder", Operation::renameFolder, indexFile, "index");
    addSteps("trash", Operation::trash, indexFile, "index");
    addSteps("save configuration", Operation::saveConfiguration, configFile, "config");
    addSteps("change passphrase", Operation::changePassphrase, headerFile, "header");
    addSteps("set recovery mode", Operation::setRecoveryMode, headerFile, "header");
    addSteps("store thumbnail", Operation::storeThumbnail, thumbnailBlob, "thumbnail");
    addSteps("store thumbnail", Operation::storeThumbnail, indexFile, "index");
    addSteps("index text", Operation::indexText, uR"(^\.?search\.vef)"_qs, "search index");
    addSteps("export item", Operation::exportItem, exportFile, "destination");
    addSteps("export backup", Operation::exportBackup, backupFile, "backup");
    // A backup reads the blobs it packs, so only opening and reading can fail on them here.
    addSteps("export backup", Operation::exportBackup, itemBlob, "blob", {Step::Open, Step::Read});
}

// Compares three views of the state around one failed operation: the files on disk, the running
// session where the configuration is concerned, and the library as a newly opened vault reads it
// back.
void FaultInjectionTest::failedStepLeavesThePreviousState() {
    QFETCH(int, operation);
    QFETCH(int, step);
    QFETCH(QString, target);
    const auto op = Operation(operation);
    World w;
    // Both snapshots must precede the fault, because they define what "previous state" means for
    // every later check.
    const Library before(*w.vault);
    const auto filesBefore = w.durableFiles();

    std::optional<VaultError> error;
    {
        // The inner block limits the fault to this one operation; the reopening further down has
        // to run with working file operations.
        const InjectedFault fault(Step(step), target);
        error = TestSupport::vaultErrorFrom([&] { run(w, op); });
        QVERIFY2(fault.hits() > 0, "the step never ran on the target");
    }
    QVERIFY(error);
    QCOMPARE(error->kind(), Case::storageFailure);
    // A file that is only read and cannot be opened is named as such ("Could not open blob ..."), and a few
    // failures to open say only what failed ("Could not create backup file").
    QVERIFY2(error->text().endsWith(reasonEnding(Step(step))) ||
                 (Step(step) == Step::Open && error->text().startsWith(u"Could not open "_qs)) ||
                 (op == Operation::exportBackup && (error->text() == u"Could not read blob for backup"_qs ||
                                                    error->text() == u"Could not create backup file"_qs)),
             qPrintable(error->text()));

    // A rejected configuration is not adopted by the running session either.
    if (op == Operation::saveConfiguration)
        QCOMPARE(w.vault->configuration().toJson().serialize(), before.configuration.toJson().serialize());

    // Checked over the whole scratch folder, so temporaries beside an export or backup destination
    // count as well as those inside the vault.
    QCOMPARE(leftOvers(w.f.scratch.path()), QStringList());
    const auto filesAfter = w.durableFiles();
    for (const auto& [path, bytes] : filesBefore) {
        // The backup export stores the index first; sealed anew, its bytes differ while it says the same.
        if (op == Operation::exportBackup && path.endsWith(u"index.vef"_qs))
            continue;
        // Presence is tested first, because at() throws on a missing key and the failure message
        // would then not name the file.
        QVERIFY2(filesAfter.count(path) == 1, qPrintable(path + u" is gone"_qs));
        QVERIFY2(filesAfter.at(path) == bytes, qPrintable(path + u" changed"_qs));
    }
    // The only new files may be blobs written before a failed index save: orphans, never referenced.
    for (const auto& [path, bytes] : filesAfter) {
        // Only paths that are new since the snapshot are of interest; the loop above has dealt
        // with the others.
        if (filesBefore.count(path))
            continue;
        // Example: an import whose index rename fails has already stored its blob, so one new item
        // blob is accepted. If the blob's own write failed, the target is not indexFile and any
        // new file fails the row.
        QVERIFY2(target == indexFile && QRegularExpression(itemBlob + u'|' + thumbnailBlob)
                                            .match(QFileInfo(path).fileName())
                                            .hasMatch(),
                 qPrintable(path + u" is new"_qs));
    }

    // Ends the running session first, so what follows comes from disk and not from lists still
    // held in memory.
    w.vault.reset();
    const auto reopened = w.f.reopen(); // with the passphrase of before
    const Library after(*reopened);
    QCOMPARE(after.items, before.items);
    QCOMPARE(after.folders, before.folders);
    QCOMPARE(after.configuration.toJson().serialize(), before.configuration.toJson().serialize());
    for (const VaultItem& item : after.items)
        QCOMPARE(reopened->contents(item).size(), item.byteSize);
    // The three lists that would mean lost data are checked one by one, not through isClean() as
    // in the other tests, because this test allows unreferenced blobs to remain.
    const Vault::IntegrityReport report = reopened->checkIntegrity(true);
    QVERIFY(report.missingBlobs.isEmpty());
    QVERIFY(report.unreadable.isEmpty());
    QVERIFY(report.unreachableFolders.isEmpty());
}

// Seven rows: six steps on the index, and one flush matched by the container folder's own name.
void FaultInjectionTest::failedSaveAtBatchEndIsKeptForTheLock_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("target");
    for (const Step step : {Step::Open, Step::Write, Step::Sync, Step::Close, Step::Rename, Step::SyncFolder})
        QTest::addRow("index %s", qPrintable(FileOps::stepName(step))) << int(step) << indexFile;
    // Files imported in a batch are flushed together, with the container, just before the index is saved.
    QTest::addRow("container flush") << int(Step::Sync) << containerFolder;
}

// When the index cannot be saved at the end of a batch, the changes must survive in memory as
// pending writes and reach the disk at the next lock. The test follows that path: failed save,
// stored index untouched, lock without the fault, reopen.
void FaultInjectionTest::failedSaveAtBatchEndIsKeptForTheLock() {
    QFETCH(int, step);
    QFETCH(QString, target);
    World w;
    // Read after World is complete, so it is the index that the batch is going to replace.
    const QByteArray storedIndex = TestSupport::readFile(w.f.inContainer(u"index.vef"_qs));
    {
        const InjectedFault fault(Step(step), target);
        // The end of a batch reports no failure: the batch's own operations have all succeeded.
        w.vault->performBatch([&] {
            w.vault->importData("batched one", u"one.txt"_qs, u"public.plain-text"_qs);
            w.vault->importFile(w.sourcePath);
            w.vault->trashItems({w.first});
        });
        // With no exception to look at, the hit count is the only sign inside this block that the
        // save was attempted and failed.
        QVERIFY(fault.hits() > 0);
    }
    QCOMPARE(TestSupport::readFile(w.f.inContainer(u"index.vef"_qs)), storedIndex);
    QCOMPARE(leftOvers(w.f.scratch.path()), QStringList());
    // Without a pending write the lock would have nothing to store, and the batch would be lost
    // with the session.
    QVERIFY(w.vault->pendingWrites() > 0);

    // Taken from the open session before lock(), as this is the state the lock must bring to disk:
    // two imports more, and w.first in the trash.
    const QList<VaultItem> items = w.vault->items() + w.vault->trashedItems();
    w.vault->lock(); // stores what the batch could not
    const auto reopened = w.f.reopen();
    QCOMPARE(reopened->items() + reopened->trashedItems(), items);
    QVERIFY(reopened->checkIntegrity(true).isClean());
}

// Three files times six steps, 18 rows, one for each point where writing a file of the new vault
// can fail.
void FaultInjectionTest::failedCreationLeavesNoVault_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("target");
    for (const auto& [name, target] :
         {std::pair{"header", headerFile}, std::pair{"config", configFile}, std::pair{"index", indexFile}})
        for (const Step step :
             {Step::Open, Step::Write, Step::Sync, Step::Close, Step::Rename, Step::SyncFolder})
            QTest::addRow("%s %s", name, qPrintable(FileOps::stepName(step))) << int(step) << target;
}

// A creation that fails must leave the place as if it had not been tried: no vault files, no
// enrolment in the key store, and the same call succeeding afterwards.
void FaultInjectionTest::failedCreationLeavesNoVault() {
    QFETCH(int, step);
    QFETCH(QString, target);
    VaultFixture f;
    // A store file of its own inside the scratch folder lets the test read back what the custodian
    // has kept.
    const QString storePath = f.scratch.filePath(u"keystore.json"_qs);
    auto custodian = std::make_shared<SoftwareKeyCustodian>(storePath);
    // Used with the fault and again without it, so the retry has the same folder, passphrase and
    // custodian as the failed attempt.
    const auto create = [&] {
        return Vault::create(f.root(), f.passphrase, custodian, {}, VaultFixture::iterations,
                             RecoveryMode::recoveryKey, f.environment);
    };
    {
        const InjectedFault fault(Step(step), target);
        const auto error = TestSupport::vaultErrorFrom([&] { create(); });
        QVERIFY(fault.hits() > 0);
        QVERIFY(error);
        QCOMPARE(error->kind(), Case::storageFailure);
        QVERIFY2(error->text().endsWith(reasonEnding(Step(step))), qPrintable(error->text()));
    }
    QVERIFY(!Vault::exists(f.root()));
    QCOMPARE(leftOvers(f.scratch.path()), QStringList());
    QVERIFY(!QFile::exists(f.inRoot(u"config.json"_qs)));
    QVERIFY(!QFile::exists(f.inContainer(u"index.vef"_qs)));
    // The device-factor enrolment of the failed attempt is gone with it.
    QVERIFY(QJsonDocument::fromJson(TestSupport::readFile(storePath)).object().isEmpty());

    // The fault is gone by now. If the failed attempt had left something that stands in the way of
    // a new vault, this call would throw.
    const auto vault = create();
    vault->importData("after", u"after.txt"_qs, u"public.plain-text"_qs);
    vault->lock();
    // Opened with the same custodian, since the vault was created with the device factor enrolled
    // there.
    auto reopened = Vault::open(f.root(), custodian, f.environment);
    reopened->unlock(f.passphrase, std::nullopt, unlockReason);
    QCOMPARE(reopened->itemCount(), std::int64_t(1));
}

// Blobs and the index are tested up to Close, with a single row for the flush of their container.
// Config and header also get the rename and the folder flush after it. That is 4 × 2 + 1 + 6 × 2 =
// 21 rows.
void FaultInjectionTest::failedRestoreLeavesNoVault_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("target");
    const QList<Step> fileSteps = {Step::Open, Step::Write, Step::Sync, Step::Close};
    const QList<Step> atomicSteps = fileSteps + QList<Step>{Step::Rename, Step::SyncFolder};
    for (const Step step : fileSteps) {
        QTest::addRow("blob %s", qPrintable(FileOps::stepName(step))) << int(step) << itemBlob;
        QTest::addRow("index %s", qPrintable(FileOps::stepName(step))) << int(step) << indexFile;
    }
    QTest::addRow("container fsync") << int(Step::SyncFolder) << containerFolder;
    for (const Step step : atomicSteps) {
        QTest::addRow("config %s", qPrintable(FileOps::stepName(step))) << int(step) << configFile;
        QTest::addRow("header %s", qPrintable(FileOps::stepName(step))) << int(step) << headerFile;
    }
}

// A restore that fails must remove all of its target folder and leave the backup untouched, so
// that the same restore can be run again.
void FaultInjectionTest::failedRestoreLeavesNoVault() {
    QFETCH(int, step);
    QFETCH(QString, target);
    World w;
    // Replaces the placeholder file from World with a real backup, before any fault is set. The
    // bytes and the library recorded next are the reference for the checks after the failed and
    // the successful restore.
    w.vault->exportBackup(w.backupPath, backupPassphrase);
    const QByteArray backup = TestSupport::readFile(w.backupPath);
    const Library exported(*w.vault);
    // A folder that does not exist yet, next to the original vault and inside the scratch folder,
    // so leftOvers() covers it too.
    const QString root = w.f.scratch.filePath(u"Restored"_qs);
    const auto restore = [&] {
        return Vault::restoreBackup(w.backupPath, root, backupPassphrase, w.f.custodian,
                                    VaultFixture::iterations, RecoveryMode::recoveryKey, w.f.environment);
    };
    {
        const InjectedFault fault(Step(step), target);
        const auto error = TestSupport::vaultErrorFrom([&] { restore(); });
        QVERIFY(fault.hits() > 0);
        QVERIFY(error);
        QCOMPARE(error->kind(), Case::storageFailure);
        QVERIFY2(error->text().endsWith(reasonEnding(Step(step))) ||
                     (Step(step) == Step::Open && error->text() == u"Could not write restored blob"_qs),
                 qPrintable(error->text()));
    }
    QVERIFY(!QFileInfo::exists(root)); // neither a vault nor its partial copy
    QCOMPARE(TestSupport::readFile(w.backupPath), backup);
    QCOMPARE(leftOvers(w.f.scratch.path()), QStringList());

    // Same backup and same destination, now without the fault; the result must equal the library
    // as exported.
    const auto restored = restore();
    const Library after(*restored);
    QCOMPARE(after.items, exported.items);
    QCOMPARE(after.folders, exported.folders);
    QVERIFY(restored->checkIntegrity(true).isClean());
}

void FaultInjectionTest::failedThrottleWriteKeepsTheStoredState_data() {
    QTest::addColumn<int>("step");
    for (const Step step : {Step::Open, Step::Write, Step::Sync, Step::Close, Step::Rename, Step::SyncFolder})
        QTest::newRow(qPrintable(FileOps::stepName(step))) << int(step);
}

// Records one failed unlock normally, then makes the write for a second one fail. The stored file
// must keep its earlier bytes whole, and the caller must still be told that the passphrase was
// wrong.
void FaultInjectionTest::failedThrottleWriteKeepsTheStoredState() {
    QFETCH(int, step);
    VaultFixture f;
    f.create()->lock();
    const QString throttle = f.inRoot(u"security.json"_qs);
    {
        // The first wrong passphrase puts a count of 1 on disk, which gives the second attempt a
        // known state to be compared with.
        auto vault = f.open();
        QVERIFY_THROWS_VAULT(vault->unlock(u"wrong one"_qs, std::nullopt, unlockReason),
                             VaultError(Case::authenticationFailed));
    }
    const QByteArray stored = TestSupport::readFile(throttle);
    QVERIFY(stored.contains("\"failedAttempts\":1"));
    {
        // Set before the vault is opened, so it also covers any throttle write made while opening.
        const InjectedFault fault(Step(step), throttleFile);
        auto vault = f.open();
        // The throttle reports no storage trouble: the attempt fails as a wrong passphrase, as it should.
        QVERIFY_THROWS_VAULT(vault->unlock(u"wrong two"_qs, std::nullopt, unlockReason),
                             VaultError(Case::authenticationFailed));
        QVERIFY(fault.hits() > 0);
    }
    QCOMPARE(TestSupport::readFile(throttle), stored);
    QCOMPARE(leftOvers(f.scratch.path()), QStringList());
}

void FaultInjectionTest::replaceUndoesTheRenameWhenTheFolderFlushFails() {
    // The flush of the folder comes after the rename: the new file is already in place then. The failure
    // is reported, so the rename is undone: the old file comes back, and a file that had none goes away.
    ScratchFolder folder;
    const QString existing = folder.filePath(u"existing"_qs);
    const QString fresh = folder.filePath(u"fresh"_qs);
    TestSupport::writeFile(existing, "old");
    TestSupport::writeFile(folder.filePath(u"new1"_qs), "new");
    TestSupport::writeFile(folder.filePath(u"new2"_qs), "new");
    // Fails any folder flush, whatever the path, so both calls below get as far as the rename and
    // fail after it.
    FileOps::setFaultHook([](Step step, const QString&) { return step == Step::SyncFolder ? EIO : 0; });
    // The two calls cover both ways of undoing: "existing" has old contents to bring back, while
    // "fresh" had no file and must be removed again.
    const FileOps::Status over = FileOps::replace(folder.filePath(u"new1"_qs), existing);
    const FileOps::Status into = FileOps::replace(folder.filePath(u"new2"_qs), fresh);
    // Cleared before the first check: a failing QCOMPARE returns at once, and the hook would stay
    // in place for the tests that follow.
    FileOps::setFaultHook({});
    QCOMPARE(over.error, EIO);
    QCOMPARE(over.description(), reasonEnding(Step::SyncFolder));
    QCOMPARE(into.error, EIO);
    QCOMPARE(TestSupport::readFile(existing), QByteArray("old"));
    QVERIFY(!QFile::exists(fresh));
    // The listing also shows that the sources are gone: a failed replace leaves neither new1 nor
    // new2 behind, nor any hidden file.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"existing"_qs});

    // The same call without a fault moves the file: "fresh" appears and the source name
    // disappears.
    QVERIFY(FileOps::replace(folder.filePath(u"existing"_qs), fresh).ok());
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"fresh"_qs});
}

// The last column tells which bytes the previous generation must hold afterwards: false for the
// generation before, true for a copy of the index as it was just before the save. Of these errors,
// only EPERM on the link leads to the copy.
void FaultInjectionTest::failedPreviousGenerationLeavesTheSaveGoing_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("copied");
    QTest::newRow("link") << int(Step::Link) << EIO << false;
    // A file system without hard links gets a copy of the previous generation instead.
    QTest::newRow("link not supported") << int(Step::Link) << EPERM << true;
    QTest::newRow("rename") << int(Step::Rename) << EIO << false;
    QTest::newRow("fsync of the folder") << int(Step::SyncFolder) << EIO << false;
}

// The previous generation is kept as a second name of the current index file. Keeping it is best effort:
// when a step of it fails, the save still stores the change, and the previous generation is either the one
// before or, copied, the current one; never a partial file.
void FaultInjectionTest::failedPreviousGenerationLeavesTheSaveGoing() {
    QFETCH(int, step);
    QFETCH(int, error);
    QFETCH(bool, copied);
    World w;
    const QString current = w.f.inContainer(u"index.vef"_qs);
    const QString previous = w.f.inContainer(u"index.bak.vef"_qs);
    const QByteArray currentBefore = TestSupport::readFile(current);
    const QByteArray previousBefore = TestSupport::readFile(previous);
    // The two generations must exist and differ, otherwise the comparison at the end could not
    // tell which of them was kept.
    QVERIFY(!previousBefore.isEmpty() && previousBefore != currentBefore);

    // Shared pointers, because the hook works on copies of its captures and the test has to read
    // the same counter afterwards.
    auto hits = std::make_shared<int>(0);
    auto renamedPrevious = std::make_shared<bool>(false);
    FileOps::setFaultHook([=](Step at, const QString& path) {
        const bool onPrevious = QFileInfo(path).fileName() == u"index.bak.vef"_qs;
        if (at == Step::Rename)
            *renamedPrevious = onPrevious;
        // A folder flush counts only when it directly follows the rename of the previous
        // generation; other steps are matched by the file's own name. The flush after the rename
        // of index.vef is therefore let through, and the save itself can finish.
        const bool target = at == Step::SyncFolder ? std::exchange(*renamedPrevious, false) : onPrevious;
        if (at != Step(step) || !target)
            return 0;
        ++*hits;
        return error;
    });
    VaultItem renamed = w.first;
    renamed.originalName = u"renamed.bin"_qs;
    const auto failure = TestSupport::vaultErrorFrom([&] { w.vault->updateItem(renamed); });
    // Cleared by hand before any check can return early, as there is no guard object here to do
    // it.
    FileOps::setFaultHook({});

    QVERIFY2(!failure, failure ? qPrintable(failure->text()) : "");
    QVERIFY(*hits > 0);
    // The save went through: the index on disk is no longer the one from before the rename of the
    // item.
    QVERIFY(TestSupport::readFile(current) != currentBefore);
    QCOMPARE(TestSupport::readFile(previous), copied ? currentBefore : previousBefore);
    QCOMPARE(leftOvers(w.f.scratch.path()), QStringList());
    // Closes the session so that the new name is read from disk, which proves the saved index is
    // complete and not merely different.
    w.vault.reset();
    QStringList names;
    for (const VaultItem& item : w.f.reopen()->items())
        names.append(item.originalName);
    QVERIFY2(names.contains(u"renamed.bin"_qs), qPrintable(names.join(u", "_qs)));
}

// Runs with a QCoreApplication, so no display is needed. The include after it brings in the
// meta-object code, which a Q_OBJECT class declared in a .cpp file needs in the same translation
// unit.
QTEST_GUILESS_MAIN(FaultInjectionTest)
#include "tst_faultinjection.moc"
