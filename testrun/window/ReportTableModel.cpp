/*
 * Exposes the report table to a view without copying it. View row r is report row r + 1, row 0's
 * titles are the column headers and vertical headers count from 1. shownRows_ lags the table until
 * sync, so rows added meanwhile stay hidden until it runs.
 */
#include "testrun/window/ReportTableModel.h"

#include <QColor>

namespace ktr {

ReportTableModel::ReportTableModel(const ReportTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table), shownRows_(table.rowCount() - 1) {}

int ReportTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shownRows_;
}

int ReportTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ReportTable::kColumns;
}

QVariant ReportTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return table_.cell(index.row() + 1, index.column());
    // A row whose mark says a limit failed stands out in red.
    if ((role == Qt::ForegroundRole || role == Qt::BackgroundRole) && failed(index.row() + 1))
        return role == Qt::ForegroundRole ? QColor::fromRgb(kFailedText)
                                          : QColor::fromRgb(kFailedBackground);
    return {};
}

bool ReportTableModel::failed(int reportRow) const {
    // The last column is the mark; any text there counts as failed.
    return !table_.cell(reportRow, ReportTable::kColumns - 1).isEmpty();
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return table_.row(0).value(section);
    return section + 1;
}

void ReportTableModel::sync() {
    const int rows = table_.rowCount() - 1;
    if (rows > shownRows_) {
        // For example, with 10 rows shown and the table now at 14 rows including titles, rows is
        // 13 and view rows 10 to 12 are inserted.
        beginInsertRows({}, shownRows_, rows - 1);
        shownRows_ = rows;
        endInsertRows();
        // Rewritten cells of rows already shown (a new run writing over the old report).
        emit dataChanged(index(0, 0), index(shownRows_ - 1, ReportTable::kColumns - 1));
        emit headerDataChanged(Qt::Horizontal, 0, ReportTable::kColumns - 1);
    } else {
        // An equal or smaller count resets the view, since the same count may hold a different
        // report.
        beginResetModel();
        shownRows_ = rows;
        endResetModel();
    }
}

} // namespace ktr
