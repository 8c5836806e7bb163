/*
 * Shows a step table in a QTableView and turns its mouse events into a BlockSelection shared with
 * the caller, then runs the pop-up menu's Delete, Copy and Move through BlockEditing. Each press,
 * release and move is passed to the selection first; only presses and drags in the "Nr." column
 * and right presses bypass the view's own handling. After a block operation applyResult refreshes
 * the model, clears the highlight, places the current cell and emits tableChanged, which is also
 * re-emitted for every cell edit. The wheel moves the current cell one row per notch, and the
 * delegate turns commas typed into cell editors into periods when commaToPeriod() is on.
 */
#include "tables/grid/StepGrid.h"

#include "tables/BlockEditing.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include <algorithm>

namespace ktr {

namespace {

// One notch of a mouse wheel.
constexpr int kWheelNotch = 120;

// Draws the "Nr." column like a fixed column and hands each cell editor the comma rule.
class StepGridDelegate : public QStyledItemDelegate {
public:
    // Parented to the grid, so the grid deletes it.
    StepGridDelegate(StepGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The delegate watches its own editors so that eventFilter sees their key presses.
        if (editor)
            editor->installEventFilter(const_cast<StepGridDelegate*>(this));
        return editor;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Column 0 gets the palette's button brush so it looks like a fixed column.
        if (index.column() == 0)
            option->backgroundBrush = grid_.palette().button();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // commaToPeriod() is read at every key press, so a change applies to an editor already
        // open.
        if (event->type() == QEvent::KeyPress && grid_.commaToPeriod()) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->text() == QLatin1String(",")) {
                // A period key event with the same modifiers goes to the editor instead; returning
                // true drops the comma.
                QKeyEvent period(QEvent::KeyPress, Qt::Key_Period, key->modifiers(),
                                 QStringLiteral("."));
                QApplication::sendEvent(watched, &period);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

private:
    StepGrid& grid_;
};

} // namespace

StepGrid::StepGrid(StepTable& table, BlockSelection& selection, QWidget* parent)
    : QTableView(parent), table_(table), selection_(selection), model_(table) {
    setObjectName(QStringLiteral("StringGrid1"));
    setModel(&model_);
    setItemDelegate(new StepGridDelegate(*this));
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    horizontalHeader()->setSectionsClickable(false);
    // One contiguous range at a time; highlightRows replaces it with ClearAndSelect.
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                    QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    // No horizontal scrolling: fitColumns sets a minimum width that leaves room for every column.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Per-item scrolling makes the scroll bar value count rows, which mouseMoveEvent relies on
    // when it adds drag.scroll.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setWordWrap(false);
    fitColumns();

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("PopupMenu1"));
    delete_ = menu_->addAction(QStringLiteral("Delete"));
    delete_->setObjectName(QStringLiteral("Delete1"));
    copy_ = menu_->addAction(QStringLiteral("Copy"));
    copy_->setObjectName(QStringLiteral("Block1"));
    move_ = menu_->addAction(QStringLiteral("Move"));
    move_->setObjectName(QStringLiteral("Move1"));
    connect(delete_, &QAction::triggered, this, &StepGrid::Delete1Click);
    connect(copy_, &QAction::triggered, this, &StepGrid::Copy1Click);
    connect(move_, &QAction::triggered, this, &StepGrid::Move1Click);
    // Signal-to-signal: every cell edit is reported as tableChanged.
    connect(&model_, &StepTableModel::edited, this, &StepGrid::tableChanged);

    setCurrentCell(1, 1);
}

void StepGrid::fitColumns() {
    // Every column wide enough for its title and for a time "00.00.00.000"; equal widths.
    const QFontMetrics metrics(font());
    int widest = metrics.horizontalAdvance(QStringLiteral("00.00.00.000"));
    for (int c = 0; c < table_.columnCount(); ++c)
        widest = std::max(widest, metrics.horizontalAdvance(table_.cell(0, c)));
    // Three average characters of margin; the widget width adds the scroll bar, both frame sides
    // and two pixels.
    const int column = widest + 3 * metrics.averageCharWidth();
    horizontalHeader()->setMinimumSectionSize(column);
    setMinimumWidth(column * table_.columnCount() + verticalScrollBar()->sizeHint().width() +
                    2 * frameWidth() + 2);
}

void StepGrid::refresh() { model_.refresh(); }

int StepGrid::currentTableRow() const {
    const QModelIndex i = currentIndex();
    // 0 when there is no current cell; callers raise it to 1.
    return i.isValid() ? StepTableModel::tableRow(i.row()) : 0;
}

int StepGrid::currentTableColumn() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.column() : 0;
}

void StepGrid::setCurrentCell(int tableRow, int column) {
    const QModelIndex i = model_.index(StepTableModel::viewRow(tableRow), column);
    if (!i.isValid())
        return;
    // ClearAndSelect also drops any block highlight before scrolling the cell into view.
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    scrollTo(i);
}

int StepGrid::topRow() const {
    const int r = rowAt(0);
    // rowAt gives -1 when no row is at the top, then row 1 is assumed.
    return r < 0 ? 1 : StepTableModel::tableRow(r);
}

int StepGrid::wholeVisibleRows() const {
    const int height = viewport()->height();
    int rows = 0;
    // Counts rows from the top one whose bottom edge still fits in the viewport; a partly shown
    // last row does not count.
    for (int r = rowAt(0); r >= 0 && r < model_.rowCount(); ++r) {
        if (rowViewportPosition(r) + rowHeight(r) > height)
            break;
        ++rows;
    }
    return std::max(1, rows);
}

int StepGrid::hitRow(const QPoint& pos) const {
    const int r = rowAt(pos.y());
    // -1 outside all rows; BlockSelection::limitRow turns that into row 1.
    return r < 0 ? -1 : StepTableModel::tableRow(r);
}

int StepGrid::hitColumn(const QPoint& pos) const { return columnAt(pos.x()); }

void StepGrid::highlightRows(int first, int last) {
    // Swapping lets a drag run upwards; column 0 is left out of the range.
    if (first > last)
        std::swap(first, last);
    const QItemSelection rows(model_.index(StepTableModel::viewRow(first), 1),
                              model_.index(StepTableModel::viewRow(last), model_.columnCount() - 1));
    selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
}

void StepGrid::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const int row = hitRow(pos);
    const int column = hitColumn(pos);
    // The selection records every press before any early return, so right presses and "Nr."
    // presses update it too.
    const bool plainLeft = selection_.press(event->button(), event->buttons(), event->modifiers(),
                                            row, column, table_.lastShownRow());
    if (plainLeft)
        emit leftPressed(BlockSelection::limitRow(row, table_.lastShownRow()));
    // A right press never reaches QTableView, so the current cell and the highlighted block stay
    // as they were.
    if (event->button() == Qt::RightButton) {
        // The right button only picks the target row; the marked block stays highlighted.
        event->accept();
        return;
    }
    if (plainLeft && column == 0) {
        // A press in the "Nr." column starts marking whole rows.
        draggingNr_ = true;
        const int start = selection_.blockStartRow;
        // NoUpdate moves the current cell to column 1 of the start row without touching the
        // selection, which highlightRows then sets.
        selectionModel()->setCurrentIndex(model_.index(StepTableModel::viewRow(start), 1),
                                          QItemSelectionModel::NoUpdate);
        highlightRows(start, start);
        event->accept();
        return;
    }
    // Any other press ends "Nr." marking and gets the view's default handling.
    draggingNr_ = false;
    QTableView::mousePressEvent(event);
}

void StepGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // A quick second right click is a right press like the first (it picks the target row); it
    // never opens a cell's editor.
    if (event->button() == Qt::RightButton) {
        // Routed through mousePressEvent so the selection records the target row and rightPressed
        // as for a single right click.
        mousePressEvent(event);
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void StepGrid::mouseReleaseEvent(QMouseEvent* event) {
    // Recorded for every release, before the drag check, so blockEndRow is set whether or not a
    // "Nr." drag was running.
    selection_.release(hitRow(event->position().toPoint()), table_.lastShownRow());
    if (draggingNr_) {
        draggingNr_ = false;
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

void StepGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    int row = hitRow(pos);
    // Beyond the top or bottom edge the pointer stands for the row just outside, so that a drag
    // keeps scrolling the table.
    if (pos.y() < 0)
        row = topRow() - 1;
    else if (pos.y() >= viewport()->height())
        row = topRow() + wholeVisibleRows();
    BlockSelection::Drag drag;
    if (!selection_.drag(event->buttons(), row, topRow(), wholeVisibleRows(), table_.lastShownRow(),
                         drag)) {
        QTableView::mouseMoveEvent(event);
        return;
    }
    if (drag.scroll != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + drag.scroll);
    highlightRows(selection_.blockStartRow, drag.row);
    selectionModel()->setCurrentIndex(model_.index(StepTableModel::viewRow(drag.row), 1),
                                      QItemSelectionModel::NoUpdate);
    event->accept();
}

void StepGrid::wheelEvent(QWheelEvent* event) {
    // Deltas add up until a whole notch: 60 then 60 gives 0 steps, then 1 step with remainder 0;
    // integer division and % keep the sign, so -180 gives -1 step and -60 left.
    wheelRemainder_ += event->angleDelta().y();
    const int steps = wheelRemainder_ / kWheelNotch;
    wheelRemainder_ %= kWheelNotch;
    event->accept();
    for (int i = 0; i < std::abs(steps); ++i) {
        // With no current cell the walk starts at row 1, column 1.
        int row = std::max(1, currentTableRow());
        int column = std::max(1, currentTableColumn());
        if (selection_.wheelToFirstColumn(table_.layout().kind))
            column = 1;
        // A notch away from the operator moves one row up, towards him one row down.
        row = BlockSelection::limitRow(steps > 0 ? row - 1 : row + 1, table_.lastShownRow());
        setCurrentCell(row, column);
    }
}

void StepGrid::contextMenuEvent(QContextMenuEvent* event) {
    // exec returns only once the menu has closed, after any chosen action's slot has run.
    menu_->exec(event->globalPos());
    // The menu took the release of the right press that opened it.
    selection_.endRightPress();
    event->accept();
}

void StepGrid::applyResult(int row, int column) {
    // The table changed outside the model, so every cell is shown again before the current cell is
    // placed.
    model_.refresh();
    clearSelection();
    // deleteBlock's -1 keeps the current column, raised to at least 1.
    setCurrentCell(row, column < 0 ? std::max(1, currentTableColumn()) : column);
    emit tableChanged();
}

void StepGrid::Delete1Click() {
    const BlockEditing::Result r = BlockEditing::deleteBlock(table_, selection_);
    applyResult(r.currentRow, r.currentColumn);
}

void StepGrid::Copy1Click() {
    const BlockEditing::Result r = BlockEditing::copyBlock(table_, selection_);
    applyResult(r.currentRow, r.currentColumn);
}

void StepGrid::Move1Click() {
    const BlockEditing::Result r = BlockEditing::moveBlock(table_, selection_);
    applyResult(r.currentRow, r.currentColumn);
}

} // namespace ktr
