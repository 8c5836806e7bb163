#include "export/ExportCells.h"
#include "export/ProfileTable.h"
#include "export/SpreadsheetFilters.h"
#include "tables/StepTable.h"
#include "testrun/ReportHeader.h"
#include "testrun/ReportTable.h"

#include <QTest>

using ktr::CellList;
using ktr::CellWrite;
using ktr::ProfileTable;
using ktr::StepTable;
using ktr::StepTableLayout;
namespace ExportCells = ktr::ExportCells;

Q_DECLARE_METATYPE(CellList)

namespace {

// A step of the sequence table: Time, Command, Value 1, Frequenz, Value 2.
struct Step {
    const char* time;
    const char* command;
    const char* value1;
    const char* frequency;
    const char* value2;
};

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

// Texts written into one row from `column` on.
void addRow(CellList& cells, qint64 row, qint64 column, const QStringList& texts) {
    for (const QString& t : texts)
        cells.push_back({row, column++, t, false});
}

// What every sequence export writes before the profile rows.
CellList sequenceStart() {
    CellList cells{{15, 15, "Test", false}, {15, 16, "Test1", false}};
    int row = 21;
    for (const char* label : {"Test-Report:", "Reporter:", "Unit:", "Serial #:", "Date:"})
        cells.push_back({row++, 3, QString::fromLatin1(label), false});
    addRow(cells, 27, 3,
           {"Nr.", "Time hh.mm.ss.msmsms", "Voltage(V/rms)", "Frequency(F/Hz)", "", "", "", ""});
    return cells;
}

CellList sequenceWith(const std::vector<QStringList>& profileRows) {
    CellList cells = sequenceStart();
    qint64 row = 28;
    for (const QStringList& r : profileRows)
        addRow(cells, row++, 3, r);
    return cells;
}

void compareCells(const CellList& actual, const CellList& expected) {
    for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
        const CellWrite& a = actual[i];
        const CellWrite& e = expected[i];
        QVERIFY2(a == e, qPrintable(QStringLiteral("cell %1: (%2, %3) '%4'%5, expected (%6, %7) '%8'%9")
                                        .arg(i)
                                        .arg(a.row).arg(a.column).arg(a.text, a.plainText ? " plain" : "")
                                        .arg(e.row).arg(e.column).arg(e.text, e.plainText ? " plain" : "")));
    }
    QCOMPARE(actual.size(), expected.size());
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
    void formulaTextsStayTexts_data();
    void formulaTextsStayTexts();
    void spreadsheetFilters_data();
    void spreadsheetFilters();
};

void TestExportCells::sequenceExport_data() {
    QTest::addColumn<StepTable>("sequence");
    QTest::addColumn<CellList>("cells");

    QTest::newRow("default table: titles only") << StepTable(StepTableLayout::sequence())
                                                << sequenceStart();
    QTest::newRow("UAC then END")
        << sequenceOf({{"00.00.05.000", "UAC", "230", "50", "0"}})
        << sequenceWith({{" 1", "00.00.00.000", "230", "50", "", "", "", ""},
                         {" 1", "00.00.05.000", "230", "50", "", "", "", ""}});
    QTest::newRow("RUAC2: value 1 then value 2 in H")
        << sequenceOf({{"00.01.00.000", "RUAC2", "100", "60", "120"}})
        << sequenceWith({{" 1", "00.00.00.000", "", "60", "", "100", "", ""},
                         {" 1", "00.01.00.000", "", "60", "", "120", "", ""}});
    QTest::newRow("FREQ then END: one empty row")
        << sequenceOf({{"00.00.01.000", "FREQ", "1", "400", "0"}})
        << sequenceWith({{"", "", "", "", "", "", "", ""}});
    QTest::newRow("each mnemonic's column")
        << sequenceOf({{"t1", "UAC1", "11", "f1", "x"},
                       {"t2", "UAC3", "13", "f2", "x"},
                       {"t3", "RUAC", "20", "f3", "21"},
                       {"t4", "RUAC1", "30", "f4", "31"},
                       {"t5", "RUAC3", "40", "f5", "41"}})
        << sequenceWith({{" 1", "00.00.00.000", "", "f1", "11", "", "", ""},
                         {" 1", "t1", "", "f1", "11", "", "", ""},
                         {" 2", "00.00.00.000", "", "f2", "", "", "13", ""},
                         {" 2", "t2", "", "f2", "", "", "13", ""},
                         {" 3", "00.00.00.000", "20", "f3", "", "", "", ""},
                         {" 3", "t3", "21", "f3", "", "", "", ""},
                         {" 4", "00.00.00.000", "", "f4", "30", "", "", ""},
                         {" 4", "t4", "", "f4", "31", "", "", ""},
                         {" 5", "00.00.00.000", "", "f5", "", "", "40", ""},
                         {" 5", "t5", "", "f5", "", "", "41", ""}});
    QTest::newRow("mnemonics are case-sensitive: 'uac' is no voltage step")
        << sequenceOf({{"t", "uac", "5", "50", "0"}, {"t", "UAC", "7", "50", "0"}})
        << sequenceWith({{"", "", "", "", "", "", "", ""},
                         {" 2", "00.00.00.000", "7", "50", "", "", "", ""},
                         {" 2", "t", "7", "50", "", "", "", ""}});
    QTest::newRow("a formula-like comment stays text")
        << sequenceOf({{"t", "UAC", "=1+1", "50", "0"}})
        << [] {
               CellList c = sequenceWith({{" 1", "00.00.00.000", "=1+1", "50", "", "", "", ""},
                                          {" 1", "t", "=1+1", "50", "", "", "", ""}});
               c[15 + 2].plainText = true; // E28
               c[15 + 8 + 2].plainText = true; // E29
               return c;
           }();
}

void TestExportCells::sequenceExport() {
    QFETCH(StepTable, sequence);
    QFETCH(CellList, cells);
    compareCells(ExportCells::sequence(ProfileTable::fromSequence(sequence)), cells);
}

void TestExportCells::profileIsBuiltAnewEachTime() {
    StepTable sequence = sequenceOf({{"t", "UAC1", "115", "50", "0"}});
    const ProfileTable first = ProfileTable::fromSequence(sequence);
    QCOMPARE(first.cell(1, 4), QStringLiteral("115"));
    sequence.setCell(1, 2, QStringLiteral("UAC"));
    const CellList second = ExportCells::sequence(ProfileTable::fromSequence(sequence));
    compareCells(second, sequenceWith({{" 1", "00.00.00.000", "115", "50", "", "", "", ""},
                                       {" 1", "t", "115", "50", "", "", "", ""}}));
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
    QCOMPARE(withStep.cell(52, 0), QStringLiteral("51"));
}

void TestExportCells::testReportExport_data() {
    QTest::addColumn<int>("startRow");
    QTest::addColumn<int>("startColumn");
    QTest::addColumn<CellList>("cells");

    const auto expected = [](qint64 r, qint64 c) {
        CellList cells;
        int i = 0;
        for (const char* label : {"Test-Report:", "Reporter:", "Unit:", "Serial #:", "Date:"})
            cells.push_back({r + i++, c, QString::fromLatin1(label), false});
        cells.push_back({r + 1, c + 1, "Meier", false});
        cells.push_back({r + 2, c + 1, "PSU-3", false});
        cells.push_back({r + 3, c + 1, "SN 42", false});
        cells.push_back({r + 4, c + 1, "14.12.26", false});
        addRow(cells, r + 6, c, {"Step", "Comment", "Lower Limit", "Test Result", "Upper Limit", "Mark"});
        addRow(cells, r + 7, c, {" 3", "Output voltage", "229", "230.1", "231", ""});
        addRow(cells, r + 8, c, {" 4", "Current", "0.9", "1.5", "1.2", "FAIL"});
        addRow(cells, r + 9, c, {" 5", "=SUM(A1)", "", "", "", ""});
        cells[cells.size() - 5].plainText = true; // a comment never becomes a formula
        return cells;
    };
    QTest::newRow("row 1, column 1: A1 to F") << 1 << 1 << expected(1, 1);
    QTest::newRow("row 10, column 4") << 10 << 4 << expected(10, 4);
    QTest::newRow("at the integer limit, no overflow")
        << 2147483647 << 2147483647 << expected(2147483647, 2147483647);
}

void TestExportCells::testReportExport() {
    QFETCH(int, startRow);
    QFETCH(int, startColumn);
    QFETCH(CellList, cells);
    ktr::ReportTable report;
    report.setRow(1, {" 3", "Output voltage", "229", "230.1", "231", ""});
    report.setRow(2, {" 4", "Current", "0.9", "1.5", "1.2", "FAIL"});
    report.setRow(3, {" 5", "=SUM(A1)", "", "", "", ""});
    const ktr::ReportHeader header{"Meier", "PSU-3", "SN 42"};
    compareCells(ExportCells::testReport(startRow, startColumn, header, "14.12.26", report), cells);
}

void TestExportCells::formulaTextsStayTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("plain");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("number") << "230.5" << false;
    QTest::newRow("word") << "PASS" << false;
    QTest::newRow("formula") << "=A1*2" << true;
    QTest::newRow("lone =") << "=" << true;
    QTest::newRow("negative number") << "-12.5" << false;
    QTest::newRow("positive number") << "+3" << false;
    QTest::newRow("minus expression") << "-A1" << true;
    QTest::newRow("plus expression") << "+1+2" << true;
    QTest::newRow("at sign") << "@SUM(A1)" << true;
    QTest::newRow("= later") << "U=230" << false;
}

void TestExportCells::formulaTextsStayTexts() {
    QFETCH(QString, text);
    QFETCH(bool, plain);
    QCOMPARE(ExportCells::startsFormula(text), plain);
}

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
