#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ktr {

// One connection to a running spreadsheet office, as the runtime-loaded spreadsheet module
// (calc/) offers it. Only standard types cross the module boundary. Every call may block on the
// office, so callers keep them off the user-interface thread, one thread at a time. Failures throw
// std::runtime_error with the reason.
class CalcOffice {
public:
    // What a cell holds, as read back.
    enum class CellKind { Empty, Value, Text, Formula };
    // What a cell receives from writeBlock: nothing, a number, or a text that stays a text (a
    // view of text that the caller keeps for the call).
    using Cell = std::variant<std::monostate, double, std::u16string_view>;
    // A cell as read back: its kind, its number (Value; a formula's result) and its text (Text).
    struct CellContent {
        CellKind kind = CellKind::Empty;
        double number = 0;
        std::string text;
    };

    virtual ~CalcOffice() = default;

    // Connects to the office that accepts on the named pipe, or checks that the existing connection
    // still answers. Returns false when nothing accepts there (yet).
    virtual bool connect(const std::string& pipeName) = 0;
    // Loads the workbook (a file URL) into the office for the operator to see, or takes the
    // already open one, and makes its active sheet the target of the cell calls. Returns the name
    // of the import filter the office chose. Throws when nothing spreadsheet-like was loaded (a
    // locked or password-protected file loads as nothing).
    virtual std::string openWorkbook(const std::string& fileUrl) = 0;
    // Whether the workbook that openWorkbook took is open for reading only (locked by another
    // user, or a write-protected file): the operator could not save the export into it.
    virtual bool workbookReadOnly() = 0;
    // The file URLs of the documents the office has open.
    virtual std::vector<std::string> openDocuments() = 0;
    // Closes the workbook that openWorkbook took, without saving it.
    virtual void closeWorkbook() = 0;
    // Writes a text into cell (row, column) of the active sheet, both counted from 1: as the
    // operator would type it (numbers become numbers), or, with plainText, as a text whatever it
    // looks like.
    virtual void writeCell(std::int64_t row, std::int64_t column, const std::string& text,
                           bool plainText) = 0;
    // Writes `count` cells, `columns` to a row, row after row, into the rectangle from (row,
    // column) on, in one call: numbers as numbers, texts as texts whatever they look like (never a
    // formula), empty cells emptied.
    virtual void writeBlock(std::int64_t row, std::int64_t column, std::int64_t columns,
                            const Cell* cells, std::size_t count) = 0;
    // Empties the contents of `rows` × `columns` cells from (row, column) on; rows beyond the end
    // of the sheet are left out.
    virtual void clearBlock(std::int64_t row, std::int64_t column, std::int64_t rows,
                            std::int64_t columns) = 0;
    // The name of the sheet that the cell calls write to.
    virtual std::string sheetName() = 0;
    // A number kept in the workbook's own user-defined document properties (saved with it);
    // nothing when the workbook has no such property or it holds no number.
    virtual std::optional<double> workbookNumber(const std::string& name) = 0;
    virtual void setWorkbookNumber(const std::string& name, double value) = 0;
    // Saves the workbook that openWorkbook took, in its own format.
    virtual void saveWorkbook() = 0;
    // Reads `rows` × `columns` cells from (row, column) on, row after row.
    virtual std::vector<CellContent> readBlock(std::int64_t row, std::int64_t column,
                                               std::int64_t rows, std::int64_t columns) = 0;
    // The text a cell shows, and what kind of content it holds.
    virtual std::string cellText(std::int64_t row, std::int64_t column) = 0;
    virtual CellKind cellKind(std::int64_t row, std::int64_t column) = 0;
    // Saves a new, empty workbook under the file URL with the named export filter ("calc8",
    // "Calc MS Excel 2007 XML", …) and closes it again.
    virtual void createWorkbook(const std::string& fileUrl, const std::string& filterName) = 0;
};

// The module's one entry point: a new, unconnected office object. `officeProgramDir` is the
// office's program folder (with "fundamentalrc"), or null for the one the module was built for.
// The name changes with the interface, so that a module left from an older build is refused
// rather than called through the wrong table.
using CreateCalcOfficeFn = CalcOffice* (*)(const char* officeProgramDir);
inline constexpr const char* kCreateCalcOfficeSymbol = "ktrCreateCalcOffice2";

} // namespace ktr
