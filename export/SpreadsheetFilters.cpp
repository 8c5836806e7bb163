#include "export/SpreadsheetFilters.h"

#include <array>

namespace ktr {

namespace {

// Import filters of workbook formats, by the start of their names: the native format and its
// template, the older native format, and the binary and XML workbook formats of other
// spreadsheet programs.
constexpr std::array<const char*, 12> kWorkbookFilters{
    "calc8",                  // .ods, .ots
    "calc_StarOffice_XML",    // older native template
    "StarOffice XML (Calc)",  // .sxc
    "MS Excel 97",            // .xls (and its template)
    "MS Excel 95",            // .xls
    "MS Excel 5.0/95",        // .xls
    "MS Excel 4.0",           // .xls
    "MS Excel 2003 XML",      // .xml workbook
    "Calc MS Excel 2007",     // .xlsx, .xlsm, .xlsb and templates
    "Calc Office Open XML",   // .xlsx (strict)
    "Lotus",                  // .wk1
    "Calc_Gnumeric",          // .gnumeric
};

} // namespace

bool isSpreadsheetFilter(const QString& filterName) {
    for (const char* prefix : kWorkbookFilters)
        if (filterName.startsWith(QLatin1StringView(prefix)))
            return true;
    return false;
}

} // namespace ktr
