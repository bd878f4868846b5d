// The model's progress records of long work and the user's cancel: one record per running operation that
// rises to its total, and a cancel at a chosen file or chunk (the cancel trap makes the point certain) that
// leaves what each operation promises, checked on disk and in the reopened vault.

#include "ModelFixture.h"

using Checkpoint = CancellationFlag::Checkpoint;
using Kind = OperationProgress::Kind;
// QTest can carry a type of our own in a data column only if it is declared as a metatype;
// addColumn and QFETCH both need this.
Q_DECLARE_METATYPE(Checkpoint)

namespace {

// Three chunks, so that a checkpoint of the chunk kind can fall inside a file and not just at its
// edge.
constexpr qsizetype largeSize = 3 * EncryptedFileStore::defaultChunkSize;

enum class Work { folderImport, fileImport, folderExport, backupExport, deepCheck, replace };

// Hidden files are listed too, so a leftover partial file would show up; subfolders are not. The
// result is sorted by name and can be compared directly.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Every record of `kind` the model published, in order.
struct Published {
    QList<OperationProgress> records;
    // The connection keeps this object's address, so it has to stay where it was built for as long
    // as the model can emit.
    Published(VaultViewModel& model, Kind kind) {
        QObject::connect(&model, &VaultViewModel::operationsChanged, &model, [this, &model, kind] {
            // The signal also comes when a record is removed. There is nothing to append then, so
            // the last entry stays the final state of the operation.
            if (const std::optional<OperationProgress> record = model.operation(kind))
                records.append(*record);
        });
    }
};

} // namespace

// Placed outside the unnamed namespace because the macro specialises a Qt template, which has to
// happen at global scope.
Q_DECLARE_METATYPE(Work)

class TestOperationProgress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void progressRisesToTheTotal();
    void cancelInTheMiddle_data();
    void cancelInTheMiddle();
    void lockEndsTheRecords();
};

// An import of a folder and two files: one record, titled, whose figures never fall back and end at the
// total of every file; none once it has ended.
void TestOperationProgress::progressRisesToTheTotal() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    const QString folder = f.scratch.filePath(u"source/Trip"_qs);
    QDir().mkpath(folder);
    for (int i = 0; i < 40; ++i)
        TestSupport::writeFile(folder + u"/note-%1.txt"_qs.arg(i), "note " + QByteArray::number(i));
    const QString a = f.scratch.filePath(u"source/a.bin"_qs);
    const QString b = f.scratch.filePath(u"source/b.bin"_qs);
    TestSupport::writeFile(a, TestSupport::pattern(largeSize, 1));
    TestSupport::writeFile(b, TestSupport::pattern(100, 2));

    Published published(*model, Kind::import);
    const auto imported = model->importItems({a, folder, b});
    QVERIFY(model->operation(Kind::import)); // published at once
    QCOMPARE(model->operation(Kind::import)->title, u"Importing"_qs);
    QVERIFY(ModelFixture::finished(imported));
    // The record may go a moment after the future ends, hence the polling.
    QTRY_VERIFY(!model->operation(Kind::import));
    QCOMPARE(model->operations(), QList<OperationProgress>());

    // With fewer than two records the loop below would compare nothing and pass.
    QVERIFY(published.records.size() >= 2);
    for (qsizetype i = 1; i < published.records.size(); ++i) {
        // Equal neighbours are allowed: a record may be published again with only one of its
        // figures moved.
        QVERIFY(published.records[i].done >= published.records[i - 1].done);
        QVERIFY(published.records[i].bytesDone >= published.records[i - 1].bytesDone);
    }
    const OperationProgress last = published.records.last();
    // The folder counts by its files, not as one entry: 40 notes plus a.bin and b.bin make 42.
    QCOMPARE(last.total, 42);
    QCOMPARE(last.done, 42);
    QCOMPARE(last.bytesDone, last.bytesTotal);
    QVERIFY(last.cancellable);
    QCOMPARE(model->items().size(), 42);
}

void TestOperationProgress::cancelInTheMiddle_data() {
    QTest::addColumn<Work>("work");
    QTest::addColumn<Checkpoint>("kind");
    // The number of the checkpoint, counted from 1, at which the cancel comes. A file checkpoint
    // precedes its file's work, so a cancel at file 8 leaves seven finished.
    QTest::addColumn<int>("n");
    QTest::newRow("folder import") << Work::folderImport << Checkpoint::file << 8;
    // These files are a few bytes each and take one chunk apiece, so the third chunk belongs to
    // the third file.
    QTest::newRow("file import, inside the third file") << Work::fileImport << Checkpoint::chunk << 3;
    QTest::newRow("folder export") << Work::folderExport << Checkpoint::file << 3;
    QTest::newRow("backup export") << Work::backupExport << Checkpoint::chunk << 2;
    QTest::newRow("deep check") << Work::deepCheck << Checkpoint::file << 2;
    QTest::newRow("replace from a backup, during its check") << Work::replace << Checkpoint::chunk << 2;
}

void TestOperationProgress::cancelInTheMiddle() {
    QFETCH(Work, work);
    QFETCH(Checkpoint, kind);
    QFETCH(int, n);
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    const QString backup = f.scratch.filePath(u"vault.vaultbackup"_qs);
    model->lock();
    f.withEngine([&](Vault& vault) {
        ModelFixture::storeLargeFiles(vault, 3, largeSize);
        vault.exportBackup(backup, u"backup passphrase"_qs);
        // Stored after the backup, so the vault holds four items and the backup three: a replace
        // that went through in spite of the cancel would be noticed.
        vault.importData("after the backup", u"later.txt"_qs, u"public.plain-text"_qs);
    });
    const QString out = f.scratch.filePath(u"out"_qs);
    QDir().mkpath(out);
    const QString source = f.scratch.filePath(u"source"_qs);
    QDir().mkpath(source + u"/Trip"_qs);
    QStringList files;
    for (int i = 0; i < 20; ++i)
        TestSupport::writeFile(source + u"/Trip/note-%1.txt"_qs.arg(i, 2, 10, QLatin1Char('0')),
                               "note " + QByteArray::number(i));
    for (int i = 0; i < 5; ++i) {
        files.append(source + u"/file-%1.txt"_qs.arg(i));
        TestSupport::writeFile(files.last(), "file " + QByteArray::number(i));
    }
    const auto beforeReplace = TestSupport::snapshot(f.vaultFolder());
    // The replace is started from the locked model; the other operations need an unlocked one,
    // with its indexing over so that it does not run alongside the work under test.
    if (work != Work::replace) {
        QVERIFY(f.unlock(*model));
        QTRY_VERIFY(!model->isIndexing());
    }

    const Kind operation = work == Work::folderImport || work == Work::fileImport ? Kind::import
                           : work == Work::folderExport                           ? Kind::folderExport
                           : work == Work::backupExport                           ? Kind::backupExport
                           : work == Work::deepCheck                              ? Kind::integrityCheck
                                                                                  : Kind::restore;
    // Runs when the work reaches checkpoint n. A failing QVERIFY here leaves only the lambda,
    // before the cancel is sent, so the work would then run to its end.
    f.cancelTrap->arm(kind, n, [&] {
        QVERIFY(model->operation(operation));
        QVERIFY(model->operation(operation)->cancellable);
        model->cancelOperation(operation);
    });
    std::optional<VaultViewModel::ImportReport> report;
    switch (work) {
    case Work::folderImport:
    case Work::fileImport: {
        const auto imported =
            model->importItems(work == Work::fileImport ? files : QStringList{source + u"/Trip"_qs});
        QVERIFY(ModelFixture::finished(imported));
        report = imported.result();
        break;
    }
    case Work::folderExport:
        QVERIFY(ModelFixture::finished(model->exportFolder(std::nullopt, out + u"/Export"_qs)));
        break;
    case Work::backupExport: {
        const auto exported = model->exportBackup(out + u"/vault.vaultbackup"_qs, u"backup passphrase"_qs);
        QVERIFY(ModelFixture::finished(exported));
        QVERIFY(!exported.result());
        break;
    }
    case Work::deepCheck:
        QVERIFY(ModelFixture::finished(model->checkIntegrity(true)));
        break;
    case Work::replace: {
        const auto replaced = model->replaceWithBackup(backup, u"backup passphrase"_qs);
        QVERIFY(ModelFixture::finished(replaced));
        QVERIFY(!replaced.result());
        break;
    }
    }
    // Proves that the checkpoint was reached. Without this, an operation that ended early for some
    // other reason could pass for a cancelled one.
    QVERIFY(f.cancelTrap->seen() >= n);
    QTRY_VERIFY(!model->busy());
    QCOMPARE(model->operations(), QList<OperationProgress>());
    QCOMPARE(model->errorMessage(), std::nullopt); // a cancel is no failure

    // The three large files and later.txt; the import cases add what was finished before the
    // cancel.
    qsizetype items = 4;
    switch (work) {
    case Work::folderImport:
        // Seven notes came in; the folder is not reported imported, and its source stays whole.
        items += 7;
        QCOMPARE(report->imported, QStringList());
        QCOMPARE(filesIn(source + u"/Trip"_qs).size(), 20);
        QVERIFY(model->notice()->startsWith(u"Import stopped after 7 of 20 items"_qs));
        break;
    case Work::fileImport:
        // The first two files are in and the third was cut short, so the vault ends with 4 + 2 = 6
        // items.
        items += 2;
        QCOMPARE(report->imported, files.mid(0, 2));
        QCOMPARE(filesIn(source).size(), 5);
        break;
    case Work::folderExport:
        // The cancel at the third file checkpoint comes before that file is written: two whole
        // files stay in the export folder, with no partial third.
        QCOMPARE(filesIn(out + u"/Export"_qs), (QStringList{u"stored-0.bin"_qs, u"stored-1.bin"_qs}));
        QVERIFY(model->notice()->startsWith(u"Export stopped. Exported 2 files."_qs));
        break;
    case Work::backupExport:
        // Unlike a folder export, a cancelled backup leaves nothing: half an archive would be of
        // no use, and neither it nor a temporary file may remain.
        QCOMPARE(filesIn(out), QStringList());
        break;
    case Work::deepCheck:
        // A cancelled check still publishes its report, marked as stopped, with the one item it
        // had finished before the second checkpoint.
        QVERIFY(model->integrityReport()->stopped);
        QCOMPARE(model->integrityReport()->checkedItems, 1);
        break;
    case Work::replace:
        QCOMPARE(model->phase(), VaultViewModel::Phase::locked);
        QCOMPARE(TestSupport::snapshot(f.vaultFolder()), beforeReplace);
        break;
    }
    // The lock is waited for, so that the engine is looked at after the model has let go of the
    // vault. A cancelled replace is locked already.
    if (model->phase() == VaultViewModel::Phase::unlocked)
        QVERIFY(ModelFixture::finished(model->lock()));
    f.withEngine([&](Vault& vault) {
        QCOMPARE(vault.itemCount(), items);
        // The deep check reads the blobs themselves, so a truncated one left by the cut-short work
        // would be found as well.
        QVERIFY(vault.checkIntegrity(true).isClean());
        QCOMPARE(filesIn(f.vaultFolder() + u"/blobs.noindex"_qs).filter(u".tmp"_qs), QStringList());
    });
}

// A lock stops what runs: its record ends with it.
void TestOperationProgress::lockEndsTheRecords() {
    ModelFixture f;
    auto model = f.makeUnlockedWithLargeFiles(3, largeSize);
    QVERIFY(model);
    f.trap->arm(Checkpoint::file, 2, [&] {
        QVERIFY(model->operation(Kind::integrityCheck));
        model->lock();
    });
    const auto checked = model->checkIntegrity(true);
    // The future has to end even though the lock stopped the work, or a caller waiting on it would
    // hang.
    QVERIFY(ModelFixture::finished(checked));
    QCOMPARE(model->operations(), QList<OperationProgress>());
    // Here no report is left at all, whereas a check cancelled by the user keeps a partial one: a
    // report must not outlast the unlocked vault it describes.
    QCOMPARE(model->integrityReport(), std::nullopt);
}

QTEST_GUILESS_MAIN(TestOperationProgress)
#include "tst_operationprogress.moc"
