/*
 * Exercises an in-memory cache bounded both by the number of entries and by their total cost,
 * where a limit of 0 switches that bound off. The tests store, look up and remove values by key
 * and watch the count and total: a lookup renews an entry, and going over a limit evicts the least
 * recently used. The cost function, which turns an image size and scale into bytes, is tested by
 * table, and a last test uses one cache from four threads.
 */
#include "ThumbnailCache.h"

#include <QImage>
#include <QtTest>

#include <limits>
#include <thread>
#include <vector>

class ThumbnailCacheTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void storesAndRemoves();
    void countLimitEvictsLeastRecentlyUsed();
    void costLimitBoundsTheTotal();
    void negativeCostCountsAsZero();
    void cost_data();
    void cost();
    void concurrentUse();
};

void ThumbnailCacheTest::storesAndRemoves() {
    // 600 entries and 96 MiB, far above what this test stores, so nothing here is evicted.
    ThumbnailCache<QImage> cache(600, 100'663'296);
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    cache.setObject(image, QStringLiteral("A"), 48);
    QCOMPARE(cache.object(QStringLiteral("A")), image);
    QCOMPARE(cache.object(QStringLiteral("B")), std::nullopt);

    // Storing under the same key replaces the value and its cost.
    QImage other(2, 2, QImage::Format_RGB32);
    cache.setObject(other, QStringLiteral("A"), 16);
    QCOMPARE(cache.object(QStringLiteral("A")), other);
    // The old cost of 48 must be taken off when the key is reused, otherwise the total would be
    // 64.
    QCOMPARE(cache.totalCost(), 16);

    cache.removeObject(QStringLiteral("A"));
    QCOMPARE(cache.object(QStringLiteral("A")), std::nullopt);
    cache.setObject(image, QStringLiteral("A"), 1);
    cache.setObject(image, QStringLiteral("B"), 1);
    cache.removeAll();
    QCOMPARE(cache.count(), 0);
    QCOMPARE(cache.totalCost(), 0);
}

void ThumbnailCacheTest::countLimitEvictsLeastRecentlyUsed() {
    ThumbnailCache<int> cache(2, 0);
    cache.setObject(1, QStringLiteral("one"), 0);
    cache.setObject(2, QStringLiteral("two"), 0);
    QCOMPARE(cache.object(QStringLiteral("one")), 1); // "two" is now the least recently used
    cache.setObject(3, QStringLiteral("three"), 0);
    QCOMPARE(cache.count(), 2);
    QCOMPARE(cache.object(QStringLiteral("two")), std::nullopt);
    QCOMPARE(cache.object(QStringLiteral("one")), 1);
    QCOMPARE(cache.object(QStringLiteral("three")), 3);
}

void ThumbnailCacheTest::costLimitBoundsTheTotal() {
    ThumbnailCache<int> cache(0, 100);
    cache.setObject(1, QStringLiteral("a"), 60);
    cache.setObject(2, QStringLiteral("b"), 30);
    // 60 + 30 + 30 would be 120, so the oldest entry goes and the total drops to 60.
    cache.setObject(3, QStringLiteral("c"), 30);
    QVERIFY(cache.totalCost() <= 100);
    QCOMPARE(cache.object(QStringLiteral("a")), std::nullopt);
    QCOMPARE(cache.object(QStringLiteral("c")), 3);
    // This entry exceeds the limit on its own, so no eviction could make room and it is not kept.
    cache.setObject(4, QStringLiteral("huge"), 101);
    QVERIFY(cache.totalCost() <= 100);
    QCOMPARE(cache.object(QStringLiteral("huge")), std::nullopt);
}

void ThumbnailCacheTest::negativeCostCountsAsZero() {
    ThumbnailCache<int> cache(0, 10);
    // Counted as given, a negative cost would lower the total and let other entries exceed the
    // limit.
    cache.setObject(1, QStringLiteral("a"), -1);
    QCOMPARE(cache.totalCost(), 0);
    QCOMPARE(cache.object(QStringLiteral("a")), 1);
}

void ThumbnailCacheTest::cost_data() {
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<double>("scale");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("negative width") << qint64(-5) << qint64(50) << 1.0 << qint64(0);
    // Four bytes per pixel: 100 * 50 * 4 = 20,000. The scale applies to both sides, so in the next
    // row 200 * 100 * 4 gives 80,000.
    QTest::newRow("scale below 1 counts as 1") << qint64(100) << qint64(50) << 0.5 << qint64(20'000);
    QTest::newRow("scale 2") << qint64(100) << qint64(50) << 2.0 << qint64(80'000);
    QTest::newRow("not a number counts as 1")
        << qint64(100) << qint64(50) << std::numeric_limits<double>::quiet_NaN() << qint64(20'000);
    // The size is 2^62 pixels, and four bytes for each would be 2^64, more than a qint64 can hold.
    QTest::newRow("capped at 2^62") << (qint64(1) << 31) << (qint64(1) << 31) << 1.0 << (qint64(1) << 62);
    // Zero times infinity is not a number in floating point, so the empty size has to win.
    QTest::newRow("infinite scale, empty size")
        << qint64(0) << qint64(10) << std::numeric_limits<double>::infinity() << qint64(0);
}

void ThumbnailCacheTest::cost() {
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(double, scale);
    QFETCH(qint64, expected);
    QCOMPARE(ThumbnailCache<int>::cost(width, height, scale), expected);
}

void ThumbnailCacheTest::concurrentUse() {
    ThumbnailCache<int> cache(50, 1000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 2000; ++i) {
                // The threads share 80 keys, more than the 50 entries allowed, so they keep
                // evicting and replacing each other's values.
                const QString key = QString::number((i * 7 + t) % 80);
                cache.setObject(i, key, i % 40);
                (void)cache.object(QString::number(i % 80));
                if (i % 13 == 0)
                    cache.removeObject(key);
            }
        });
    for (auto& thread : threads)
        thread.join();
    // Which entries survive depends on the timing of the threads. After all have been joined, just
    // the two limits can be checked.
    QVERIFY(cache.count() <= 50);
    QVERIFY(cache.totalCost() <= 1000);
}

QTEST_GUILESS_MAIN(ThumbnailCacheTest)
#include "tst_thumbnailcache.moc"
