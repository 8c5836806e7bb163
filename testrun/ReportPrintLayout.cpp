#include "testrun/ReportPrintLayout.h"

namespace ktr {

namespace {

// Blanks added up to `width`, in front when right-aligned; a longer text stays whole.
QString pad(const QString& text, int width, bool alignRight) {
    if (text.size() >= width)
        return text;
    const QString blanks(width - text.size(), QLatin1Char(' '));
    return alignRight ? blanks + text : text + blanks;
}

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
        line += pad(text, kFields[c].width, kFields[c].alignRight && !(titleRow && c == 0));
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
    out.push_back({pad(header.reporter, 20, false) + pad(header.unit, 20, false) +
                   pad(header.serialNumber, 20, false) + date});
    out.push_back({});
    for (int r = 0; r < table.rowCount(); ++r)
        out.push_back({rowLine(table.row(r), r == 0)});
    return out;
}

} // namespace ktr
