// A lock, or the end of the process, in the middle of long work on the queue: the work stops at its next file
// or chunk, the vault's own lock runs next, and from then on nothing is written to the vault's folder; what
// was finished before the lock is in the reopened vault. The lock lands at a chosen file or chunk of the
// work (CheckpointTrap), so the timing is certain.

#include "ModelFixture.h"

#include <chrono>

using Checkpoint = CancellationFlag::Checkpoint;
Q_DECLARE_METATYPE(Checkpoint)

namespace {

constexpr qsizetype largeSize = 6 * EncryptedFileStore::defaultChunkSize;

enum class Work { folderImport, largeFileImport, deepCheck, backupExport, folderExport };
enum class Ending { lock, termination };

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

Q_DECLARE_METATYPE(Work)
Q_DECLARE_METATYPE(Ending)

class TestLockDuringWork : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lockStopsLongWork_data();
    void lockStopsLongWork();
    void queuedWorkNeverRunsAgainstTheUnlockedVault();
    void replaceStoppedByAScreenLockKeepsTheVault();
};

void TestLockDuringWork::lockStopsLongWork_data() {
    QTest::addColumn<Work>("work");
    QTest::addColumn<Checkpoint>("kind");
    QTest::addColumn<int>("n");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<int>("itemsKept"); // items of the reopened vault, the three it held before included
    QTest::newRow("folder import") << Work::folderImport << Checkpoint::file << 21 << Ending::lock << 23;
    QTest::newRow("folder import, then SIGTERM")
        << Work::folderImport << Checkpoint::file << 21 << Ending::termination << 23;
    QTest::newRow("large file import")
        << Work::largeFileImport << Checkpoint::chunk << 3 << Ending::lock << 3;
    QTest::newRow("large file import, then SIGTERM")
        << Work::largeFileImport << Checkpoint::chunk << 3 << Ending::termination << 3;
    QTest::newRow("deep check, between items")
        << Work::deepCheck << Checkpoint::file << 2 << Ending::lock << 3;
    QTest::newRow("deep check, inside an item")
        << Work::deepCheck << Checkpoint::chunk << 3 << Ending::lock << 3;
    QTest::newRow("encrypted backup") << Work::backupExport << Checkpoint::chunk << 4 << Ending::lock << 3;
    QTest::newRow("folder export") << Work::folderExport << Checkpoint::file << 2 << Ending::lock << 3;
}

void TestLockDuringWork::lockStopsLongWork() {
    QFETCH(Work, work);
    QFETCH(Checkpoint, kind);
    QFETCH(int, n);
    QFETCH(Ending, ending);
    QFETCH(int, itemsKept);

    ModelFixture f;
    auto model = f.makeUnlockedWithLargeFiles(3, largeSize);
    QVERIFY(model);

    const QString source = f.scratch.filePath(u"source"_qs);
    const QString out = f.scratch.filePath(u"out"_qs);
    QDir().mkpath(source);
    QDir().mkpath(out);
    QString importFolder = source + u"/Trip"_qs;
    QDir().mkpath(importFolder);
    for (int i = 0; i < 50; ++i)
        TestSupport::writeFile(importFolder + u"/note-%1.txt"_qs.arg(i, 2, 10, QLatin1Char('0')),
                               "note " + QByteArray::number(i));
    const QString largeFile = source + u"/large.bin"_qs;
    TestSupport::writeFile(largeFile, TestSupport::pattern(largeSize, 7));

    // The lock (or the end of the process) at the chosen checkpoint; when the vault's keys were wiped (for a
    // lock), or when the process could end, its lock's saves written (for the end of the process).
    using Clock = std::chrono::steady_clock;
    Clock::time_point lockedAt;
    auto doneAt = std::make_shared<std::atomic<Clock::rep>>(0);
    const auto now = [] { return Clock::now().time_since_epoch().count(); };
    f.trap->arm(kind, n, [&] {
        lockedAt = Clock::now();
        if (ending == Ending::termination) {
            f.events->terminate(); // returns once the vault's lock has run: the process may end right after
            doneAt->store(now());
        } else {
            model->lock().then(QtFuture::Launch::Sync, [doneAt, now] { doneAt->store(now()); });
        }
    });
    switch (work) {
    case Work::folderImport:
        model->importItems({importFolder});
        break;
    case Work::largeFileImport:
        model->importItems({largeFile});
        break;
    case Work::deepCheck:
        model->checkIntegrity(true);
        break;
    case Work::backupExport:
        model->exportBackup(out + u"/vault.vaultbackup"_qs, u"backup passphrase"_qs);
        break;
    case Work::folderExport:
        model->exportFolder(std::nullopt, out + u"/Export"_qs);
        break;
    }
    QTRY_VERIFY_WITH_TIMEOUT(doneAt->load() != 0, 60000);
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
        Clock::time_point(Clock::duration(doneAt->load())) - lockedAt);
    qInfo("%s: %s %lld ms after the lock", QTest::currentDataTag(),
          ending == Ending::lock ? "keys wiped" : "the process could end",
          static_cast<long long>(after.count()));
    // A lock wipes the keys before its saves go to the disk; the end of the process waits for them too, and
    // how long a flush takes is the disk's affair.
    if (ending == Ending::lock)
        QVERIFY2(after < std::chrono::seconds(1), qPrintable(QString::number(after.count())));
    QCOMPARE(model->phase(), VaultViewModel::Phase::locked);

    // Once the vault's lock has written its saves, whatever was still queued finds it locked and writes
    // nothing more.
    if (ending == Ending::lock)
        f.queue->runAndWait([] {});
    const auto locked = TestSupport::snapshot(f.vaultFolder());
    QTest::qWait(50); // the follow-up steps of the work, posted from the main thread
    if (ending == Ending::lock)
        f.queue->runAndWait([] {});
    QCOMPARE(TestSupport::snapshot(f.vaultFolder()), locked);
    QCOMPARE(filesIn(f.vaultFolder() + u"/blobs.noindex"_qs).filter(u".tmp"_qs), QStringList());
    // The stopped operation has ended for the model too.
    QVERIFY(!model->busy());
    QVERIFY(!model->checkingIntegrity());
    // An import names the paths the lock left out; any other stopped work ends without a word.
    if (work != Work::folderImport && work != Work::largeFileImport)
        QCOMPARE(model->errorMessage(), std::nullopt);

    // What was finished before the lock is in the vault; what was cut short left nothing behind.
    std::unique_ptr<Vault> vault = Vault::open(f.vaultFolder(), f.environment.makeCustodian());
    vault->unlock(f.passphrase, std::nullopt, u"test"_qs);
    QCOMPARE(vault->items().size(), itemsKept);
    QVERIFY(vault->checkIntegrity(true).isClean());
    if (work == Work::folderImport)
        QCOMPARE(vault->folders().size(), 1);
    QCOMPARE(filesIn(out), QStringList());
    if (work == Work::folderExport)
        QCOMPARE(filesIn(out + u"/Export"_qs), QStringList{u"stored-0.bin"_qs});
    vault->lock();
}

// Jobs that were waiting on the queue when the lock came run after the vault's lock, against a locked vault.
void TestLockDuringWork::queuedWorkNeverRunsAgainstTheUnlockedVault() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    QTRY_VERIFY(!model->isIndexing());
    f.holdQueue();
    model->createFolder(u"Queued"_qs, std::nullopt);
    const QFuture<void> locked = model->lock();
    f.releaseQueue();
    QVERIFY(ModelFixture::finished(locked));
    f.queue->runAndWait([] {});
    QVERIFY(ModelFixture::settle());
    QCOMPARE(model->errorMessage(), std::nullopt); // the folder's failure came after the lock: dropped
    f.withEngine([](Vault& vault) { QVERIFY(vault.folders().isEmpty()); });
}

// A screen lock during a replace from a backup stops its whole-file check, before the vault it would replace
// is touched.
void TestLockDuringWork::replaceStoppedByAScreenLockKeepsTheVault() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    const QString backup = f.scratch.filePath(u"vault.vaultbackup"_qs);
    model->lock();
    f.withEngine([&](Vault& vault) {
        for (int i = 0; i < 3; ++i)
            vault.importData(TestSupport::pattern(largeSize, quint32(i)), u"kept-%1.bin"_qs.arg(i),
                             u"public.data"_qs);
        vault.exportBackup(backup, u"backup passphrase"_qs);
    });
    const auto before = TestSupport::snapshot(f.vaultFolder());

    f.trap->arm(Checkpoint::chunk, 4, [&] { f.events->lockScreen(); });
    const QFuture<bool> replaced = model->replaceWithBackup(backup, u"backup passphrase"_qs);
    QVERIFY(ModelFixture::finished(replaced));
    QVERIFY(!replaced.result());
    QCOMPARE(model->phase(), VaultViewModel::Phase::locked);
    QCOMPARE(model->errorMessage(), std::nullopt);
    QCOMPARE(TestSupport::snapshot(f.vaultFolder()), before);
}

QTEST_GUILESS_MAIN(TestLockDuringWork)
#include "tst_lockduringwork.moc"
