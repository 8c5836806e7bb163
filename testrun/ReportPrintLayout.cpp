/*
 * Turns a report table and its header into text lines for printing. lines() emits the heading
 * block, then calls rowLines() for each row. rowLines() pads the six cells to the widths in
 * kFields and wraps the comment with wrapWords(), which cuts it piece by piece through
 * nextPiece(). ReportPrinter also breaks its lines through nextPiece().
 */
#include "testrun/ReportPrintLayout.h"

#include "testrun/PadText.h"

#include <algorithm>

namespace ktr {

namespace {

struct Field {
    int width;
    bool alignRight;
};
// The six fields of a printed row: Step, Comment, Lower Limit, Test Result, Upper Limit, Mark.
constexpr Field kFields[ReportTable::kColumns] = {{5, true},   {ReportPrintLayout::kCommentWidth, false}, {12, true},
                                                  {12, true}, {12, true},  {12, false}};

} // namespace

void ReportPrintLayout::nextPiece(const QString& text, qsizetype pos, int width, qsizetype& end,
                                  qsizetype& next) {
    // A width below 1 is treated as 1, so each piece advances pos and the wrap loops always end.
    width = std::max(width, 1);
    if (text.size() - pos <= width) {
        end = next = text.size();
        return;
    }
    // The last blank within the first width + 1 characters: a break there leaves a piece of at
    // most width characters.
    qsizetype cut = text.lastIndexOf(QLatin1Char(' '), pos + width);
    // Example: in "abc def ghi" with width 5, the blank at 3 is found, the piece is "abc", and the
    // next piece starts at 4 after the blank.
    if (cut > pos) {
        next = cut;
        while (cut > pos && text[cut - 1] == QLatin1Char(' '))
            --cut;
    } else {
        // With no blank past pos within reach, the word is cut after exactly width characters.
        cut = next = pos + width;
    }
    end = cut;
    while (next < text.size() && text[next] == QLatin1Char(' '))
        ++next;
}

QStringList ReportPrintLayout::wrapWords(const QString& text, int width) {
    QStringList pieces;
    for (qsizetype pos = 0; pos < text.size();) {
        qsizetype end = 0, next = 0;
        nextPiece(text, pos, width, end, next);
        pieces.append(text.mid(pos, end - pos));
        pos = next;
    }
    // An empty text still gives one empty piece, which rowLines() relies on when it takes
    // comment.first().
    if (pieces.isEmpty())
        pieces.append(QString());
    return pieces;
}

QStringList ReportPrintLayout::rowLines(const QStringList& cells, bool titleRow) {
    const QStringList comment = wrapWords(cells.value(1), kCommentText);
    QString line;
    for (int c = 0; c < ReportTable::kColumns; ++c) {
        QString text = c == 1 ? comment.first() : cells.value(c);
        // Step gets a trailing blank and Mark a leading one, so neither touches its neighbour.
        if (c == 0)
            text += QLatin1Char(' ');
        if (c == ReportTable::kColumns - 1)
            text.prepend(QLatin1Char(' '));
        const bool right = kFields[c].alignRight && !(titleRow && c == 0);
        // A number that fills its column gets a blank in front, so it never runs into the
        // field before it.
        if (right && c > 0 && text.size() >= kFields[c].width)
            text.prepend(QLatin1Char(' '));
        line += padText(text, kFields[c].width, right);
    }
    QStringList out{line};
    // Continuation lines start with blanks as wide as the Step field, so the comment pieces fall
    // in the Comment column.
    const QString indent(kFields[0].width, QLatin1Char(' '));
    for (qsizetype i = 1; i < comment.size(); ++i)
        out.append(indent + comment[i]);
    return out;
}

std::vector<ReportPrintLayout::Line> ReportPrintLayout::lines(const ReportTable& table,
                                                              const ReportHeader& header,
                                                              const QString& date) {
    std::vector<Line> out;
    out.push_back({});
    out.push_back({QStringLiteral("Test-Report"), true});
    out.push_back({});
    out.push_back({QStringLiteral("Reporter:           Unit:               Serial #:           Date:")});
    // Each value is padded to 20 characters to stand under its caption. A longer value is not cut
    // and shifts the rest of the line.
    out.push_back({padText(header.reporter, 20, false) + padText(header.unit, 20, false) +
                   padText(header.serialNumber, 20, false) + date});
    out.push_back({});
    for (int r = 0; r < table.rowCount(); ++r) {
        for (const QString& line : rowLines(table.row(r), r == 0))
            out.push_back({line});
    }
    return out;
}

} // namespace ktr
