/*
 * Presents a CommLog as a flat list model whose row count, rows_, can trail the log's own line
 * count. lineAppended adds one row at the end and linesDropped removes rows from the front. data()
 * maps each row to a log line counted back from the log's end.
 */
#include "tool/CommLogModel.h"

#include "link/CommLog.h"

namespace ktr {

CommLogModel::CommLogModel(const CommLog& log, QObject* parent)
    : QAbstractListModel(parent), log_(log), rows_(static_cast<int>(log.lines().size())) {
    connect(&log_, &CommLog::lineAppended, this, &CommLogModel::onLineAppended);
    connect(&log_, &CommLog::linesDropped, this, &CommLogModel::onLinesDropped);
}

int CommLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

QVariant CommLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_ || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    // The log appends before it drops its oldest lines: while the views still count a dropped
    // line, rows are counted from the end.
    const auto& lines = log_.lines();
    // With 4 lines left after a drop and rows_ still 5, row 0 gives 4-5+0 = -1 and returns
    // nothing, and row 4 gives 3, the newest line.
    const qsizetype at = static_cast<qsizetype>(lines.size()) - rows_ + index.row();
    if (at < 0 || at >= static_cast<qsizetype>(lines.size()))
        return {};
    return lines[static_cast<std::size_t>(at)];
}

void CommLogModel::onLineAppended() {
    beginInsertRows(QModelIndex(), rows_, rows_);
    ++rows_;
    endInsertRows();
}

void CommLogModel::onLinesDropped(int count) {
    // Clamped so that a drop larger than the known rows removes only those rows.
    count = qMin(count, rows_);
    if (count <= 0)
        return;
    beginRemoveRows(QModelIndex(), 0, count - 1);
    rows_ -= count;
    endRemoveRows();
}

} // namespace ktr
