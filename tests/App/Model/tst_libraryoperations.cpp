// The model's sort order and browse layout against the real engine: the choices saved with a vault are
// taken up at its unlock, and a change is stored only while a vault is open and only when it changes
// something.

#include "ModelFixture.h"

using SortOrder = VaultViewModel::SortOrder;

namespace {

// A test table column of type QString cannot hold an optional, so a null text stands for "none
// saved". An empty but non-null text would count as a saved value.
std::optional<QString> optionalText(const QString& text) {
    return text.isNull() ? std::nullopt : std::optional(text);
}

} // namespace

class TestLibraryOperations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void savedChoicesAreTakenUpAtUnlock_data();
    void savedChoicesAreTakenUpAtUnlock();
    void sortChangesStoreOnlyWhatChanged();
};

void TestLibraryOperations::savedChoicesAreTakenUpAtUnlock_data() {
    QTest::addColumn<int>("sortBefore");
    QTest::addColumn<bool>("listBefore");
    QTest::addColumn<QString>("savedSort"); // null: none saved
    QTest::addColumn<QString>("savedLayout");
    QTest::addColumn<int>("sortAfter");
    QTest::addColumn<bool>("listAfter");
    QTest::addColumn<QString>("storedLayout");
    QTest::newRow("saved order and layout taken up")
        << int(SortOrder::dateNewest) << false << "sizeLargest"
        << "list" << int(SortOrder::sizeLargest) << true << "list";
    // "largest" is not the name of a case, while "sizeLargest" is. The order the model had must
    // stay, and the text in the file is left as it was.
    QTest::newRow("an order that names no case keeps the one before")
        << int(SortOrder::nameAZ) << false << "largest"
        << "grid" << int(SortOrder::nameAZ) << false << "grid";
    QTest::newRow("no saved order keeps the one before")
        << int(SortOrder::sizeLargest) << false << QString() << "grid" << int(SortOrder::sizeLargest) << false
        << "grid";
    // The list is set beforehand, so that falling back to the grid shows. A missing layout does
    // not keep the earlier choice, as a missing order does.
    QTest::newRow("no saved layout opens in the grid and stores it")
        << int(SortOrder::dateNewest) << true << "dateNewest" << QString() << int(SortOrder::dateNewest)
        << false << "grid";
    // "List" with a capital is unknown: the names are matched with their letter case.
    QTest::newRow("an unknown layout opens in the grid and stores it")
        << int(SortOrder::dateNewest) << true << "dateNewest"
        << "List" << int(SortOrder::dateNewest) << false << "grid";
}

void TestLibraryOperations::savedChoicesAreTakenUpAtUnlock() {
    QFETCH(int, sortBefore);
    QFETCH(bool, listBefore);
    QFETCH(QString, savedSort);
    QFETCH(QString, savedLayout);
    QFETCH(int, sortAfter);
    QFETCH(bool, listAfter);
    QFETCH(QString, storedLayout);
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    // Locked before the fixture's own engine opens the vault to write the row's choices into it.
    model->lock();
    f.withEngine([&](Vault& vault) {
        // Imported in an order that is neither by name nor by size, with 2, 1 and 3 bytes.
        f.importText(vault, QStringLiteral("b.txt"), "bb");
        f.importText(vault, QStringLiteral("a.txt"), "a");
        f.importText(vault, QStringLiteral("c.txt"), "ccc");
        // The configuration is read, changed in two fields and written back whole, so the other
        // settings keep their values.
        VaultConfiguration configuration = vault.configuration();
        configuration.listSortOrder = optionalText(savedSort);
        configuration.browseLayout = optionalText(savedLayout);
        vault.updateConfiguration(configuration);
    });
    // Choices made while locked are the model's own: nothing is stored.
    const QByteArray file = f.storedConfigurationFile();
    model->setSortOrder(SortOrder(sortBefore));
    model->setLayout(listBefore ? BrowseLayout::list : BrowseLayout::grid);
    // An empty job on the same queue. A save that the two setters had queued would be done by now,
    // and the comparison of the file's bytes would show it.
    QVERIFY(ModelFixture::finished(f.queue->run([] {})));
    QCOMPARE(f.storedConfigurationFile(), file);
    QVERIFY(model->items().isEmpty());

    QVERIFY(f.unlock(*model));
    // Compared as numbers so that a failure prints the two values.
    QCOMPARE(int(model->sortOrder()), sortAfter);
    QCOMPARE(model->layout() == BrowseLayout::list, listAfter);
    // The published list is in the order taken up.
    QCOMPARE(model->library()->order, VaultViewModel::libraryOrder(SortOrder(sortAfter)));
    QCOMPARE(model->items().size(), 3);
    // The layout may be stored by a job queued during the unlock, so the queue is waited for again
    // before the file is read.
    QVERIFY(ModelFixture::finished(f.queue->run([] {})));
    QCOMPARE(f.storedConfiguration().browseLayout, std::optional(storedLayout));
    // An order taken up from the file is not written again.
    QCOMPARE(f.storedConfiguration().listSortOrder, optionalText(savedSort));
}

void TestLibraryOperations::sortChangesStoreOnlyWhatChanged() {
    ModelFixture f;
    auto model = f.makeModel();
    QVERIFY(f.createUnlocked(*model));
    model->lock();
    f.withEngine([&](Vault& vault) {
        // 5 bytes against 1, and a capital against a small letter: by name apple comes first, by
        // size Berry.
        f.importText(vault, QStringLiteral("Berry.txt"), "large");
        f.importText(vault, QStringLiteral("apple.txt"), "s");
    });
    QVERIFY(f.unlock(*model));
    const std::uint64_t generation = model->library()->generation;

    // The order it already has: no re-sort, no save.
    QSignalSpy libraries(model.get(), &VaultViewModel::libraryChanged);
    // Must have no effect at all: no signal, the same generation and therefore the same list.
    model->setSortOrder(model->sortOrder());
    QVERIFY(ModelFixture::finished(f.queue->run([] {})));
    QCOMPARE(libraries.count(), 0);
    QCOMPARE(model->library()->generation, generation);

    model->setSortOrder(SortOrder::nameAZ);
    QVERIFY(ModelFixture::finished(f.queue->run([] {})));
    // Polled, because the change may reach the file later than the empty job above has finished.
    // The list is looked at only after that.
    QTRY_COMPARE(f.storedConfiguration().listSortOrder, std::optional(QStringLiteral("nameAZ")));
    // Letter case does not count.
    QCOMPARE(model->items().first().originalName, QStringLiteral("apple.txt"));
    // A new order publishes a new library, and its generation must be higher than the one before.
    QVERIFY(model->library()->generation > generation);
    model->setSortOrder(SortOrder::sizeLargest);
    QTRY_COMPARE(f.storedConfiguration().listSortOrder, std::optional(QStringLiteral("sizeLargest")));
    // The model's own copy of the configuration must follow the file. An old copy would put the
    // former order back with the next change of another setting.
    QCOMPARE(model->configuration().listSortOrder, std::optional(QStringLiteral("sizeLargest")));
    QCOMPARE(model->items().first().originalName, QStringLiteral("Berry.txt"));
}

QTEST_GUILESS_MAIN(TestLibraryOperations)
#include "tst_libraryoperations.moc"
