#pragma once

#include "tables/BlockSelection.h"
#include "tables/StepTable.h"
#include "tables/StepTableModel.h"

#include <QTableView>

class QAction;
class QMenu;

namespace ktr {

// The grid of a step table (StringGrid1 of the sequence window and of the test window): shows a
// StepTable through a StepTableModel, edits cells in place, and turns the operator's mouse
// presses, releases, drags, wheel steps and pop-up menu choices into calls on BlockSelection
// and BlockEditing. It decides nothing itself; what differs between the two tables comes from
// the table's layout. The owner keeps the table and the selection record alive.
//
// The pop-up menu PopupMenu1 holds "Delete" (Delete1), "Copy" (Block1) and "Move" (Move1).
class StepGrid : public QTableView {
    Q_OBJECT
public:
    StepGrid(StepTable& table, BlockSelection& selection, QWidget* parent = nullptr);

    StepTable& table() { return table_; }
    BlockSelection& selection() { return selection_; }
    StepTableModel& tableModel() { return model_; }
    QMenu* popupMenu() const { return menu_; }
    QAction* deleteAction() const { return delete_; }
    QAction* copyAction() const { return copy_; }
    QAction* moveAction() const { return move_; }

    // A "," typed into a cell arrives there as "." (the sequence table).
    void setCommaToPeriod(bool on) { commaToPeriod_ = on; }
    bool commaToPeriod() const { return commaToPeriod_; }

    // The table changed behind the grid (file read, defaults): show it again.
    void refresh();

    // The block operations of the pop-up menu.
    void Delete1Click();
    void Copy1Click();
    void Move1Click();

    // The current cell as table row and column (row 0 when there is none).
    int currentTableRow() const;
    int currentTableColumn() const;
    void setCurrentCell(int tableRow, int column);
    // The first visible table row and how many rows the grid shows whole.
    int topRow() const;
    int wholeVisibleRows() const;

signals:
    // A press of the left button alone without modifier keys, on `row` (limited to the shown
    // rows): the test window starts its steps there.
    void leftPressed(int row);
    // A cell was edited or a block operation changed the table.
    void tableChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Table row under a viewport position: -1 outside all cells.
    int hitRow(const QPoint& pos) const;
    int hitColumn(const QPoint& pos) const;
    // The data columns of the rows from `first` to `last` (either order) highlighted.
    void highlightRows(int first, int last);
    void applyResult(int row, int column);
    void fitColumns();

    StepTable& table_;
    BlockSelection& selection_;
    StepTableModel model_;
    QMenu* menu_ = nullptr;
    QAction* delete_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* move_ = nullptr;
    bool commaToPeriod_ = false;
    bool draggingNr_ = false;
    int wheelRemainder_ = 0;
};

} // namespace ktr
