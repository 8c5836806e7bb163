#pragma once

#include <QString>

namespace ktr {

// Whether the office loaded a file as a real workbook, judged by the import filter it chose. The
// office opens some files that are no spreadsheet at all (a text file named ".xls") through its
// text or web-page filters, and the export must not write into those.
bool isSpreadsheetFilter(const QString& filterName);

} // namespace ktr
