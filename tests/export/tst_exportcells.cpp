/*
 * Checks the cell blocks the exports write into a spreadsheet, built without any office. A
 * sequence goes through ProfileTable::fromSequence and ExportCells::sequence, a test report with
 * its header through ExportCells::testReport, and each text becomes a number, a text or an empty
 * cell by CellValue::typed. compareBlocks checks each block's place, width and replace flag, then
 * names the first cell that differs. Cell names and which import filters count as spreadsheets are
 * checked on their own.
 */
#include "export/ExportCells.h"
#include "export/ProfileTable.h"
#include "export/SpreadsheetFilters.h"
#include "tables/StepTable.h"
#include "testrun/ReportHeader.h"
#include "testrun/ReportTable.h"

#include <QTest>

using ktr::CellBlock;
using ktr::CellBlocks;
using ktr::CellValue;
using ktr::ProfileTable;
using ktr::StepTable;
using ktr::StepTableLayout;
using Kind = ktr::CellValue::Kind;
namespace ExportCells = ktr::ExportCells;

// Lets CellBlocks and CellValue be QTest data columns.
Q_DECLARE_METATYPE(CellBlocks)
Q_DECLARE_METATYPE(CellValue)

namespace {

// A step of the sequence table: Time, Command, Value 1, Frequenz, Value 2.
struct Step {
    const char* time;
    const char* command;
    const char* value1;
    const char* frequency;
    const char* value2;
};

// Writes step i into row i + 1, columns 1 to 5 in the order of Step's fields; the rest of the
// default table stays as the layout made it.
StepTable sequenceOf(const std::vector<Step>& steps) {
    StepTable table(StepTableLayout::sequence());
    for (int i = 0; i < int(steps.size()); ++i) {
        const Step& s = steps[std::size_t(i)];
        const int row = i + 1;
        table.setCell(row, 1, QString::fromLatin1(s.time));
        table.setCell(row, 2, QString::fromLatin1(s.command));
        table.setCell(row, 3, QString::fromLatin1(s.value1));
        table.setCell(row, 4, QString::fromLatin1(s.frequency));
        table.setCell(row, 5, QString::fromLatin1(s.value2));
    }
    return table;
}

// Expected-cell builders: a number, a text, and none for an empty cell.
CellValue num(double v) {
    return {Kind::Number, v, {}};
}
CellValue txt(const char* t) {
    return {Kind::Text, 0, QString::fromUtf8(t)};
}
const CellValue none{};

// A block one column wide: its cells run down from (row, col). The last field is the replace flag,
// off here.
CellBlock column(qint64 row, qint64 col, std::vector<CellValue> cells) {
    return {row, col, 1, std::move(cells), false};
}

// What every sequence export writes before the profile: the markers and the labels, then the
// profile's title row.
CellBlocks sequenceWith(const std::vector<std::vector<CellValue>>& profileRows) {
    // Two texts side by side at row 15, column 15, and five labels down column 3 from row 21.
    CellBlocks blocks{{15, 15, 2, {txt("Test"), txt("Test1")}, false},
                      column(21, 3, {txt("Test-Report:"), txt("Reporter:"), txt("Unit:"),
                                     txt("Serial #:"), txt("Date:")})};
    // Eight columns wide from row 27, column 3, replacing earlier contents; cells fill it row by
    // row, so the four titles are followed by four empty cells.
    CellBlock profile{27, 3, 8,
                      {txt("Nr."), txt("Time hh.mm.ss.msmsms"), txt("Voltage(V/rms)"),
                       txt("Frequency(F/Hz)"), none, none, none, none},
                      true};
    // Each profile row's eight cells are appended after the titles.
    for (const auto& row : profileRows)
        profile.cells.insert(profile.cells.end(), row.begin(), row.end());
    blocks.push_back(profile);
    return blocks;
}

QString describe(const CellValue& v) {
    switch (v.kind) {
    case Kind::Number:
        // Seventeen significant digits tell apart any two doubles that differ.
        return QStringLiteral("number %1").arg(v.number, 0, 'g', 17);
    case Kind::Text:
        return QStringLiteral("text '%1'").arg(v.text);
    case Kind::Empty:
        break;
    }
    return QStringLiteral("empty");
}

// Place, width and replace flag are checked first; cells are compared up to the shorter list so a
// mismatch names its first differing cell, and a length difference fails only after those cells
// agree.
void compareBlocks(const CellBlocks& actual, const CellBlocks& expected) {
    QCOMPARE(actual.size(), expected.size());
    for (std::size_t b = 0; b < actual.size(); ++b) {
        const CellBlock& a = actual[b];
        const CellBlock& e = expected[b];
        QVERIFY2(a.row == e.row && a.column == e.column && a.columns == e.columns &&
                     a.replacesEarlier == e.replacesEarlier,
                 qPrintable(QStringLiteral("block %1 at (%2, %3) %4 wide%5, expected (%6, %7) %8 wide%9")
                                .arg(b).arg(a.row).arg(a.column).arg(a.columns)
                                .arg(a.replacesEarlier ? " replacing" : "")
                                .arg(e.row).arg(e.column).arg(e.columns)
                                .arg(e.replacesEarlier ? " replacing" : "")));
        for (std::size_t i = 0; i < std::min(a.cells.size(), e.cells.size()); ++i)
            QVERIFY2(a.cells[i] == e.cells[i],
                     qPrintable(QStringLiteral("block %1, cell %2: %3, expected %4")
                                    .arg(b).arg(i).arg(describe(a.cells[i]), describe(e.cells[i]))));
        QCOMPARE(a.cells.size(), e.cells.size());
    }
}

} // namespace

class TestExportCells : public QObject {
    Q_OBJECT
private slots:
    void sequenceExport_data();
    void sequenceExport();
    void profileIsBuiltAnewEachTime();
    void scanStopsAfterTheSpareRow();
    void testReportExport_data();
    void testReportExport();
    void typedTexts_data();
    void typedTexts();
    void cellNames_data();
    void cellNames();
    void spreadsheetFilters_data();
    void spreadsheetFilters();
};

void TestExportCells::sequenceExport_data() {
    QTest::addColumn<StepTable>("sequence");
    QTest::addColumn<CellBlocks>("blocks");

    // Time text of each voltage step's first row.
    const CellValue zero = txt("00.00.00.000");
    QTest::newRow("default table: titles only") << StepTable(StepTableLayout::sequence())
                                                << sequenceWith({});
    QTest::newRow("UAC then END")
        << sequenceOf({{"00.00.05.000", "UAC", "230", "50", "0"}})
        << sequenceWith({{num(1), zero, num(230), num(50), none, none, none, none},
                         {num(1), txt("00.00.05.000"), num(230), num(50), none, none, none, none}});
    QTest::newRow("RUAC2: value 1 then value 2 in H")
        << sequenceOf({{"00.01.00.000", "RUAC2", "100", "60", "120"}})
        << sequenceWith({{num(1), zero, none, num(60), none, num(100), none, none},
                         {num(1), txt("00.01.00.000"), none, num(60), none, num(120), none, none}});
    QTest::newRow("FREQ then END: one empty row")
        << sequenceOf({{"00.00.01.000", "FREQ", "1", "400", "0"}})
        << sequenceWith({{none, none, none, none, none, none, none, none}});
    // Frequencies that are not numbers, such as f1, stay texts.
    QTest::newRow("each mnemonic's column")
        << sequenceOf({{"t1", "UAC1", "11", "f1", "x"},
                       {"t2", "UAC3", "13", "f2", "x"},
                       {"t3", "RUAC", "20", "f3", "21"},
                       {"t4", "RUAC1", "30", "f4", "31"},
                       {"t5", "RUAC3", "40", "f5", "41"}})
        << sequenceWith({{num(1), zero, none, txt("f1"), num(11), none, none, none},
                         {num(1), txt("t1"), none, txt("f1"), num(11), none, none, none},
                         {num(2), zero, none, txt("f2"), none, none, num(13), none},
                         {num(2), txt("t2"), none, txt("f2"), none, none, num(13), none},
                         {num(3), zero, num(20), txt("f3"), none, none, none, none},
                         {num(3), txt("t3"), num(21), txt("f3"), none, none, none, none},
                         {num(4), zero, none, txt("f4"), num(30), none, none, none},
                         {num(4), txt("t4"), none, txt("f4"), num(31), none, none, none},
                         {num(5), zero, none, txt("f5"), none, none, num(40), none},
                         {num(5), txt("t5"), none, txt("f5"), none, none, num(41), none}});
    // 'uac' in row 1 gives an empty row like FREQ, and the UAC in row 2 keeps its own number 2.
    QTest::newRow("mnemonics are case-sensitive: 'uac' is no voltage step")
        << sequenceOf({{"t", "uac", "5", "50", "0"}, {"t", "UAC", "7", "50", "0"}})
        << sequenceWith({{none, none, none, none, none, none, none, none},
                         {num(2), zero, num(7), num(50), none, none, none, none},
                         {num(2), txt("t"), num(7), num(50), none, none, none, none}});
    // A value beginning with = is written as text, not as a formula.
    QTest::newRow("a formula-like value stays text")
        << sequenceOf({{"t", "UAC", "=1+1", "50", "0"}})
        << sequenceWith({{num(1), zero, txt("=1+1"), num(50), none, none, none, none},
                         {num(1), txt("t"), txt("=1+1"), num(50), none, none, none, none}});
}

void TestExportCells::sequenceExport() {
    QFETCH(StepTable, sequence);
    QFETCH(CellBlocks, blocks);
    compareBlocks(ExportCells::sequence(ProfileTable::fromSequence(sequence)), blocks);
}

// fromSequence keeps nothing from an earlier call: after the command changes from UAC1 to UAC, 115
// moves from profile column 4 to the voltage column.
void TestExportCells::profileIsBuiltAnewEachTime() {
    StepTable sequence = sequenceOf({{"t", "UAC1", "115", "50", "0"}});
    const ProfileTable first = ProfileTable::fromSequence(sequence);
    QCOMPARE(first.cell(1, 4), QStringLiteral("115"));
    sequence.setCell(1, 2, QStringLiteral("UAC"));
    const CellBlocks second = ExportCells::sequence(ProfileTable::fromSequence(sequence));
    compareBlocks(second,
                  sequenceWith({{num(1), txt("00.00.00.000"), num(115), num(50), none, none, none, none},
                                {num(1), txt("t"), num(115), num(50), none, none, none, none}}));
}

void TestExportCells::scanStopsAfterTheSpareRow() {
    StepTable sequence(StepTableLayout::sequence());
    for (int row = 1; row <= sequence.spareRow(); ++row)
        sequence.setCell(row, 2, QStringLiteral("FREQ"));
    const ProfileTable profile = ProfileTable::fromSequence(sequence);
    QCOMPARE(profile.rowCount(), 1 + 51); // titles, then the 50 shown rows and the spare row
    // With a voltage step in the spare row, its two rows are the last ones.
    sequence.setCell(sequence.spareRow(), 2, QStringLiteral("UAC"));
    const ProfileTable withStep = ProfileTable::fromSequence(sequence);
    QCOMPARE(withStep.rowCount(), 1 + 50 + 2);
    // The last row, 52, holds the spare row's number 51: title row 0, the 50 FREQ rows 1 to 50,
    // then the two UAC rows 51 and 52.
    QCOMPARE(withStep.cell(52, 0), QStringLiteral("51"));
}

// Labels run down column c from row r; the four values run down column c + 1 from row r + 1, so
// the first label has no value beside it. The step table follows at row r + 6, six columns wide,
// titles first, replacing earlier contents.
void TestExportCells::testReportExport_data() {
    QTest::addColumn<int>("startRow");
    QTest::addColumn<int>("startColumn");
    QTest::addColumn<CellBlocks>("blocks");

    const auto expected = [](qint64 r, qint64 c) {
        return CellBlocks{
            column(r, c, {txt("Test-Report:"), txt("Reporter:"), txt("Unit:"), txt("Serial #:"),
                          txt("Date:")}),
            // Header values are texts as entered: the serial number keeps its zeros, a date
            // stays the date text the program shows.
            column(r + 1, c + 1, {txt("0042"), txt("=PSU"), txt("0505000121"), txt("12/14/26")}),
            {r + 6,
             c,
             6,
             {txt("Step"), txt("Comment"), txt("Lower Limit"), txt("Test Result"), txt("Upper Limit"),
              txt("Mark"),
              num(3), txt("Output voltage"), num(229), num(230.1), num(231), none,
              num(4), txt("Current"), num(0.9), num(1.5), num(1.2), txt("FAIL"),
              num(5), txt("=SUM(A1)"), none, txt("0505000121"), none, none},
             true}};
    };
    QTest::newRow("row 1, column 1: A1 to F") << 1 << 1 << expected(1, 1);
    QTest::newRow("row 10, column 4") << 10 << 4 << expected(10, 4);
    // The lambda works in qint64, so r + 6 here is 2147483653, beyond int but within qint64.
    QTest::newRow("at the integer limit, no overflow")
        << 2147483647 << 2147483647 << expected(2147483647, 2147483647);
}

void TestExportCells::testReportExport() {
    QFETCH(int, startRow);
    QFETCH(int, startColumn);
    QFETCH(CellBlocks, blocks);
    ktr::ReportTable report;
    // Step numbers carry a leading blank and still become numbers; empty fields become empty
    // cells.
    report.setRow(1, {" 3", "Output voltage", "229", "230.1", "231", ""});
    report.setRow(2, {" 4", "Current", "0.9", "1.5", "1.2", "FAIL"});
    // A formula-like comment and a zero-led number stay texts.
    report.setRow(3, {" 5", "=SUM(A1)", "", "0505000121", "", ""});
    // The header's three texts, then the date text, fill the value column in this order.
    const ktr::ReportHeader header{"0042", "=PSU", "0505000121"};
    compareBlocks(ExportCells::testReport(startRow, startColumn, header, "12/14/26", report),
                  blocks);
}

// A text becomes a number only in plain decimal form, with an optional sign, leading blank,
// leading point or exponent. A zero followed by more digits, seventeen digits, a comma, a unit,
// inf, nan, hex and anything beginning with = + - @ that is not such a number stay texts, so
// zero-led serials keep their digits and no cell is read as a formula. Empty gives an empty cell,
// a lone blank a text.
void TestExportCells::typedTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<CellValue>("cell");
    QTest::newRow("empty") << "" << none;
    QTest::newRow("blank") << " " << txt(" ");
    QTest::newRow("number") << "230.5" << num(230.5);
    QTest::newRow("step number with its blank") << " 3" << num(3);
    QTest::newRow("negative number") << "-12.5" << num(-12.5);
    QTest::newRow("positive number") << "+3" << num(3);
    QTest::newRow("decimal point first") << ".5" << num(0.5);
    QTest::newRow("exponent") << "1.5E-3" << num(0.0015);
    QTest::newRow("zero") << "0" << num(0);
    QTest::newRow("zero point five") << "0.5" << num(0.5);
    QTest::newRow("word") << "PASS" << txt("PASS");
    QTest::newRow("formula") << "=A1*2" << txt("=A1*2");
    QTest::newRow("lone =") << "=" << txt("=");
    QTest::newRow("minus expression") << "-A1" << txt("-A1");
    QTest::newRow("plus expression") << "+1+2" << txt("+1+2");
    QTest::newRow("at sign") << "@SUM(A1)" << txt("@SUM(A1)");
    QTest::newRow("= later") << "U=230" << txt("U=230");
    QTest::newRow("time text") << "00.00.05.000" << txt("00.00.05.000");
    QTest::newRow("decimal comma") << "1,5" << txt("1,5");
    QTest::newRow("unit after the number") << "230 V" << txt("230 V");
    QTest::newRow("leading zero keeps its digits") << "0505000121" << txt("0505000121");
    QTest::newRow("signed leading zero") << "-007" << txt("-007");
    QTest::newRow("more digits than a double holds") << "12345678901234567" << txt("12345678901234567");
    QTest::newRow("fifteen digits") << "123456789012345" << num(123456789012345.0);
    QTest::newRow("infinity is a word") << "inf" << txt("inf");
    QTest::newRow("not a number is a word") << "nan" << txt("nan");
    QTest::newRow("exponent without digits") << "1e" << txt("1e");
    QTest::newRow("hexadecimal") << "0x1F" << txt("0x1F");
}

void TestExportCells::typedTexts() {
    QFETCH(QString, text);
    QFETCH(CellValue, cell);
    const CellValue actual = CellValue::typed(text);
    QVERIFY2(actual == cell, qPrintable(describe(actual) + QStringLiteral(", expected ") + describe(cell)));
}

// Columns use letters in base 26 without a zero digit: 26 is Z, 27 is AA, 52 is 1 × 26 + 26, that
// is AZ; 16384 is 24 × 676 + 6 × 26 + 4, that is XFD.
void TestExportCells::cellNames_data() {
    QTest::addColumn<qint64>("row");
    QTest::addColumn<qint64>("column");
    QTest::addColumn<QString>("name");
    QTest::newRow("A7") << qint64(7) << qint64(1) << "A7";
    QTest::newRow("Z1") << qint64(1) << qint64(26) << "Z1";
    QTest::newRow("AA1") << qint64(1) << qint64(27) << "AA1";
    QTest::newRow("AZ2") << qint64(2) << qint64(52) << "AZ2";
    QTest::newRow("XFD, the last column of a large sheet") << qint64(1048576) << qint64(16384)
                                                           << "XFD1048576";
}

void TestExportCells::cellNames() {
    QFETCH(qint64, row);
    QFETCH(qint64, column);
    QFETCH(QString, name);
    QCOMPARE(ExportCells::cellName(row, column), name);
}

// Only the three workbook filters count as spreadsheets; text, web page, writer text and an empty
// name do not.
void TestExportCells::spreadsheetFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("workbook");
    QTest::newRow("ods") << "calc8" << true;
    QTest::newRow("xlsx") << "Calc MS Excel 2007 XML" << true;
    QTest::newRow("xls") << "MS Excel 97" << true;
    QTest::newRow("text file") << "Text - txt - csv (StarCalc)" << false;
    QTest::newRow("web page") << "HTML (StarCalc)" << false;
    QTest::newRow("writer text") << "Text" << false;
    QTest::newRow("none") << "" << false;
}

void TestExportCells::spreadsheetFilters() {
    QFETCH(QString, filter);
    QFETCH(bool, workbook);
    QCOMPARE(ktr::isSpreadsheetFilter(filter), workbook);
}

QTEST_GUILESS_MAIN(TestExportCells)
#include "tst_exportcells.moc"
