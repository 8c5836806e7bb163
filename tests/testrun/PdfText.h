#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Reads a PDF file back with the poppler tools (pdftotext, pdffonts, pdfinfo). Returns the tool's
// standard output, or an empty text when the tool cannot be run.
inline QString pdfTool(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of a PDF file laid out as on its pages, one character per `pitch` points across;
// pages are separated by form feeds.
inline QString pdfLayoutText(const QString& pdf, double pitch) {
    return pdfTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-fixed"),
                                                 QString::number(pitch), pdf, QStringLiteral("-")});
}
