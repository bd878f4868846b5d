// Long work of the vault reports how far it is and stops where its owner cancels it: the figures rise to
// their totals, and a cancel at a chosen file or chunk leaves exactly what each operation promises, on disk
// and in the reopened vault.

#include "VaultTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using Checkpoint = CancellationFlag::Checkpoint;
using Figures = WorkProgress::Figures;
Q_DECLARE_METATYPE(Checkpoint)
Q_DECLARE_METATYPE(Figures)

namespace {

constexpr qsizetype largeSize = 3 * EncryptedFileStore::defaultChunkSize + 77;

// A progress record that keeps every figure it showed at a checkpoint, and cancels itself at the `n`th
// checkpoint of `kind` (never when n is 0): the cancel lands there, as one from another thread would.
struct Recorder {
    std::shared_ptr<WorkProgress> progress;
    std::shared_ptr<QList<Figures>> seen = std::make_shared<QList<Figures>>();

    explicit Recorder(Checkpoint kind = Checkpoint::file, int n = 0) {
        auto self = std::make_shared<WorkProgress*>(nullptr);
        auto count = std::make_shared<int>(0);
        progress = std::make_shared<WorkProgress>(
            [self, count, kind, n, seen = seen](Checkpoint at, const CancellationFlag&) {
                seen->append((*self)->figures());
                if (n > 0 && at == kind && ++*count == n)
                    (*self)->cancel();
            });
        *self = progress.get();
    }
    WorkProgress* operator->() const { return progress.get(); }
    WorkProgress* get() const { return progress.get(); }

    // Never falls back, and ends at its totals.
    bool roseToTotals() const {
        const Figures last = progress->figures();
        for (qsizetype i = 1; i < seen->size(); ++i)
            if ((*seen)[i].itemsDone < (*seen)[i - 1].itemsDone ||
                (*seen)[i].bytesDone < (*seen)[i - 1].bytesDone)
                return false;
        return !seen->isEmpty() && (last.itemsTotal < 0 || last.itemsDone == last.itemsTotal) &&
               last.bytesTotal >= 0 && last.bytesDone == last.bytesTotal;
    }
};

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList leftovers(const QString& folder) {
    return entries(folder).filter(QRegularExpression(u"\\.(tmp|partial)$"_qs));
}

// A folder "Trip" of four small files and, last in order, one of several chunks.
QString makeTrip(const VaultFixture& f) {
    const QString source = f.scratch.filePath(u"Trip"_qs);
    QDir().mkpath(source + u"/day"_qs);
    for (int i = 0; i < 3; ++i)
        TestSupport::writeFile(source + u"/photo-%1.txt"_qs.arg(i), "photo " + QByteArray::number(i));
    TestSupport::writeFile(source + u"/day/note.txt"_qs, "note");
    TestSupport::writeFile(source + u"/z-large.bin"_qs, TestSupport::pattern(largeSize));
    return source;
}

} // namespace

class VaultProgressTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void progressRisesToTheTotal_data();
    void progressRisesToTheTotal();
    void cancelledFolderImportKeepsWhatCameIn_data();
    void cancelledFolderImportKeepsWhatCameIn();
    void cancelledFileImportLeavesNoBlob();
    void cancelledFolderExportKeepsWrittenFiles();
    void cancelledBackupWorkLeavesNothing_data();
    void cancelledBackupWorkLeavesNothing();
    void cancelledDeepCheckReportsWhatItFound();
};

void VaultProgressTest::progressRisesToTheTotal_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<Figures>("expected");
    QTest::newRow("folder import") << u"import"_qs << Figures{5, 5, 21 + 4 + largeSize, 21 + 4 + largeSize};
    QTest::newRow("folder export") << u"export"_qs << Figures{5, 5, 21 + 4 + largeSize, 21 + 4 + largeSize};
    QTest::newRow("deep check") << u"deep check"_qs << Figures{5, 5, 21 + 4 + largeSize, 21 + 4 + largeSize};
    QTest::newRow("backup export") << u"backup"_qs << Figures{5, 5, -1, -1};
    QTest::newRow("backup check") << u"backup check"_qs << Figures{0, 0, -1, -1};
    QTest::newRow("restore") << u"restore"_qs << Figures{0, 0, -1, -1};
}

// Every operation ends at its totals; bytes of a backup are the file's and are compared with it.
void VaultProgressTest::progressRisesToTheTotal() {
    QFETCH(QString, operation);
    QFETCH(Figures, expected);
    VaultFixture f;
    const QString source = makeTrip(f);
    auto vault = f.create();
    const QString backup = f.scratch.filePath(u"vault.vaultbackup"_qs);
    Recorder recorder;
    if (operation == u"import") {
        QCOMPARE(vault->importFolder(source, std::nullopt, true, recorder.get()).files, 5);
    } else {
        vault->importFolder(source);
        if (operation == u"export")
            QCOMPARE(vault->exportFolder(std::nullopt, f.scratch.filePath(u"out"_qs), recorder.get()).files,
                     5);
        else if (operation == u"deep check")
            QVERIFY(vault->checkIntegrity(true, recorder.get()).isClean());
        else if (operation == u"backup")
            vault->exportBackup(backup, f.passphrase, recorder.get());
        else
            vault->exportBackup(backup, f.passphrase);
        if (operation == u"backup check")
            Vault::checkBackup(backup, f.passphrase, f.environment, recorder.get());
        else if (operation == u"restore")
            QVERIFY(Vault::restoreBackup(backup, f.scratch.filePath(u"Restored"_qs), f.passphrase,
                                         f.custodian, VaultFixture::iterations, RecoveryMode::recoveryKey,
                                         f.environment, recorder.get()));
    }
    const Figures last = recorder->figures();
    QVERIFY(recorder.roseToTotals());
    QCOMPARE(last.itemsDone, expected.itemsDone);
    QCOMPARE(last.itemsTotal, expected.itemsTotal);
    if (expected.bytesTotal >= 0)
        QCOMPARE(last.bytesTotal, expected.bytesTotal);
    else if (operation != u"backup")
        QCOMPARE(last.bytesTotal, QFileInfo(backup).size()); // the whole backup file was read
    QVERIFY(recorder.seen->size() > 6);                      // reported on the way, not only at the end
}

void VaultProgressTest::cancelledFolderImportKeepsWhatCameIn_data() {
    QTest::addColumn<Checkpoint>("kind");
    QTest::addColumn<int>("n");
    QTest::addColumn<QStringList>("imported");
    // Entries in order: day/, day/note, photo-0, photo-1, photo-2, z-large; one chunk for each small file.
    QTest::newRow("between files") << Checkpoint::file << 5
                                   << QStringList{u"note.txt"_qs, u"photo-0.txt"_qs, u"photo-1.txt"_qs};
    QTest::newRow("inside the large file")
        << Checkpoint::chunk << 6
        << QStringList{u"note.txt"_qs, u"photo-0.txt"_qs, u"photo-1.txt"_qs, u"photo-2.txt"_qs};
}

// What came in before the cancel is in the saved index; the file under way left no blob.
void VaultProgressTest::cancelledFolderImportKeepsWhatCameIn() {
    QFETCH(Checkpoint, kind);
    QFETCH(int, n);
    QFETCH(QStringList, imported);
    VaultFixture f;
    const QString source = makeTrip(f);
    auto vault = f.create();
    Recorder recorder(kind, n);
    const Vault::TransferSummary summary = vault->importFolder(source, std::nullopt, true, recorder.get());
    QVERIFY(summary.stopped);
    QCOMPARE(summary.files, imported.size());
    QCOMPARE(summary.failures, 0);
    QVERIFY(recorder->figures().itemsDone < recorder->figures().itemsTotal);
    // Saved by the import itself: a vault dropped without a lock still holds it.
    vault.reset();

    auto reopened = f.reopen();
    QStringList names = ::names(reopened->items());
    names.sort();
    QCOMPARE(names, imported);
    const Vault::IntegrityReport report = reopened->checkIntegrity(true);
    QVERIFY(report.isClean());
    QCOMPARE(report.checkedItems, imported.size());
    QCOMPARE(leftovers(f.container()), QStringList());
    QCOMPARE(entries(source).size(), 4); // the source is untouched
}

void VaultProgressTest::cancelledFileImportLeavesNoBlob() {
    VaultFixture f;
    const QString large = f.scratch.filePath(u"large.bin"_qs);
    TestSupport::writeFile(large, TestSupport::pattern(largeSize));
    auto vault = f.create();
    const auto before = TestSupport::snapshot(f.root());
    Recorder recorder(Checkpoint::chunk, 2);
    QVERIFY_THROWS_EXCEPTION(WorkCancelled, vault->importFile(large, std::nullopt, true, recorder.get()));
    QCOMPARE(recorder->figures().bytesDone, 2 * EncryptedFileStore::defaultChunkSize);
    QCOMPARE(TestSupport::snapshot(f.root()), before);
    vault->lock();
    QCOMPARE(f.reopen()->itemCount(), 0);
}

void VaultProgressTest::cancelledFolderExportKeepsWrittenFiles() {
    VaultFixture f;
    const QString source = makeTrip(f);
    auto vault = f.create();
    vault->importFolder(source);
    const std::optional<QString> trip = vault->folders().first().id;
    const QString destination = f.scratch.filePath(u"out"_qs);
    // After the first chunk of z-large, the last file of "Trip" itself (its subfolder's note comes after it);
    // each small file is one chunk.
    Recorder recorder(Checkpoint::chunk, 5);
    const Vault::TransferSummary summary = vault->exportFolder(trip, destination, recorder.get());
    QVERIFY(summary.stopped);
    QCOMPARE(summary.files, 3);
    QCOMPARE(entries(destination), (QStringList{u"photo-0.txt"_qs, u"photo-1.txt"_qs, u"photo-2.txt"_qs}));
    QCOMPARE(TestSupport::readFile(destination + u"/photo-2.txt"_qs), QByteArray("photo 2"));
    QVERIFY(!QFileInfo::exists(destination + u"/day"_qs));
}

void VaultProgressTest::cancelledBackupWorkLeavesNothing_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<Checkpoint>("kind");
    for (const char* operation : {"export", "check", "restore"}) {
        QTest::addRow("%s between entries", operation) << QString::fromLatin1(operation) << Checkpoint::file;
        QTest::addRow("%s inside a blob", operation) << QString::fromLatin1(operation) << Checkpoint::chunk;
    }
}

// A backup cut short is no backup: no file at the destination, and no restored vault.
void VaultProgressTest::cancelledBackupWorkLeavesNothing() {
    QFETCH(QString, operation);
    QFETCH(Checkpoint, kind);
    VaultFixture f;
    auto vault = f.create();
    vault->importFolder(makeTrip(f));
    const QString backups = f.scratch.filePath(u"backups"_qs);
    QDir().mkpath(backups);
    const QString backup = backups + u"/vault.vaultbackup"_qs;
    if (operation != u"export")
        vault->exportBackup(backup, f.passphrase);
    const auto before = TestSupport::snapshot(backups);
    const QString restored = f.scratch.filePath(u"Restored"_qs);
    Recorder recorder(kind, 3);
    const auto run = [&] {
        if (operation == u"export")
            vault->exportBackup(backup, f.passphrase, recorder.get());
        else if (operation == u"check")
            Vault::checkBackup(backup, f.passphrase, f.environment, recorder.get());
        else
            Vault::restoreBackup(backup, restored, f.passphrase, f.custodian, VaultFixture::iterations,
                                 RecoveryMode::recoveryKey, f.environment, recorder.get());
    };
    QVERIFY_THROWS_EXCEPTION(WorkCancelled, run());
    QCOMPARE(TestSupport::snapshot(backups), before);
    QVERIFY(!QFileInfo::exists(restored));
    // The vault backed up goes on as it was.
    QCOMPARE(vault->itemCount(), 5);
    vault->lock();
    QCOMPARE(f.reopen()->itemCount(), 5);
}

// The report says it was stopped and lists what it found before the stop; nothing after it is looked at.
void VaultProgressTest::cancelledDeepCheckReportsWhatItFound() {
    VaultFixture f;
    auto vault = f.create();
    QStringList ids;
    for (int i = 0; i < 4; ++i)
        ids.append(vault
                       ->importData("item " + QByteArray::number(i), u"item-%1.txt"_qs.arg(i),
                                    u"public.plain-text"_qs)
                       .id);
    // The first is damaged, the last is gone: only the first is reached before the stop.
    QByteArray blob = TestSupport::readFile(f.inContainer(ids[0] + u".vef"_qs));
    blob[blob.size() - 3] = char(blob[blob.size() - 3] ^ 0x5a);
    TestSupport::writeFile(f.inContainer(ids[0] + u".vef"_qs), blob);
    QFile::remove(f.inContainer(ids[3] + u".vef"_qs));

    Recorder recorder(Checkpoint::file, 3);
    const Vault::IntegrityReport report = vault->checkIntegrity(true, recorder.get());
    QVERIFY(report.stopped);
    QVERIFY(!report.isClean());
    QCOMPARE(report.checkedItems, 2);
    QCOMPARE(report.unreadable, QStringList{ids[0]});
    QCOMPARE(report.missingBlobs, QStringList());

    const Vault::IntegrityReport whole = vault->checkIntegrity(true);
    QVERIFY(!whole.stopped);
    QCOMPARE(whole.missingBlobs, QStringList{ids[3]});
}

QTEST_GUILESS_MAIN(VaultProgressTest)
#include "tst_vaultprogress.moc"
