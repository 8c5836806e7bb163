/*
 * Writes results as CSV bytes in UTF-8 with CRLF line ends. headerLine() gives the 22 titles, and
 * appendRun() adds the lines for one run. A run takes one line per row, each repeating the run's
 * 12 fields before the row's 10. A run without rows gets one line with the 10 row cells empty.
 */
#include "results/ResultsCsv.h"

#include <QDateTime>
#include <QStringList>

namespace ktr {

namespace {
// The first 12 titles belong to the run fields and the last 10 to the row fields, in the order
// appendRun() writes them.
const char* const kTitles[] = {"Run",        "Station",     "Test file",   "Test file SHA-256",
                               "Unit",       "Serial #",    "Reporter",    "Program version",
                               "Started",    "Ended",       "Verdict",     "Why",
                               "Report row", "Step",        "Comment",     "Lower Limit",
                               "Test Result", "Upper Limit", "Mark",       "Reply",
                               "Seconds",    "At"};

void appendLine(QByteArray& out, const QStringList& fields) {
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        out += ResultsCsv::field(fields[i]);
    }
    out += "\r\n";
}
} // namespace

QByteArray ResultsCsv::field(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // A field is quoted when it starts or ends with a blank or tab, or holds a quote, comma,
    // semicolon or line break. Inner quotes are doubled, so a"b becomes "a""b". An empty field is
    // written as nothing, unquoted.
    bool quote = !bytes.isEmpty() && (bytes.front() == ' ' || bytes.back() == ' ' ||
                                      bytes.front() == '\t' || bytes.back() == '\t');
    for (const char c : bytes)
        quote = quote || c == '"' || c == ',' || c == ';' || c == '\r' || c == '\n';
    if (!quote)
        return bytes;
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out += '"';
    for (const char c : bytes) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

QString ResultsCsv::time(qint64 ms) {
    // A negative time means none and gives an empty cell. Other times are written in UTC with
    // milliseconds, for example 0 as 1970-01-01T00:00:00.000Z.
    if (ms < 0)
        return QString();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QByteArray ResultsCsv::headerLine() {
    QStringList titles;
    for (const char* t : kTitles)
        titles << QString::fromLatin1(t);
    QByteArray out;
    appendLine(out, titles);
    return out;
}

void ResultsCsv::appendRun(QByteArray& out, const RunRecord& run, const ResultRows& rows) {
    const QStringList runFields{run.info.runId,        run.info.station,
                                run.info.testFile,     run.info.testFileHash,
                                run.info.unit,         run.info.serialNumber,
                                run.info.reporter,     run.info.programVersion,
                                time(run.info.startedMs), time(run.end.endedMs),
                                run.end.verdict,       run.end.reason};
    if (rows.empty()) {
        appendLine(out, runFields + QStringList(10, QString()));
        return;
    }
    for (const ResultRow& r : rows) {
        QStringList fields = runFields;
        // The step cell's own text is used when present, otherwise the step number. Seconds are
        // written with three decimals, so 1.5 becomes 1.500.
        fields << QString::number(r.reportRow)
               << (r.stepCell.isEmpty() ? QString::number(r.step) : r.stepCell) << r.comment
               << r.lowerLimit << r.reading << r.upperLimit << r.mark << r.reply
               << QString::number(r.seconds, 'f', 3) << time(r.atMs);
        appendLine(out, fields);
    }
}

} // namespace ktr
