// Sorting on several threads: every run of merges gives what one stable sort gives, for any number of
// parts, sizes that do not divide evenly, and many equal values spread across the parts.

#include "SortingInParts.h"

#include <QtTest>

#include <random>

class TestSortingInParts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void equalsOneStableSort_data();
    void equalsOneStableSort();
};

void TestSortingInParts::equalsOneStableSort_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("parts");
    QTest::addColumn<int>("distinctKeys");
    QTest::newRow("empty, four parts") << 0 << 4 << 3;
    QTest::newRow("fewer values than parts") << 3 << 8 << 2;
    QTest::newRow("one part") << 1000 << 1 << 10;
    QTest::newRow("two parts, all equal") << 1001 << 2 << 1;
    QTest::newRow("three parts, odd size") << 9999 << 3 << 7;
    QTest::newRow("five parts, a lone run in a round") << 12345 << 5 << 50;
    QTest::newRow("eight parts, many ties") << 100003 << 8 << 97;
    QTest::newRow("eight parts, all distinct") << 50000 << 8 << 50000;
    QTest::newRow("seven parts, two keys") << 7777 << 7 << 2;
}

void TestSortingInParts::equalsOneStableSort() {
    QFETCH(int, count);
    QFETCH(int, parts);
    QFETCH(int, distinctKeys);
    // Each value is its position; the keys are what the sort compares, so equal keys show any reordering.
    std::mt19937 random(std::uint32_t(count * 31 + parts));
    std::vector<int> keys(std::size_t(count), 0);
    for (int& key : keys)
        key = int(random() % std::uint32_t(distinctKeys));
    const auto before = [&](qsizetype a, qsizetype b) { return keys[std::size_t(a)] < keys[std::size_t(b)]; };
    std::vector<qsizetype> expected(std::size_t(count), 0);
    std::iota(expected.begin(), expected.end(), qsizetype(0));
    std::vector<qsizetype> sorted = expected;
    std::stable_sort(expected.begin(), expected.end(), before);

    SortingInParts::stableSort(sorted, parts, before);
    QCOMPARE(sorted, expected);
}

QTEST_GUILESS_MAIN(TestSortingInParts)
#include "tst_sortinginparts.moc"
