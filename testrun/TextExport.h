#pragma once

#include "link/FileReplace.h"

#include "testrun/ReportHeader.h"
#include "testrun/ReportTable.h"

#include <QByteArray>
#include <QString>

namespace ktr {

// The report as a text file for other programs (".txt"): single-byte text, CR LF line ends, ";"
// between the values, text values in double quotes and numbers bare, nothing escaped. The header
// lines and the titles are all quoted; in a report row the Comment and the Mark are quoted and
// the Step and the three numbers are bare.
class TextExport {
public:
    static QByteArray format(const ReportTable& table, const ReportHeader& header,
                             const QString& date, bool* lossy = nullptr);
    // Replaces the file at `path` as a whole; throws KtrError when it cannot. Returns true when
    // a character had to be written as "?". `link` says what a symbolic link at the name does
    // (see replaceFile).
    static bool write(const QString& path, const ReportTable& table, const ReportHeader& header,
                      const QString& date, LinkAtTarget link = LinkAtTarget::Refuse);
};

} // namespace ktr
