// The step-table grid as the operator uses it: mouse presses, releases, drags and wheel steps on
// the real widget, the pop-up menu's operations, and typing into a cell.
#include "sequence/SequenceTable.h"
#include "tables/grid/StepGrid.h"
#include "testrun/TestTable.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace ktr;

namespace {

// A grid over a table whose Time cells name their old row ("t<row>").
template <typename Table>
struct GridFixture {
    GridFixture() {
        for (int row = 1; row <= table.spareRow(); ++row)
            table.setCell(row, 1, QStringLiteral("t%1").arg(row));
        grid.resize(700, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
    }

    QWidget* viewport() { return grid.viewport(); }
    // The centre of a cell of the view, table row numbering.
    QPoint cell(int row, int column) {
        const QModelIndex i = grid.model()->index(StepTableModel::viewRow(row), column);
        grid.scrollTo(i);
        return grid.visualRect(i).center();
    }
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent e(type, pos, viewport()->mapToGlobal(pos), button, held, modifiers);
        QApplication::sendEvent(viewport(), &e);
    }
    void click(int row, int column, Qt::MouseButton button = Qt::LeftButton) {
        const QPoint p = cell(row, column);
        mouse(QEvent::MouseButtonPress, p, button, button);
        mouse(QEvent::MouseButtonRelease, p, button, Qt::NoButton);
    }
    void pressReleaseOn(int pressRow, int releaseRow, int column = 2) {
        mouse(QEvent::MouseButtonPress, cell(pressRow, column), Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, cell(releaseRow, column), Qt::LeftButton, Qt::NoButton);
    }
    QStringList times(int first, int last) const {
        QStringList t;
        for (int row = first; row <= last; ++row)
            t.append(table.cell(row, 1));
        return t;
    }
    // The rows that have a highlighted cell, and whether all their data columns are highlighted.
    QList<int> highlightedRows() {
        QList<int> rows;
        for (const QModelIndex& i : grid.selectionModel()->selectedIndexes())
            if (!rows.contains(StepTableModel::tableRow(i.row())))
                rows.append(StepTableModel::tableRow(i.row()));
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    Table table;
    BlockSelection selection;
    StepGrid grid{table, selection};
};

} // namespace

class TestStepGrid : public QObject {
    Q_OBJECT
private slots:
    void controlsAndLayout();
    void clickThenDeleteRemovesTheRow();
    void markPickTargetAndMove();
    void rightDoubleClickLeavesNoMark();
    void dragDownTheNrColumnHighlightsAndScrolls();
    void wheelPutsTheCurrentCellIntoColumnOne();
    void plainLeftPressGivesTheTestTableItsStartRow();
    void typedCommaBecomesPeriod();
};

void TestStepGrid::controlsAndLayout() {
    GridFixture<SequenceTable> f;
    QCOMPARE(f.grid.objectName(), QStringLiteral("StringGrid1"));
    QCOMPARE(f.grid.popupMenu()->objectName(), QStringLiteral("PopupMenu1"));
    QCOMPARE(f.grid.deleteAction()->objectName(), QStringLiteral("Delete1"));
    QCOMPARE(f.grid.deleteAction()->text(), QStringLiteral("Delete"));
    QCOMPARE(f.grid.copyAction()->objectName(), QStringLiteral("Block1"));
    QCOMPARE(f.grid.copyAction()->text(), QStringLiteral("Copy"));
    QCOMPARE(f.grid.moveAction()->objectName(), QStringLiteral("Move1"));
    QCOMPARE(f.grid.moveAction()->text(), QStringLiteral("Move"));
    QCOMPARE(f.grid.model()->rowCount(), 50); // the spare row is not shown
    QCOMPARE(f.grid.model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Frequenz"));
    // Six columns of equal width, each wide enough for a time.
    const int width = f.grid.columnWidth(0);
    for (int c = 1; c < 6; ++c)
        QVERIFY(qAbs(f.grid.columnWidth(c) - width) <= 1);
    QVERIFY(width > f.grid.fontMetrics().horizontalAdvance(QStringLiteral("00.00.00.000")));
    QVERIFY(!(f.grid.model()->flags(f.grid.model()->index(0, 0)) & Qt::ItemIsEditable));
}

void TestStepGrid::clickThenDeleteRemovesTheRow() {
    GridFixture<SequenceTable> f;
    QSignalSpy changed(&f.grid, &StepGrid::tableChanged);
    f.click(5, 3);
    f.grid.deleteAction()->trigger();
    QCOMPARE(f.times(4, 6), (QStringList{"t4", "t6", "t7"}));
    QCOMPARE(f.table.cell(50, 1), QStringLiteral("00.00.00.000"));
    QCOMPARE(f.grid.currentTableRow(), 5);
    QCOMPARE(f.grid.model()->index(4, 1).data().toString(), QStringLiteral("t6"));
    QCOMPARE(changed.count(), 1);
}

void TestStepGrid::markPickTargetAndMove() {
    GridFixture<SequenceTable> f;
    f.pressReleaseOn(2, 3);
    // The right press picks the target and leaves the block alone.
    const QPoint target = f.cell(6, 2);
    f.mouse(QEvent::MouseButtonPress, target, Qt::RightButton, Qt::RightButton);
    f.mouse(QEvent::MouseButtonRelease, target, Qt::RightButton, Qt::NoButton);
    QCOMPARE(f.selection.blockStartRow, 2);
    QCOMPARE(f.selection.blockEndRow, 3);
    QCOMPARE(f.selection.targetRow, 6);
    QVERIFY(!f.selection.rightPressed);
    f.grid.moveAction()->trigger();
    QCOMPARE(f.times(1, 6), (QStringList{"t1", "t4", "t5", "t2", "t3", "t6"}));
    QCOMPARE(f.grid.currentTableRow(), 1);
    QCOMPARE(f.grid.currentTableColumn(), 1);
    QCOMPARE(f.highlightedRows(), QList<int>{1});

    // Shift on the release moves only the end; then Copy onto row 20.
    f.mouse(QEvent::MouseButtonRelease, f.cell(4, 2), Qt::LeftButton, Qt::NoButton,
            Qt::ShiftModifier);
    QCOMPARE(f.selection.blockStartRow, 2);
    QCOMPARE(f.selection.blockEndRow, 4);
    f.selection.targetRow = 20;
    f.grid.copyAction()->trigger();
    QCOMPARE(f.times(20, 23), (QStringList{"t4", "t5", "t2", "t23"}));
}

void TestStepGrid::rightDoubleClickLeavesNoMark() {
    GridFixture<TestTable> f;
    f.pressReleaseOn(2, 3);
    f.grid.deleteAction()->trigger();
    QCOMPARE(f.times(1, 3), (QStringList{"t1", "t4", "t5"}));
    // A quick second right click comes as a double click; the release of it is lost to the
    // pop-up menu the first one opened.
    const QPoint target = f.cell(6, 2);
    f.mouse(QEvent::MouseButtonPress, target, Qt::RightButton, Qt::RightButton);
    f.mouse(QEvent::MouseButtonRelease, target, Qt::RightButton, Qt::NoButton);
    f.mouse(QEvent::MouseButtonPress, target, Qt::RightButton, Qt::RightButton);
    f.mouse(QEvent::MouseButtonDblClick, target, Qt::RightButton, Qt::RightButton);
    QCOMPARE(f.selection.targetRow, 6);
    // The next click marks its row, and Delete removes that row, not the old block again.
    f.click(10, 2);
    QVERIFY(!f.selection.rightPressed);
    QCOMPARE(f.selection.blockStartRow, 10);
    QCOMPARE(f.selection.blockEndRow, 10);
    f.grid.deleteAction()->trigger();
    QCOMPARE(f.times(1, 3), (QStringList{"t1", "t4", "t5"}));
    QCOMPARE(f.times(9, 10), (QStringList{"t11", "t13"}));
}

void TestStepGrid::dragDownTheNrColumnHighlightsAndScrolls() {
    GridFixture<SequenceTable> f;
    const int visible = f.grid.wholeVisibleRows();
    QVERIFY(visible < 40);
    f.mouse(QEvent::MouseButtonPress, f.cell(2, 0), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(f.selection.blockStartColumn, 0);
    // Down to the last whole row: highlighted, no scrolling yet.
    const int bottom = f.grid.topRow() + visible - 1;
    const QPoint last = f.grid.visualRect(f.grid.model()->index(bottom - 1, 0)).center();
    f.mouse(QEvent::MouseMove, last, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(f.grid.topRow(), 1);
    QCOMPARE(f.highlightedRows().size(), bottom - 1);
    QCOMPARE(f.highlightedRows().first(), 2);
    QCOMPARE(f.grid.currentTableRow(), bottom);
    // Below the grid: one row further, and the table scrolls by one row per move.
    const QPoint below(last.x(), f.viewport()->height() + 5);
    f.mouse(QEvent::MouseMove, below, Qt::NoButton, Qt::LeftButton);
    f.mouse(QEvent::MouseMove, below, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(f.grid.topRow(), 3);
    QCOMPARE(f.highlightedRows().last(), f.grid.currentTableRow());
    // The "Nr." column itself is never highlighted.
    for (const QModelIndex& i : f.grid.selectionModel()->selectedIndexes())
        QVERIFY(i.column() > 0);
    const int end = f.grid.currentTableRow();
    f.mouse(QEvent::MouseButtonRelease, below, Qt::LeftButton, Qt::NoButton);
    QVERIFY(f.selection.blockEndRow >= end);
    f.grid.deleteAction()->trigger();
    QCOMPARE(f.table.cell(2, 1), QStringLiteral("t%1").arg(f.selection.blockEndRow + 1));
}

void TestStepGrid::wheelPutsTheCurrentCellIntoColumnOne() {
    const auto wheel = [](QWidget* viewport, int delta) {
        QWheelEvent e(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &e);
    };
    {
        GridFixture<SequenceTable> f;
        f.click(5, 4);
        wheel(f.viewport(), -120);
        QCOMPARE(f.grid.currentTableRow(), 6);
        QCOMPARE(f.grid.currentTableColumn(), 1);
        wheel(f.viewport(), 120);
        QCOMPARE(f.grid.currentTableRow(), 5);
    }
    {
        // The test table keeps the column unless the last press was in the "Nr." column.
        GridFixture<TestTable> f;
        f.click(5, 4);
        wheel(f.viewport(), -120);
        QCOMPARE(f.grid.currentTableRow(), 6);
        QCOMPARE(f.grid.currentTableColumn(), 4);
        f.click(8, 0);
        f.grid.setCurrentCell(8, 6);
        wheel(f.viewport(), -120);
        QCOMPARE(f.grid.currentTableRow(), 9);
        QCOMPARE(f.grid.currentTableColumn(), 1);
    }
}

void TestStepGrid::plainLeftPressGivesTheTestTableItsStartRow() {
    GridFixture<TestTable> f;
    QSignalSpy pressed(&f.grid, &StepGrid::leftPressed);
    f.click(7, 3);
    f.mouse(QEvent::MouseButtonPress, f.cell(9, 3), Qt::LeftButton, Qt::LeftButton,
            Qt::ShiftModifier);
    f.mouse(QEvent::MouseButtonRelease, f.cell(9, 3), Qt::LeftButton, Qt::NoButton);
    f.click(4, 3, Qt::RightButton);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(pressed.at(0).at(0).toInt(), 7);
}

void TestStepGrid::typedCommaBecomesPeriod() {
    GridFixture<SequenceTable> f;
    f.grid.setCommaToPeriod(true);
    f.grid.activateWindow();
    f.grid.setFocus();
    f.grid.setCurrentCell(3, 3);
    QTest::keyClicks(&f.grid, QStringLiteral("2"));
    QLineEdit* editor = f.grid.viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral(",5"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(f.table.cell(3, 3), QStringLiteral("2.5")); // the editor commits queued
}

QTEST_MAIN(TestStepGrid)
#include "tst_stepgrid.moc"
