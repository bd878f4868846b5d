// Files that break their parsers, in a real vault through the real model and content helper: each ends,
// within its time limit, as a failure of that item alone (indexed without text, no thumbnail), the vault goes
// on, a lock lands within a second and a quit ends at once while a parser is stuck on one.

#include "ContentSources.h"
#include "ModelFixture.h"

#include <QElapsedTimer>

#include <csignal>

namespace {

QByteArray fixture(const char* name) {
    return TestSupport::readFile(QStringLiteral(DOVEVAR_CONTENT_FIXTURES "/") + QString::fromLatin1(name));
}

} // namespace

class TestUntrustedContent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hostileFilesFailAloneAndAreNotRetried();
    void lockDoesNotWaitForAStuckParser();
    void quitDoesNotWaitForAStuckParser();

private:
    // Imports the files (name, contents) and waits until the indexing run after the import has ended.
    static QList<VaultItem> importAll(ModelFixture& f, VaultViewModel& model,
                                      const QList<std::pair<QString, QByteArray>>& files) {
        QStringList paths;
        for (const auto& [name, contents] : files)
            paths.append(
                ContentSources::writeFile(f.scratch.filePath(QStringLiteral("in/") + name), contents));
        if (!ModelFixture::finished(model.importItems(paths)) ||
            !QTest::qWaitFor([&] { return model.items().size() == files.size(); }, 20000))
            return {};
        QList<VaultItem> items;
        for (const VaultItem& item : model.items())
            items.append(item);
        return items;
    }
    // Waits until the indexing run in progress is past its first item, a request of the helper under way.
    static bool parserStuck(VaultViewModel& model) {
        const std::shared_ptr<ContentHelper>& helper = model.contentHelpers().queueHelper();
        return QTest::qWaitFor([&] { return helper->isRunning() && helper->processId() != 0; }, 20000);
    }
};

void TestUntrustedContent::hostileFilesFailAloneAndAreNotRetried() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    const QList<VaultItem> items = importAll(f, *model,
                                             {{u"loop.pdf"_qs, fixture("self-reference.pdf")},
                                              {u"half.heic"_qs, fixture("truncated.heic")},
                                              {u"huge.png"_qs, fixture("huge.png")},
                                              {u"endless.mkv"_qs, fixture("endless.mkv")},
                                              {u"nested.rtf"_qs, fixture("nested.rtf")},
                                              {u"minutes.txt"_qs, "Minutes of the quarterly meeting"}});
    QCOMPARE(items.size(), 6);
    // The self-referencing PDF holds the run for its time limit, no longer.
    QElapsedTimer indexing;
    indexing.start();
    QVERIFY(QTest::qWaitFor([&] { return !model->isIndexing(); }, 60000));
    QVERIFY(indexing.elapsed() < ContentTimeLimits::textLimit.count() + 15000);

    // No picture anywhere, and no more than a thumbnail's time each.
    for (const VaultItem& item : items) {
        QElapsedTimer made;
        made.start();
        const QFuture<std::optional<QImage>> thumbnail = model->thumbnail(item);
        QVERIFY(ModelFixture::finished(thumbnail));
        QVERIFY2(!thumbnail.result(), qPrintable(item.originalName));
        QVERIFY(made.elapsed() < ContentTimeLimits::thumbnailLimit.count() + 2000);
    }
    // The vault goes on: the document next to them is found by its words.
    model->setActiveContentQuery(u"quarterly"_qs);
    model->searchContent(u"quarterly"_qs);
    QTRY_COMPARE(model->contentMatches().size(), 1);

    // Every item is recorded, the failed ones without text: a new unlock has nothing left to read.
    model->lock();
    f.withEngine([](Vault& vault) { QVERIFY(vault.unindexedItems().isEmpty()); });
    const int helpersStarted = model->contentHelpers().queueHelper()->startCount();
    QVERIFY(f.unlock(*model));
    QTRY_VERIFY(!model->isIndexing());
    QCOMPARE(model->contentIndexBacklog(), 0);
    QCOMPARE(model->contentHelpers().queueHelper()->startCount(), helpersStarted);
}

void TestUntrustedContent::lockDoesNotWaitForAStuckParser() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    QCOMPARE(importAll(f, *model, {{u"loop.pdf"_qs, fixture("self-reference.pdf")}}).size(), 1);
    QVERIFY(parserStuck(*model));

    QElapsedTimer locking;
    locking.start();
    model->lock();
    // Every job queued before the lock and the lock itself are done: the keys are gone.
    f.queue->runAndWait([] {});
    QVERIFY2(locking.elapsed() < 1000, qPrintable(QString::number(locking.elapsed())));
    QCOMPARE(model->phase(), VaultViewModel::Phase::locked);
    // Stopped by the lock, not failed: the item is read again at the next unlock.
    f.withEngine([](Vault& vault) { QCOMPARE(vault.unindexedItems().size(), 1); });
}

void TestUntrustedContent::quitDoesNotWaitForAStuckParser() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    QCOMPARE(importAll(f, *model, {{u"loop.pdf"_qs, fixture("self-reference.pdf")}}).size(), 1);
    QVERIFY(parserStuck(*model));
    const pid_t helper = model->contentHelpers().queueHelper()->processId();
    QVERIFY(helper > 0);

    QElapsedTimer quitting;
    quitting.start();
    f.events->terminate();
    QVERIFY2(quitting.elapsed() < 1000, qPrintable(QString::number(quitting.elapsed())));
    QVERIFY(f.queue->isStopped());
    // The helper that was stuck is gone with the request.
    QVERIFY(::kill(helper, 0) != 0);
}

QTEST_GUILESS_MAIN(TestUntrustedContent)
#include "tst_untrustedcontent.moc"
