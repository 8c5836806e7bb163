/*
 * Adapts a StepTable to Qt's model interface through a reference, so the table must outlive the
 * model and every read and write goes straight to it. View rows are shifted by one from table
 * rows, which keeps the title row and spare row out of the grid. Edits pass through setData, which
 * stores the text, notifies the view and emits edited; changes made directly on the table need
 * refresh. A single marked row gets a background colour, repainted by rowChanged when the mark
 * moves.
 */
#include "tables/StepTableModel.h"

namespace ktr {

StepTableModel::StepTableModel(StepTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {}

int StepTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : table_.lastShownRow();
}

int StepTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : table_.columnCount();
}

QVariant StepTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    // cell() answers out-of-range positions with an empty text, so no range check is needed here.
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return table_.cell(tableRow(index.row()), index.column());
    if (role == Qt::TextAlignmentRole && index.column() == 0)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    // markedRow_ 0 never equals a table row here, so no row is coloured.
    if (role == Qt::BackgroundRole && markedRow_ > 0 && tableRow(index.row()) == markedRow_)
        return markedBackground_;
    return {};
}

void StepTableModel::setMarkedRow(int row, const QVariant& background) {
    markedBackground_ = background;
    // The background is stored first so a later repaint uses it, but an unchanged row sends no
    // change notice.
    if (row == markedRow_)
        return;
    const int old = markedRow_;
    markedRow_ = row;
    // The old row is repainted to lose the colour and the new one to gain it; rowChanged skips 0.
    rowChanged(old);
    rowChanged(row);
}

void StepTableModel::rowChanged(int row) {
    // Rows outside 1..rowCount, including 0 for no mark, have no view row to repaint.
    if (row < 1 || row > rowCount())
        return;
    emit dataChanged(index(viewRow(row), 0), index(viewRow(row), columnCount() - 1),
                     {Qt::BackgroundRole});
}

bool StepTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || index.column() == 0)
        return false;
    const int row = tableRow(index.row());
    const QString text = value.toString();
    // Committing an editor with unchanged text succeeds without signals, so edited reports real
    // changes only.
    if (table_.cell(row, index.column()) == text)
        return true;
    table_.setCell(row, index.column(), text);
    emit dataChanged(index, index);
    // edited carries the table row, not the view row.
    emit edited(row, index.column());
    return true;
}

QVariant StepTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return table_.cell(0, section);
    // Vertical sections are view rows, labelled with the row's "Nr." text.
    return table_.cell(tableRow(section), 0);
}

Qt::ItemFlags StepTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() == 0)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

void StepTableModel::refresh() {
    // With no rows index() would be invalid, so nothing is signalled.
    if (rowCount() == 0)
        return;
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

} // namespace ktr
