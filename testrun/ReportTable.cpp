/*
 * Keeps the report grid compactly. The titles are stored apart, and each report row is one packed
 * text plus the end offsets of its first five cells. pack() and unpack() convert between cell
 * lists and this form. cell() reads a single cell straight from the offsets.
 */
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

ReportTable::ReportTable() : titles_(titles()), rows_(1) {}

ReportTable::Row ReportTable::pack(const QStringList& cells) {
    Row row;
    qsizetype length = 0;
    for (int c = 0; c < kColumns && c < cells.size(); ++c)
        length += cells[c].size();
    row.text.reserve(length);
    // Example: cells "3", "Volt", "1", "2", "3", "OK" give "3Volt123OK" with ends 1, 5, 6, 7, 8.
    // Cells past the sixth are ignored, and missing cells are empty.
    for (int c = 0; c < kColumns; ++c) {
        if (c < cells.size())
            row.text += cells[c];
        if (c < kColumns - 1)
            row.ends[std::size_t(c)] = quint32(row.text.size());
    }
    row.text.squeeze();
    return row;
}

QStringList ReportTable::unpack(const Row& row) {
    QStringList cells;
    cells.reserve(kColumns);
    qsizetype from = 0;
    for (int c = 0; c < kColumns; ++c) {
        const qsizetype to =
            c < kColumns - 1 ? qsizetype(row.ends[std::size_t(c)]) : row.text.size();
        cells.append(row.text.mid(from, to - from));
        from = to;
    }
    return cells;
}

QStringList ReportTable::row(int r) const {
    if (r == 0)
        return titles_;
    if (r < 0 || r >= rowCount())
        return emptyRow();
    return unpack(rows_[std::size_t(r - 1)]);
}

QString ReportTable::cell(int r, int column) const {
    if (column < 0 || column >= kColumns || r < 0 || r >= rowCount())
        return {};
    if (r == 0)
        return titles_.value(column);
    const Row& row = rows_[std::size_t(r - 1)];
    // With the example above, column 1 runs from ends[0] = 1 to ends[1] = 5, giving "Volt".
    const qsizetype from = column == 0 ? 0 : qsizetype(row.ends[std::size_t(column - 1)]);
    const qsizetype to =
        column < kColumns - 1 ? qsizetype(row.ends[std::size_t(column)]) : row.text.size();
    return row.text.mid(from, to - from);
}

void ReportTable::setRow(int r, const QStringList& cells) {
    if (r < 1)
        return;
    // Writing row 4 of a two-row table grows it to four report rows, with empty rows in between,
    // so rowCount() becomes 5.
    if (r >= rowCount())
        rows_.resize(std::size_t(r));
    rows_[std::size_t(r - 1)] = pack(cells);
}

void ReportTable::setRowCount(int count) {
    // A count below 2 still keeps one report row.
    rows_.resize(std::size_t(count < 2 ? 1 : count - 1));
}

void ReportTable::writeTitles() {
    titles_ = titles();
}

} // namespace ktr
