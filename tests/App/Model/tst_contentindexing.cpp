// Content indexing and content search against the real engine: the backlog batch by batch, queries that
// supersede one another, the two search settings and what they do to the index, and a lock mid-run.

#include "ModelFixture.h"

#include <QSet>

using Phase = VaultViewModel::Phase;

namespace {

// Waits until the run started by an unlock or a setting has ended.
bool indexingEnded(const VaultViewModel& model) {
    return QTest::qWaitFor([&] { return !model.isIndexing(); }, 60000) && ModelFixture::settle();
}

Vault::SearchIndexCounts searchCounts(ModelFixture& f) {
    Vault::SearchIndexCounts counts;
    f.withEngine([&](Vault& vault) { counts = vault.searchIndexCounts(); });
    return counts;
}

} // namespace

class TestContentIndexing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void backlogFallsBatchByBatch();
    void newestQueryAloneIsPublished();
    void shortQueriesMatchNothingAtOnce_data();
    void shortQueriesMatchNothingAtOnce();
    void contentSearchOffEmptiesMatchesAndIndex();
    void imageTextSwitchIndexesEverythingAgain();
    void lockStopsTheRunAndKeepsWhatItIndexed();
};

void TestContentIndexing::backlogFallsBatchByBatch() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    QVERIFY(indexingEnded(*model));
    model->lock();
    f.withEngine([&](Vault& vault) {
        vault.performBatch([&] {
            for (int i = 0; i < 450; ++i)
                f.importText(vault, QStringLiteral("doc-%1.txt").arg(i),
                             "document number " + QByteArray::number(i));
        });
    });
    QList<qint64> backlog;
    connect(model.get(), &VaultViewModel::contentIndexBacklogChanged, model.get(),
            [&] { backlog.append(model->contentIndexBacklog()); });
    model->setActiveContentQuery(u"number 449"_qs);
    QSignalSpy matches(model.get(), &VaultViewModel::contentMatchesChanged);

    QVERIFY(f.unlock(*model)); // entering the unlocked phase starts the run
    QVERIFY(indexingEnded(*model));
    QCOMPARE(backlog, (QList<qint64>{450, 250, 50, 0}));
    // The active query ran again after every batch (the last one's answer may give way to the final run).
    QVERIFY2(matches.count() >= 3, qPrintable(QString::number(matches.count())));
    QCOMPARE(model->contentMatches().size(), 1);
    // Before any lock, the folder holds everything the run indexed, as a killed process would leave it: the
    // run's end saved what its batch ends held back.
    f.queue->runAndWait([] {});
    const QString killed = f.scratch.filePath(u"killed"_qs);
    TestSupport::copyFolder(f.vaultFolder(), killed);
    const std::unique_ptr<Vault> image = Vault::open(killed, f.environment.makeCustodian());
    image->unlock(f.passphrase, std::nullopt, u"test"_qs);
    QCOMPARE(image->searchIndexCounts().indexedItems, 450);
    image->lock();
    model->lock();
    QCOMPARE(searchCounts(f).indexedItems, 450);
}

void TestContentIndexing::newestQueryAloneIsPublished() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    model->lock();
    QString invoice;
    QString inventory;
    f.withEngine([&](Vault& vault) {
        invoice = f.importText(vault, u"a.txt"_qs, "invoice for March").id;
        inventory = f.importText(vault, u"b.txt"_qs, "inventory of the cellar").id;
        f.importText(vault, u"c.txt"_qs, "internal memo");
    });
    QVERIFY(f.unlock(*model));
    QVERIFY(indexingEnded(*model));

    QList<QSet<QString>> published;
    connect(model.get(), &VaultViewModel::contentMatchesChanged, model.get(),
            [&] { published.append(TestSupport::idsOnce(model->contentMatches())); });
    // Typed faster than the queue answers.
    f.holdQueue();
    for (const QString& query : {u"in"_qs, u"inv"_qs, u"invoice"_qs}) {
        model->setActiveContentQuery(query);
        model->searchContent(query);
    }
    f.releaseQueue();
    QTRY_COMPARE(published.size(), 1);
    ModelFixture::settle();
    QCOMPARE(published, (QList<QSet<QString>>{{invoice}}));

    model->searchContent(u"  inv "_qs);
    QTRY_COMPARE(published.size(), 2);
    QCOMPARE(published.last(), (QSet<QString>{invoice, inventory}));
}

void TestContentIndexing::shortQueriesMatchNothingAtOnce_data() {
    QTest::addColumn<QString>("query");
    QTest::newRow("empty") << QString();
    QTest::newRow("whitespace") << u" \t\n "_qs;
    QTest::newRow("one letter") << u" i "_qs;
    QTest::newRow("one user-perceived character of two code units") << u"\U0001F600"_qs;
}

void TestContentIndexing::shortQueriesMatchNothingAtOnce() {
    QFETCH(QString, query);
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    QVERIFY(indexingEnded(*model));
    f.holdQueue();
    QSignalSpy matches(model.get(), &VaultViewModel::contentMatchesChanged);
    model->searchContent(query);
    const bool atOnce = matches.count() == 1 && model->contentMatches().isEmpty();
    f.releaseQueue();
    QVERIFY(atOnce);
}

void TestContentIndexing::contentSearchOffEmptiesMatchesAndIndex() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    model->lock();
    f.withEngine([&](Vault& vault) {
        f.importText(vault, u"a.txt"_qs, "quarterly invoice");
        f.importText(vault, u"b.txt"_qs, "another invoice");
    });
    QVERIFY(f.unlock(*model));
    QVERIFY(indexingEnded(*model));
    model->searchContent(u"invoice"_qs);
    QTRY_COMPARE(model->contentMatches().size(), 2);

    model->setContentSearchEnabled(false);
    QVERIFY(model->contentMatches().isEmpty());
    QVERIFY(!model->configuration().contentSearchEnabled);
    QCOMPARE(model->contentIndexBacklog(), 0);
    model->searchContent(u"invoice"_qs);
    QVERIFY(model->contentMatches().isEmpty());
    // A lock right after the switch goes ahead of the index's removal; the next unlock, which indexes nothing
    // with the setting saved off, removes the index then.
    model->lock();
    QVERIFY(f.unlock(*model));
    QVERIFY(!model->configuration().contentSearchEnabled);
    QVERIFY(!model->isIndexing());
    // The removal the unlock queued has run before the next lock, which would otherwise go ahead of it.
    f.queue->runAndWait([] {});
    model->lock();
    QCOMPARE(searchCounts(f).indexedItems, 0);
    QVERIFY(!QFile::exists(f.vaultFolder() + u"/blobs.noindex/search.vef"_qs));

    // Switched on, everything is indexed again.
    QVERIFY(f.unlock(*model));
    model->setContentSearchEnabled(true);
    QVERIFY(indexingEnded(*model));
    model->searchContent(u"invoice"_qs);
    QTRY_COMPARE(model->contentMatches().size(), 2);
}

void TestContentIndexing::imageTextSwitchIndexesEverythingAgain() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    model->lock();
    VaultItem trashed;
    f.withEngine([&](Vault& vault) {
        f.importText(vault, u"a.txt"_qs, "alpha");
        trashed = f.importText(vault, u"b.txt"_qs, "beta");
        vault.importData("not really a picture", u"c.png"_qs, u"public.png"_qs);
        vault.trashItems({trashed});
    });
    QVERIFY(f.unlock(*model));
    QVERIFY(indexingEnded(*model));
    model->searchContent(u"alpha"_qs);
    QTRY_COMPARE(model->contentMatches().size(), 1);

    QList<qint64> backlog;
    connect(model.get(), &VaultViewModel::contentIndexBacklogChanged, model.get(),
            [&] { backlog.append(model->contentIndexBacklog()); });
    model->setImageTextSearchEnabled(true);
    QVERIFY(model->contentMatches().isEmpty());
    QVERIFY(model->configuration().imageTextSearchEnabled);
    QTRY_VERIFY(!backlog.isEmpty() && backlog.last() == 0);
    QVERIFY(indexingEnded(*model));
    // Every item, the one in the trash too, was read again.
    QCOMPARE(backlog.first(), 3);
    model->lock();
    QCOMPARE(searchCounts(f).indexedItems, 3);
}

void TestContentIndexing::lockStopsTheRunAndKeepsWhatItIndexed() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    model->lock();
    f.withEngine([&](Vault& vault) {
        vault.performBatch([&] {
            for (int i = 0; i < 300; ++i)
                f.importText(vault, QStringLiteral("doc-%1.txt").arg(i), "text " + QByteArray::number(i));
        });
    });
    // The lock comes as the run reaches its 101st item, however fast it runs.
    f.trap->arm(CancellationFlag::Checkpoint::file, 101, [&] { model->lock(); });
    QVERIFY(ModelFixture::finished(model->unlock(f.passphrase, std::nullopt, true)));
    QTRY_VERIFY(model->phase() == Phase::locked);
    QVERIFY(!model->isIndexing());
    QTRY_COMPARE(model->contentIndexBacklog(), 0);
    const std::int64_t indexed = searchCounts(f).indexedItems;
    QCOMPARE(indexed, 100);

    // What the stopped run indexed was saved by the lock; the next unlock takes the rest.
    QList<qint64> backlog;
    connect(model.get(), &VaultViewModel::contentIndexBacklogChanged, model.get(),
            [&] { backlog.append(model->contentIndexBacklog()); });
    QVERIFY(f.unlock(*model));
    QVERIFY(indexingEnded(*model));
    QCOMPARE(backlog.first(), 300 - indexed);
    model->lock();
    QCOMPARE(searchCounts(f).indexedItems, 300);
}

QTEST_GUILESS_MAIN(TestContentIndexing)
#include "tst_contentindexing.moc"
