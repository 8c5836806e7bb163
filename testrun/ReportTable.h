#pragma once

#include <QStringList>
#include <vector>

namespace ktr {

// The test report as a grid: the titles in row 0, then one row of six texts per reported step.
// Starts with one empty report row, so rowCount() is the number of report rows + 1.
class ReportTable {
public:
    static constexpr int kColumns = 6;
    static QStringList titles();

    ReportTable();

    int rowCount() const { return int(rows_.size()); }
    // Rows out of range read as six empty texts.
    QStringList row(int r) const;
    // Writes row r (r >= 1), growing the table to r + 1 rows when needed.
    void setRow(int r, const QStringList& cells);
    // Sets the row count, at least 2 (the titles and one report row); new rows are empty.
    void setRowCount(int count);
    void writeTitles();

private:
    std::vector<QStringList> rows_;
};

} // namespace ktr
