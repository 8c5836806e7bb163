// Block editing of the step tables without a grid: the selection record as mouse events set it,
// and Delete, Copy and Move on both tables.
#include "sequence/SequenceTable.h"
#include "tables/BlockEditing.h"
#include "tables/BlockSelection.h"
#include "testrun/TestTable.h"

#include <QTest>

using namespace ktr;
using Kind = StepTableLayout::Kind;

namespace {

// Every data cell of row r tagged with r ("r<r>c<column>"), so the order of rows shows after an
// operation; the spare row is tagged too.
template <typename Table>
Table tagged() {
    Table table;
    for (int row = 1; row <= table.spareRow(); ++row)
        for (int column = 1; column < table.columnCount(); ++column)
            table.setCell(row, column, QStringLiteral("r%1c%2").arg(row).arg(column));
    return table;
}

// The tag of each of the first `count` rows: which old row it holds ("d" for a default row).
QList<int> order(const StepTable& table, int count) {
    QList<int> rows;
    for (int row = 1; row <= count; ++row) {
        const QString time = table.cell(row, 1);
        rows.append(time.startsWith(QLatin1Char('r')) ? time.mid(1, time.indexOf('c') - 1).toInt()
                                                      : 0);
    }
    return rows;
}

bool numbered(const StepTable& table) {
    for (int row = 1; row <= table.spareRow(); ++row)
        if (table.cell(row, 0) != StepTable::nrText(row))
            return false;
    return true;
}

BlockSelection marked(int start, int end, int target = 1) {
    BlockSelection s;
    s.blockStartRow = start;
    s.blockEndRow = end;
    s.targetRow = target;
    return s;
}

QList<int> upTo(int n) {
    QList<int> r;
    for (int i = 1; i <= n; ++i)
        r.append(i);
    return r;
}

} // namespace

class TestBlockEditing : public QObject {
    Q_OBJECT
private slots:
    void mouseEventsSetTheRecord();
    void rowsFromTheMouseAreLimited_data();
    void rowsFromTheMouseAreLimited();
    void dragOnlyFromTheNrColumn();
    void wheelRule();
    void deleteRows_data();
    void deleteRows();
    void copyRows_data();
    void copyRows();
    void moveRows_data();
    void moveRows();
    void reversedBlockInTheSequenceTable();
    void testTableCarriesShowAndFillsEmptiedRows();
};

void TestBlockEditing::mouseEventsSetTheRecord() {
    BlockSelection s;
    // Press on row 8, release on row 3: start 8, end 3.
    QVERIFY(s.press(Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, 8, 2, 200));
    s.release(3, 200);
    QCOMPARE(s.blockStartRow, 8);
    QCOMPARE(s.blockStartColumn, 2);
    QCOMPARE(s.blockEndRow, 3);

    // A right press picks the target; its release leaves the block's end alone.
    QVERIFY(!s.press(Qt::RightButton, Qt::RightButton, Qt::NoModifier, 12, 1, 200));
    QVERIFY(s.rightPressed);
    QCOMPARE(s.targetRow, 12);
    s.release(14, 200);
    QVERIFY(!s.rightPressed);
    QCOMPARE(s.blockEndRow, 3);

    // A left press while the right button is held does not move the start.
    s.press(Qt::RightButton, Qt::RightButton, Qt::NoModifier, 20, 1, 200);
    s.press(Qt::LeftButton, Qt::LeftButton | Qt::RightButton, Qt::NoModifier, 30, 1, 200);
    QCOMPARE(s.blockStartRow, 8);
    s.endRightPress();

    // A right press whose release never came (a quick second right click taken for a double
    // click): the next press with the right button up clears the mark, and its release ends
    // the block as usual.
    s.press(Qt::RightButton, Qt::RightButton, Qt::NoModifier, 20, 1, 200);
    QVERIFY(s.press(Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, 30, 2, 200));
    QVERIFY(!s.rightPressed);
    s.release(30, 200);
    QCOMPARE(s.blockStartRow, 30);
    QCOMPARE(s.blockEndRow, 30);
    s.press(Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, 8, 2, 200);
    s.release(3, 200);

    // Shift held: the press keeps the start, the release moves only the end.
    QVERIFY(!s.press(Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier, 40, 3, 200));
    s.release(40, 200);
    QCOMPARE(s.blockStartRow, 8);
    QCOMPARE(s.blockEndRow, 40);

    // Two buttons held, or a modifier on the right press: nothing.
    s.press(Qt::LeftButton, Qt::LeftButton | Qt::RightButton, Qt::NoModifier, 50, 1, 200);
    s.press(Qt::RightButton, Qt::RightButton, Qt::ControlModifier, 50, 1, 200);
    QCOMPARE(s.blockStartRow, 8);
    QCOMPARE(s.targetRow, 20);
    QVERIFY(!s.rightPressed);

    s.reset();
    QCOMPARE(s.blockStartRow, 1);
    QCOMPARE(s.blockStartColumn, 1);
    QCOMPARE(s.blockEndRow, 1);
    QCOMPARE(s.targetRow, 1);
}

void TestBlockEditing::rowsFromTheMouseAreLimited_data() {
    QTest::addColumn<int>("hit");
    QTest::addColumn<int>("lastShown");
    QTest::addColumn<int>("row");
    QTest::newRow("title row") << 0 << 50 << 1;
    QTest::newRow("outside all cells") << -1 << 50 << 1;
    QTest::newRow("sequence spare row") << 51 << 50 << 50;
    QTest::newRow("test spare row") << 201 << 200 << 200;
    QTest::newRow("inside") << 37 << 50 << 37;
}

void TestBlockEditing::rowsFromTheMouseAreLimited() {
    QFETCH(int, hit);
    QFETCH(int, lastShown);
    QFETCH(int, row);
    BlockSelection s;
    s.press(Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, hit, 1, lastShown);
    s.release(hit, lastShown);
    s.press(Qt::RightButton, Qt::RightButton, Qt::NoModifier, hit, 1, lastShown);
    QCOMPARE(s.blockStartRow, row);
    QCOMPARE(s.blockEndRow, row);
    QCOMPARE(s.targetRow, row);
}

void TestBlockEditing::dragOnlyFromTheNrColumn() {
    BlockSelection s;
    BlockSelection::Drag d;
    s.press(Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, 5, 2, 50);
    QVERIFY(!s.drag(Qt::LeftButton, 9, 1, 10, 50, d)); // pressed in a data column

    s.press(Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, 5, 0, 50);
    QVERIFY(!s.drag(Qt::LeftButton | Qt::RightButton, 9, 1, 10, 50, d));
    QVERIFY(s.drag(Qt::LeftButton, 9, 1, 10, 50, d));
    QCOMPARE(d.row, 9);
    QCOMPARE(d.scroll, 0);
    // Ten whole rows from row 1: row 11 lies beyond them, the table scrolls down.
    QVERIFY(s.drag(Qt::LeftButton, 11, 1, 10, 50, d));
    QCOMPARE(d.scroll, 1);
    QVERIFY(s.drag(Qt::LeftButton, 3, 4, 10, 50, d));
    QCOMPARE(d.scroll, -1);
    QVERIFY(s.drag(Qt::LeftButton, 99, 41, 10, 50, d));
    QCOMPARE(d.row, 50);
    QCOMPARE(d.scroll, 0);
}

void TestBlockEditing::wheelRule() {
    BlockSelection s;
    s.press(Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, 5, 3, 50);
    QVERIFY(s.wheelToFirstColumn(Kind::Sequence));
    QVERIFY(!s.wheelToFirstColumn(Kind::Test));
    s.press(Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, 5, 0, 50);
    QVERIFY(s.wheelToFirstColumn(Kind::Test));
}

void TestBlockEditing::deleteRows_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QList<int>>("first");    // old rows now in rows 1..n
    QTest::addColumn<QList<int>>("lastRows"); // old rows now in rows 48..50
    QTest::addColumn<int>("current");
    QTest::newRow("click on row 5") << 5 << 5 << QList<int>{1, 2, 3, 4, 6, 7}
                                    << QList<int>{49, 50, 0} << 5;
    QTest::newRow("rows 2 to 4") << 2 << 4 << QList<int>{1, 5, 6} << QList<int>{0, 0, 0} << 2;
    QTest::newRow("last row") << 50 << 50 << QList<int>{1, 2} << QList<int>{48, 49, 0} << 50;
    QTest::newRow("rows 48 to 50") << 48 << 50 << QList<int>{1} << QList<int>{0, 0, 0} << 48;
}

void TestBlockEditing::deleteRows() {
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QList<int>, first);
    QFETCH(QList<int>, lastRows);
    QFETCH(int, current);
    auto table = tagged<SequenceTable>();
    const QStringList spare = {table.cell(51, 1), table.cell(51, 2)};
    const auto result = BlockEditing::deleteBlock(table, marked(start, end));
    QCOMPARE(order(table, first.size()), first);
    QCOMPARE(order(table, 50).mid(47), lastRows);
    QCOMPARE(result.currentRow, current);
    QVERIFY(numbered(table));
    if (lastRows.last() == 0) {
        for (int column = 1; column < table.columnCount(); ++column)
            QCOMPARE(table.cell(50, column), table.layout().defaultRow[column - 1]);
    }
    // The spare row is not touched.
    QCOMPARE((QStringList{table.cell(51, 1), table.cell(51, 2)}), spare);
}

void TestBlockEditing::copyRows_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("from"); // the rows compared, from here on
    QTest::addColumn<QList<int>>("rows");
    QTest::newRow("1-3 to 2: overwritten rows copied again")
        << 1 << 3 << 2 << 1 << QList<int>{1, 1, 1, 1, 5};
    QTest::newRow("48-50 to 49: the last shown row takes the rest")
        << 48 << 50 << 49 << 47 << QList<int>{47, 48, 48, 48};
    QTest::newRow("2-3 to 10") << 2 << 3 << 10 << 9 << QList<int>{9, 2, 3, 12};
    QTest::newRow("5-6 to 1") << 5 << 6 << 1 << 1 << QList<int>{5, 6, 3, 4, 5, 6};
    QTest::newRow("single row onto itself") << 4 << 4 << 4 << 3 << QList<int>{3, 4, 5};
}

void TestBlockEditing::copyRows() {
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, target);
    QFETCH(int, from);
    QFETCH(QList<int>, rows);
    auto table = tagged<SequenceTable>();
    const QString spare = table.cell(51, 1);
    const auto result = BlockEditing::copyBlock(table, marked(start, end, target));
    QCOMPARE(order(table, from + rows.size() - 1).mid(from - 1), rows);
    QCOMPARE(table.cell(51, 1), spare);
    QVERIFY(numbered(table)); // "Nr." is not copied
    QCOMPARE(result.currentRow, 1);
    QCOMPARE(result.currentColumn, 1);
}

void TestBlockEditing::moveRows_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("target");
    QTest::addColumn<QList<int>>("rows"); // the first rows after the move
    QTest::newRow("2-3 down to 6") << 2 << 3 << 6 << QList<int>{1, 4, 5, 2, 3, 6};
    QTest::newRow("5-6 up to 2") << 5 << 6 << 2 << QList<int>{1, 5, 6, 2, 3, 4};
    QTest::newRow("5-6 onto its first row") << 5 << 6 << 5 << QList<int>{1, 2, 3, 5, 6, 4};
    QTest::newRow("2-4 onto row 3: nothing") << 2 << 4 << 3 << QList<int>{1, 2, 3, 4, 5};
    QTest::newRow("2-4 onto row 4") << 2 << 4 << 4 << QList<int>{1, 3, 2, 4, 5};
    QTest::newRow("1 to the end") << 1 << 1 << 50 << QList<int>{2, 3};
}

void TestBlockEditing::moveRows() {
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, target);
    QFETCH(QList<int>, rows);
    auto table = tagged<SequenceTable>();
    const auto result = BlockEditing::moveBlock(table, marked(start, end, target));
    QCOMPARE(order(table, rows.size()), rows);
    QVERIFY(numbered(table));
    QCOMPARE(result.currentRow, 1);
    // Nothing is lost or doubled, and the spare row stays.
    QList<int> all = order(table, 50);
    std::sort(all.begin(), all.end());
    QCOMPARE(all, upTo(50));
    QCOMPARE(table.cell(51, 1), QStringLiteral("r51c1"));
}

void TestBlockEditing::reversedBlockInTheSequenceTable() {
    // End above start: the sequence table acts on nothing; only the current cell moves.
    auto table = tagged<SequenceTable>();
    table.setCell(7, 0, QStringLiteral("x"));
    const BlockSelection s = marked(8, 3, 20);
    QCOMPARE(BlockEditing::copyBlock(table, s).currentRow, 1);
    QCOMPARE(BlockEditing::moveBlock(table, s).currentRow, 1);
    QCOMPARE(order(table, 50), upTo(50));
    QCOMPARE(table.cell(7, 0), QStringLiteral("x")); // Copy and Move did not renumber
    const auto deleted = BlockEditing::deleteBlock(table, s);
    QCOMPARE(order(table, 50), upTo(50));
    QCOMPARE(deleted.currentRow, 8);
    QVERIFY(numbered(table));
}

void TestBlockEditing::testTableCarriesShowAndFillsEmptiedRows() {
    auto table = tagged<TestTable>();
    // Press on 8, release on 3: rows 3 to 8 go.
    BlockSelection s;
    s.press(Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, 8, 1, 200);
    s.release(3, 200);
    const auto result = BlockEditing::deleteBlock(table, s);
    QCOMPARE(result.currentRow, 3);
    QCOMPARE(order(table, 4), (QList<int>{1, 2, 9, 10}));
    QCOMPARE(order(table, 200).mid(193), (QList<int>{200, 0, 0, 0, 0, 0, 0}));
    QCOMPARE(table.cell(200, TestTable::Show), QStringLiteral("1"));
    QCOMPARE(table.cell(195, TestTable::Command), QStringLiteral("END"));
    QCOMPARE(table.cell(195, TestTable::Comment), QString());
    QCOMPARE(table.cell(201, 1), QStringLiteral("r201c1"));
    QVERIFY(numbered(table));

    // A reversed block in the test table covers the rows between; Copy takes "Show" along.
    auto copied = tagged<TestTable>();
    const auto copyResult = BlockEditing::copyBlock(copied, marked(3, 2, 150));
    QCOMPARE(copyResult.currentRow, 1);
    QCOMPARE(order(copied, 152).mid(149), (QList<int>{2, 3, 152}));
    QCOMPARE(copied.cell(151, TestTable::Show), QStringLiteral("r3c9"));

    // Move of a reversed block: 4..2 onto 200 lands above row 200.
    auto moved = tagged<TestTable>();
    BlockEditing::moveBlock(moved, marked(4, 2, 200));
    QCOMPARE(order(moved, 200).mid(195), (QList<int>{199, 2, 3, 4, 200}));
}

QTEST_GUILESS_MAIN(TestBlockEditing)
#include "tst_blockediting.moc"
