// The import drain against the real engine: requests that join a running drain, the notices and the failure
// report at its end, removal of the originals only once the stored index holds them, a lock in the middle of
// a drain, the reports that tell a caller which of its paths it may delete, each request's own destination,
// staged files that a lock left owed to the vault, the import panel, and a pipe among the files.

#include "ContentSources.h"
#include "ImportStaging.h"
#include "ModelFixture.h"

#include "Platform/FileOps.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <sys/stat.h>

using Phase = VaultViewModel::Phase;
using ImportReport = VaultViewModel::ImportReport;

namespace {

// The names of items or folders, sorted.
template <class Records, class Record>
QStringList sortedNames(const Records& records, QString Record::*name) {
    QStringList result;
    for (const Record& record : records)
        result.append(record.*name);
    result.sort();
    return result;
}

QStringList names(const LibraryItemList& items) {
    return sortedNames(items, &VaultItem::originalName);
}

// A new vault, unlocked, whose imports remove their originals.
bool createRemovingOriginals(ModelFixture& f, VaultViewModel& model) {
    if (!f.createUnlocked(model))
        return false;
    VaultConfiguration configuration = model.configuration();
    configuration.deleteOriginalAfterImport = true;
    return ModelFixture::finished(model.saveConfiguration(configuration));
}

// Answers the import panel as a user would: the paths set beforehand, or a cancel (none).
class StandInImportPanel final : public ImportPanel {
public:
    QFuture<QStringList> choose(const QString& message) override {
        messages.append(message);
        QPromise<QStringList> promise;
        promise.start();
        promise.addResult(answer);
        promise.finish();
        return promise.future();
    }
    QStringList answer;
    QStringList messages;
};

} // namespace

class TestImportPipeline : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void twoQuickRequestsShareOneDrain();
    void drainEndsWithOneNotice_data();
    void drainEndsWithOneNotice();
    void originalsGoOnlyWhenNothingIsLost();
    void originalsStayWhileNoIndexSaveHoldsThem();
    void lockDuringDrainLosesNoRecord();
    void eraseDuringDrainKeepsEveryOriginal();
    void laterRequestIsAnsweredOnlyOnceItsPathsAreIn();
    void eachRequestKeepsItsDestination();
    void stagedPhotographCutShortByALockReachesItsFolderAfterARelaunch();
    void importPanelOnlyWhileUnlocked();
    void pipeAmongPhotographsStallsNothing();
};

void TestImportPipeline::twoQuickRequestsShareOneDrain() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    const QString trip = ContentSources::writeFolder(f.scratch.filePath(u"src/Trip"_qs), {u"a.txt"_qs});
    const QString album = ContentSources::writeFolder(f.scratch.filePath(u"src/Album"_qs), {u"b.txt"_qs});
    QSignalSpy notices(model.get(), &VaultViewModel::noticeChanged);
    QSignalSpy busy(model.get(), &VaultViewModel::busyChanged);
    QList<VaultViewModel::ImportProgress> progress;
    connect(model.get(), &VaultViewModel::importProgressChanged, model.get(),
            [&] { progress.append(model->importProgress()); });

    f.holdQueue();
    const QFuture<ImportReport> first = model->importItems({trip});
    const QFuture<ImportReport> second = model->importItems({album});
    QVERIFY(model->busy());
    f.releaseQueue();
    QVERIFY(ModelFixture::finished(first));
    QVERIFY(ModelFixture::finished(second));

    QCOMPARE(notices.count(), 1);
    QCOMPARE(*model->notice(), u"2 folders imported with their structure."_qs);
    QCOMPARE(busy.count(), 2); // on once, off once: one drain
    QVERIFY(!model->busy());
    QCOMPARE(first.result().imported, QStringList{trip});
    QCOMPARE(second.result().imported, QStringList{album});
    QCOMPARE(sortedNames(model->folders(), &VaultFolder::name), (QStringList{u"Album"_qs, u"Trip"_qs}));
    QCOMPARE(names(model->items()), (QStringList{u"a.txt"_qs, u"b.txt"_qs}));
    // The window's progress: both requests counted in one total, then cleared.
    QVERIFY(progress.contains(VaultViewModel::ImportProgress{2, 2}));
    QCOMPARE(model->importProgress(), VaultViewModel::ImportProgress{});
}

void TestImportPipeline::drainEndsWithOneNotice_data() {
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("notice"); // empty: none
    QTest::addColumn<QString>("error");  // empty: none
    QTest::addColumn<QStringList>("items");
    const QString missingError =
        u"2 items could not be imported.\nmissing.txt: "_qs; // followed by the engine's sentence

    QTest::newRow("one folder") << QStringList{u"Trip"_qs} << u"Folder imported with its structure."_qs
                                << QString()
                                << QStringList{u"a.txt"_qs, u"b.txt"_qs, u"held-1"_qs, u"held-2"_qs};
    QTest::newRow("two folders") << QStringList{u"Trip"_qs, u"Album"_qs}
                                 << u"2 folders imported with their structure."_qs << QString()
                                 << QStringList{u"a.txt"_qs, u"b.txt"_qs, u"c.txt"_qs, u"held-1"_qs,
                                                u"held-2"_qs};
    QTest::newRow("folder holding a duplicate")
        << QStringList{u"Mixed"_qs} << u"1 file was already in your vault and wasn't added again."_qs
        << QString() << QStringList{u"d.txt"_qs, u"held-1"_qs, u"held-2"_qs};
    QTest::newRow("two duplicate files") << QStringList{u"copy-1.txt"_qs, u"copy-2.txt"_qs}
                                         << u"2 files were already in your vault and weren't added again."_qs
                                         << QString() << QStringList{u"held-1"_qs, u"held-2"_qs};
    QTest::newRow("single new files") << QStringList{u"e.txt"_qs, u"f.txt"_qs} << QString() << QString()
                                      << QStringList{u"e.txt"_qs, u"f.txt"_qs, u"held-1"_qs, u"held-2"_qs};
    // A failure is told with every failed name, and no success notice hides it; the drain goes on.
    QTest::newRow("missing file, a folder holding a pipe, a good file")
        << QStringList{u"missing.txt"_qs, u"Odd"_qs, u"e.txt"_qs} << QString() << missingError
        << QStringList{u"e.txt"_qs, u"g.txt"_qs, u"held-1"_qs, u"held-2"_qs};
}

void TestImportPipeline::drainEndsWithOneNotice() {
    QFETCH(QStringList, sources);
    QFETCH(QString, notice);
    QFETCH(QString, error);
    QFETCH(QStringList, items);
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    model->lock();
    f.withEngine([&](Vault& vault) {
        f.importText(vault, u"held-1"_qs, "held one");
        f.importText(vault, u"held-2"_qs, "held two");
    });
    QVERIFY(f.unlock(*model));

    const QString src = f.scratch.filePath(u"src"_qs);
    ContentSources::writeFolder(src + u"/Trip"_qs, {u"a.txt"_qs, u"sub/b.txt"_qs});
    ContentSources::writeFolder(src + u"/Album"_qs, {u"c.txt"_qs});
    ContentSources::writeFolder(src + u"/Mixed"_qs, {u"d.txt"_qs});
    ContentSources::writeFile(src + u"/Mixed/held.txt"_qs, "held one");
    ContentSources::writeFile(src + u"/copy-1.txt"_qs, "held one");
    ContentSources::writeFile(src + u"/copy-2.txt"_qs, "held two");
    ContentSources::writeFile(src + u"/e.txt"_qs);
    ContentSources::writeFile(src + u"/f.txt"_qs);
    // A pipe in a folder: the import cannot read it and goes on with the folder's other files.
    ContentSources::writeFile(src + u"/Odd/g.txt"_qs);
    QCOMPARE(::mkfifo(QFile::encodeName(src + u"/Odd/pipe"_qs).constData(), 0600), 0);

    QStringList paths;
    for (const QString& source : sources)
        paths.append(src + u'/' + source);
    model->setErrorMessage(std::nullopt);
    model->setNotice(std::nullopt);
    QSignalSpy errors(model.get(), &VaultViewModel::errorMessageChanged);
    QVERIFY(ModelFixture::finished(model->importItems(paths)));

    QCOMPARE(model->notice().value_or(QString()), notice);
    if (error.isEmpty()) {
        QVERIFY(!model->errorMessage().has_value());
    } else {
        // Told once, at the end, with each name: no failure's text replaces another's.
        QCOMPARE(errors.count(), 1);
        QVERIFY2(model->errorMessage()->startsWith(error), qPrintable(*model->errorMessage()));
        QVERIFY2(model->errorMessage()->endsWith(u"\nOdd: 1 item in it could not be imported (pipe)."_qs),
                 qPrintable(*model->errorMessage()));
    }
    QCOMPARE(names(model->items()), items);
}

void TestImportPipeline::originalsGoOnlyWhenNothingIsLost() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(createRemovingOriginals(f, *model));
    model->lock();
    f.withEngine([&](Vault& vault) { f.importText(vault, u"held"_qs, "held"); });
    QVERIFY(f.unlock(*model));

    const QString src = f.scratch.filePath(u"src"_qs);
    const QString photo = src + u"/photo.jpg"_qs;
    ContentSources::writeJpeg(photo, 64, 48);
    const QString copy = ContentSources::writeFile(src + u"/copy.txt"_qs, "held");
    const QString plain = ContentSources::writeFolder(src + u"/Plain"_qs, {u"a.txt"_qs, u"sub/b.txt"_qs});
    // What a folder import passes over must outlive it: a hidden file, a hidden folder, a link.
    const QString hidden = ContentSources::writeFolder(src + u"/Hidden"_qs, {u"c.txt"_qs, u".notes"_qs});
    const QString dotted = ContentSources::writeFolder(src + u"/Dotted"_qs, {u"d.txt"_qs, u".git/config"_qs});
    const QString linked = ContentSources::writeFolder(src + u"/Linked"_qs, {u"e.txt"_qs});
    QVERIFY(QFile::link(photo, linked + u"/to-photo.jpg"_qs));

    const QFuture<ImportReport> request = model->importItems({photo, copy, plain, hidden, dotted, linked});
    QVERIFY(ModelFixture::finished(request));

    QVERIFY(!QFile::exists(photo));
    QVERIFY(!QFile::exists(plain));
    QVERIFY(QFile::exists(copy)); // a duplicate: nothing of it was added
    QVERIFY(QFile::exists(hidden + u"/.notes"_qs));
    QVERIFY(QFile::exists(dotted + u"/.git/config"_qs));
    QVERIFY(QFile::exists(linked + u"/e.txt"_qs));
    QCOMPARE(request.result().imported, (QStringList{photo, plain, hidden, dotted, linked}));
    QCOMPARE(request.result().alreadyInVault, QStringList{copy});
    // The photograph imported alone got its thumbnail from the source before the source went.
    const std::optional<VaultItem> imported = [&]() -> std::optional<VaultItem> {
        for (const VaultItem& item : model->items())
            if (item.originalName == u"photo.jpg")
                return item;
        return std::nullopt;
    }();
    QVERIFY(imported.has_value());
    QVERIFY(imported->hasThumbnail);
}

void TestImportPipeline::originalsStayWhileNoIndexSaveHoldsThem() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(createRemovingOriginals(f, *model));
    const QString src = f.scratch.filePath(u"src"_qs);
    const QStringList files{ContentSources::writeFile(src + u"/a.txt"_qs),
                            ContentSources::writeFile(src + u"/b.txt"_qs)};

    // Every write of the index fails: its blobs are in the container, but no stored index names them.
    FileOps::setFaultHook([](FileOps::Step step, const QString& path) {
        return step == FileOps::Step::Rename && path.endsWith(u"/index.vef") ? EIO : 0;
    });
    const QFuture<ImportReport> request = model->importItems(files);
    const bool ended = ModelFixture::finished(request);
    FileOps::setFaultHook({});
    QVERIFY(ended);

    // Imported (the library shows them), yet both originals stay and neither is reported as imported.
    QCOMPARE(names(model->items()), (QStringList{u"a.txt"_qs, u"b.txt"_qs}));
    for (const QString& file : files)
        QVERIFY2(QFile::exists(file), qPrintable(file));
    QVERIFY(request.result().imported.isEmpty());
}

void TestImportPipeline::lockDuringDrainLosesNoRecord() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(createRemovingOriginals(f, *model));
    const QString src = f.scratch.filePath(u"src"_qs);
    QStringList files;
    for (int i = 0; i < 120; ++i)
        files.append(
            ContentSources::writeFile(src + QStringLiteral("/file-%1.txt").arg(i, 3, 10, QChar(u'0'))));

    // Locks past the first save of the batch (every 50 changes), with changes held back since.
    connect(model.get(), &VaultViewModel::importProgressChanged, model.get(), [&] {
        if (model->importProgress().done == 70 && model->phase() == Phase::unlocked)
            model->lock();
    });
    const QFuture<ImportReport> request = model->importItems(files);
    QVERIFY(ModelFixture::finished(request));
    QCOMPARE(model->phase(), Phase::locked);
    QVERIFY(!model->busy());
    QCOMPARE(model->importProgress(), VaultViewModel::ImportProgress{});

    QStringList removed;
    for (const QString& file : files)
        if (!QFile::exists(file))
            removed.append(QFileInfo(file).fileName());
    QVERIFY2(removed.size() >= 50, qPrintable(QString::number(removed.size())));
    QCOMPARE(request.result().imported.size(), removed.size());

    // Every imported file is in the vault after a new unlock; every removed original among them.
    QVERIFY(f.unlock(*model));
    const QStringList stored = names(model->items());
    for (const QString& name : removed)
        QVERIFY2(stored.contains(name), qPrintable(name));
    QVERIFY(stored.size() >= removed.size());
    QVERIFY(stored.size() < files.size()); // the lock ended the drain: the rest was never attempted

    // The ended drain is gone: a new request imports on a drain of its own.
    const QString later = ContentSources::writeFile(src + u"/later.txt"_qs);
    const QFuture<ImportReport> next = model->importItems({later});
    QVERIFY(ModelFixture::finished(next));
    QCOMPARE(next.result().imported, QStringList{later});
    QVERIFY(names(model->items()).contains(u"later.txt"_qs));
}

void TestImportPipeline::eraseDuringDrainKeepsEveryOriginal() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(createRemovingOriginals(f, *model));
    const QString src = f.scratch.filePath(u"src"_qs);
    const QStringList files{ContentSources::writeFile(src + u"/a.txt"_qs),
                            ContentSources::writeFile(src + u"/b.txt"_qs)};

    f.holdQueue();
    const QFuture<ImportReport> request = model->importItems(files);
    // The auto-lock timer fires while the drain holds busy: the lock waits for the drain's end.
    f.timer->start(1);
    f.timer->fire();
    ModelFixture::settle();
    QVERIFY(model->busy());
    const QFuture<void> erased = model->eraseVault();
    QVERIFY(!model->busy());
    f.releaseQueue();
    QVERIFY(ModelFixture::finished(erased));
    QVERIFY(ModelFixture::finished(request));

    QCOMPARE(model->phase(), Phase::needsSetup);
    QVERIFY(request.result().imported.isEmpty());
    for (const QString& file : files)
        QVERIFY2(QFile::exists(file), qPrintable(file));
    QVERIFY(!Vault::exists(f.vaultFolder()));
}

void TestImportPipeline::laterRequestIsAnsweredOnlyOnceItsPathsAreIn() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    const QString src = f.scratch.filePath(u"src"_qs);
    const QString folder = ContentSources::writeFolder(src + u"/Big"_qs, {u"a.txt"_qs, u"b.txt"_qs});
    const QString staged1 = ContentSources::writeFile(src + u"/staging/capture-1.jpg"_qs);
    const QString staged2 = ContentSources::writeFile(src + u"/staging/capture-2.jpg"_qs);

    f.holdQueue();
    const QFuture<ImportReport> first = model->importItems({folder});
    const QFuture<ImportReport> staged = model->importItems({staged1, staged2});
    ModelFixture::settle();
    QVERIFY(!staged.isFinished()); // its paths are only queued: the caller must keep its copies
    qint64 doneWhenAnswered = -1;
    continueOnMainThread(staged, model.get(), [&](const QFuture<ImportReport>&) {
        doneWhenAnswered = model->importProgress().done;
    });
    f.releaseQueue();
    QVERIFY(ModelFixture::finished(staged));
    QCOMPARE(staged.result().imported, (QStringList{staged1, staged2}));
    QVERIFY(QFile::exists(staged1) && QFile::exists(staged2)); // deleting them is the caller's
    QVERIFY(ModelFixture::finished(first));
    QVERIFY(doneWhenAnswered == 0 || doneWhenAnswered == 3);
    QCOMPARE(names(model->items()),
             (QStringList{u"a.txt"_qs, u"b.txt"_qs, u"capture-1.jpg"_qs, u"capture-2.jpg"_qs}));

    // Without an open vault a request is answered at once, with nothing imported.
    model->lock();
    const QFuture<ImportReport> refused = model->importItems({staged1});
    QVERIFY(refused.isFinished());
    QVERIFY(refused.result().imported.isEmpty());
}

void TestImportPipeline::eachRequestKeepsItsDestination() {
    ModelFixture f;
    QString folderId;
    auto model = f.makeUnlocked([&](Vault& vault) { folderId = vault.createFolder(u"Inbox"_qs).id; });
    QVERIFY(model);
    const QString src = f.scratch.filePath(u"src"_qs);
    const QString first = ContentSources::writeFile(src + u"/first.txt"_qs);
    const QString second = ContentSources::writeFile(src + u"/second.txt"_qs);
    const QString dropped = ContentSources::writeFile(src + u"/dropped.txt"_qs);

    // While the top level's import runs, the browser shows Inbox and a file is dropped on it.
    QFuture<ImportReport> drop;
    bool droppedYet = false;
    connect(model.get(), &VaultViewModel::importProgressChanged, model.get(), [&] {
        if (model->importProgress().done == 1 && !droppedYet) {
            droppedYet = true;
            model->setImportDestination(folderId);
            drop = model->importItems({dropped});
        }
    });
    QVERIFY(ModelFixture::finished(model->importItems({first, second})));
    QVERIFY(ModelFixture::finished(drop));
    QHash<QString, std::optional<QString>> placed;
    for (const VaultItem& item : model->items())
        placed.insert(item.originalName, item.folderID);
    QCOMPARE(placed.value(u"first.txt"_qs), std::optional<QString>());
    QCOMPARE(placed.value(u"second.txt"_qs), std::optional<QString>());
    QCOMPARE(placed.value(u"dropped.txt"_qs), std::optional<QString>(folderId));
}

void TestImportPipeline::stagedPhotographCutShortByALockReachesItsFolderAfterARelaunch() {
    ModelFixture f;
    QString rollId;
    auto model = f.makeUnlocked([&](Vault& vault) { rollId = vault.createFolder(u"Camera Roll"_qs).id; });
    QVERIFY(model);
    const QString src = f.scratch.filePath(u"src"_qs);
    const QString big = ContentSources::writeFolder(src + u"/Big"_qs, {u"a.txt"_qs, u"b.txt"_qs});
    ContentSources::writeJpeg(src + u"/shot.jpg"_qs, 64, 48);
    const QByteArray jpeg = TestSupport::readFile(src + u"/shot.jpg"_qs);
    const QString name = u"Photo 2025-03-14T09-26-53Z.jpg"_qs;
    const std::optional<QString> photo = ImportStaging::stageBytes(name, jpeg, rollId);
    QVERIFY(photo);

    // The photograph waits behind a running import; the lock lands while the queue is held, before the drain
    // can reach it.
    f.holdQueue();
    const QFuture<ImportReport> running = model->importItems({big});
    const QFuture<ImportReport> staged = model->importItems({*photo}, rollId);
    model->lock();
    f.releaseQueue();
    QVERIFY(ModelFixture::finished(running));
    QVERIFY(ModelFixture::finished(staged));
    QVERIFY(staged.result().imported.isEmpty());
    QVERIFY(model->errorMessage().has_value());
    QVERIFY2(model->errorMessage()->startsWith(u"The vault was locked before "_qs),
             qPrintable(*model->errorMessage()));
    QVERIFY2(model->errorMessage()->contains(u'\n' + name +
                                             u": kept, and imported when you next unlock the vault."_qs),
             qPrintable(*model->errorMessage()));
    QVERIFY(QFile::exists(*photo));

    // A relaunch: the clean-up at start keeps what is owed and removes what is not.
    const QString stray = *ImportStaging::folder() + u"/left-by-an-old-run/old.jpg"_qs;
    ContentSources::writeFile(stray, "old");
    model.reset();
    auto relaunched = f.makeModel();
    QVERIFY(QFile::exists(*photo));
    QVERIFY(!QFileInfo::exists(QFileInfo(stray).path()));

    // The next unlock imports it into its folder and says so; then nothing is staged any more.
    QVERIFY(f.unlock(*relaunched));
    QTRY_VERIFY(
        relaunched->notice().has_value() &&
        relaunched->notice()->endsWith(u"1 item that was waiting to be imported is now in your vault."_qs));
    std::optional<VaultItem> imported;
    QTRY_VERIFY([&] {
        for (const VaultItem& item : relaunched->items())
            if (item.originalName == name)
                imported = item;
        return imported.has_value();
    }());
    QCOMPARE(imported->folderID, std::optional<QString>(rollId));
    QVERIFY(imported->hasThumbnail);
    QVERIFY(!QFileInfo::exists(QFileInfo(*photo).path()));
    QVERIFY(ImportStaging::owed().isEmpty());
}

void TestImportPipeline::importPanelOnlyWhileUnlocked() {
    ModelFixture f;
    auto model = f.makeModel();
    auto panel = std::make_shared<StandInImportPanel>();
    model->setImportPanel(panel);
    model->presentImportPanel();
    QVERIFY(panel->messages.isEmpty());

    QVERIFY(f.createUnlocked(*model));
    const QString src = f.scratch.filePath(u"src"_qs);
    panel->answer = {ContentSources::writeFile(src + u"/a.txt"_qs),
                     ContentSources::writeFolder(src + u"/Folder"_qs, {u"b.txt"_qs})};
    model->presentImportPanel();
    QCOMPARE(panel->messages, QStringList{u"Choose files or folders to add to your vault"_qs});
    QTRY_COMPARE(names(model->items()), (QStringList{u"a.txt"_qs, u"b.txt"_qs}));
    QTRY_VERIFY(!model->busy());

    // A cancelled panel imports nothing.
    panel->answer.clear();
    QSignalSpy busy(model.get(), &VaultViewModel::busyChanged);
    model->presentImportPanel();
    ModelFixture::settle();
    QCOMPARE(busy.count(), 0);
}

// A pipe named like a photograph: opening it to read would wait for a writer that never comes. The import
// refuses it without waiting, the photographs around it get their thumbnails from the bytes the import read
// (nothing opens a source again), and a lock and a quit come at once afterwards.
void TestImportPipeline::pipeAmongPhotographsStallsNothing() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    const QString src = f.scratch.filePath(u"src"_qs);
    ContentSources::writeJpeg(src + u"/before.jpg"_qs, 800, 600);
    QCOMPARE(::mkfifo(QFile::encodeName(src + u"/camera.jpg"_qs).constData(), 0600), 0);
    ContentSources::writeJpeg(src + u"/after.jpg"_qs, 640, 480);

    const QFuture<ImportReport> report =
        model->importItems({src + u"/before.jpg"_qs, src + u"/camera.jpg"_qs, src + u"/after.jpg"_qs});
    QVERIFY(ModelFixture::finished(report));
    QCOMPARE(report.result().imported.size(), 2);
    QVERIFY(model->errorMessage() && model->errorMessage()->contains(u"camera.jpg"));
    QVERIFY(ModelFixture::finished(model->refresh()));
    QCOMPARE(names(model->items()), QStringList({u"after.jpg"_qs, u"before.jpg"_qs}));
    for (const VaultItem& item : model->items())
        QVERIFY2(item.hasThumbnail, qPrintable(item.originalName));

    QElapsedTimer ending;
    ending.start();
    model->lock();
    f.queue->runAndWait([] {});
    f.events->terminate();
    QVERIFY(ending.elapsed() < 1000);
}

QTEST_GUILESS_MAIN(TestImportPipeline)
#include "tst_importpipeline.moc"
