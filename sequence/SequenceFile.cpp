/*
 * Reads and writes the sequence file as passes of kLines rows of kFields cells. Writing joins each
 * row's cells with ";" and CR LF, and replaceFile puts the bytes in place. Reading goes from the
 * path overload through the device overload, which takes lines from nextLine, cuts them with
 * splitLine, checks them with timePasses and fills a ReadReport. The overloads with a callback
 * call timeError once per bad line. notASequenceFile judges the report afterwards, and cells are
 * set as they are read.
 */
#include "sequence/SequenceFile.h"

#include "link/DeviceText.h"
#include "link/FileReplace.h"
#include "link/KtrError.h"

#include <QFile>

namespace ktr {

namespace {

// Cells per line, written as columns 0 to 5 of each row.
constexpr int kFields = 6;

QString readError(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot read file '%1': %2").arg(path, reason);
}

// One line without its line end; past the end an empty line. Over-long lines are cut at
// kMaxLine and their rest skipped, so any file reads in bounded memory.
QString nextLine(QIODevice& in) {
    if (in.atEnd())
        return {};
    QByteArray line = in.readLine(SequenceFile::kMaxLine);
    if (line.isEmpty()) {
        // Not at the end and nothing read: the device failed.
        const auto* file = qobject_cast<QFile*>(&in);
        throw KtrError(readError(file ? file->fileName() : QString(), in.errorString()));
    }
    // A line cut at kMaxLine has no line end, so the rest up to the next '\n' is dropped and the
    // next call starts on a fresh line.
    if (!line.endsWith('\n')) {
        char c = 0;
        while (in.getChar(&c) && c != '\n') {
        }
    }
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return fromDevice(line);
}

} // namespace

QByteArray SequenceFile::encode(const StepTable& table) {
    QByteArray out;
    // Row 0 is never written: 51 lines, each with five ";".
    for (int row = 1; row <= kLines; ++row) {
        for (int column = 0; column < kFields; ++column) {
            out += toDevice(table.cell(row, column));
            out += column < kFields - 1 ? ";" : "\r\n";
        }
    }
    return out;
}

void SequenceFile::write(const QString& path, const StepTable& table, LinkAtTarget link) {
    replaceFile(path, encode(table), link);
}

void SequenceFile::read(const QString& path, StepTable& table,
                        const std::function<void()>& timeError) {
    const ReadReport report = read(path, table);
    for (int i = 0; timeError && i < report.badLines; ++i)
        timeError();
}

void SequenceFile::read(QIODevice& in, StepTable& table, const std::function<void()>& timeError) {
    const ReadReport report = read(in, table);
    for (int i = 0; timeError && i < report.badLines; ++i)
        timeError();
}

SequenceFile::ReadReport SequenceFile::read(const QString& path, StepTable& table) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw KtrError(readError(path, file.errorString()));
    const ReadReport report = read(file, table);
    // A device error still pending after the last line fails the whole read.
    if (file.error() != QFileDevice::NoError)
        throw KtrError(readError(path, file.errorString()));
    return report;
}

SequenceFile::ReadReport SequenceFile::read(QIODevice& in, StepTable& table) {
    ReadReport report;
    int lineNumber = 0;
    while (!in.atEnd()) {
        for (int row = 1; row <= kLines; ++row) {
            const bool inFile = !in.atEnd();
            const QString line = nextLine(in);
            ++lineNumber;
            if (inFile)
                report.fileLines = lineNumber;
            if (lineNumber == 1)
                report.firstLineWithoutSeparator = !line.contains(QLatin1Char(';'));
            const QStringList fields = splitLine(line);
            for (int column = 0; column < kFields; ++column)
                table.setCell(row, column, fields[column]);
            if (!timePasses(fields[1])) {
                // The postfix increment keeps only the first failing line's number and text.
                if (report.badLines++ == 0) {
                    report.firstBadLine = lineNumber;
                    report.firstBadText = line;
                }
            }
        }
    }
    return report;
}

QString SequenceFile::notASequenceFile(const ReadReport& report) {
    if (!report.firstLineWithoutSeparator && report.badLines <= kMaxBadLines)
        return {};
    // A first line without ";" fails the time check too, so it is the first bad line then.
    const int line = report.firstBadLine;
    if (line > report.fileLines)
        return QStringLiteral("line %1: missing, the file has %2 lines").arg(line).arg(report.fileLines);
    // How much of the line the message quotes; control characters shown as blanks.
    constexpr int kQuoted = 40;
    const QString& text = report.firstBadText;
    QString shown = text.left(kQuoted);
    for (QChar& c : shown) {
        if (c.unicode() < 32)
            c = QLatin1Char(' ');
    }
    if (text.size() > kQuoted)
        shown += QStringLiteral("...");
    return QStringLiteral("line %1: \"%2\"").arg(line).arg(shown);
}

QStringList SequenceFile::splitLine(const QString& line) {
    QStringList fields;
    qsizetype from = 0;
    // At most five cuts: "a;b" gives "a" and "b" and four empty fields, while "a;b;c;d;e;f;g"
    // leaves "f;g" as the sixth.
    for (int i = 0; i < kFields - 1; ++i) {
        const qsizetype at = line.indexOf(QLatin1Char(';'), from);
        if (at < 0)
            break;
        fields.append(line.mid(from, at - from));
        from = at + 1;
    }
    // The rest after the last separator found (all of it after the fifth).
    fields.append(line.mid(from));
    // Padding to six fields keeps fields[column] in range for every line.
    while (fields.size() < kFields)
        fields.append(QString());
    return fields;
}

bool SequenceFile::timePasses(const QString& time) {
    for (qsizetype at : {2, 5, 8}) {
        if (time.size() <= at || time[at] != QLatin1Char('.'))
            return false;
    }
    return true;
}

} // namespace ktr
