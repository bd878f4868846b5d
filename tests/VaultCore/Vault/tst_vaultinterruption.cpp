// Long work of the vault stopped by its stop flag, as a lock stops it: between files and between the chunks
// of one file. Each stop fails with vaultLocked and leaves what that point of the work may leave: the files
// finished before it, never a half-written blob, a partial file or a half-restored vault.

#include "VaultTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using Case = VaultError::Case;
using Checkpoint = CancellationFlag::Checkpoint;
// Lets the enum be a column of test data and be fetched with QFETCH. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Checkpoint)

namespace {

// Six chunks, the last of 123 bytes, so a stop at the third or fourth chunk falls in the middle of
// the file.
constexpr qsizetype largeSize = 5 * EncryptedFileStore::defaultChunkSize + 123;

// A stop flag that the work raises itself when it reaches its `n`th checkpoint of `kind`: the stop lands
// there, exactly as a lock raised from another thread at that moment would.
std::shared_ptr<CancellationFlag> raisedAt(Checkpoint kind, int n) {
    // The callback is needed to build the flag, yet must reach that same flag. It therefore gets
    // an empty box that is filled once the flag exists. The box holds a plain pointer, as a shared
    // one would make the flag own itself and never be freed.
    auto self = std::make_shared<CancellationFlag*>(nullptr);
    auto seen = std::make_shared<int>(0);
    auto flag =
        std::make_shared<CancellationFlag>([self, seen, kind, n](Checkpoint at, const CancellationFlag&) {
            // Checkpoints of the other kind are not counted. With n = 3 the first two of this kind
            // pass and the third raises the flag.
            if (at == kind && ++*seen == n)
                (*self)->cancel();
        });
    *self = flag.get();
    return flag;
}

// Names in a folder, "*.partial" included, sorted.
QStringList entries(const QString& folder) {
    // Hidden files are asked for by name, since QDir leaves them out otherwise and a temporary
    // file may begin with a dot.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList leftovers(const QString& folder) {
    return entries(folder).filter(QRegularExpression(u"\\.(tmp|partial)$"_qs));
}

} // namespace

// The stop goes into the environment before the vault that is to be stopped is created or
// reopened. Preparations that must run through are done without it, or through an environment that
// lacks it.
class VaultInterruptionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void folderImportKeepsWhatItFinished();
    void folderExportKeepsWhatItFinished();
    void largeFileWorkLeavesNothingHalfDone_data();
    void largeFileWorkLeavesNothingHalfDone();
    void backupWorkLeavesNoFile_data();
    void backupWorkLeavesNoFile();
};

void VaultInterruptionTest::folderImportKeepsWhatItFinished() {
    VaultFixture f;
    const QString source = f.scratch.filePath(u"Trip"_qs);
    QDir().mkpath(source);
    for (int i = 0; i < 10; ++i)
        TestSupport::writeFile(source + u"/photo-%1.txt"_qs.arg(i), "photo " + QByteArray::number(i));
    // The sixth file in order is never begun.
    f.environment.stop = raisedAt(Checkpoint::file, 6);
    auto vault = f.create();
    QVERIFY_THROWS_VAULT(vault->importFolder(source), VaultError(Case::vaultLocked));
    vault->lock();

    // The flag remains raised once it has been cancelled, so it is taken out before the vault is
    // opened again to look at the result.
    f.environment.stop.reset();
    auto reopened = f.reopen();
    QCOMPARE(names(reopened->folders()), QStringList{u"Trip"_qs});
    QCOMPARE(names(reopened->items()), (QStringList{u"photo-0.txt"_qs, u"photo-1.txt"_qs, u"photo-2.txt"_qs,
                                                    u"photo-3.txt"_qs, u"photo-4.txt"_qs}));
    // Five items checked and no orphans: the index accounts for each blob that was finished, and
    // every one of them decrypts.
    QCOMPARE(reopened->checkIntegrity(true), (Vault::IntegrityReport{{}, {}, {}, {}, 5, 0}));
    QCOMPARE(leftovers(f.container()), QStringList());
}

void VaultInterruptionTest::folderExportKeepsWhatItFinished() {
    VaultFixture f;
    auto vault = f.create();
    for (int i = 0; i < 5; ++i)
        vault->importData("letter " + QByteArray::number(i), u"letter-%1.txt"_qs.arg(i),
                          u"public.plain-text"_qs);
    // The letters are imported without a stop. The vault is then reopened with one, so that the
    // export alone runs into it.
    vault->lock();

    f.environment.stop = raisedAt(Checkpoint::file, 3);
    vault = f.reopen();
    const QString destination = f.scratch.filePath(u"Exported"_qs);
    QVERIFY_THROWS_VAULT(vault->exportFolder(std::nullopt, destination), VaultError(Case::vaultLocked));
    // The stop comes at the third file, so two are written, and the third leaves neither its name
    // nor a partial file.
    QCOMPARE(entries(destination), (QStringList{u"letter-0.txt"_qs, u"letter-1.txt"_qs}));
    QCOMPARE(TestSupport::readFile(destination + u"/letter-1.txt"_qs), QByteArray("letter 1"));
}

void VaultInterruptionTest::largeFileWorkLeavesNothingHalfDone_data() {
    QTest::addColumn<QString>("operation");
    for (const char* operation : {"import", "replace contents", "export", "temporary copy", "deep check"})
        QTest::newRow(operation) << QString::fromLatin1(operation);
}

// A large file is left within a chunk of the stop, whichever way it was going, and the vault's folder is as
// it was before the work began.
void VaultInterruptionTest::largeFileWorkLeavesNothingHalfDone() {
    QFETCH(QString, operation);
    VaultFixture f;
    const QString large = f.scratch.filePath(u"large.bin"_qs);
    TestSupport::writeFile(large, TestSupport::pattern(largeSize));
    auto vault = f.create();
    const VaultItem stored = vault->importFile(large);
    vault->lock();
    // From here on the source differs from what the vault holds. Had a stopped replacement gone
    // through after all, the comparison of the contents at the end would show it.
    TestSupport::writeFile(large, TestSupport::pattern(largeSize, 2));

    f.environment.stop = raisedAt(Checkpoint::chunk, 3);
    vault = f.reopen();
    // Taken after reopening, so that a difference can only come from the stopped work or the lock
    // that follows it.
    const auto before = TestSupport::snapshot(f.root());
    const QString destination = f.scratch.filePath(u"out/large.bin"_qs);
    QDir().mkpath(f.scratch.filePath(u"out"_qs));
    const auto run = [&] {
        if (operation == u"import")
            vault->importFile(large, std::nullopt, false);
        else if (operation == u"replace contents")
            vault->replaceContents(stored, large);
        else if (operation == u"export")
            vault->exportItem(stored, destination);
        else if (operation == u"temporary copy")
            vault->decryptToTemporaryFile(stored, f.scratch.filePath(u"out"_qs));
        else
            vault->checkIntegrity(true);
    };
    QVERIFY_THROWS_VAULT(run(), VaultError(Case::vaultLocked));
    vault->lock();
    // Compares the whole vault folder, so a stray temporary file would count as much as a changed
    // index.
    QCOMPARE(TestSupport::snapshot(f.root()), before);
    QCOMPARE(entries(f.scratch.filePath(u"out"_qs)), QStringList());

    f.environment.stop.reset();
    vault = f.reopen();
    QCOMPARE(ids(vault->items()), QStringList{stored.id});
    QCOMPARE(vault->contents(stored), TestSupport::pattern(largeSize));
}

void VaultInterruptionTest::backupWorkLeavesNoFile_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<Checkpoint>("kind");
    QTest::addColumn<int>("n");
    for (const char* operation : {"export", "check", "restore"}) {
        QTest::addRow("%s between entries", operation)
            << QString::fromLatin1(operation) << Checkpoint::file << 3;
        QTest::addRow("%s inside a blob", operation)
            << QString::fromLatin1(operation) << Checkpoint::chunk << 4;
    }
}

void VaultInterruptionTest::backupWorkLeavesNoFile() {
    QFETCH(QString, operation);
    QFETCH(Checkpoint, kind);
    QFETCH(int, n);
    VaultFixture f;
    auto vault = f.create();
    for (int i = 0; i < 3; ++i)
        vault->importData(TestSupport::pattern(largeSize, quint32(i)), u"part-%1.bin"_qs.arg(i),
                          u"public.data"_qs);
    const QString backups = f.scratch.filePath(u"backups"_qs);
    QDir().mkpath(backups);
    const QString backup = backups + u"/vault.vaultbackup"_qs;
    // Checking and restoring need a finished backup to work on. For the export the folder stays
    // empty, and the snapshot below then demands that it is still empty after the stop.
    if (operation != u"export")
        vault->exportBackup(backup, f.passphrase);
    const auto before = TestSupport::snapshot(backups);

    // A copy, so that the fixture's own environment has no stop while the items and the backup are
    // being made.
    Vault::Environment stopping = f.environment;
    stopping.stop = raisedAt(kind, n);
    const QString restored = f.scratch.filePath(u"Restored"_qs);
    const auto run = [&] {
        if (operation == u"export") {
            // Exporting belongs to a vault object, which must be reopened to get the stopping
            // environment. The other two are static and take the environment as an argument.
            vault->lock();
            f.environment = stopping;
            vault = f.reopen();
            vault->exportBackup(backup, f.passphrase);
        } else if (operation == u"check") {
            Vault::checkBackup(backup, f.passphrase, stopping);
        } else {
            Vault::restoreBackup(backup, restored, f.passphrase, f.custodian, VaultFixture::iterations,
                                 RecoveryMode::recoveryKey, stopping);
        }
    };
    QVERIFY_THROWS_VAULT(run(), VaultError(Case::vaultLocked));
    QCOMPARE(TestSupport::snapshot(backups), before);
    // A stopped restore must not leave even the folder it was to create.
    QVERIFY(!QFileInfo::exists(restored));
}

QTEST_GUILESS_MAIN(VaultInterruptionTest)
#include "tst_vaultinterruption.moc"
