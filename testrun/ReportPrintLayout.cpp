#include "testrun/ReportPrintLayout.h"

#include "testrun/PadText.h"

namespace ktr {

namespace {

struct Field {
    int width;
    bool alignRight;
};
// The six fields of a printed row: Step, Comment, Lower Limit, Test Result, Upper Limit, Mark.
constexpr Field kFields[ReportTable::kColumns] = {{5, true},   {25, false}, {12, true},
                                                  {12, true}, {12, true},  {12, false}};

} // namespace

QString ReportPrintLayout::rowLine(const QStringList& cells, bool titleRow) {
    QString line;
    for (int c = 0; c < ReportTable::kColumns; ++c) {
        QString text = cells.value(c);
        if (c == 0)
            text += QLatin1Char(' ');
        if (c == ReportTable::kColumns - 1)
            text.prepend(QLatin1Char(' '));
        line += padText(text, kFields[c].width, kFields[c].alignRight && !(titleRow && c == 0));
    }
    return line;
}

std::vector<ReportPrintLayout::Line> ReportPrintLayout::lines(const ReportTable& table,
                                                              const ReportHeader& header,
                                                              const QString& date) {
    std::vector<Line> out;
    out.push_back({});
    out.push_back({QStringLiteral("Test-Report"), true});
    out.push_back({});
    out.push_back({QStringLiteral("Reporter:           Unit:               Serial #:           Date:")});
    out.push_back({padText(header.reporter, 20, false) + padText(header.unit, 20, false) +
                   padText(header.serialNumber, 20, false) + date});
    out.push_back({});
    for (int r = 0; r < table.rowCount(); ++r)
        out.push_back({rowLine(table.row(r), r == 0)});
    return out;
}

} // namespace ktr
