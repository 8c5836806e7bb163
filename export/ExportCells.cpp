#include "export/ExportCells.h"

#include "export/ProfileTable.h"
#include "testrun/ReportHeader.h"
#include "testrun/ReportTable.h"

#include <array>

namespace ktr::ExportCells {

namespace {

constexpr std::array<const char*, 5> kHeaderLabels{"Test-Report:", "Reporter:", "Unit:",
                                                   "Serial #:", "Date:"};

// The sequence export's fixed places.
constexpr int kMarkerRow = 15;
constexpr int kMarkerColumn = 15; // O
constexpr int kLabelRow = 21;
constexpr int kLabelColumn = 3; // C
constexpr int kProfileRow = 27;
constexpr int kProfileColumn = 3; // C
constexpr int kProfileColumnsWritten = 8;

void add(CellList& cells, qint64 row, qint64 column, const QString& text) {
    cells.push_back({row, column, text, startsFormula(text)});
}

bool isPlainNumber(const QString& text) {
    bool ok = false;
    text.trimmed().toDouble(&ok); // "." decimal separator, whatever the locale
    return ok;
}

} // namespace

bool startsFormula(const QString& text) {
    if (text.isEmpty())
        return false;
    const QChar first = text.at(0);
    if (first == u'=')
        return true;
    if (first == u'+' || first == u'-' || first == u'@')
        return !isPlainNumber(text);
    return false;
}

CellList sequence(const ProfileTable& profile) {
    CellList cells;
    add(cells, kMarkerRow, kMarkerColumn, QStringLiteral("Test"));
    add(cells, kMarkerRow, kMarkerColumn + 1, QStringLiteral("Test1"));
    for (int i = 0; i < int(kHeaderLabels.size()); ++i)
        add(cells, kLabelRow + i, kLabelColumn, QString::fromLatin1(kHeaderLabels[i]));
    for (int k = 0; k < profile.rowCount(); ++k)
        for (int c = 0; c < kProfileColumnsWritten; ++c)
            add(cells, kProfileRow + k, kProfileColumn + c, profile.cell(k, c));
    return cells;
}

CellList testReport(qint32 startRow, qint32 startColumn, const ReportHeader& header,
                    const QString& startDate, const ReportTable& report) {
    const qint64 r = startRow;
    const qint64 c = startColumn;
    CellList cells;
    for (int i = 0; i < int(kHeaderLabels.size()); ++i)
        add(cells, r + i, c, QString::fromLatin1(kHeaderLabels[i]));
    add(cells, r + 1, c + 1, header.reporter);
    add(cells, r + 2, c + 1, header.unit);
    add(cells, r + 3, c + 1, header.serialNumber);
    add(cells, r + 4, c + 1, startDate);
    for (int e = 0; e < report.rowCount(); ++e) {
        const QStringList row = report.row(e);
        for (int k = 0; k < ReportTable::kColumns; ++k)
            add(cells, r + 6 + e, c + k, row.value(k));
    }
    return cells;
}

} // namespace ktr::ExportCells
