// The spreadsheet module: drives LibreOffice Calc through its UNO interface. It is a shared
// library of its own, loaded at run time, so that the program starts and runs without the office
// installed; only this file links the UNO runtime.

#include "export/CalcOffice.h"

#include <com/sun/star/beans/PropertyAttribute.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertyContainer.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/XDocumentProperties.hpp>
#include <com/sun/star/document/XDocumentPropertiesSupplier.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSheetOperation.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/ustring.hxx>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <stdexcept>

using namespace com::sun::star;
using uno::Reference;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;
using rtl::OString;
using rtl::OUString;

namespace {

// Turns a UTF-8 std::string into the office's string type. The length is passed explicitly, so the
// whole byte range is converted and not only the part before a first NUL.
OUString toU(const std::string& text) {
    return OStringToOUString(OString(text.data(), sal_Int32(text.size())), RTL_TEXTENCODING_UTF8);
}

// Converts back to UTF-8, taking the length from the converted bytes so that the result holds
// every byte.
std::string fromU(const OUString& text) {
    const OString bytes = OUStringToOString(text, RTL_TEXTENCODING_UTF8);
    return std::string(bytes.getStr(), std::size_t(bytes.getLength()));
}

// Every UNO failure in this file ends here: the message gets the step that failed as a prefix, and
// the result is a plain std::runtime_error, so callers outside this library never see UNO types.
// Being noreturn lets value-returning methods end in a catch block without a return.
[[noreturn]] void fail(const std::string& what, const uno::Exception& e) {
    throw std::runtime_error(what + ": " + fromU(e.Message));
}

// Builds one named argument of the kind that loadComponentFromURL and storeToURL take in their
// argument lists.
beans::PropertyValue property(const char* name, const uno::Any& value) {
    beans::PropertyValue p;
    p.Name = OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

// Packs a brace list of named arguments into the sequence the office calls expect, e.g.
// properties({property("Hidden", uno::Any(true))}) gives a sequence of length 1.
uno::Sequence<beans::PropertyValue> properties(std::initializer_list<beans::PropertyValue> list) {
    return uno::Sequence<beans::PropertyValue>(list.begin(), sal_Int32(list.size()));
}

// The local UNO context, made once per process. Without URE_BOOTSTRAP pointing at the office's
// "fundamentalrc" the first API call would crash instead of throwing.
Reference<uno::XComponentContext> localContext(const std::string& programDir) {
    // Kept for the whole process: the flag makes the environment change and the bootstrap run
    // once, and a failed bootstrap is remembered instead of retried. Only the programDir of the
    // first call counts; later calls with another directory get the same context or the same
    // error.
    static std::once_flag once;
    static Reference<uno::XComponentContext> context;
    static std::string problem;
    std::call_once(once, [&] {
        const std::string rc = "vnd.sun.star.pathname:" + programDir + "/fundamentalrc";
        setenv("URE_BOOTSTRAP", rc.c_str(), 1);
        try {
            context = cppu::defaultBootstrap_InitialComponentContext();
        } catch (const uno::Exception& e) {
            problem = "cannot start the UNO runtime: " + fromU(e.Message);
        }
    });
    // Reached by every call, also after a failed first attempt, so each caller gets the stored
    // message as an exception.
    if (!context.is())
        throw std::runtime_error(problem.empty() ? "cannot start the UNO runtime" : problem);
    return context;
}

// Checked before any cell address is built. For example position 1 gives index 0, and position 0
// throws "the row 0 lies outside the sheet". The upper bound keeps the result within sal_Int32.
sal_Int32 cellIndex(std::int64_t position, const char* what) {
    // Positions count from 1; the sheet counts from 0.
    if (position < 1 || position > std::numeric_limits<sal_Int32>::max())
        throw std::runtime_error(std::string("the ") + what + " " + std::to_string(position) +
                                 " lies outside the sheet");
    return sal_Int32(position - 1);
}

// The three references form a chain. connect() fills desktop_, openWorkbook() fills document_ and
// sheet_ from it, and the cell methods need sheet_. Any method that finds its link empty throws a
// std::runtime_error instead of calling the office.
class UnoCalcOffice final : public ktr::CalcOffice {
public:
    explicit UnoCalcOffice(std::string programDir) : programDir_(std::move(programDir)) {}

    // Cleared from the innermost reference outwards.
    ~UnoCalcOffice() override {
        // Releasing references to a dead office may throw; nothing is left to do then.
        try {
            sheet_.clear();
            document_.clear();
            desktop_.clear();
        } catch (...) {
        }
    }

    // Returns true when a connection is ready. It returns false only when nothing accepts on the
    // pipe, so the caller can start the office and try again; any other error throws.
    bool connect(const std::string& pipeName) override {
        // An earlier connection is probed with a cheap call. If the probe fails, all three
        // references are dropped, so no document of a dead office is used afterwards.
        if (desktop_.is()) {
            try {
                desktop_->getCurrentComponent(); // does the office still answer?
                return true;
            } catch (const uno::Exception&) {
                desktop_.clear();
                document_.clear();
                sheet_.clear();
            }
        }
        try {
            const Reference<uno::XComponentContext> local = localContext(programDir_);
            const Reference<bridge::XUnoUrlResolver> resolver =
                bridge::UnoUrlResolver::create(local);
            // With pipeName "ktr" the URL is "uno:pipe,name=ktr;urp;StarOffice.ComponentContext".
            // UNO_QUERY_THROW turns an object that is no component context into an exception,
            // which the generic catch reports.
            const Reference<uno::XComponentContext> remote(
                resolver->resolve(toU("uno:pipe,name=" + pipeName +
                                      ";urp;StarOffice.ComponentContext")),
                UNO_QUERY_THROW);
            desktop_ = frame::Desktop::create(remote);
            return true;
        } catch (const connection::NoConnectException&) {
            return false;
        } catch (const uno::Exception& e) {
            fail("cannot connect to the office", e);
        }
    }

    // Drops the previous workbook's references first, so a failed load leaves no stale sheet
    // behind. The file opens visibly in the default frame. The returned import filter name is
    // empty when the model reports none.
    std::string openWorkbook(const std::string& fileUrl) override {
        requireDesktop();
        try {
            document_.clear();
            sheet_.clear();
            const auto args = properties({property("Hidden", uno::Any(false))});
            const Reference<lang::XComponent> component =
                desktop_->loadComponentFromURL(toU(fileUrl), "_default", 0, args);
            if (!component.is())
                throw std::runtime_error("the office loaded nothing (locked, protected or not a "
                                         "document it can read)");
            // Stored before the spreadsheet check, so a file that loaded as some other kind of
            // document is still held and can be closed with closeWorkbook(); sheet_ stays empty
            // and no cell can be written into it.
            document_ = component;
            std::string filter;
            if (const Reference<frame::XModel> model{component, UNO_QUERY}; model.is())
                for (const beans::PropertyValue& arg : model->getArgs())
                    if (arg.Name == "FilterName") {
                        OUString name;
                        arg.Value >>= name;
                        filter = fromU(name);
                    }
            const Reference<sheet::XSpreadsheetDocument> workbook{component, UNO_QUERY};
            if (!workbook.is())
                throw std::runtime_error("the file did not load as a spreadsheet (filter '" +
                                         filter + "')");
            sheet_ = activeSheet(workbook);
            return filter;
        } catch (const uno::Exception& e) {
            fail("cannot open the workbook", e);
        }
    }

    // Answers false when no document is open or it cannot be stored.
    bool workbookReadOnly() override {
        try {
            const Reference<frame::XStorable> storable(document_, UNO_QUERY);
            return storable.is() && storable->isReadonly();
        } catch (const uno::Exception& e) {
            fail("cannot ask the workbook", e);
        }
    }

    // Collects the URL of every loaded component that is a document model; other components are
    // skipped.
    std::vector<std::string> openDocuments() override {
        requireDesktop();
        std::vector<std::string> urls;
        try {
            const Reference<container::XEnumeration> all =
                desktop_->getComponents()->createEnumeration();
            while (all->hasMoreElements())
                if (const Reference<frame::XModel> model{all->nextElement(), UNO_QUERY}; model.is())
                    urls.push_back(fromU(model->getURL()));
        } catch (const uno::Exception& e) {
            fail("cannot list the open documents", e);
        }
        return urls;
    }

    // The members are cleared before the office is asked, so this object holds no workbook
    // afterwards even when closing throws. If nothing is open, the method returns without error.
    // Documents that cannot be closed are disposed instead.
    void closeWorkbook() override {
        sheet_.clear();
        const Reference<lang::XComponent> document = document_;
        document_.clear();
        if (!document.is())
            return;
        try {
            if (const Reference<util::XCloseable> closeable{document, UNO_QUERY}; closeable.is())
                closeable->close(true);
            else
                document->dispose();
        } catch (const uno::Exception& e) {
            fail("cannot close the workbook", e);
        }
    }

    // With plainText the string goes in as text exactly as given, so "=1+1" stays text; otherwise
    // it is read as typed input, so "=1+1" becomes a formula.
    void writeCell(std::int64_t row, std::int64_t column, const std::string& text,
                   bool plainText) override {
        const Reference<table::XCell> c = cell(row, column);
        try {
            if (plainText)
                Reference<text::XTextRange>(c, UNO_QUERY_THROW)->setString(toU(text));
            else
                c->setFormula(toU(text)); // as typed: "12.5" becomes a number
        } catch (const uno::Exception& e) {
            fail("cannot write the cell", e);
        }
    }

    // The cells come row by row. For example, count 6 with columns 3 gives 2 rows, written at
    // row..row+1 and column..column+2 in a single call. A count that is not a multiple of columns,
    // or columns below 1, throws before the office is touched.
    void writeBlock(std::int64_t row, std::int64_t column, std::int64_t columns,
                    const Cell* cells, std::size_t count) override {
        if (count == 0)
            return;
        if (columns < 1 || count % std::size_t(columns) != 0)
            throw std::runtime_error("a block of cells must fill its rows");
        const std::int64_t rows = std::int64_t(count) / columns;
        const Reference<table::XCellRange> range = block(row, column, rows, columns);
        try {
            auto data = uno::Sequence<uno::Sequence<uno::Any>>(sal_Int32(rows));
            uno::Sequence<uno::Any>* out = data.getArray();
            const Cell* in = cells;
            for (std::int64_t r = 0; r < rows; ++r) {
                out[r].realloc(sal_Int32(columns));
                uno::Any* line = out[r].getArray();
                for (std::int64_t c = 0; c < columns; ++c, ++in) {
                    if (const double* number = std::get_if<double>(in))
                        line[c] <<= *number;
                    else if (const auto* text = std::get_if<std::u16string_view>(in))
                        line[c] <<= OUString(reinterpret_cast<const sal_Unicode*>(text->data()),
                                             sal_Int32(text->size()));
                    else
                        line[c] <<= OUString(); // empties the cell (a void would put #N/A)
                }
            }
            // A string in the array is stored as a text and never interpreted: "=1+1" stays
            // "=1+1", "007" stays "007".
            Reference<sheet::XCellRangeData>(range, UNO_QUERY_THROW)->setDataArray(data);
        } catch (const uno::Exception& e) {
            fail("cannot write the cells", e);
        }
    }

    // Needs an open sheet. Rows are clamped to the sheet's last row: with EndRow 1048575, lastRow
    // is 1048576, and row 1048570 with rows 100 becomes rows 7. A start below the sheet clears
    // nothing. Columns are not clamped, so a column range beyond the sheet fails in block().
    void clearBlock(std::int64_t row, std::int64_t column, std::int64_t rows,
                    std::int64_t columns) override {
        if (!sheet_.is())
            throw std::runtime_error("no workbook is open");
        if (rows < 1 || columns < 1)
            return;
        try {
            const table::CellRangeAddress whole =
                Reference<sheet::XCellRangeAddressable>(sheet_, UNO_QUERY_THROW)->getRangeAddress();
            const std::int64_t lastRow = std::int64_t(whole.EndRow) + 1;
            if (row > lastRow)
                return;
            rows = std::min(rows, lastRow - row + 1);
        } catch (const uno::Exception& e) {
            fail("cannot ask the sheet", e);
        }
        const Reference<table::XCellRange> range = block(row, column, rows, columns);
        try {
            // Only contents are removed (numbers, dates, texts and formulas); formatting and notes
            // stay in the cells.
            Reference<sheet::XSheetOperation>(range, UNO_QUERY_THROW)
                ->clearContents(sheet::CellFlags::VALUE | sheet::CellFlags::DATETIME |
                                sheet::CellFlags::STRING | sheet::CellFlags::FORMULA);
        } catch (const uno::Exception& e) {
            fail("cannot empty the cells", e);
        }
    }

    // The name of the sheet chosen when the workbook was opened, not of whatever sheet is active
    // now.
    std::string sheetName() override {
        if (!sheet_.is())
            throw std::runtime_error("no workbook is open");
        try {
            return fromU(Reference<container::XNamed>(sheet_, UNO_QUERY_THROW)->getName());
        } catch (const uno::Exception& e) {
            fail("cannot ask the sheet", e);
        }
    }

    // Reads a user-defined document property. A missing property gives nullopt. A property of any
    // numeric type gives its value as a double. A text property is trimmed and must parse
    // completely: " 12.5 " gives 12.5, while "12abc" or an empty text gives nullopt. Any other
    // type also gives nullopt.
    std::optional<double> workbookNumber(const std::string& name) override {
        try {
            const Reference<beans::XPropertySet> set(userProperties(), UNO_QUERY_THROW);
            const OUString key = toU(name);
            if (!set->getPropertySetInfo()->hasPropertyByName(key))
                return std::nullopt;
            const uno::Any value = set->getPropertyValue(key);
            double number = 0;
            if (value >>= number) // any numeric type widens to double
                return number;
            OUString text;
            if (value >>= text) { // a format that keeps custom properties as texts
                const OString bytes = OUStringToOString(text.trim(), RTL_TEXTENCODING_UTF8);
                char* end = nullptr;
                number = std::strtod(bytes.getStr(), &end);
                if (bytes.getLength() > 0 && end == bytes.getStr() + bytes.getLength())
                    return number;
            }
            return std::nullopt;
        } catch (const uno::Exception& e) {
            fail("cannot read the workbook's properties", e);
        }
    }

    // Sets the existing property when its type accepts a double. Otherwise it removes the property
    // and adds it again as a removable double. A property that is missing is simply added.
    void setWorkbookNumber(const std::string& name, double value) override {
        try {
            const Reference<beans::XPropertyContainer> container = userProperties();
            const Reference<beans::XPropertySet> set(container, UNO_QUERY_THROW);
            const OUString key = toU(name);
            if (set->getPropertySetInfo()->hasPropertyByName(key)) {
                try {
                    set->setPropertyValue(key, uno::Any(value));
                    return;
                } catch (const uno::Exception&) {
                    // Kept under another type (a text, after a round trip through a format
                    // that stores it so): replaced below.
                }
                container->removeProperty(key);
            }
            container->addProperty(key, beans::PropertyAttribute::REMOVABLE, uno::Any(value));
        } catch (const uno::Exception& e) {
            fail("cannot write the workbook's properties", e);
        }
    }

    // Stores the workbook in its own file and format. With nothing open, the runtime_error is
    // raised inside the try block but passes the uno::Exception catch unchanged.
    void saveWorkbook() override {
        try {
            const Reference<frame::XStorable> storable(document_, UNO_QUERY);
            if (!storable.is())
                throw std::runtime_error("no workbook is open");
            storable->store();
        } catch (const uno::Exception& e) {
            fail("cannot save the workbook", e);
        }
    }

    // Returns rows*columns cells in row-major order. A number sets Value, and a non-empty text
    // sets Text; an empty text leaves the cell's default content. A second pass marks formula
    // cells but keeps their result in number or text.
    std::vector<CellContent> readBlock(std::int64_t row, std::int64_t column, std::int64_t rows,
                                       std::int64_t columns) override {
        std::vector<CellContent> cells;
        if (rows < 1 || columns < 1)
            return cells;
        const Reference<table::XCellRange> range = block(row, column, rows, columns);
        try {
            const uno::Sequence<uno::Sequence<uno::Any>> data =
                Reference<sheet::XCellRangeData>(range, UNO_QUERY_THROW)->getDataArray();
            cells.resize(std::size_t(rows * columns));
            for (sal_Int32 r = 0; r < data.getLength() && r < rows; ++r)
                for (sal_Int32 c = 0; c < data[r].getLength() && c < columns; ++c) {
                    CellContent& cell = cells[std::size_t(r * columns + c)];
                    OUString text;
                    if (data[r][c] >>= cell.number)
                        cell.kind = CellKind::Value;
                    else if ((data[r][c] >>= text) && !text.isEmpty()) {
                        cell.kind = CellKind::Text;
                        cell.text = fromU(text);
                    }
                }
            // The array holds a formula's result: mark the cells that hold a formula.
            const Reference<sheet::XSheetCellRanges> formulas =
                Reference<sheet::XCellRangesQuery>(range, UNO_QUERY_THROW)
                    ->queryContentCells(sheet::CellFlags::FORMULA);
            const sal_Int32 top = cellIndex(row, "row");
            const sal_Int32 left = cellIndex(column, "column");
            // Sheet addresses are 0-based, so they are shifted by the block's corner. For a block
            // starting at row 3, column 2 (top 2, left 1), a formula at sheet index row 3, column
            // 2 lands at (3-2)*columns + (2-1), the second cell of the second row.
            for (const table::CellRangeAddress& a : formulas->getRangeAddresses())
                for (sal_Int32 r = a.StartRow; r <= a.EndRow; ++r)
                    for (sal_Int32 c = a.StartColumn; c <= a.EndColumn; ++c)
                        cells[std::size_t((r - top) * columns + (c - left))].kind =
                            CellKind::Formula;
        } catch (const uno::Exception& e) {
            fail("cannot read the cells", e);
        }
        return cells;
    }

    // Reads the cell through the same text interface that writeCell() uses for plain text.
    std::string cellText(std::int64_t row, std::int64_t column) override {
        const Reference<table::XCell> c = cell(row, column);
        try {
            return fromU(Reference<text::XTextRange>(c, UNO_QUERY_THROW)->getString());
        } catch (const uno::Exception& e) {
            fail("cannot read the cell", e);
        }
    }

    // Every content type other than value, text and formula, the empty cell included, reports
    // Empty.
    CellKind cellKind(std::int64_t row, std::int64_t column) override {
        const Reference<table::XCell> c = cell(row, column);
        try {
            switch (c->getType()) {
            case table::CellContentType_VALUE:
                return CellKind::Value;
            case table::CellContentType_TEXT:
                return CellKind::Text;
            case table::CellContentType_FORMULA:
                return CellKind::Formula;
            default:
                return CellKind::Empty;
            }
        } catch (const uno::Exception& e) {
            fail("cannot read the cell", e);
        }
    }

    // Makes a new hidden, empty Calc document, stores a copy at fileUrl in the given filter's
    // format, replacing any existing file, and closes it. The open workbook and its sheet are left
    // untouched.
    void createWorkbook(const std::string& fileUrl, const std::string& filterName) override {
        requireDesktop();
        try {
            const auto hidden = properties({property("Hidden", uno::Any(true))});
            const Reference<lang::XComponent> component =
                desktop_->loadComponentFromURL("private:factory/scalc", "_blank", 0, hidden);
            const Reference<frame::XStorable> storable(component, UNO_QUERY_THROW);
            const auto store = properties({property("FilterName", uno::Any(toU(filterName))),
                                           property("Overwrite", uno::Any(true))});
            storable->storeToURL(toU(fileUrl), store);
            Reference<util::XCloseable>(component, UNO_QUERY_THROW)->close(true);
        } catch (const uno::Exception& e) {
            fail("cannot create the workbook", e);
        }
    }

private:
    void requireDesktop() const {
        if (!desktop_.is())
            throw std::runtime_error("not connected to the office");
    }

    // Prefers the sheet the view shows, so writing goes where the operator is looking. A workbook
    // without sheets throws at getByIndex(0), which openWorkbook reports as a failure to open.
    static Reference<sheet::XSpreadsheet>
    activeSheet(const Reference<sheet::XSpreadsheetDocument>& workbook) {
        const Reference<frame::XModel> model(workbook, UNO_QUERY);
        if (model.is())
            if (const Reference<sheet::XSpreadsheetView> view{model->getCurrentController(),
                                                              UNO_QUERY};
                view.is())
                if (Reference<sheet::XSpreadsheet> sheet = view->getActiveSheet(); sheet.is())
                    return sheet;
        // A workbook without a view (a headless office may load it so): its first sheet.
        const Reference<container::XIndexAccess> sheets(workbook->getSheets(), UNO_QUERY_THROW);
        return Reference<sheet::XSpreadsheet>(sheets->getByIndex(0), UNO_QUERY_THROW);
    }

    // Turns a 1-based corner and size into the 0-based range. For example row 2 with rows 3 gives
    // top 1 and bottom 3. Note that the office takes the column before the row.
    Reference<table::XCellRange> block(std::int64_t row, std::int64_t column, std::int64_t rows,
                                       std::int64_t columns) {
        if (!sheet_.is())
            throw std::runtime_error("no workbook is open");
        const sal_Int32 top = cellIndex(row, "row");
        const sal_Int32 bottom = cellIndex(row + rows - 1, "row");
        const sal_Int32 left = cellIndex(column, "column");
        const sal_Int32 right = cellIndex(column + columns - 1, "column");
        try {
            return sheet_->getCellRangeByPosition(left, top, right, bottom);
        } catch (const uno::Exception& e) {
            fail("cannot reach the cells", e);
        }
    }

    // User-defined properties live in the document's properties, not in the sheet, so they need
    // document_ rather than sheet_.
    Reference<beans::XPropertyContainer> userProperties() {
        if (!document_.is())
            throw std::runtime_error("no workbook is open");
        const Reference<document::XDocumentPropertiesSupplier> supplier(document_, UNO_QUERY_THROW);
        return supplier->getDocumentProperties()->getUserDefinedProperties();
    }

    // Like block(), but for a single cell, and again with the column first.
    Reference<table::XCell> cell(std::int64_t row, std::int64_t column) {
        if (!sheet_.is())
            throw std::runtime_error("no workbook is open");
        const sal_Int32 r = cellIndex(row, "row");
        const sal_Int32 c = cellIndex(column, "column");
        try {
            return sheet_->getCellByPosition(c, r);
        } catch (const uno::Exception& e) {
            fail("cannot reach the cell", e);
        }
    }

    // Passed to localContext() on each connection attempt; only the first attempt in the process
    // uses it.
    std::string programDir_;
    // Empty until connect() reaches an office, and cleared when a probe finds it gone.
    Reference<frame::XDesktop2> desktop_;
    // The workbook from the last openWorkbook(), also when it did not load as a spreadsheet.
    Reference<lang::XComponent> document_;
    // The sheet all cell methods address; empty whenever no spreadsheet is open.
    Reference<sheet::XSpreadsheet> sheet_;
};

} // namespace

// Unmangled and exported so that the library can be loaded at run time and this function found by
// name. The caller owns the returned object. The signal setting applies to the whole process, not
// only to this object.
extern "C" __attribute__((visibility("default"))) ktr::CalcOffice*
ktrCreateCalcOffice2(const char* officeProgramDir) {
    // The office's runtime writes to its pipe without asking the system to spare the writer: an
    // office that dies (or is killed) while a call is on its way would take this whole program
    // down with a broken-pipe signal. Ignored, the write fails and the call ends with an error.
    std::signal(SIGPIPE, SIG_IGN);
    // Without a directory from the caller, the office program directory fixed at build time is
    // used.
    return new UnoCalcOffice(officeProgramDir ? officeProgramDir : KTR_OFFICE_PROGRAM_DIR);
}
