#include "testrun/ReportTable.h"

namespace ktr {

namespace {
QStringList emptyRow() {
    return QStringList(ReportTable::kColumns, QString());
}
} // namespace

QStringList ReportTable::titles() {
    return {"Step", "Comment", "Lower Limit", "Test Result", "Upper Limit", "Mark"};
}

ReportTable::ReportTable() : rows_{titles(), emptyRow()} {}

QStringList ReportTable::row(int r) const {
    if (r < 0 || r >= rowCount())
        return emptyRow();
    return rows_[std::size_t(r)];
}

void ReportTable::setRow(int r, const QStringList& cells) {
    if (r < 1)
        return;
    if (r >= rowCount())
        rows_.resize(std::size_t(r) + 1, emptyRow());
    QStringList padded = cells.mid(0, kColumns);
    while (padded.size() < kColumns)
        padded.append(QString());
    rows_[std::size_t(r)] = padded;
}

void ReportTable::setRowCount(int count) {
    rows_.resize(std::size_t(count < 2 ? 2 : count), emptyRow());
}

void ReportTable::writeTitles() {
    rows_[0] = titles();
}

} // namespace ktr
