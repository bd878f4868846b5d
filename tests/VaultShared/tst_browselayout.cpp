/*
 * Checks how a BrowseLayout is read from its raw text, how optional text is tested for the list
 * layout, and what the layouts offer for display. The first two run as Qt Test tables, with a
 * _data slot feeding the slot of the same name; the last is a single pass over allCases().
 */
#include "BrowseLayout.h"

#include <QtTest>

class BrowseLayoutTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fromRawValue_data();
    void fromRawValue();
    void isList_data();
    void isList();
    void cases();
};

void BrowseLayoutTest::fromRawValue_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<int>("expected"); // -1: no layout
    QTest::newRow("grid") << u"grid"_qs << int(BrowseLayout::grid);
    QTest::newRow("list") << u"list"_qs << int(BrowseLayout::list);
    // Matching is exact: a different case or a leading space yields no layout, not a near match.
    QTest::newRow("capitalised") << u"Grid"_qs << -1;
    QTest::newRow("upper case") << u"LIST"_qs << -1;
    QTest::newRow("padded") << u" list"_qs << -1;
    QTest::newRow("empty") << QString() << -1;
    QTest::newRow("unknown") << u"columns"_qs << -1;
}

void BrowseLayoutTest::fromRawValue() {
    QFETCH(QString, raw);
    QFETCH(int, expected);
    const auto layout = BrowseLayout::fromRawValue(raw);
    QCOMPARE(layout ? int(*layout) : -1, expected);
    // A recognised layout must give back the text it was read from, so that a written value can be
    // read again.
    if (layout) {
        QCOMPARE(layout->rawValue(), raw);
    }
}

void BrowseLayoutTest::isList_data() {
    // Tells missing text from empty text, since both rows carry the same raw string.
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<bool>("expected");
    QTest::newRow("absent") << false << QString() << false;
    QTest::newRow("list") << true << u"list"_qs << true;
    QTest::newRow("grid") << true << u"grid"_qs << false;
    QTest::newRow("List") << true << u"List"_qs << false;
    QTest::newRow("empty") << true << QString() << false;
}

void BrowseLayoutTest::isList() {
    QFETCH(bool, present);
    QFETCH(QString, raw);
    QFETCH(bool, expected);
    QCOMPARE(BrowseLayout::isList(present ? std::optional(raw) : std::nullopt), expected);
}

void BrowseLayoutTest::cases() {
    const auto all = BrowseLayout::allCases();
    // A failed QCOMPARE leaves the function, so a wrong size stops the test before the indexing
    // below. The order is checked too: grid, then list.
    QCOMPARE(all.size(), std::size_t(2));
    QCOMPARE(all[0].rawValue(), u"grid"_qs);
    QCOMPARE(all[0].title(), u"Grid"_qs);
    QCOMPARE(all[0].symbolName(), u"square.grid.2x2"_qs);
    QCOMPARE(all[1].rawValue(), u"list"_qs);
    QCOMPARE(all[1].title(), u"List"_qs);
    QCOMPARE(all[1].symbolName(), u"list.bullet"_qs);
    QVERIFY(qHash(BrowseLayout(BrowseLayout::grid)) != qHash(BrowseLayout(BrowseLayout::list)));
}

QTEST_GUILESS_MAIN(BrowseLayoutTest)
#include "tst_browselayout.moc"
