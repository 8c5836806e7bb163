/*
 * Builds a report's file name from the header's unit and serial number, and the numbered path that
 * the automatic save writes to.
 */
#include "testrun/ReportFileName.h"

namespace ktr {

QString ReportFileName::baseName(const ReportHeader& header) {
    QString name = header.unit + QLatin1Char('-') + header.serialNumber;
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0))
            c = QLatin1Char('_');
    }
    // This runs after the character pass, so unit "../x" with serial 7 ends as "___x-7".
    name.replace(QLatin1String(".."), QLatin1String("__"));
    return name;
}

QString ReportFileName::autoSavePath(const QString& folder, const ReportHeader& header, int n) {
    QString path = folder;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += baseName(header);
    if (n > 1)
        path += QLatin1Char('-') + QString::number(n);
    return path + QStringLiteral(".rpt");
}

} // namespace ktr
