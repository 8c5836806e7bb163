#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <deque>

namespace ktr {

// The test report as a grid: the titles in row 0, then one row of six texts per reported step.
// Starts with one empty report row, so rowCount() is the number of report rows + 1.
// A line test appends a row per step for days: each row is kept as one text with the cells' ends,
// about 150 bytes for a typical row, and appending costs the same at any size.
class ReportTable {
public:
    static constexpr int kColumns = 6;
    static QStringList titles();

    ReportTable();

    int rowCount() const { return int(rows_.size()) + 1; }
    // Rows out of range read as six empty texts.
    QStringList row(int r) const;
    // One cell, without unpacking the others (for a grid that paints cell by cell).
    QString cell(int r, int column) const;
    // Writes row r (r >= 1), growing the table to r + 1 rows when needed.
    void setRow(int r, const QStringList& cells);
    // Sets the row count, at least 2 (the titles and one report row); new rows are empty.
    void setRowCount(int count);
    void writeTitles();

private:
    // The six cells one after the other in `text`; cell c ends at ends[c] (the last at the end).
    struct Row {
        QString text;
        std::array<quint32, kColumns - 1> ends{};
    };
    static Row pack(const QStringList& cells);
    static QStringList unpack(const Row& row);

    QStringList titles_;
    std::deque<Row> rows_; // report rows 1 ... rowCount() - 1
};

} // namespace ktr
