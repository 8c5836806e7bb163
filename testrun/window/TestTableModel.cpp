/*
 * Presents the test table to a Qt view, where model row r shows table row r + 1. Table row 0 never
 * appears as data; it supplies the column titles. Edits go straight into the table, and each real
 * change emits dataChanged for the view and edited for the owner. Changes made to the table
 * directly must be announced through tableReplaced, which resets the model so views read counts
 * and cells again.
 */
#include "testrun/window/TestTableModel.h"

namespace ktr {

TestTableModel::TestTableModel(TestTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {}

int TestTableModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: only the invisible root has rows, and a valid parent gets none, as in
    // columnCount.
    return parent.isValid() ? 0 : table_.lastShownRow();
}

int TestTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : table_.columnCount();
}

QVariant TestTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return table_.cell(tableRow(index), index.column());
    if (role == Qt::TextAlignmentRole && index.column() == TestTable::Nr)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

bool TestTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || index.column() == TestTable::Nr)
        return false;
    const QString text = value.toString();
    const int row = tableRow(index);
    // Equal text is accepted as success but changes nothing, so retyping the same value emits
    // neither dataChanged nor edited.
    if (table_.cell(row, index.column()) == text)
        return true;
    table_.setCell(row, index.column(), text);
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    emit edited(row, index.column());
    return true;
}

Qt::ItemFlags TestTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() != TestTable::Nr)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant TestTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return table_.cell(0, section);
    // Vertical headers count from 1, so each model row is labelled with the table row it shows.
    return section + 1;
}

void TestTableModel::tableReplaced() {
    beginResetModel();
    endResetModel();
}

} // namespace ktr
