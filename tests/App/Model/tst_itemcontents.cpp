// Thumbnails and item contents against the real engine: the three levels of a thumbnail (cache, stored blob,
// made from the contents), types that never get one, a video's frame read from the stored stream, a failed
// one that is not tried again, the decrypted bytes and copies for the previews (each its own, in memory, none
// left on the disk by a killed process), moving items to the trash and finding an item again.

#include "ContentSources.h"
#include "ModelFixture.h"
#include "MovieWriter.h"

#include "Platform/FileOps.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <sys/stat.h>

using ImportReport = VaultViewModel::ImportReport;

namespace {

// Records the blobs that the engine opens for reading while it is installed: a decryption shows up here.
class BlobReads {
public:
    BlobReads() {
        FileOps::setFaultHook([this](FileOps::Step step, const QString& path) {
            if (step == FileOps::Step::Open && path.contains(u"/blobs.noindex/")) {
                const QMutexLocker locker(&mutex_);
                names_.append(QFileInfo(path).completeBaseName());
            }
            return 0;
        });
    }
    ~BlobReads() { FileOps::setFaultHook({}); }
    QStringList names() const {
        const QMutexLocker locker(&mutex_);
        return names_;
    }
    void clear() {
        const QMutexLocker locker(&mutex_);
        names_.clear();
    }

private:
    mutable QMutex mutex_;
    QStringList names_;
};

std::optional<VaultItem> named(const VaultViewModel& model, const QString& name) {
    for (const VaultItem& item : model.items())
        if (item.originalName == name)
            return item;
    return std::nullopt;
}

// The child process of nothingDecryptedIsLeftOnTheDiskByAKill: a model on the user's own folders (HOME and
// XDG_RUNTIME_DIR as the parent set them) decrypts an item for a preview, says where the copy is, and waits
// to be killed.
constexpr char copyAndWaitArgument[] = "--make-a-preview-copy-and-wait";

int makePreviewCopyAndWait(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ModelFixture f;
    f.environment.applicationFolder.clear();
    f.environment.temporaryFolder.clear();
    f.environment.runtimeFolder.clear();
    auto model = f.makeModel();
    if (!f.createUnlocked(*model))
        return 2;
    const QString source = ContentSources::writeFile(f.scratch.filePath(u"src/secret.bin"_qs),
                                                     qgetenv("DOVEVAR_TEST_MARKER").repeated(1000));
    if (!ModelFixture::finished(model->importItems({source})) || model->items().size() != 1)
        return 3;
    QFile::remove(source);
    const QFuture<std::optional<QString>> copy = model->temporaryFile(model->items().first());
    if (!ModelFixture::finished(copy) || !copy.result())
        return 4;
    QFile out;
    out.open(stdout, QIODevice::WriteOnly);
    out.write(QFile::encodeName(*copy.result()) + '\n');
    out.flush();
    // Killed long before; a parent that died meanwhile leaves no process behind for ever.
    QThread::sleep(120);
    return 5;
}

// The files below `folder` whose contents hold `marker`.
QStringList filesHolding(const QString& folder, const QByteArray& marker) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (TestSupport::readFile(path).contains(marker))
            found.append(path);
    }
    return found;
}

} // namespace

class TestItemContents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void storedThumbnailIsCachedAndServedFromTheCache();
    void thumbnailOfAFolderImageIsMadeOnceAndStored();
    void thumbnailsMadeTogetherRefreshTheListsOnce();
    void documentsAskForNoDecryption();
    void videoFrameComesFromTheStoredStream();
    void failedThumbnailIsNotTriedAgainUntilTheItemChanges();
    void contentsCopiesAndTrash();
    void sameNamedItemsPreviewTheirOwnBytes();
    void nothingDecryptedIsLeftOnTheDiskByAKill();
};

void TestItemContents::storedThumbnailIsCachedAndServedFromTheCache() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    const QString photo = f.scratch.filePath(u"src/photo.jpg"_qs);
    ContentSources::writeJpeg(photo, 4000, 3000);
    QVERIFY(ModelFixture::finished(model->importItems({photo})));
    const std::optional<VaultItem> item = named(*model, u"photo.jpg"_qs);
    QVERIFY(item && item->hasThumbnail); // stored at import, from the source

    QSignalSpy items(model.get(), &VaultViewModel::itemsChanged);
    const QFuture<std::optional<QImage>> first = model->thumbnail(*item);
    QVERIFY(ModelFixture::finished(first));
    QVERIFY(first.result().has_value());
    QCOMPARE(first.result()->size(), QSize(512, 384));
    QCOMPARE(model->thumbnailCache().count(), 1);
    QCOMPARE(model->thumbnailCache().totalCost(), qint64(512 * 384 * 4));
    QCOMPARE(items.count(), 0); // read, not made: the lists are as they were

    // Served from the cache: no vault work, so a held queue does not delay it.
    f.holdQueue();
    const QFuture<std::optional<QImage>> again = model->thumbnail(*item);
    const bool immediate = again.isFinished();
    f.releaseQueue();
    QVERIFY(immediate);
    QCOMPARE(again.result()->size(), QSize(512, 384));

    // A lock empties the cache; the next display reads the stored thumbnail again.
    model->lock();
    QCOMPARE(model->thumbnailCache().count(), 0);
    QVERIFY(f.unlock(*model));
    QVERIFY(ModelFixture::finished(model->thumbnail(*named(*model, u"photo.jpg"_qs))));
    QCOMPARE(model->thumbnailCache().count(), 1);
}

void TestItemContents::thumbnailOfAFolderImageIsMadeOnceAndStored() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    const QString folder = f.scratch.filePath(u"src/Album"_qs);
    ContentSources::writeJpeg(folder + u"/inside.jpg"_qs, 800, 600);
    QVERIFY(ModelFixture::finished(model->importItems({folder})));
    const std::optional<VaultItem> item = named(*model, u"inside.jpg"_qs);
    QVERIFY(item && !item->hasThumbnail); // files of a folder get theirs at first display

    BlobReads reads;
    QSignalSpy items(model.get(), &VaultViewModel::itemsChanged);
    const QFuture<std::optional<QImage>> made = model->thumbnail(*item);
    QVERIFY(ModelFixture::finished(made));
    QCOMPARE(made.result()->size(), QSize(512, 384));
    QVERIFY(reads.names().contains(item->id)); // made from the decrypted contents
    QTRY_COMPARE(items.count(), 1);            // and the lists learn that it is stored
    QVERIFY(named(*model, u"inside.jpg"_qs)->hasThumbnail);

    // After a lock the stored thumbnail serves: the contents are not read again.
    model->lock();
    QVERIFY(f.unlock(*model));
    reads.clear();
    const QFuture<std::optional<QImage>> stored = model->thumbnail(*named(*model, u"inside.jpg"_qs));
    QVERIFY(ModelFixture::finished(stored));
    QCOMPARE(stored.result()->size(), QSize(512, 384));
    QVERIFY(!reads.names().contains(item->id));
    QVERIFY(reads.names().contains(u"thumb-"_qs + item->id));
}

void TestItemContents::thumbnailsMadeTogetherRefreshTheListsOnce() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    const QString folder = f.scratch.filePath(u"src/Album"_qs);
    constexpr int photos = 6;
    for (int i = 0; i < photos; ++i)
        ContentSources::writeJpeg(folder + u"/photo-%1.jpg"_qs.arg(i), 24 + i, 16);
    QVERIFY(ModelFixture::finished(model->importItems({folder})));
    QTRY_VERIFY(!model->isIndexing());
    const QList<VaultItem> items = model->items().toList();
    QCOMPARE(items.size(), photos);

    // As a grid scrolled through new photographs asks: all at once, made one after another on the queue.
    QSignalSpy refreshes(model.get(), &VaultViewModel::libraryChanged);
    QElapsedTimer elapsed;
    elapsed.start();
    f.holdQueue();
    QList<QFuture<std::optional<QImage>>> made;
    for (const VaultItem& item : items)
        made.append(model->thumbnail(item));
    f.releaseQueue();
    for (const QFuture<std::optional<QImage>>& thumbnail : made) {
        QVERIFY(ModelFixture::finished(thumbnail));
        QVERIFY(thumbnail.result().has_value());
    }
    // The lists learn of every stored thumbnail, in at most one refresh per interval.
    const auto allMarked = [&] {
        const QList<VaultItem> now = model->items().toList();
        return std::all_of(now.cbegin(), now.cend(), [](const VaultItem& item) { return item.hasThumbnail; });
    };
    QTRY_VERIFY(allMarked());
    const qint64 intervals = elapsed.elapsed() / VaultViewModel::thumbnailRefreshMilliseconds;
    QVERIFY2(refreshes.count() >= 1 && refreshes.count() <= 1 + intervals,
             qPrintable(u"%1 refreshes in %2 ms"_qs.arg(refreshes.count()).arg(elapsed.elapsed())));
}

void TestItemContents::documentsAskForNoDecryption() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    const QString src = f.scratch.filePath(u"src"_qs);
    ContentSources::writeFile(src + u"/Docs/report.pdf"_qs, "%PDF-1.4\n%%EOF\n");
    ContentSources::writeFile(src + u"/Docs/notes.txt"_qs, "some notes");
    ContentSources::writeFile(src + u"/Docs/song.mp3"_qs, "ID3 not really a song");
    QVERIFY(ModelFixture::finished(model->importItems({src + u"/Docs"_qs})));
    QCOMPARE(model->items().size(), 3);
    // Indexing reads documents for their text; only the thumbnails are watched here.
    QTRY_VERIFY(!model->isIndexing());

    BlobReads reads;
    for (const VaultItem& item : model->items()) {
        const QFuture<std::optional<QImage>> thumbnail = model->thumbnail(item);
        QVERIFY(ModelFixture::finished(thumbnail));
        QVERIFY2(!thumbnail.result().has_value(), qPrintable(item.originalName));
    }
    QVERIFY2(reads.names().isEmpty(), qPrintable(reads.names().join(u", ")));
    QCOMPARE(QDir(f.previewFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(model->thumbnailCache().count(), 0);
}

// A video's frame is read from the vault as the helper asks for each range, decrypted record by record: no
// decrypted copy of it is ever written.
void TestItemContents::videoFrameComesFromTheStoredStream() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    const QString folder = f.scratch.filePath(u"src/Clips"_qs);
    QDir().mkpath(folder);
    QList<QImage> frames;
    for (int i = 0; i < 10; ++i) {
        frames.append(QImage(320, 240, QImage::Format_RGB32));
        frames.last().fill(i < 3 ? Qt::red : Qt::blue);
    }
    writeMovie(folder + u"/clip.mov"_qs, frames, 10); // red up to 0.3 s, then blue
    QVERIFY(ModelFixture::finished(model->importItems({folder})));
    const std::optional<VaultItem> clip = named(*model, u"clip.mov"_qs);
    QVERIFY(clip && !clip->hasThumbnail);

    QStringList written;
    QMutex mutex;
    FileOps::setFaultHook([&](FileOps::Step step, const QString& path) {
        if (step == FileOps::Step::Write) {
            const QMutexLocker locker(&mutex);
            written.append(path);
        }
        return 0;
    });
    const QFuture<std::optional<QImage>> made = model->thumbnail(*clip);
    QVERIFY(ModelFixture::finished(made));
    FileOps::setFaultHook({});
    QVERIFY(made.result());
    QCOMPARE(made.result()->size(), QSize(320, 240));
    QVERIFY(QColor(made.result()->pixel(160, 120)).blue() > 200);
    // What was written is the stored thumbnail and the index that records it: nothing outside the vault.
    QVERIFY(!written.isEmpty());
    for (const QString& path : written)
        QVERIFY2(path.startsWith(f.vaultFolder() + u'/'), qPrintable(path));
}

void TestItemContents::failedThumbnailIsNotTriedAgainUntilTheItemChanges() {
    ModelFixture f;
    VaultItem broken;
    auto model = f.makeUnlocked([&](Vault& vault) {
        broken = vault.importData("not a JPEG at all", u"broken.jpg"_qs, u"public.jpeg"_qs);
    });
    QVERIFY(model);

    BlobReads reads;
    QVERIFY(ModelFixture::finished(model->thumbnail(broken)));
    QVERIFY(reads.names().contains(broken.id));

    // Asked again (the library changed, say): answered at once, without the queue or a decryption.
    reads.clear();
    f.holdQueue();
    const QFuture<std::optional<QImage>> again = model->thumbnail(broken);
    const bool immediate = again.isFinished();
    f.releaseQueue();
    QVERIFY(immediate);
    QVERIFY(!again.result().has_value());
    // Indexing may read the search index meanwhile; the item itself is not decrypted again.
    QVERIFY(!reads.names().contains(broken.id));

    // New contents are tried.
    const QString photo = f.scratch.filePath(u"src/photo.jpg"_qs);
    ContentSources::writeJpeg(photo, 640, 480);
    const QFuture<std::optional<VaultItem>> replaced = model->replaceContents(broken.id, photo);
    QVERIFY(ModelFixture::finished(replaced));
    const QFuture<std::optional<QImage>> made = model->thumbnail(*replaced.result());
    QVERIFY(ModelFixture::finished(made));
    QCOMPARE(made.result()->size(), QSize(512, 384));
}

void TestItemContents::contentsCopiesAndTrash() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    model->lock();
    VaultItem first;
    VaultItem second;
    f.withEngine([&](Vault& vault) {
        first = f.importText(vault, u"first.txt"_qs, "first contents");
        second = f.importText(vault, u"second.txt"_qs, "second contents");
        f.importText(vault, u"third.txt"_qs, "third contents");
    });
    QVERIFY(f.unlock(*model));

    const QFuture<std::optional<QByteArray>> bytes = model->data(first);
    QVERIFY(ModelFixture::finished(bytes));
    QCOMPARE(*bytes.result(), QByteArray("first contents"));

    const QFuture<std::optional<QString>> copy = model->temporaryFile(second);
    QVERIFY(ModelFixture::finished(copy));
    QCOMPARE(QFileInfo(*copy.result()).path(), f.previewFolder());
    QCOMPARE(TestSupport::readFile(*copy.result()), QByteArray("second contents"));

    // A missing blob is the engine's error, told once, and no bytes.
    f.queue->runAndWait([] {});
    const QDir blobs(f.vaultFolder() + u"/blobs.noindex"_qs);
    const QStringList blob = blobs.entryList({first.id + u".*"_qs});
    QCOMPARE(blob.size(), 1);
    QVERIFY(QFile::remove(blobs.filePath(blob.first())));
    model->setErrorMessage(std::nullopt);
    const QFuture<std::optional<QByteArray>> missing = model->data(first);
    QVERIFY(ModelFixture::finished(missing));
    QVERIFY(!missing.result().has_value());
    QCOMPARE(*model->errorMessage(), VaultError::itemNotFound(first.id).errorDescription());

    model->thumbnailCache().setObject(QImage(4, 4, QImage::Format_RGB32), first.id, 64);
    model->thumbnailCache().setObject(QImage(4, 4, QImage::Format_RGB32), second.id, 64);
    f.timer->stop();
    const QFuture<bool> trashed = model->moveToTrash({first, second});
    QVERIFY(ModelFixture::finished(trashed));
    QVERIFY(trashed.result());
    QVERIFY(f.timer->isActive()); // trashing counts as activity
    QCOMPARE(model->items().size(), 1);
    QCOMPARE(model->trashedItems().size(), 2);
    QVERIFY(!model->thumbnailCache().object(first.id));
    QVERIFY(!model->thumbnailCache().object(second.id));
    QVERIFY(!model->item(first.id));
    QCOMPARE(model->item(model->items().first().id)->originalName, u"third.txt"_qs);

    // Locked: nothing happens and nothing is said.
    model->lock();
    model->setErrorMessage(std::nullopt);
    const QFuture<bool> refused = model->moveToTrash({second});
    QVERIFY(ModelFixture::finished(refused));
    QVERIFY(!refused.result());
    QVERIFY(!model->data(second).result().has_value());
    QVERIFY(!model->errorMessage().has_value());
}

void TestItemContents::sameNamedItemsPreviewTheirOwnBytes() {
    ModelFixture f;
    VaultItem first;
    VaultItem second;
    auto model = f.makeUnlocked([&](Vault& vault) {
        first = vault.importData("the first item's bytes", u"notes.bin"_qs, u"public.data"_qs);
        second = vault.importData("the second item's bytes", u"notes.bin"_qs, u"public.data"_qs);
    });
    QVERIFY(model);

    const QFuture<std::optional<QString>> firstCopy = model->temporaryFile(first);
    const QFuture<std::optional<QString>> secondCopy = model->temporaryFile(second);
    QVERIFY(ModelFixture::finished(firstCopy) && ModelFixture::finished(secondCopy));
    QVERIFY(*firstCopy.result() != *secondCopy.result());
    QCOMPARE(TestSupport::readFile(*firstCopy.result()), QByteArray("the first item's bytes"));
    QCOMPARE(TestSupport::readFile(*secondCopy.result()), QByteArray("the second item's bytes"));
    // In the runtime folder, never on the disk, and private.
    QCOMPARE(QFileInfo(*firstCopy.result()).path(), f.previewFolder());
    QVERIFY(!QFileInfo::exists(f.diskPreviewFolder()));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(*firstCopy.result()).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);

    // Closing the one viewer deletes its copy only.
    model->removePreviewCopy(*firstCopy.result());
    QVERIFY(!QFileInfo::exists(*firstCopy.result()));
    QCOMPARE(TestSupport::readFile(*secondCopy.result()), QByteArray("the second item's bytes"));
}

void TestItemContents::nothingDecryptedIsLeftOnTheDiskByAKill() {
    ScratchFolder scratch;
    const QString home = scratch.filePath(u"home"_qs);
    const QString runtime = scratch.filePath(u"run"_qs);
    const QString temporary = scratch.filePath(u"tmp"_qs);
    for (const QString& folder : {home, runtime, temporary})
        QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(runtime,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QByteArray marker = "plaintext-" + QUuid::createUuid().toByteArray(QUuid::Id128);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(u"HOME"_qs, home);
    environment.insert(u"XDG_RUNTIME_DIR"_qs, runtime);
    environment.insert(u"DOVEVAR_TEST_MARKER"_qs, QString::fromLatin1(marker));
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(temporary); // the child's own scratch folder goes in ours
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(copyAndWaitArgument)});
    QVERIFY(child.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; },
                            120000));
    QVERIFY2(child.canReadLine(),
             qPrintable(u"the child ended with "_qs + QString::number(child.exitCode())));
    const QString copy = QFile::decodeName(child.readLine().trimmed());

    // The copy is whole, in the runtime folder; the vault itself lies in the home folder.
    QVERIFY2(copy.startsWith(runtime + u'/'), qPrintable(copy));
    QVERIFY(TestSupport::readFile(copy).contains(marker));
    QVERIFY(QFileInfo::exists(home + u"/.local/share/org.dovevar.Dovevar/PrimaryVault"_qs));

    child.kill();
    QVERIFY(child.waitForFinished());
    QCOMPARE(filesHolding(home, marker), QStringList());
}

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], copyAndWaitArgument) == 0)
        return makePreviewCopyAndWait(argc, argv);
    QCoreApplication application(argc, argv);
    TestItemContents test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_itemcontents.moc"
