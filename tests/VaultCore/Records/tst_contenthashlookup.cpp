#include "Records/ContentHashLookup.h"
#include "Records/VaultIndex.h"
#include "TestSupport.h"

#include <QRandomGenerator>

namespace {

VaultItem itemWith(int serial, const QString& hash) {
    VaultItem item;
    item.id = u"ITEM-%1"_qs.arg(serial);
    item.contentHash = hash;
    return item;
}

QString hashNumber(int n) {
    return QString::number(n).rightJustified(64, u'0');
}

} // namespace

class ContentHashLookupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void agreesWithTheIndexScan_data();
    void agreesWithTheIndexScan();
    void changesItCannotSeeNeedReset();
};

void ContentHashLookupTest::agreesWithTheIndexScan_data() {
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 6; ++seed)
        QTest::newRow(qPrintable(u"seed %1"_qs.arg(seed))) << seed;
}

// Random appends, trashing, restoring and removals between look-ups: the lookup must answer exactly as the
// index's own scan does, first live match in index order, every time.
void ContentHashLookupTest::agreesWithTheIndexScan() {
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    VaultIndex index;
    ContentHashLookup lookup;
    int serial = 0;
    for (int step = 0; step < 3000; ++step) {
        const int action = int(random.bounded(10));
        if (action < 4 || index.items.isEmpty()) {
            index.items.append(itemWith(++serial, hashNumber(int(random.bounded(12)))));
            if (random.bounded(8) == 0)
                index.items.last().contentHash.reset();
        } else if (action < 6) {
            VaultItem& item = index.items[random.bounded(index.items.size())];
            if (item.deletedAt)
                item.deletedAt.reset();
            else
                item.deletedAt = Timestamp::fromReferenceSeconds(1);
        } else if (action < 7) {
            index.items.removeAt(random.bounded(index.items.size()));
        } else if (action < 8 && index.items.size() > 1) {
            // A removal and an append between two look-ups leave the list as long as before.
            index.items.removeAt(random.bounded(index.items.size()));
            index.items.append(itemWith(++serial, hashNumber(int(random.bounded(12)))));
        }
        const QString wanted = hashNumber(int(random.bounded(13)));
        const auto expected = index.liveItemWithContentHash(wanted);
        const auto found = lookup.firstLive(index.items, wanted);
        QCOMPARE(found.has_value(), expected.has_value());
        if (found)
            QCOMPARE(index.items[*found].id, expected->id);
    }
}

void ContentHashLookupTest::changesItCannotSeeNeedReset() {
    VaultIndex index;
    ContentHashLookup lookup;
    index.items = {itemWith(1, hashNumber(1)), itemWith(2, hashNumber(2)), itemWith(3, hashNumber(1))};
    QCOMPARE(lookup.firstLive(index.items, hashNumber(1)), std::optional<qsizetype>(0));

    // A listed hash that changed is noticed by itself.
    index.items[0].contentHash = hashNumber(3);
    QCOMPARE(lookup.firstLive(index.items, hashNumber(1)), std::optional<qsizetype>(2));

    // A hash that changed into the one looked for is not: the owner reports it.
    index.items[1].contentHash = hashNumber(1);
    lookup.reset();
    QCOMPARE(lookup.firstLive(index.items, hashNumber(1)), std::optional<qsizetype>(1));

    // The whole list replaced by another of the same shape.
    VaultIndex loaded;
    loaded.items = {itemWith(1, hashNumber(5)), itemWith(2, hashNumber(2)), itemWith(3, hashNumber(1))};
    lookup.reset();
    QCOMPARE(lookup.firstLive(loaded.items, hashNumber(5)), std::optional<qsizetype>(0));
    QCOMPARE(lookup.firstLive(loaded.items, hashNumber(9)), std::nullopt);
}

QTEST_GUILESS_MAIN(ContentHashLookupTest)
#include "tst_contenthashlookup.moc"
