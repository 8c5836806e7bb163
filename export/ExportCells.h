#pragma once

#include <QString>
#include <vector>

namespace ktr {

class ProfileTable;
class ReportTable;
struct ReportHeader;

// One text for one cell of the workbook's active sheet; row and column count from 1 (column 1 is
// A). `plainText` marks a text that must stay a text: one the spreadsheet would otherwise take as
// the start of a formula.
struct CellWrite {
    qint64 row = 0; // wide, so that a start position near the integer limit cannot overflow
    qint64 column = 0;
    QString text;
    bool plainText = false;

    friend bool operator==(const CellWrite&, const CellWrite&) = default;
};
using CellList = std::vector<CellWrite>;

// The cells that the two exports write, in the order they write them.
namespace ExportCells {

// Whether a text typed into a cell would start a formula ("=", or "+", "-", "@" in front of
// something that is not a plain number). Such texts are written as plain texts: a comment or a
// reply must never become a formula.
bool startsFormula(const QString& text);

// The sequence export: "Test"/"Test1" in O15/P15, the five labels in C21 to C25, and the profile
// from row 27 on, its columns 0 to 7 in C to J.
CellList sequence(const ProfileTable& profile);

// The test report export at row `startRow`, column `startColumn`: the labels and the header
// values, then from row startRow + 6 on the report table with its titles.
CellList testReport(qint32 startRow, qint32 startColumn, const ReportHeader& header,
                    const QString& startDate, const ReportTable& report);

} // namespace ExportCells

} // namespace ktr
