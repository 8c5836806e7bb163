/*
 * Drives both spreadsheet exports, the step sequence and the test report, through ExportActions
 * into workbooks of a real headless office started by OfficeFixture, then reads them back over the
 * fixture's second connection and compares text and kind cell by cell. initTestCase starts the
 * office once and builds the shared actions, sample sequence and report; each test writes the
 * export settings file (row, column, workbook path) before exporting, and init clears the
 * collected messages. A 5 ms timer counts ticks during each export to show the program kept
 * processing events. The failure tests expect exactly one message, and the killed-office test
 * checks that the next export starts a new office and succeeds.
 */
#include "OfficeFixture.h"

#include "export/ExportActions.h"
#include "export/ExportCells.h"
#include "export/ExportSettings.h"
#include "tables/StepTable.h"
#include "testrun/ReportHeader.h"
#include "testrun/ReportTable.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <unistd.h>

using ktr::CalcOffice;
using ktr::ExportActions;
using Kind = ktr::CalcOffice::CellKind;

namespace {

// A text of a report cell and what its cell must hold afterwards.
struct Sample {
    // The text placed into a report cell.
    const char* text;
    Kind kind;
    // For Text and Empty samples this is 0; same() compares it for every kind, so the read-back
    // must give 0 there too.
    double number;
    // How a cell-by-cell write stores the same text: typed into the cell, or as a plain text
    // (a formula-like text); or not the same, where typing would lose digits.
    enum Path { Typed, Plain, Differs } path;
};

// Only the positions matter to the tests: sampleReport and everyCellHoldsWhatItMust both pick
// sample (e * kColumns + k) % kSampleCount, so reordering changes both sides alike.
const Sample kSamples[] = {
    {" 3", Kind::Value, 3, Sample::Typed},
    {"230.1", Kind::Value, 230.1, Sample::Typed},
    {"-1.5", Kind::Value, -1.5, Sample::Typed},
    {"+2", Kind::Value, 2, Sample::Typed},
    {"1.5E-3", Kind::Value, 0.0015, Sample::Typed},
    {".25", Kind::Value, 0.25, Sample::Typed},
    {"0", Kind::Value, 0, Sample::Typed},
    {"Output voltage", Kind::Text, 0, Sample::Typed},
    {"FAIL", Kind::Text, 0, Sample::Typed},
    {"", Kind::Empty, 0, Sample::Typed},
    {"00.00.05.000", Kind::Text, 0, Sample::Typed},
    {"U=230", Kind::Text, 0, Sample::Typed},
    {"230 V", Kind::Text, 0, Sample::Typed},
    {"=HYPERLINK(\"x\")", Kind::Text, 0, Sample::Plain},
    {"=1+1", Kind::Text, 0, Sample::Plain},
    {"=", Kind::Text, 0, Sample::Plain},
    {"+A1", Kind::Text, 0, Sample::Plain},
    {"-A1", Kind::Text, 0, Sample::Plain},
    {"@SUM(A1)", Kind::Text, 0, Sample::Plain},
    {"0505000121", Kind::Text, 0, Sample::Differs}, // typed, it would lose its zero
    {"12345678901234567", Kind::Text, 0, Sample::Differs}, // typed, it would lose digits
};
// 21 samples as listed.
constexpr int kSampleCount = int(std::size(kSamples));

// A report whose cells run through the samples.
ktr::ReportTable sampleReport(int rows) {
    // Rows are numbered from 1, as setRow takes them.
    ktr::ReportTable report;
    for (int e = 1; e <= rows; ++e) {
        QStringList cells;
        for (int k = 0; k < ktr::ReportTable::kColumns; ++k)
            cells << QString::fromUtf8(kSamples[(e * ktr::ReportTable::kColumns + k) % kSampleCount].text);
        report.setRow(e, cells);
    }
    return report;
}

// Gives the strings that shorterExportLeavesNoEarlierRows compares against, such as "text 'below'"
// and "empty"; numbers print with 17 significant digits so two different doubles never print
// alike.
QString describe(const CalcOffice::CellContent& c) {
    switch (c.kind) {
    case Kind::Value:
        return QStringLiteral("value %1").arg(c.number, 0, 'g', 17);
    case Kind::Text:
        return QStringLiteral("text '%1'").arg(QString::fromStdString(c.text));
    case Kind::Formula:
        return QStringLiteral("formula");
    case Kind::Empty:
        break;
    }
    return QStringLiteral("empty");
}

// Only text samples expect their text; value and empty cells expect an empty text.
CalcOffice::CellContent expected(const Sample& s) {
    return {s.kind, s.number, s.kind == Kind::Text ? std::string(s.text) : std::string()};
}

// Exact comparison, doubles included: a value read back as 230.1 must equal the literal 230.1.
bool same(const CalcOffice::CellContent& a, const CalcOffice::CellContent& b) {
    return a.kind == b.kind && a.number == b.number && a.text == b.text;
}

} // namespace

// Both exports into real workbooks of a real office, read back cell by cell; and the failures
// that must end in the message with the program still responsive.
class TestCalcExport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void exportsIntoRealWorkbooks_data();
    void exportsIntoRealWorkbooks();
    void everyCellHoldsWhatItMust();
    void numbersAreStoredAsTheOfficeTypesThem();
    void shorterExportLeavesNoEarlierRows_data();
    void shorterExportLeavesNoEarlierRows();
    void failuresGiveTheMessage_data();
    void failuresGiveTheMessage();
    void killedOfficeGivesTheMessageAndNextExportWorks();
    void eachSessionStartsAnOfficeOfItsOwn();
    void hungOfficeIsEndedByTheWatchdog();

private:
    QString workbook(const QString& name, const char* filter);
    void runExport(bool sequence);
    void exportReport(const ktr::ReportTable& report, const ktr::ReportHeader& header);
    void checkCell(qint64 row, qint64 column, const QString& text, Kind kind);

    // Built once in initTestCase and shared by every test function.
    std::unique_ptr<OfficeFixture> office_;
    ktr::ExportSettings settings_;
    QString programFolder_;
    QStringList messages_;
    std::unique_ptr<ExportActions> actions_;
    // The sequence filled in initTestCase; shorterExportLeavesNoEarlierRows copies it before
    // changing rows.
    ktr::StepTable sequence_{ktr::StepTableLayout::sequence()};
    ktr::ReportTable report_;
    // Set to 0 and counted by runExport and exportReport.
    int ticksDuringExport_ = 0;
};

// QSKIP here skips every test function; a failed start fails initTestCase, after which Qt Test
// runs none of the others.
void TestCalcExport::initTestCase() {
    office_ = std::make_unique<OfficeFixture>();
    if (const QString why = office_->missing(); !why.isEmpty())
        QSKIP(qPrintable(QStringLiteral("LibreOffice Calc with its SDK is not installed, so the "
                                        "spreadsheet module was not built: ") + why));
    QVERIFY2(office_->start(), "the office did not start");
    programFolder_ = office_->dir.path() + QLatin1Char('/');
    // Every message of the exports lands in messages_, which each test compares; the exporter is
    // the fixture's, so the exports use the office the fixture started.
    actions_ = std::make_unique<ExportActions>(
        settings_, programFolder_, [this](const QString& m) { messages_ << m; }, *office_->exporter);

    // Row 1 is a timed step with two values, row 2 an RUAC2 step with values in columns 3 and 5;
    // exportsIntoRealWorkbooks checks where each lands.
    sequence_.setCell(1, 1, QStringLiteral("00.00.05.000"));
    sequence_.setCell(1, 2, QStringLiteral("UAC"));
    sequence_.setCell(1, 3, QStringLiteral("230"));
    sequence_.setCell(1, 4, QStringLiteral("50"));
    sequence_.setCell(2, 2, QStringLiteral("RUAC2"));
    sequence_.setCell(2, 3, QStringLiteral("100"));
    sequence_.setCell(2, 5, QStringLiteral("120"));
    // One row with a plain label, one with a formula-like text and a FAIL, so the read-back sees
    // typed numbers and plain texts side by side.
    report_.setRow(1, {" 3", "Output voltage", "229", "230.1", "231", ""});
    report_.setRow(2, {" 4", "=HYPERLINK(\"x\")", "0.9", "-1.5", "1.2", "FAIL"});
}

void TestCalcExport::cleanupTestCase() {
    office_.reset();
}

void TestCalcExport::init() {
    messages_.clear();
}

// Creates an empty workbook in the temporary folder through the read-back connection, in the given
// filter's format, and returns its path for the settings file.
QString TestCalcExport::workbook(const QString& name, const char* filter) {
    const QString path = QDir(office_->dir.path()).filePath(name);
    office_->readBack->createWorkbook(office_->url(path), filter);
    return path;
}

void TestCalcExport::runExport(bool sequence) {
    // The program stays responsive: its timers run while the office works.
    ticksDuringExport_ = 0;
    // The ticker is local: it stops when the function returns. No event loop runs between start
    // and the check in the caller, so any tick shows the export processed events while it waited
    // on the office.
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [this] { ++ticksDuringExport_; });
    ticker.start(5);
    if (sequence)
        actions_->sendSequence(nullptr, sequence_);
    else
        actions_->sendTestReport(nullptr, report_, {"Meier", "PSU-3", "SN 42"}, "14.12.26");
}

// Like runExport, but for any report and header, with a date text that everyCellHoldsWhatItMust
// expects back as text.
void TestCalcExport::exportReport(const ktr::ReportTable& report,
                                  const ktr::ReportHeader& header) {
    ticksDuringExport_ = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [this] { ++ticksDuringExport_; });
    ticker.start(5);
    actions_->sendTestReport(nullptr, report, header, "12/14/26");
}

// Compares the shown text first, then the kind, so " 1" typed becomes text "1" of kind Value.
void TestCalcExport::checkCell(qint64 row, qint64 column, const QString& text, Kind kind) {
    const QString actual = QString::fromStdString(office_->readBack->cellText(row, column));
    QVERIFY2(actual == text, qPrintable(QStringLiteral("(%1, %2) holds '%3', expected '%4'")
                                            .arg(row).arg(column).arg(actual, text)));
    QCOMPARE(office_->readBack->cellKind(row, column), kind);
}

// Row and column are texts, as the settings file holds them; "10", "4" puts the block at D10.
void TestCalcExport::exportsIntoRealWorkbooks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("filter");
    QTest::addColumn<bool>("sequence");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("column");
    QTest::newRow("sequence into .ods") << "seq.ods" << QByteArray("calc8") << true << "1" << "1";
    QTest::newRow("sequence into .xlsx") << "seq.xlsx" << QByteArray("Calc MS Excel 2007 XML") << true
                                         << "1" << "1";
    QTest::newRow("report into .ods at A1") << "rep.ods" << QByteArray("calc8") << false << "1" << "1";
    QTest::newRow("report into .xlsx at D10")
        << "rep.xlsx" << QByteArray("Calc MS Excel 2007 XML") << false << "10" << "4";
}

void TestCalcExport::exportsIntoRealWorkbooks() {
    QFETCH(QString, name);
    QFETCH(QByteArray, filter);
    QFETCH(bool, sequence);
    QFETCH(QString, row);
    QFETCH(QString, column);
    const QString path = workbook(name, filter.constData());
    ktr::ExportSettingsFile::save(actions_->settingsPath(), {row, column, path});

    runExport(sequence);
    QCOMPARE(messages_, QStringList());
    QVERIFY(ticksDuringExport_ > 0);

    // The export leaves its workbook open in the office; the read-back opens the same document to
    // see what it holds.
    office_->readBack->openWorkbook(office_->url(path)); // the workbook the export left open
    if (sequence) {
        // The sequence profile lands at fixed places: the titles on row 27 from column 3, the
        // steps from row 28, whatever row and column the settings name.
        checkCell(15, 15, "Test", Kind::Text);
        checkCell(15, 16, "Test1", Kind::Text);
        checkCell(25, 3, "Date:", Kind::Text);
        checkCell(27, 3, "Nr.", Kind::Text);
        checkCell(27, 6, "Frequency(F/Hz)", Kind::Text);
        checkCell(27, 7, "", Kind::Empty);
        checkCell(28, 3, "1", Kind::Value); // " 1" typed into a cell is the number 1
        checkCell(28, 5, "230", Kind::Value);
        checkCell(29, 4, "00.00.05.000", Kind::Text);
        checkCell(30, 8, "100", Kind::Value); // RUAC2: value 1, then value 2, in H
        checkCell(31, 8, "120", Kind::Value);
        checkCell(31, 5, "", Kind::Empty);
        checkCell(32, 3, "", Kind::Empty);
    } else {
        // The report is anchored at the configured cell: labels in column c, values in c + 1,
        // titles at r + 6, rows from r + 7. For D10, "Test Result" is at (16, 7) and the row at
        // (19, 4) below the two report rows stays empty.
        const qint64 r = row.toInt();
        const qint64 c = column.toInt();
        checkCell(r, c, "Test-Report:", Kind::Text);
        checkCell(r, c + 1, "", Kind::Empty);
        checkCell(r + 1, c + 1, "Meier", Kind::Text);
        checkCell(r + 3, c, "Serial #:", Kind::Text);
        checkCell(r + 3, c + 1, "SN 42", Kind::Text);
        checkCell(r + 6, c + 3, "Test Result", Kind::Text);
        checkCell(r + 7, c + 1, "Output voltage", Kind::Text);
        checkCell(r + 7, c + 3, "230.1", Kind::Value);
        checkCell(r + 8, c + 1, "=HYPERLINK(\"x\")", Kind::Text); // never a formula
        checkCell(r + 8, c + 3, "-1.5", Kind::Value);
        checkCell(r + 8, c + 5, "FAIL", Kind::Text);
        checkCell(r + 9, c, "", Kind::Empty);
    }
    office_->readBack->closeWorkbook();
}

void TestCalcExport::everyCellHoldsWhatItMust() {
    // 10000 rows make the export write large blocks; the check lambda counts every mismatch but
    // prints only the first 10.
    constexpr int kRows = 10000;
    const QString path = workbook(QStringLiteral("cells.ods"), "calc8");
    ktr::ExportSettingsFile::save(actions_->settingsPath(), {"3", "2", path});
    office_->readBack->openWorkbook(office_->url(path));
    // The last argument true writes a plain text, as in numbersAreStoredAsTheOfficeTypesThem; this
    // note sits right of "Test-Report:" at (3, 2), where the header has no value.
    office_->readBack->writeCell(3, 3, "kept", true); // beside "Test-Report:": left as it is
    // Header values with a leading zero, a leading "=" and a long digit string, each of which must
    // come back as text unchanged.
    exportReport(sampleReport(kRows), {"0042", "=Meier", "0505000121"});
    QCOMPARE(messages_, QStringList());
    QVERIFY(ticksDuringExport_ > 0);

    office_->readBack->openWorkbook(office_->url(path));
    int mismatches = 0;
    const auto check = [&](qint64 row, qint64 column, const CalcOffice::CellContent& actual,
                           const CalcOffice::CellContent& wanted) {
        if (same(actual, wanted))
            return;
        if (++mismatches <= 10)
            qWarning("(%lld, %lld) holds %s, expected %s", row, column, qPrintable(describe(actual)),
                     qPrintable(describe(wanted)));
    };
    const auto text = [](const char* t) { return CalcOffice::CellContent{Kind::Text, 0, t}; };
    // The header: labels, and the values as texts (the date too), the serial number with its zero.
    const std::vector<CalcOffice::CellContent> header = office_->readBack->readBlock(3, 2, 5, 2);
    const CalcOffice::CellContent wantedHeader[] = {
        text("Test-Report:"), text("kept"),       text("Reporter:"), text("0042"),
        text("Unit:"),        text("=Meier"),     text("Serial #:"), text("0505000121"),
        text("Date:"),        text("12/14/26")};
    for (int i = 0; i < 10; ++i)
        check(3 + i / 2, 2 + i % 2, header[std::size_t(i)], wantedHeader[i]);
    // The titles, every report row, and the row below left empty.
    const std::vector<CalcOffice::CellContent> table =
        office_->readBack->readBlock(9, 2, kRows + 2, ktr::ReportTable::kColumns);
    for (int e = 0; e <= kRows + 1; ++e)
        for (int k = 0; k < ktr::ReportTable::kColumns; ++k) {
            CalcOffice::CellContent wanted;
            // For e = kRows + 1, wanted stays default-constructed: the row below the report.
            if (e == 0)
                wanted = text(ktr::ReportTable::titles()[k].toLatin1().constData());
            else if (e <= kRows)
                wanted = expected(kSamples[(e * ktr::ReportTable::kColumns + k) % kSampleCount]);
            // The block is row-major, kColumns entries per row, hence e * kColumns + k.
            check(9 + e, 2 + k, table[std::size_t(e * ktr::ReportTable::kColumns + k)], wanted);
        }
    QCOMPARE(mismatches, 0);
    office_->readBack->closeWorkbook();
}

void TestCalcExport::numbersAreStoredAsTheOfficeTypesThem() {
    // The same texts written one by one as before the block writes: typed into the cell, or as
    // plain texts where they look like formulas. The office stores what the export stores.
    const QString path = workbook(QStringLiteral("typed.ods"), "calc8");
    office_->readBack->openWorkbook(office_->url(path));
    // Differs samples are neither written nor checked here; they are checked only through the
    // export in everyCellHoldsWhatItMust.
    for (int i = 0; i < kSampleCount; ++i)
        if (kSamples[i].path != Sample::Differs)
            office_->readBack->writeCell(i + 1, 1, kSamples[i].text,
                                         kSamples[i].path == Sample::Plain);
    // One block of kSampleCount rows in column 1: entry i is the cell written at row i + 1.
    const std::vector<CalcOffice::CellContent> cells =
        office_->readBack->readBlock(1, 1, kSampleCount, 1);
    for (int i = 0; i < kSampleCount; ++i)
        if (kSamples[i].path != Sample::Differs)
            QVERIFY2(same(cells[std::size_t(i)], expected(kSamples[i])),
                     qPrintable(QStringLiteral("'%1' typed: %2, exported: %3")
                                    .arg(QString::fromUtf8(kSamples[i].text),
                                         describe(cells[std::size_t(i)]),
                                         describe(expected(kSamples[i])))));
    office_->readBack->closeWorkbook();
}

void TestCalcExport::shorterExportLeavesNoEarlierRows_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("filter");
    QTest::addColumn<bool>("sequence");
    QTest::addColumn<bool>("reopen");
    // reopen covers the case where the workbook was saved and closed between the two exports, in
    // both file formats.
    QTest::newRow("report, workbook left open") << "short.ods" << QByteArray("calc8") << false << false;
    QTest::newRow("report, .ods saved and opened again")
        << "short-saved.ods" << QByteArray("calc8") << false << true;
    QTest::newRow("report, .xlsx saved and opened again")
        << "short-saved.xlsx" << QByteArray("Calc MS Excel 2007 XML") << false << true;
    QTest::newRow("sequence profile") << "short-seq.ods" << QByteArray("calc8") << true << false;
}

void TestCalcExport::shorterExportLeavesNoEarlierRows() {
    QFETCH(QString, name);
    QFETCH(QByteArray, filter);
    QFETCH(bool, sequence);
    QFETCH(bool, reopen);
    const QString path = workbook(name, filter.constData());
    ktr::ExportSettingsFile::save(actions_->settingsPath(), {"2", "2", path});
    // The block: the report's titles and rows from B8 on (6 columns), or the profile from C27 on
    // (8 columns); the operator's own notes beside it and below it stay.
    const qint64 top = sequence ? 27 : 8;
    const qint64 left = sequence ? 3 : 2;
    const qint64 width = sequence ? 8 : 6;
    const qint64 longRows = sequence ? 5 : 6;  // titles and rows of the first export
    const qint64 shortRows = 3; // of the second
    office_->readBack->openWorkbook(office_->url(path));
    // "below" sits on the first row past the first export's block, "beside" one column right of
    // the block on its second row; both must survive the shorter export.
    office_->readBack->writeCell(top + longRows, left, "below", true);
    office_->readBack->writeCell(top + 1, left + width, "beside", true);

    ktr::ReportTable report;
    for (int e = 1; e <= 5; ++e)
        report.setRow(e, {QString::number(e), "Output voltage", "229", "230.1", "231", ""});
    ktr::StepTable steps = sequence_;
    // An END in row 3 for the first export and in row 2 for the second makes the second profile
    // shorter than the first.
    steps.setCell(3, 2, QStringLiteral("END"));
    if (sequence)
        actions_->sendSequence(nullptr, steps);
    else
        exportReport(report, {"Meier", "PSU-3", "SN 42"});
    QCOMPARE(messages_, QStringList());
    if (reopen) { // the operator saves and closes the workbook; a later export opens it again
        office_->readBack->openWorkbook(office_->url(path));
        office_->readBack->saveWorkbook();
        office_->readBack->closeWorkbook();
    }
    office_->readBack->openWorkbook(office_->url(path));
    // The first export's last row holds a number, so there are earlier rows for the second export
    // to clear.
    QCOMPARE(office_->readBack->cellKind(top + longRows - 1, left), Kind::Value);

    report.setRowCount(3);
    steps.setCell(2, 2, QStringLiteral("END"));
    if (sequence)
        actions_->sendSequence(nullptr, steps);
    else
        exportReport(report, {"Meier", "PSU-3", "SN 42"});
    QCOMPARE(messages_, QStringList());

    office_->readBack->openWorkbook(office_->url(path));
    // One row and one column more than the block, to take in "below" and "beside"; cell (r, c) is
    // entry r * (width + 1) + c.
    const std::vector<CalcOffice::CellContent> cells =
        office_->readBack->readBlock(top, left, longRows + 1, width + 1);
    for (qint64 r = 0; r <= longRows; ++r)
        for (qint64 c = 0; c <= width; ++c) {
            const CalcOffice::CellContent& cell = cells[std::size_t(r * (width + 1) + c)];
            QString wanted;
            // Only the two notes and the block's rows from shortRows on are compared; other cells
            // are skipped by continue.
            if (r == longRows && c == 0)
                wanted = QStringLiteral("text 'below'");
            else if (r == 1 && c == width)
                wanted = QStringLiteral("text 'beside'");
            else if (r >= shortRows && c < width)
                wanted = QStringLiteral("empty"); // the earlier export's rows
            else
                continue;
            QVERIFY2(describe(cell) == wanted,
                     qPrintable(QStringLiteral("(%1, %2) holds %3, expected %4")
                                    .arg(top + r).arg(left + c).arg(describe(cell), wanted)));
        }
    // The second export's last row holds its number.
    QCOMPARE(office_->readBack->cellKind(top + shortRows - 1, left), Kind::Value);
    office_->readBack->closeWorkbook();
}

void TestCalcExport::failuresGiveTheMessage_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    // Three set-ups where the office fails, and one where no workbook exists; only the last gives
    // kNoWorkbook.
    QTest::newRow("text file named .xls") << "text" << ExportActions::kOfficeFailed;
    QTest::newRow("locked by another user") << "locked" << ExportActions::kOfficeFailed;
    QTest::newRow("row outside the sheet") << "outside" << ExportActions::kOfficeFailed;
    QTest::newRow("no such workbook") << "missing" << ExportActions::kNoWorkbook;
}

void TestCalcExport::failuresGiveTheMessage() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    // The name ends in .xls; for "text" a plain text file gets that name, for "missing" nothing is
    // created.
    QString path = QDir(office_->dir.path()).filePath(kind + QStringLiteral(".xls"));
    QString row = QStringLiteral("1");
    if (kind == QLatin1String("text")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Just a note,\nnot a workbook.\n");
    } else if (kind == QLatin1String("locked")) {
        path = workbook(QStringLiteral("locked.ods"), "calc8");
        // A lock file with the office's lock-file name beside the workbook marks it as in use
        // elsewhere.
        QFile lock(QDir(office_->dir.path()).filePath(QStringLiteral(".~lock.locked.ods#")));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("Other User,otherhost,other,14.12.2026 09:00,file:///home/other/.config/;");
    } else if (kind == QLatin1String("outside")) {
        path = workbook(QStringLiteral("outside.ods"), "calc8");
        // A negative row lies outside any sheet.
        row = QStringLiteral("-5");
    }
    ktr::ExportSettingsFile::save(actions_->settingsPath(), {row, "1", path});

    runExport(false);
    QCOMPARE(messages_, QStringList{message});
    if (kind == QLatin1String("outside"))
        office_->readBack->openWorkbook(office_->url(path)), office_->readBack->closeWorkbook();
}

void TestCalcExport::killedOfficeGivesTheMessageAndNextExportWorks() {
    const QString path = workbook(QStringLiteral("killed.ods"), "calc8");
    ktr::ExportSettingsFile::save(actions_->settingsPath(), {"1", "1", path});
    // kill with a negative pid signals the whole process group whose id is that pid.
    const int group = office_->exporter->process().pid();
    QVERIFY(group > 0);
    // The read-back connection is dropped before the office dies; a new one is made at the end of
    // the test.
    office_->readBack.reset();
    // When the hook reports 5, the office group is killed in the middle of the export.
    office_->exporter->setCellHook([group](int done) {
        if (done == 5)
            ::kill(-group, SIGKILL);
    });
    runExport(false);
    // Cleared so the next export runs undisturbed.
    office_->exporter->setCellHook({});
    // The office's runtime may still write to the dead office's pipe: that must not end this
    // process (it did, now and then, with a broken-pipe signal).
    struct sigaction pipeAction {};
    // With a null new action, sigaction only reads the current disposition of SIGPIPE.
    QCOMPARE(::sigaction(SIGPIPE, nullptr, &pipeAction), 0);
    QVERIFY(pipeAction.sa_handler == SIG_IGN);
    QCOMPARE(messages_, QStringList{ExportActions::kOfficeFailed});
    QVERIFY(ticksDuringExport_ > 0);

    // The next export starts a new office and succeeds.
    messages_.clear();
    runExport(false);
    QCOMPARE(messages_, QStringList());
    // A fresh read-back connection to the office the second export started, on the same pipe name.
    office_->readBack = office_->module.createOffice();
    QVERIFY(office_->readBack->connect(office_->options.pipeName.toStdString()));
    office_->readBack->openWorkbook(office_->url(path));
    checkCell(1, 1, "Test-Report:", Kind::Text);
}

void TestCalcExport::eachSessionStartsAnOfficeOfItsOwn() {
    // Two sessions of the same user (say the local desktop and a remote one), each exporting its
    // own workbook: each export lands in an office of its own session.
    const QString data = QDir(office_->dir.path()).filePath(QStringLiteral("data"));
    // The two sessions share the user id and the data folder and differ only in their second and
    // third values.
    const ktr::OfficeSession local{uint(getuid()), "21", ":91", "line7", data};
    const ktr::OfficeSession remote{uint(getuid()), "22", ":92", "line7", data};
    struct Session {
        ktr::OfficeOptions options;
        std::unique_ptr<ktr::SpreadsheetExport> exporter;
        QString workbook;
    };
    Session sessions[2];
    int i = 0;
    for (const ktr::OfficeSession& s : {local, remote}) {
        Session& session = sessions[i++];
        session.options = ktr::OfficeOptions::forSession(s);
        // Only --headless: these offices get no private profile argument, unlike the fixture's.
        session.options.extraArguments = {QStringLiteral("--headless")};
        session.options.startDeadline = office_->options.startDeadline;
        session.options.callDeadline = office_->options.callDeadline;
        session.exporter = std::make_unique<ktr::SpreadsheetExport>(office_->module, session.options);
        session.workbook = workbook(QStringLiteral("session%1.ods").arg(i), "calc8");
    }
    // Kills both offices' groups on every return, including one after a failed QVERIFY2.
    const auto stop = qScopeGuard([&] {
        for (Session& s : sessions)
            s.exporter->process().killGroup();
    });
    // Each export runs on its own SpreadsheetExport; the loop is entered only while the export
    // still runs, since finished may already have been emitted.
    for (Session& s : sessions) {
        QEventLoop loop;
        connect(s.exporter.get(), &ktr::SpreadsheetExport::finished, &loop, &QEventLoop::quit);
        // The report is placed at row 1, column 1.
        s.exporter->start(s.workbook, ktr::ExportCells::testReport(1, 1, {"Meier", "PSU-3", "SN 42"},
                                                                  "14.12.26", report_));
        if (s.exporter->running())
            loop.exec();
        QVERIFY2(s.exporter->result().ok, qPrintable(s.exporter->result().detail));
    }
    // Each session started its office, on a pipe of its own, with only its own workbook in it.
    QVERIFY(sessions[0].exporter->process().pid() > 0);
    QVERIFY(sessions[1].exporter->process().pid() > 0);
    QVERIFY(sessions[0].exporter->process().pid() != sessions[1].exporter->process().pid());
    QVERIFY(sessions[0].options.pipeName != sessions[1].options.pipeName);
    for (int k = 0; k < 2; ++k) {
        // Each office holds exactly one document, its own workbook; URLs are compared after
        // normalising path segments.
        const std::vector<std::string> open = sessions[k].exporter->office()->openDocuments();
        QCOMPARE(open.size(), std::size_t(1));
        QVERIFY(QUrl(QString::fromStdString(open.front()))
                    .matches(QUrl::fromLocalFile(sessions[k].workbook), QUrl::NormalizePathSegments));
    }
}

void TestCalcExport::hungOfficeIsEndedByTheWatchdog() {
    const QString path = workbook(QStringLiteral("hung.ods"), "calc8");
    ktr::ExportSettingsFile::save(actions_->settingsPath(), {"1", "1", path});
    office_->readBack.reset();
    const int group = office_->exporter->process().pid();
    QVERIFY(group > 0);
    ktr::OfficeOptions impatient = office_->options;
    // A 3 s call deadline makes the watchdog act soon after the office stops; the fixture's
    // options are restored after the export.
    impatient.callDeadline = std::chrono::seconds(3);
    office_->exporter->setOptions(impatient);
    office_->exporter->setCellHook([group](int done) {
        if (done == 5)
            ::kill(-group, SIGSTOP); // the office stops answering mid-export
    });
    runExport(false);
    office_->exporter->setCellHook({});
    office_->exporter->setOptions(office_->options);
    QCOMPARE(messages_, QStringList{ExportActions::kOfficeFailed});
    QVERIFY(ticksDuringExport_ > 0);
    // The watchdog ended the stopped office.
    QTRY_VERIFY_WITH_TIMEOUT(!office_->exporter->process().running(), 30000);
}

// QTEST_MAIN supplies main with an application object, which the timers and event loops above
// need.
QTEST_MAIN(TestCalcExport)
#include "tst_calcexport.moc"
