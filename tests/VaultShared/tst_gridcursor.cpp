/*
 * Checks the arithmetic and the selection rules of GridCursor with plain values and no grid on
 * screen. Each test takes its rows from the _data function beside it, turns text and numbers into
 * the argument types, and compares the result with the expected column. Table columns hold plain
 * values, so absence is encoded: -1 for a position, a null QString for an id. The small functions
 * at the top and the test bodies translate between that and std::optional.
 */
#include "GridCursor.h"

#include <QtTest>

#include <limits>

namespace {

// Real positions start at 0, so -1 cannot be mistaken for one. A row that needs a negative
// position as an actual value has to use another number, such as -3.
constexpr qsizetype none = -1;

// Rows name their move in text, which can also go into their tags. QHash::value returns a
// value-initialised Move for an unknown name and reports nothing, so a misspelt row would test the
// wrong move.
GridCursor::Move moveNamed(const QString& name) {
    static const QHash<QString, GridCursor::Move> moves = {
        {u"left"_qs, GridCursor::Move::left},   {u"right"_qs, GridCursor::Move::right},
        {u"up"_qs, GridCursor::Move::up},       {u"down"_qs, GridCursor::Move::down},
        {u"first"_qs, GridCursor::Move::first}, {u"last"_qs, GridCursor::Move::last},
    };
    return moves.value(name);
}

// Only a null string means absent. An empty string that is not null would be passed on as an id.
std::optional<QString> optionalText(const QString& text) {
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

QStringList letters(const QString& text) {
    // Without SkipEmptyParts an empty text would give a list holding one empty id instead of an
    // empty list.
    return text.split(u',', Qt::SkipEmptyParts);
}

} // namespace

class GridCursorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void columns_data();
    void columns();
    void move_data();
    void move();
    void reconcile_data();
    void reconcile();
};

void GridCursorTest::columns_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("itemWidth");
    QTest::addColumn<double>("spacing");
    QTest::addColumn<double>("padding");
    QTest::addColumn<qsizetype>("expected");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The library grid's own measures: items 132 wide, spacing and padding 20.
    QTest::newRow("500") << 500.0 << 132.0 << 20.0 << 20.0 << qsizetype(3);
    QTest::newRow("1000") << 1000.0 << 132.0 << 20.0 << 20.0 << qsizetype(6);
    QTest::newRow("100") << 100.0 << 132.0 << 20.0 << 20.0 << qsizetype(1);
    QTest::newRow("room for one and a bit") << 300.0 << 132.0 << 20.0 << 20.0 << qsizetype(1);
    // 324 - 40 + 20 = 304, exactly 2 * 152. One less, in the next row, must already drop to 1.
    QTest::newRow("exactly two") << 324.0 << 132.0 << 20.0 << 20.0 << qsizetype(2);
    QTest::newRow("just short of two") << 323.0 << 132.0 << 20.0 << 20.0 << qsizetype(1);
    // 40 - 2 * 20 leaves no room, yet the answer is 1: a grid never has fewer columns than that.
    QTest::newRow("padding eats everything") << 40.0 << 132.0 << 20.0 << 20.0 << qsizetype(1);
    QTest::newRow("negative width") << -500.0 << 132.0 << 20.0 << 20.0 << qsizetype(1);
    QTest::newRow("item width zero") << 500.0 << 0.0 << 20.0 << 20.0 << qsizetype(1);
    QTest::newRow("item width negative") << 500.0 << -10.0 << 20.0 << 20.0 << qsizetype(1);
    // Measures the arithmetic cannot divide by, or that would not fit an integer.
    QTest::newRow("spacing cancels the item") << 500.0 << 132.0 << -132.0 << 20.0 << qsizetype(1);
    QTest::newRow("spacing beyond the item") << 500.0 << 132.0 << -200.0 << 20.0 << qsizetype(1);
    QTest::newRow("width not a number") << nan << 132.0 << 20.0 << 20.0 << qsizetype(1);
    QTest::newRow("spacing not a number") << 500.0 << 132.0 << nan << 20.0 << qsizetype(1);
    QTest::newRow("infinite item") << 500.0 << inf << 20.0 << 20.0 << qsizetype(1);
    // The quotient is beyond any integer, and converting such a double is undefined in C++. The
    // expected value is therefore the largest qsizetype.
    QTest::newRow("infinite width") << inf << 132.0 << 20.0 << 20.0 << std::numeric_limits<qsizetype>::max();
    QTest::newRow("huge width") << 1e300 << 132.0 << 20.0 << 20.0 << std::numeric_limits<qsizetype>::max();
}

void GridCursorTest::columns() {
    QFETCH(double, width);
    QFETCH(double, itemWidth);
    QFETCH(double, spacing);
    QFETCH(double, padding);
    QFETCH(qsizetype, expected);
    QCOMPARE(GridCursor::columns(width, itemWidth, spacing, padding), expected);
}

void GridCursorTest::move_data() {
    QTest::addColumn<QString>("move");
    QTest::addColumn<qsizetype>("from"); // -1: no position
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<qsizetype>("columns");
    QTest::addColumn<qsizetype>("expected"); // -1: absent

    // Seven items in three columns:  0 1 2 / 3 4 5 / 6
    QTest::newRow("down from 1") << u"down"_qs << qsizetype(1) << qsizetype(7) << qsizetype(3)
                                 << qsizetype(4);
    // 4 + 3 = 7 is past the last index, but a row does begin below, so the move ends on its last
    // item, 6. From 6 no row lies below and the position stays.
    QTest::newRow("down from 4 to the short row's last")
        << u"down"_qs << qsizetype(4) << qsizetype(7) << qsizetype(3) << qsizetype(6);
    QTest::newRow("down from 5") << u"down"_qs << qsizetype(5) << qsizetype(7) << qsizetype(3)
                                 << qsizetype(6);
    QTest::newRow("down from 6 stays")
        << u"down"_qs << qsizetype(6) << qsizetype(7) << qsizetype(3) << qsizetype(6);
    QTest::newRow("up from top row stays")
        << u"up"_qs << qsizetype(2) << qsizetype(7) << qsizetype(3) << qsizetype(2);
    QTest::newRow("up from 5") << u"up"_qs << qsizetype(5) << qsizetype(7) << qsizetype(3) << qsizetype(2);
    QTest::newRow("up from 6") << u"up"_qs << qsizetype(6) << qsizetype(7) << qsizetype(3) << qsizetype(3);
    QTest::newRow("left at 0 stays") << u"left"_qs << qsizetype(0) << qsizetype(7) << qsizetype(3)
                                     << qsizetype(0);
    QTest::newRow("left wraps rows") << u"left"_qs << qsizetype(3) << qsizetype(7) << qsizetype(3)
                                     << qsizetype(2);
    QTest::newRow("right at last stays")
        << u"right"_qs << qsizetype(6) << qsizetype(7) << qsizetype(3) << qsizetype(6);
    QTest::newRow("right wraps rows")
        << u"right"_qs << qsizetype(2) << qsizetype(7) << qsizetype(3) << qsizetype(3);
    QTest::newRow("first") << u"first"_qs << qsizetype(5) << qsizetype(7) << qsizetype(3) << qsizetype(0);
    QTest::newRow("last") << u"last"_qs << qsizetype(1) << qsizetype(7) << qsizetype(3) << qsizetype(6);
    // Full last row: down from it stays.
    QTest::newRow("down in full last row")
        << u"down"_qs << qsizetype(4) << qsizetype(6) << qsizetype(3) << qsizetype(4);

    // No position, or a stale one.
    for (const qsizetype from : {none, qsizetype(9), qsizetype(7), qsizetype(-3)}) {
        const QByteArray tag = from == none ? QByteArray("none") : QByteArray::number(from);
        // With no usable position, moves that go forward start at the first item and those that go
        // backward at the last, 6. The tried value 7 is the first index past the end.
        QTest::addRow("right from %s", tag.constData())
            << u"right"_qs << from << qsizetype(7) << qsizetype(3) << qsizetype(0);
        QTest::addRow("down from %s", tag.constData())
            << u"down"_qs << from << qsizetype(7) << qsizetype(3) << qsizetype(0);
        QTest::addRow("first from %s", tag.constData())
            << u"first"_qs << from << qsizetype(7) << qsizetype(3) << qsizetype(0);
        QTest::addRow("left from %s", tag.constData())
            << u"left"_qs << from << qsizetype(7) << qsizetype(3) << qsizetype(6);
        QTest::addRow("up from %s", tag.constData())
            << u"up"_qs << from << qsizetype(7) << qsizetype(3) << qsizetype(6);
        QTest::addRow("last from %s", tag.constData())
            << u"last"_qs << from << qsizetype(7) << qsizetype(3) << qsizetype(6);
    }

    // No items: every move is absent.
    for (const QString& move : {u"left"_qs, u"right"_qs, u"up"_qs, u"down"_qs, u"first"_qs, u"last"_qs}) {
        // Position 0 is given on purpose: without items even that is stale, and there is nothing
        // to land on.
        QTest::addRow("%s with no items", qPrintable(move))
            << move << qsizetype(0) << qsizetype(0) << qsizetype(3) << none;
    }
    QTest::newRow("negative count") << u"first"_qs << none << qsizetype(-2) << qsizetype(3) << none;

    // Column counts below 2 behave as one column.
    QTest::newRow("zero columns down")
        << u"down"_qs << qsizetype(0) << qsizetype(3) << qsizetype(0) << qsizetype(1);
    QTest::newRow("negative columns up")
        << u"up"_qs << qsizetype(2) << qsizetype(3) << qsizetype(-4) << qsizetype(1);
    // A column count so large that position + columns would overflow.
    const qsizetype most = std::numeric_limits<qsizetype>::max();
    // With so many columns all five items share one row, so neither down nor up has anywhere to
    // go.
    QTest::newRow("huge columns down") << u"down"_qs << qsizetype(3) << qsizetype(5) << most << qsizetype(3);
    QTest::newRow("huge columns up") << u"up"_qs << qsizetype(3) << qsizetype(5) << most << qsizetype(3);
    // Adding the columns to this position would overflow a signed integer, which is undefined; the
    // answer has to come from comparisons that avoid the sum.
    QTest::newRow("huge count and columns down") << u"down"_qs << most - 2 << most << most << most - 2;
}

void GridCursorTest::move() {
    QFETCH(QString, move);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, count);
    QFETCH(qsizetype, columns);
    QFETCH(qsizetype, expected);
    // Only -1 becomes an empty optional. Values such as -3 or 9 go in as they are, so the function
    // itself has to recognise them as stale.
    const auto position =
        GridCursor::move(moveNamed(move), from == none ? std::nullopt : std::optional(from), count, columns);
    QCOMPARE(position.value_or(none), expected);
}

void GridCursorTest::reconcile_data() {
    QTest::addColumn<QString>("selection"); // null: nothing selected
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("expected"); // null: absent

    // "b" stood at index 1 and is gone, so the selection passes to what now stands at index 1,
    // "c". In the next row index 3 is past the end of the new list and falls back to its last
    // entry.
    QTest::newRow("vanished takes next") << u"b"_qs << u"a,b,c,d"_qs << u"a,c"_qs << u"c"_qs;
    QTest::newRow("vanished beyond end takes last") << u"d"_qs << u"a,b,c,d"_qs << u"a,c"_qs << u"c"_qs;
    QTest::newRow("still shown is kept") << u"a"_qs << u"a,b,c,d"_qs << u"a,c"_qs << u"a"_qs;
    QTest::newRow("kept when moved") << u"d"_qs << u"a,b,c,d"_qs << u"d,a"_qs << u"d"_qs;
    QTest::newRow("kept without previous order") << u"x"_qs << QString() << u"x"_qs << u"x"_qs;
    QTest::newRow("not in previous order") << u"z"_qs << u"a,b,c,d"_qs << u"a,c"_qs << QString();
    QTest::newRow("new order empty") << u"b"_qs << u"a,b,c,d"_qs << QString() << QString();
    QTest::newRow("previous order empty") << u"b"_qs << QString() << u"a,c"_qs << QString();
    QTest::newRow("nothing selected") << QString() << u"a,b"_qs << u"a"_qs << QString();
    // The first "b" is at index 1, which gives "c". Counting from the second, at index 3, would
    // give "d".
    QTest::newRow("first of repeated ids counts") << u"b"_qs << u"a,b,c,b"_qs << u"a,c,d"_qs << u"c"_qs;
    // "B" is not "b", so it counts as vanished, and index 1 of the new list holds "b". Going by
    // the next surviving id would give "c" instead.
    QTest::newRow("ids compare exactly") << u"B"_qs << u"a,B,c"_qs << u"a,b,c"_qs << u"b"_qs;
}

void GridCursorTest::reconcile() {
    QFETCH(QString, selection);
    QFETCH(QString, previous);
    QFETCH(QString, current);
    QFETCH(QString, expected);
    const auto kept = GridCursor::reconcile(optionalText(selection), letters(previous), letters(current));
    // Presence is compared first, so an absent result where an id was expected fails here instead
    // of skipping the check below.
    QCOMPARE(kept.has_value(), !expected.isNull());
    if (kept) {
        QCOMPARE(*kept, expected);
    }
}

QTEST_GUILESS_MAIN(GridCursorTest)
#include "tst_gridcursor.moc"
